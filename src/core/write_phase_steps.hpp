#pragma once
// The write phase's state and steps, shared by the files that hold them: write_phase.cpp sizes
// the run and writes the files one after another, write_phase_file.cpp writes one file.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/block_format.hpp"
#include "core/clock.hpp"
#include "core/reporter.hpp"
#include "core/run_outcome.hpp"
#include "core/size_plan.hpp"
#include "core/spot_check.hpp"
#include "core/write_phase.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

namespace brindlecap::writing {

// Below this much free space each in-file check warns; below the second it ends the file as
// if the disk were full, before the filesystem itself refuses a write.
inline constexpr std::uint64_t kLowSpaceWarning = 0x640000;
inline constexpr std::uint64_t kLowSpaceLimit = 0xA0000;
inline constexpr auto kSpaceCheckInterval = std::chrono::seconds(10);
inline constexpr auto kProgressInterval = std::chrono::seconds(30);
// Written blocks go to the device in windows of 8 MiB while the next are written.
inline constexpr std::uint64_t kBlocksPerWindow = 128;

inline double seconds(SteadyClock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// How the writing of one file ended.
enum class FileEnd {
    Complete,      // every block written, flushed and closed
    Interrupted,   // stopped before a batch; the short file stays
    DiskFull,      // the disk (or the in-file space check) ran out; its whole blocks stay
    DeviceFailed,  // a write failed with an I/O error; its whole blocks stay
    Failed,        // any other error; the file goes unless it was never ours
    Elsewhere,     // the file landed on another filesystem than the one under test
};

struct FileWrite {
    FileEnd end = FileEnd::Complete;
    std::uint64_t blocks = 0;      // blocks written to this file (kept, for DiskFull)
    std::optional<Error> error{};  // for Failed and DeviceFailed
};

inline bool kept_blocks(const FileWrite& file) {
    return (file.end == FileEnd::DiskFull || file.end == FileEnd::DeviceFailed) && file.blocks > 0;
}

class WritePhase {
  public:
    WritePhase(const WriteSettings& settings, OwnedFiles& owned, Reporter& reporter,
               const StopFlag& interrupt, const ClockFn& now, std::vector<FileTiming>* file_times)
        : settings_(settings),
          owned_(owned),
          reporter_(reporter),
          interrupt_(interrupt),
          now_(now),
          file_times_(file_times) {}

    [[nodiscard]] Result<WriteOutcome> run();

  private:
    [[nodiscard]] Result<void> check_same_filesystem() const;
    [[nodiscard]] Result<std::uint64_t> decide_size();
    void say(const PlanLine& line);
    [[nodiscard]] Result<void> write_files();
    [[nodiscard]] Result<platform::File> open_own_file(const std::filesystem::path& path);
    FileWrite write_file(const std::filesystem::path& path, std::uint64_t blocks);
    FileWrite write_blocks(platform::File& file, std::uint64_t blocks);
    [[nodiscard]] Result<bool> after_failed_file(const FileWrite& file);
    FileWrite write_failure(const Error& error, std::uint64_t blocks_done, std::uint64_t bytes_in_file);
    void forget_current_file();
    // Quick mode's spot check once a file is complete; true when the writing is to stop there.
    bool quick_check_ends_writing(std::uint64_t blocks_before, std::uint64_t blocks_in_file);
    Error went_away() const;
    bool space_nearly_gone();
    std::optional<std::uint64_t> free_space_left() const;
    void report_progress_if_due();
    void report_summary();
    void record_time(const std::filesystem::path& path, const FileWrite& file, double seconds);

    const WriteSettings& settings_;
    OwnedFiles& owned_;
    Reporter& reporter_;
    const StopFlag& interrupt_;
    const ClockFn& now_;
    std::vector<FileTiming>* file_times_;

    SteadyClock::time_point run_start_;
    SteadyClock::time_point last_progress_;
    std::filesystem::path target_;
    std::optional<std::uint64_t> target_device_;
    std::uint64_t size_ = 0;
    std::uint64_t failed_files_ = 0;
    bool disk_full_ = false;
    bool device_failed_ = false;
    bool quick_stopped_ = false;
    std::uint64_t quick_stop_at_ = 0;  // bytes: where quick mode stops once a sample proved a loss
    std::uint64_t run_key_ = new_run_key();
    std::uint64_t written_ = 0;
    std::uint64_t file_number_ = 1;
    std::uint64_t files_created_ = 0;
    std::uint64_t block_base_ = 0;
};

}  // namespace brindlecap::writing
