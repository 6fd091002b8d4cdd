#pragma once
// Reading the test file set back and counting which block numbers survived.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/clock.hpp"
#include "core/fraud_analysis.hpp"
#include "core/reporter.hpp"
#include "core/run_outcome.hpp"
#include "core/stop_flag.hpp"
#include "platform/error.hpp"

namespace brindlecap {

// Evicts the set from the page cache, reads every block of every file and analyses the counts.
// The set's key is the one most of the files' first blocks carry; without one ("Content check
// skipped"), blocks are classified by their tag alone. A block that cannot be read (an I/O
// error, tried twice, or a short read) counts as damaged and unreadable, and the pass goes on. Fails with
// kind not found ("No test files found to verify"), interrupted ("Verification interrupted"), or the system
// error of an open or read. `timing`, when given, receives each file read with the bytes it held and the time
// its reading took, on the clock `now`, also when the pass fails or is stopped on it.
[[nodiscard]] Result<VerificationStats> verify_test_files(const std::filesystem::path& base,
                                                          const StopFlag& interrupt, Reporter& reporter,
                                                          const SleepFn& sleep = sleep_for,
                                                          PhaseTiming* timing = nullptr,
                                                          const ClockFn& now = SteadyClock::now);

struct KeptSet;
// The same pass over exactly the files a kept set's manifest names, in its order, with its key,
// reading at most the blocks the run wrote to each; the blocks a file no longer holds, or all of
// a file gone, count as missing. Other test files at the set's names are named ("not part of the
// kept test: {}") and not read. A set whose every file is gone fails as an empty one ("No test
// files found to verify").
[[nodiscard]] Result<VerificationStats> verify_kept_set(const std::filesystem::path& base,
                                                        const KeptSet& kept, const StopFlag& interrupt,
                                                        Reporter& reporter, const SleepFn& sleep = sleep_for,
                                                        PhaseTiming* timing = nullptr,
                                                        const ClockFn& now = SteadyClock::now);

// A file a run wrote.
struct WrittenFile {
    std::filesystem::path path;
    std::uint64_t blocks = 0;  // whole blocks written to it
};

// What a run wrote, as its verification needs it.
struct WrittenSet {
    std::vector<WrittenFile> files;         // in the order written
    std::uint64_t key = 0;                  // the run key of every block
    std::uint64_t blocks_not_written = 0;   // planned blocks the device refused, or quick mode left out
    bool stopped_early = false;             // quick mode left them out
    std::optional<std::uint64_t> device{};  // the file system the files were written to
    std::filesystem::path target{};         // its folder, named when a file is no longer on it
};

// The same pass over exactly `set.files`, in this order: the files a run has just written. No
// scan: a file the run did not write is never read, and every file it wrote is, whatever it
// holds, up to the blocks written to it. Every block is compared whole with what the run wrote
// there; blocks written that a file no longer holds, or a file gone, count as missing. Fails as
// verify_test_files does ("No test files found to verify" for an empty list).
[[nodiscard]] Result<VerificationStats> verify_files(const WrittenSet& set, const StopFlag& interrupt,
                                                     Reporter& reporter, const SleepFn& sleep = sleep_for,
                                                     PhaseTiming* timing = nullptr,
                                                     const ClockFn& now = SteadyClock::now);

}  // namespace brindlecap
