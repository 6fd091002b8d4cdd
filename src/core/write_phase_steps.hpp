/*
 * Carries one write phase from its settings to a WriteOutcome, keeping what the steps share in one
 * object. The caller builds a WritePhase from borrowed inputs and calls run(), which gives back
 * either the outcome or an error. Totals such as the bytes written and the failed files are
 * members, so the steps need not hand them to one another.
 */
#pragma once
// The write phase's state and steps: it sizes the run (plan_size decides), has the files written
// one after another (FileWriter writes one), and says what was written.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/block_format.hpp"
#include "core/clock.hpp"
#include "core/file_writer.hpp"
#include "core/quick_stop.hpp"
#include "core/reporter.hpp"
#include "core/run_outcome.hpp"
#include "core/size_plan.hpp"
#include "core/write_phase.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

namespace brindlecap::writing {

// How often a long writing says how far it got.
inline constexpr auto kProgressInterval = std::chrono::seconds(30);

inline double seconds(SteadyClock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

class WritePhase {
  public:
    // The references and the pointer are kept, not copies, so what they refer to must outlive this
    // object. That includes the clock: a ClockFn converted on the fly from a plain function lives
    // only to the end of the full expression that made it.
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
    [[nodiscard]] Result<void> write_files(FileWriter& writer);
    [[nodiscard]] Result<bool> after_failed_file(const FileWrite& file);
    Error went_away() const;
    void report_progress_if_due();
    void report_summary();
    void record_time(const std::filesystem::path& path, const FileWrite& file, double seconds);

    const WriteSettings& settings_;
    OwnedFiles& owned_;
    Reporter& reporter_;
    const StopFlag& interrupt_;
    const ClockFn& now_;
    // Null when the caller wants no timings, so it needs a test before use.
    std::vector<FileTiming>* file_times_;

    SteadyClock::time_point run_start_;
    SteadyClock::time_point last_progress_;
    std::filesystem::path target_;
    std::optional<std::uint64_t> target_device_;
    std::uint64_t size_ = 0;
    std::uint64_t failed_files_ = 0;
    bool disk_full_ = false;
    bool device_failed_ = false;
    std::uint64_t run_key_ = new_run_key();
    // Built from run_key_, reporter_ and interrupt_. Members are initialised in declaration order,
    // so this has to stay below those three.
    QuickStop quick_{run_key_, reporter_, interrupt_};
    std::uint64_t written_ = 0;
    std::uint64_t file_number_ = 1;
    std::uint64_t files_created_ = 0;
    std::uint64_t block_base_ = 0;
};

}  // namespace brindlecap::writing
