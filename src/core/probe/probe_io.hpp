#pragma once
// The probe's traffic with the device: save what a batch of ranges holds to the journal, write
// keyed blocks there, read them back and say what each block gave, with progress as it goes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/probe/probe_journal.hpp"
#include "core/probe/probe_types.hpp"
#include "core/reporter.hpp"
#include "core/stop_flag.hpp"
#include "platform/block_devices.hpp"

namespace brindlecap::probe {

struct Range {
    std::uint64_t address = 0;
    std::uint64_t length = 0;  // whole logical blocks
};

class ProbeIo {
  public:
    ProbeIo(platform::RawDevice& device, Journal* journal, std::uint64_t run_key, Reporter& reporter,
            const StopFlag& interrupt, std::uint64_t planned_bytes);

    // Saves the ranges' contents in the journal and flushes it to the disk (nothing without a
    // journal). A range that cannot be read is not saved, and write() will leave it alone: it
    // counts as unreadable. Fails only when interrupted or the journal fails.
    [[nodiscard]] Result<void> save(const std::vector<Range>& ranges, std::vector<Observation>& seen);
    // Writes keyed blocks over the ranges; a write that fails counts as a write error. Fails
    // only when interrupted.
    [[nodiscard]] Result<void> write(const std::vector<Range>& ranges, std::vector<Observation>& seen);
    // Reads the ranges back and records every block; with `moved_only`, only blocks that turn
    // out to be ours written for another address (reads of places never written).
    [[nodiscard]] Result<void> read(const std::vector<Range>& ranges, std::vector<Observation>& seen,
                                    bool moved_only = false);
    // Flushes the device's own cache to its medium.
    [[nodiscard]] Result<void> sync() { return device_.sync(); }

    std::uint64_t bytes_written() const { return bytes_written_; }

  private:
    [[nodiscard]] Result<void> step(std::uint64_t bytes);
    platform::RawDevice& device_;
    Journal* journal_;
    std::uint64_t run_key_;
    Reporter& reporter_;
    const StopFlag& interrupt_;
    std::uint64_t planned_ = 0, done_ = 0, bytes_written_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_report_{};
    std::set<std::uint64_t> unsaved_;  // addresses of ranges that could not be saved
};

}  // namespace brindlecap::probe
