#pragma once
// The run's report as a JSON document that people keep and scripts read: what was tested, on
// which device, when, how fast, and with what result. docs/report.md describes every field.

#include <string>
#include <string_view>

#include "core/args.hpp"
#include "core/fraud_analysis.hpp"
#include "core/run_outcome.hpp"

namespace brindlecap {

// The document for a run with these settings and this outcome; `exit_status` is the status
// the process ends with. Pure: reads no clock and no file. Text that is not valid UTF-8 (a
// path, a device's name) is carried with U+FFFD in place of the invalid bytes.
std::string report_json(const Args& args, const RunOutcome& outcome, int exit_status);

// Stable identifiers of the verdict, such as "moderate_fraud" and "common_32gb".
std::string_view level_id(FraudLevel level);
std::string_view pattern_id(FraudPattern pattern);

// A moment as UTC ISO 8601 with milliseconds, such as "2026-03-01T12:34:56.789Z".
std::string utc_timestamp(WallClock::time_point moment);

}  // namespace brindlecap
