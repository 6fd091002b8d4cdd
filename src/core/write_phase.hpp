#pragma once
// Filling the target filesystem with the test file set.

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/clock.hpp"
#include "core/reporter.hpp"
#include "core/run_outcome.hpp"
#include "core/run_settings.hpp"
#include "core/stop_flag.hpp"
#include "platform/error.hpp"

namespace brindlecap {

// What the write phase reads of the run's settings.
struct WriteSettings {
    std::filesystem::path base;  // the test files' base path
    RunSize size = RunSize::max();
    double safety_margin = kDefaultSafetyMargin;
    bool quick = false;
    bool force = false;
};

inline WriteSettings write_settings_of(const RunSettings& run) {
    return {.base = run.base,
            .size = run.size,
            .safety_margin = run.safety_margin,
            .quick = run.quick,
            .force = run.force};
}

// What a write phase that ran its course did.
struct WriteOutcome {
    std::uint64_t bytes_written = 0;
    std::uint64_t failed_files = 0;        // files that could not be written (skipped with force)
    bool disk_full = false;                // the disk filled; the whole blocks written are kept
    bool device_failed = false;            // a write failed with an I/O error; as for a full disk
    bool quick_stopped = false;            // quick mode's spot check proved the device loses data
    std::uint64_t blocks_not_written = 0;  // planned blocks left out by a device failure or a quick stop
    bool interrupted = false;
    std::uint64_t run_key = 0;  // the key of every block written (see block_format.hpp)
};

// Writes the set for `settings.base`, of `settings.size` (MAX: the free space less the margin). Every file it
// creates or truncates is appended to `owned` as soon as it is opened, and taken off again only
// when the phase removes it, so the caller knows the run's files whatever happens. Succeeds also
// when a full disk (keeping the whole blocks of the last file) or an interruption cut the run
// short. A write that fails with an I/O error ends the phase as a full disk does (the blocks
// planned past it are counted as not written). With `settings.quick`, each complete file is followed
// by a spot check of what was written so far; data that comes back changed ends the writing
// there, and the blocks planned past it are counted as not written. Fails with ErrorKind::StorageFull when
// the space check finds too little space, with the error of a failed file (unless `settings.force` skips it),
// and when a new file lands on another filesystem than the target's ("the file system under test went away").
// `file_times`, when given, receives each file that holds written blocks with the bytes written
// to it and the time its writing took (the time "Created in" shows), as the files are done.
[[nodiscard]] Result<WriteOutcome> run_write_phase(const WriteSettings& settings, OwnedFiles& owned,
                                                   Reporter& reporter, const StopFlag& interrupt,
                                                   const ClockFn& now = SteadyClock::now,
                                                   std::vector<FileTiming>* file_times = nullptr);

}  // namespace brindlecap
