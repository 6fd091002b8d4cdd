#pragma once
// One verification pass: reads the blocks of a file set and sorts each into the classes the
// verdict counts (surviving, duplicate, foreign, damaged, stale, unreadable).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "core/fraud_analysis.hpp"
#include "core/region_map.hpp"
#include "core/reporter.hpp"
#include "core/run_outcome.hpp"
#include "core/sighting_table.hpp"
#include "core/stop_flag.hpp"
#include "core/units.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

namespace brindlecap {

// The counters of one pass over the set.
class VerificationPass {
  public:
    // `key`: the set's run key; without one, blocks are classified by their tag alone.
    // `blocks_not_written`: planned blocks after the expected ones that were never written.
    VerificationPass(std::uint64_t expected, std::uint64_t blocks_not_written,
                     std::optional<std::uint64_t> key, const StopFlag& interrupt, Reporter& reporter)
        : expected_(expected),
          key_(key),
          table_(expected),
          regions_(expected, blocks_not_written),
          interrupt_(interrupt),
          reporter_(reporter) {}

    // Reads every whole block of the file at `path` and counts it; with `written`, the blocks a
    // run wrote to it, only those, and the ones it no longer holds (or all, when the file is
    // gone) count as missing. Fails on an interruption ("Verification interrupted"), when the
    // file, or the folder of a file gone, is no longer on the file system under test ("the file
    // system under test went away"), and on any error of an open or read other than EIO.
    [[nodiscard]] Result<void> verify_file(const std::filesystem::path& path,
                                           std::optional<std::uint64_t> written);
    std::uint64_t blocks_read() const { return counts_.total_blocks; }

    const RegionMap& regions() const { return regions_; }
    // The file system the files must be on, and the folder named when they are not.
    void expect_device(std::optional<std::uint64_t> device, std::filesystem::path target) {
        device_ = device;
        target_ = std::move(target);
    }

    // Tells the window how much the pass will read, before the first block.
    void report_start() const { reporter_.phase_progress(0, expected_ * kBlockSize); }

    // The verdict on everything read, with `blocks_not_written` planned blocks counted as lost.
    VerificationStats finish(std::uint64_t blocks_not_written, bool stopped_early) const;

  private:
    void count_block(std::span<const std::byte> block);
    void count_damaged();
    void count_missing(std::uint64_t blocks);
    [[nodiscard]] Result<void> check_device(std::optional<std::uint64_t> device) const;
    // The place of the next block in the read order: blocks read and blocks missing before it.
    std::uint64_t position() const { return counts_.total_blocks + counts_.missing_blocks; }
    // Where the pass stands in the file it is reading.
    struct FileReading {
        platform::File& file;
        const std::filesystem::path& path;
        std::uint64_t blocks;
        std::uint64_t failed_in_a_row = 0;
        bool given_up = false;
    };

    [[nodiscard]] Result<bool> read_block(const platform::File& file, std::uint64_t index,
                                          std::span<std::byte> block);
    bool read_chunk(const platform::File& file, std::uint64_t first, std::span<std::byte> chunk);
    [[nodiscard]] Result<void> take_block(FileReading& reading, std::uint64_t m, std::span<std::byte> block,
                                          bool read);
    void report_global_progress();

    std::uint64_t expected_;
    std::optional<std::uint64_t> device_;
    std::filesystem::path target_;
    std::optional<std::uint64_t> key_;
    SightingTable table_;
    RegionMap regions_;
    const StopFlag& interrupt_;
    Reporter& reporter_;
    // Every count but the survivors (the table's) and what the writing left out (the caller's).
    PassCounts counts_;
};

}  // namespace brindlecap
