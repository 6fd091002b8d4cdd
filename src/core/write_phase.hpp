#pragma once
// Filling the target filesystem with the test file set.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/args.hpp"
#include "core/error.hpp"
#include "core/reporter.hpp"

namespace brindlecap {

using SteadyClock = std::chrono::steady_clock;
// Where the phase reads the time; tests hand in a clock they move themselves.
using ClockFn = std::function<SteadyClock::time_point()>;

// Writes the set for `args.file_path`; `size` is the parsed size (0 = MAX). Succeeds with the
// bytes written, also when a full disk or an interruption cut the run short. Fails with
// ErrorKind::StorageFull when the space check fails or the disk fills, and with the error of
// any other failure (unless `args.force` skips the failed file).
Result<std::uint64_t> run_write_phase(const Args& args, std::uint64_t size, Reporter& reporter,
                                      const std::atomic<bool>& interrupt, const ClockFn& now = SteadyClock::now);

}  // namespace brindlecap
