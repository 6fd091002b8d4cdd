#pragma once
// One whole test: settings check, banner, write, verify, report, clean up.

#include <functional>

#include "core/args.hpp"
#include "core/clock.hpp"
#include "core/reporter.hpp"
#include "core/run_outcome.hpp"
#include "core/stop_flag.hpp"

namespace brindlecap {

// Runs one test and reports everything through `reporter`; every return after the settings
// checks has reported Phase::Done. Never throws: an unexpected exception is reported as
// "Internal error: {}" after the run's own files are removed, and ends the run as Failed.
// An invalid margin or size is reported and ends the run as Failed with
// ErrorKind::InvalidSettings (the console ends with status 1 on it, printing nothing more).
//
// `before_done`, when given, is called once with the outcome as the run will return it, right
// before the run reports Phase::Done (not for refused settings, which report no Done); the
// console writes the run's report there. It must not throw. `pause` waits the verification's
// pause for the device's cache; tests that need no real device hand in one that returns at once.
using BeforeDoneFn = std::function<void(const RunOutcome&)>;
RunOutcome drive_run(const Args& args, const ReporterPtr& reporter, const StopFlag& interrupt,
                     const BeforeDoneFn& before_done = {}, const SleepFn& pause = sleep_for);

}  // namespace brindlecap
