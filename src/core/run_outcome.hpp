#pragma once
// What one run came to. The console's exit status, the window's verdict and reports read it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/clock.hpp"
#include "core/fraud_analysis.hpp"
#include "platform/devices.hpp"
#include "platform/error.hpp"
#include "platform/mounts.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

// How the run ended.
enum class RunEnd {
    Completed,      // it ran to its end; `stats` holds the verdict unless verification was skipped
    Failed,         // it could not do its job: `error` says why
    Interrupted,    // the user stopped it; there is no verdict
    NothingTested,  // nothing was written and verified: `error` says why
};

// A file this run created or truncated, known by its device and inode so that the run reads
// and removes exactly its own files, whatever their content reads back as.
struct OwnedFile {
    std::filesystem::path path;
    platform::FileIdentity identity;
    std::uint64_t blocks = 0;  // whole blocks written to it, once the writing of it has ended
};
using OwnedFiles = std::vector<OwnedFile>;

// One file's share of a phase.
struct FileTiming {
    std::filesystem::path path;
    std::uint64_t bytes = 0;  // written to it, or read from it
    double seconds = 0.0;     // on the engine's steady clock
};

// What a phase moved and how long it took.
struct PhaseTiming {
    std::uint64_t bytes = 0;
    double seconds = 0.0;
    std::vector<FileTiming> files;  // in the order handled
};

// The target as the run found it before it wrote or read anything.
struct TargetInfo {
    std::filesystem::path directory;  // the folder that holds the test files, links resolved
    std::optional<platform::MountEntry> mount;
    std::optional<platform::SpaceFigures> space;
    std::optional<platform::DeviceIdentity> device;  // empty when no block device holds it
};

struct RunOutcome {
    RunEnd end = RunEnd::Completed;
    std::optional<Error> error;              // for Failed and NothingTested
    std::optional<VerificationStats> stats;  // from a verification pass that ran to its end
    OwnedFiles files;                        // what the write phase created, in order
    std::uint64_t bytes_written = 0;
    std::uint64_t failed_files = 0;                 // files that could not be written (skipped with force)
    std::vector<Error> problems;                    // errors met on the way that did not end the run
    std::vector<std::filesystem::path> files_left;  // test files the cleanup could not delete or reach

    // For the run's report.
    std::optional<std::uint64_t> size_bytes;  // the parsed size; empty for MAX or an invalid size
    WallClock::time_point started_at;
    WallClock::time_point finished_at;  // when the run reported its end
    double duration_seconds = 0.0;      // the same span on the steady clock
    std::optional<TargetInfo> target;   // empty when the settings were refused
    std::optional<PhaseTiming> write;   // empty when the phase did not run
    std::optional<PhaseTiming> verify;
};

// The exit status a console run ends with: 0 completed (the verdict is in the report), 130
// interrupted, 1 failed or nothing tested.
int exit_status_of(const RunOutcome& outcome);

}  // namespace brindlecap
