#pragma once
// The probe's JSON report (--report FILE): settings with mode "probe", and a `probe` section.

#include <string>

#include "core/probe/probe_types.hpp"

namespace brindlecap::probe {

std::string probe_report_json(const ProbeSettings& settings, const ProbeOutcome& outcome, int exit_status);

}  // namespace brindlecap::probe
