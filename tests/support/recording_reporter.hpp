#pragma once
// A Reporter that remembers every call as one line, for comparing whole transcripts.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/region_map.hpp"
#include "core/reporter.hpp"

namespace brindlecap::testing {

// Lines read "info: text", "warning: text", "error: text", "success: text",
// "progress: 16/16384 text", "progress_done: text", "step: text", "phase: Writing",
// "global_progress: 42". The phase's byte counts are not recorded; the region map is kept
// aside (region_map()), so that transcripts stay what the console prints.
class RecordingReporter final : public Reporter {
  public:
    void info(std::string_view text) override { add("info: ", text); }
    void warning(std::string_view text) override { add("warning: ", text); }
    void error(std::string_view text) override { add("error: ", text); }
    void success(std::string_view text) override { add("success: ", text); }
    void progress(std::uint64_t current, std::uint64_t total, std::string_view text) override;
    void progress_done(std::string_view text) override { add("progress_done: ", text); }
    void step(std::string_view text) override { add("step: ", text); }
    void phase(Phase phase) override;
    void global_progress(std::uint8_t percent) override;
    void region_map(const RegionMap& map) override;

    std::vector<std::string> lines() const;
    // Lines without progress and global_progress, which long runs produce by the thousand.
    std::vector<std::string> messages() const;
    // True when some line equals `line` exactly.
    bool has(const std::string& line) const;
    // The last region map reported, and how many were.
    std::optional<RegionMap> last_region_map() const;
    int region_map_count() const;

  private:
    void add(std::string_view prefix, std::string_view text);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::optional<RegionMap> region_map_;
    int region_maps_ = 0;
};

}  // namespace brindlecap::testing
