#pragma once
// One whole test: settings check, banner, write, verify, report, clean up.

#include "core/args.hpp"
#include "core/error.hpp"
#include "core/reporter.hpp"

namespace brindlecap {

// Runs one test and reports everything through `reporter`; every return after the settings
// checks has reported Phase::Done. An invalid margin or size is reported and returned as
// ErrorKind::InvalidSettings (the console ends with status 1 on it, printing nothing more).
Result<void> run_test(const Args& args, ReporterPtr reporter, InterruptFlag interrupt);

}  // namespace brindlecap
