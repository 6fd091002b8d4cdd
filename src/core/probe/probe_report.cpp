#include "core/probe/probe_report.hpp"

#include <nlohmann/json.hpp>

#include "core/version.hpp"

namespace brindlecap::probe {

namespace {

using Json = nlohmann::ordered_json;

std::string_view kind_id(ProbeKind kind) {
    switch (kind) {
        case ProbeKind::Genuine:
            return "genuine";
        case ProbeKind::Wrap:
            return "wrap_around";
        case ProbeKind::NotStored:
            return "data_not_stored";
        case ProbeKind::ReadErrors:
            return "read_errors";
        case ProbeKind::WriteErrors:
            return "write_errors";
        case ProbeKind::Damaged:
            return "damaged_blocks";
    }
    return "genuine";
}

std::string_view end_id(ProbeEnd end) {
    switch (end) {
        case ProbeEnd::Completed:
            return "completed";
        case ProbeEnd::Interrupted:
            return "interrupted";
        case ProbeEnd::Refused:
            return "refused";
        case ProbeEnd::Failed:
            break;
    }
    return "failed";
}

Json verdict_json(const ProbeVerdict& v, std::uint64_t bytes_written) {
    return Json{
        {"advertised_capacity_bytes", v.advertised},
        {"real_capacity_bytes", v.real},
        {"granularity_bytes", v.granularity},
        {"kind", kind_id(v.kind)},
        {"period_bytes", v.period ? Json(*v.period) : Json(nullptr)},
        {"positions_probed", v.positions},
        {"positions_bad", v.bad_positions},
        {"bytes_written", bytes_written},
        {"confidence_one_percent_found", v.confidence},
    };
}

}  // namespace

std::string probe_report_json(const ProbeSettings& settings, const ProbeOutcome& outcome, int exit_status) {
    const Json document = {
        {"program", {{"name", "brindlecap"}, {"version", std::string(kVersion)}}},
        {"settings",
         {{"mode", "probe"},
          {"device", settings.device.string()},
          {"destructive", settings.destructive},
          {"force", settings.force}}},
        {"probe", outcome.verdict ? verdict_json(*outcome.verdict, outcome.bytes_written) : Json(nullptr)},
        {"outcome",
         {{"status", end_id(outcome.end)},
          {"exit_status", exit_status},
          {"error", outcome.error ? Json(outcome.error->message()) : Json(nullptr)},
          {"seconds", std::chrono::duration<double>(outcome.elapsed).count()},
          {"restored_blocks", outcome.restored_blocks},
          {"journal_kept", outcome.journal_kept ? Json(outcome.journal_kept->string()) : Json(nullptr)}}},
    };
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace brindlecap::probe
