/*
 * Writes a probe's or a restore's outcome as JSON and reads a probe's document back into a
 * ProbeOutcome. Writing goes through probe_report_json, which fills the sections a probe has no
 * use for with null; reading goes through outcome_from_report, which turns what the parsing
 * helpers throw into an error result. The two directions share the key names and the ids of
 * kind_id and status_id, so a change to one side must be made on the other.
 */
#include "core/probe/probe_report.hpp"

#include "core/report_json.hpp"
#include "core/report_parts.hpp"

#include <exception>
#include <stdexcept>

#include <fmt/format.h>

namespace brindlecap::probe {

namespace fs = std::filesystem;
using Json = ReportJson;

// These ids are the report's format: kind_named finds a kind by comparing against them, so
// changing one makes reports already written unreadable.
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

namespace {

// The run report's statuses: a refused probe failed, as a refused file test does.
std::string_view status_id(ProbeEnd end) {
    switch (end) {
        case ProbeEnd::Completed:
            return "completed";
        case ProbeEnd::Interrupted:
            return "interrupted";
        // Both ends are written as "failed"; end_named tells them apart again by the probe
        // section, which is null for a refused probe.
        case ProbeEnd::Refused:
        case ProbeEnd::Failed:
            break;
    }
    return "failed";
}

// A journal path that is not empty marks a restore: file_path then names the journal instead of
// the device, and the mode becomes "probe_restore", which outcome_of rejects.
Json settings_json(const ProbeSettings& settings, const fs::path& journal) {
    const bool restore = !journal.empty();
    return Json{{"file_path", restore ? journal.string() : settings.device.string()},
                {"size", "MAX"},
                {"size_bytes", nullptr},
                {"safety_margin", nullptr},
                {"mode", restore ? "probe_restore" : "probe"},
                {"quick", false},
                {"keep_files", false},
                {"force", settings.force},
                {"destructive", settings.destructive}};
}

// What the probe did and, when it ended with one, its verdict; the verdict's keys are null
// without one (refused, stopped, failed, or a restore).
Json probe_json(const ProbeOutcome& outcome) {
    const auto& v = outcome.verdict;
    // Calls the field's lambda only when there is a verdict, so the lambdas below can use their
    // argument without a check of their own.
    const auto when = [&](auto field) { return v ? Json(field(*v)) : Json(nullptr); };
    return Json{
        {"kind", when([](const ProbeVerdict& x) { return kind_id(x.kind); })},
        {"advertised_capacity_bytes", when([](const ProbeVerdict& x) { return x.advertised; })},
        {"real_capacity_bytes", when([](const ProbeVerdict& x) { return x.real; })},
        {"granularity_bytes", when([](const ProbeVerdict& x) { return x.granularity; })},
        {"period_bytes", v && v->period ? Json(*v->period) : Json(nullptr)},
        {"positions_probed", when([](const ProbeVerdict& x) { return x.positions; })},
        {"positions_bad", when([](const ProbeVerdict& x) { return x.bad_positions; })},
        {"confidence_one_percent_found", when([](const ProbeVerdict& x) { return x.confidence; })},
        {"bytes_written", outcome.bytes_written},
        {"restored_blocks", outcome.restored_blocks},
        {"journal_kept", outcome.journal_kept ? Json(outcome.journal_kept->string()) : Json(nullptr)},
    };
}

}  // namespace

// The duration comes from outcome.elapsed, not from the difference of the two timestamps, so a
// wall clock set during the run does not distort it. It is rounded to three decimals: 12.34567 s
// becomes 12.346.
std::string probe_report_json(const ProbeSettings& settings, const fs::path& journal,
                              const ProbeOutcome& outcome, int exit_status) {
    const Json document{
        {"schema", kReportSchema},
        {"tool", tool_json()},
        {"started_at", utc_timestamp(outcome.started_at)},
        {"finished_at", utc_timestamp(outcome.finished_at)},
        {"duration_s", rounded(std::chrono::duration<double>(outcome.elapsed).count(), 3)},
        {"settings", settings_json(settings, journal)},
        {"target", nullptr},
        {"device", outcome.device ? device_json(*outcome.device) : Json(nullptr)},
        {"write", nullptr},
        {"verify", nullptr},
        {"result", nullptr},
        {"probe", outcome.end == ProbeEnd::Refused ? Json(nullptr) : probe_json(outcome)},
        {"outcome",
         {{"status", status_id(outcome.end)},
          {"error", outcome.error ? Json(outcome.error->message()) : Json(nullptr)},
          {"exit_status", exit_status},
          {"files_left", Json::array()}}},  // the probe writes no files: what it changed is in `probe`
    };
    // Paths and error messages can hold bytes that are not valid UTF-8. With the replace handler
    // they become replacement characters; the default handler would throw and lose the whole
    // report.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

// Inverts kind_id by trying the kinds listed here. A new ProbeKind must be added to this list as
// well, or its reports can be written but not read back.
ProbeKind kind_named(const std::string& id) {
    for (const ProbeKind kind : {ProbeKind::Genuine, ProbeKind::Wrap, ProbeKind::NotStored,
                                 ProbeKind::ReadErrors, ProbeKind::WriteErrors, ProbeKind::Damaged}) {
        if (kind_id(kind) == id) return kind;
    }
    throw std::invalid_argument("unknown probe kind " + id);
}

// A status other than the two named here is not rejected: it counts as refused or failed,
// depending on the probe section.
ProbeEnd end_named(const std::string& status, const Json& probe) {
    if (status == "completed") return ProbeEnd::Completed;
    if (status == "interrupted") return ProbeEnd::Interrupted;
    // A refused probe has no probe section: it never began.
    return probe.is_null() ? ProbeEnd::Refused : ProbeEnd::Failed;
}

// Relies on exceptions for checking: at() throws on a missing key and get() on a wrong type, and
// outcome_from_report catches both. Fields that may be null are therefore tested before get().
// Start, end and elapsed times keep their defaults.
ProbeOutcome outcome_of(const Json& doc) {
    if (doc.at("settings").at("mode") != "probe") throw std::invalid_argument("not a probe's report");
    const Json& probe = doc.at("probe");
    const Json& outcome_json = doc.at("outcome");
    ProbeOutcome outcome;
    outcome.end = end_named(outcome_json.at("status").get<std::string>(), probe);
    // The report holds the error's message but not its kind, so the error read back has kind Other
    // whatever it was before. Callers cannot tell errors apart by kind here.
    if (const Json& error = outcome_json.at("error"); !error.is_null())
        outcome.error = Error::make(ErrorKind::Other, error.get<std::string>());
    if (const Json& device = doc.at("device"); !device.is_null()) {
        platform::DeviceIdentity identity;
        if (!device.at("model").is_null()) identity.model = device.at("model").get<std::string>();
        if (!device.at("size_bytes").is_null())
            identity.size_bytes = device.at("size_bytes").get<std::uint64_t>();
        // The name has no null test, unlike the model and the size: a device section without a
        // name makes the whole document fail.
        identity.name = device.at("name").get<std::string>();
        outcome.device = identity;
    }
    // A refused probe ends here, with its error and perhaps the device, and zero bytes written.
    if (probe.is_null()) return outcome;
    outcome.bytes_written = probe.at("bytes_written").get<std::uint64_t>();
    outcome.restored_blocks = probe.at("restored_blocks").get<std::uint64_t>();
    if (!probe.at("journal_kept").is_null())
        outcome.journal_kept = probe.at("journal_kept").get<std::string>();
    // A null kind stands for a missing verdict, since probe_json writes the verdict's keys as null
    // together. The byte counts and the kept journal are read before this return, because a
    // stopped or failed probe has them too.
    if (probe.at("kind").is_null()) return outcome;
    ProbeVerdict v;
    v.kind = kind_named(probe.at("kind").get<std::string>());
    v.advertised = probe.at("advertised_capacity_bytes").get<std::uint64_t>();
    v.real = probe.at("real_capacity_bytes").get<std::uint64_t>();
    v.granularity = probe.at("granularity_bytes").get<std::uint64_t>();
    // The period can be null even when there is a verdict, so it gets its own test.
    if (!probe.at("period_bytes").is_null()) v.period = probe.at("period_bytes").get<std::uint64_t>();
    v.positions = probe.at("positions_probed").get<std::uint64_t>();
    v.bad_positions = probe.at("positions_bad").get<std::uint64_t>();
    v.confidence = probe.at("confidence_one_percent_found").get<double>();
    outcome.verdict = v;
    return outcome;
}

}  // namespace

// Either the whole document is read or the caller gets InvalidInput: an outcome filled halfway is
// dropped when the exception unwinds outcome_of.
[[nodiscard]] Result<ProbeOutcome> outcome_from_report(std::string_view document) {
    try {
        return outcome_of(Json::parse(document));
    } catch (const std::exception& e) {
        return fail(ErrorKind::InvalidInput, fmt::format("the probe's report cannot be read: {}", e.what()));
    }
}

}  // namespace brindlecap::probe
