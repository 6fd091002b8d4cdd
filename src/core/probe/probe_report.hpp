#pragma once
// The probe's JSON report (--report FILE): the run report's document, with `settings.mode`
// "probe" (or "probe_restore" for --probe-restore) and a `probe` section in place of the
// file test's phases and result.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/probe/probe_types.hpp"
#include "platform/error.hpp"

namespace brindlecap::probe {

// The kind as the report names it: "genuine", "wrap_around", "data_not_stored", "read_errors",
// "write_errors", "damaged_blocks".
std::string_view kind_id(ProbeKind kind);

// `journal`: the journal given to --probe-restore; empty for a probe.
std::string probe_report_json(const ProbeSettings& settings, const std::filesystem::path& journal,
                              const ProbeOutcome& outcome, int exit_status);

// A probe's report read back: how it ended, its error, its verdict, what it wrote and restored,
// and the device's model, for a probe another process ran (the window's, through pkexec). The
// times are not read. Fails on a document that is not a probe's report.
[[nodiscard]] Result<ProbeOutcome> outcome_from_report(std::string_view document);

}  // namespace brindlecap::probe
