/*
 * Turns a run's settings and outcome into the text of one JSON document. report_json calls a
 * helper for most sections, and the helpers compute only from their arguments, so no section
 * depends on another. A part the run did not reach becomes null instead of being left out, which
 * keeps the top-level keys the same in each report. Verdicts and endings pass through switches
 * that fix their spelling for readers of the document, whatever the enumerators are called in the
 * code.
 */
#include "core/report_json.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/block_format.hpp"
#include "core/report_parts.hpp"
#include "platform/devices.hpp"

namespace brindlecap {

namespace {

using Json = ReportJson;

// A value, or JSON null when there is none.
template <typename T>
Json or_null(const std::optional<T>& value) {
    // Both arms are built as Json because the conditional operator needs one common type.
    return value ? Json(*value) : Json(nullptr);
}

// MB is 10^6 bytes here, as in the console's "Average speed"; null when no time was measured.
Json mb_per_s(std::uint64_t bytes, double seconds) {
    if (seconds <= 0.0) return nullptr;
    // For example, 123,456,789 bytes in 10 s give 12.35.
    return rounded(static_cast<double>(bytes) / seconds / 1e6, 2);
}

// Failed and NothingTested share one id, so the error text beside it is what tells them apart.
// Without a default label, a compiler can warn about an enumerator added later.
std::string_view status_id(RunEnd end) {
    switch (end) {
        case RunEnd::Completed:
            return "completed";
        case RunEnd::Interrupted:
            return "interrupted";
        case RunEnd::Failed:
        case RunEnd::NothingTested:
            break;
    }
    return "failed";
}

// The size is repeated as requested, while size_bytes stays null when the settings were refused,
// because drive_run fills it only after accepting them. JSON has no number for NaN or infinity, so
// such a margin becomes null.
Json settings_json(const Args& args, const RunOutcome& outcome) {
    return Json{
        {"file_path", args.file_path.string()},
        {"size", args.size},
        {"size_bytes", or_null(outcome.size_bytes)},
        {"safety_margin", std::isfinite(args.safety_margin) ? Json(args.safety_margin) : Json(nullptr)},
        {"mode", mode_id(args.mode)},
        {"quick", args.quick},
        {"keep_files", args.keep_files},
        {"force", args.force}};
}

// Mount and space are tested separately: one can be null while the other has values.
Json target_json(const TargetInfo& target) {
    const auto& mount = target.mount;
    const auto& space = target.space;
    return Json{{"directory", target.directory.string()},
                {"mount_point", mount ? Json(mount->mount_point) : Json(nullptr)},
                {"filesystem", mount ? Json(mount->filesystem) : Json(nullptr)},
                {"source", mount ? Json(mount->source) : Json(nullptr)},
                {"total_bytes", space ? Json(space->total) : Json(nullptr)},
                {"available_bytes", space ? Json(space->available) : Json(nullptr)}};
}

// Takes the totals as Session::timed left them: elapsed time for the write phase, summed file
// times for the verification.
Json phase_json(const PhaseTiming& phase) {
    Json files = Json::array();
    for (const auto& file : phase.files) {
        // The speed uses the unrounded time: 65,536 bytes in 0.0004 s show 0.0 seconds and still
        // 163.84 MB/s.
        files.push_back(Json{{"name", file.path.string()},
                             {"bytes", file.bytes},
                             {"seconds", rounded(file.seconds, 3)},
                             {"mb_per_s", mb_per_s(file.bytes, file.seconds)}});
    }
    return Json{{"bytes", phase.bytes},
                {"seconds", rounded(phase.seconds, 3)},
                {"mb_per_s", mb_per_s(phase.bytes, phase.seconds)},
                {"files", std::move(files)}};
}

// Turns a block index into a byte offset: with 64 KiB blocks, index 16 gives 1,048,576. Index 0 is
// a real position and gives 0, not null.
Json bytes_at(const std::optional<std::uint64_t>& block_position) {
    if (!block_position) return nullptr;
    return *block_position * kBlockSize;
}

// The level and fraud_detected derive from the same field, so they cannot disagree. Scripts should
// take the verdict from here, not from the status: a run that wrote its own files ends as
// completed even when fraud is found, a verify-only run as failed.
Json result_json(const VerificationStats& stats) {
    return Json{{"blocks_read", stats.total_blocks},
                {"unique_blocks", stats.unique_blocks},
                {"duplicate_blocks", stats.duplicate_blocks},
                {"foreign_blocks", stats.foreign_blocks},
                {"damaged_blocks", stats.damaged_blocks},
                {"stale_blocks", stats.stale_blocks},
                {"unreadable_blocks", stats.unreadable_blocks},
                {"blocks_not_written", stats.blocks_not_written},
                {"missing_blocks", stats.missing_blocks},
                {"unwritten_files", stats.unwritten_files},
                {"stopped_early", stats.stopped_early},
                {"survival_rate", stats.survival_rate},
                {"first_duplicate_at_bytes", bytes_at(stats.first_duplicate_at)},
                {"estimated_capacity_bytes", or_null(stats.estimated_capacity)},
                {"level", level_id(stats.fraud_level)},
                {"pattern", stats.fraud_pattern ? Json(pattern_id(*stats.fraud_pattern)) : Json(nullptr)},
                {"fraud_detected", is_fraud(stats.fraud_level)}};
}

Json outcome_json(const RunOutcome& outcome, int exit_status) {
    // Starts as an array so that an empty list prints as [], where a default Json would print
    // null.
    Json left = Json::array();
    for (const auto& path : outcome.files_left) left.push_back(path.string());
    return Json{{"status", status_id(outcome.end)},
                {"error", outcome.error ? Json(outcome.error->message()) : Json(nullptr)},
                {"exit_status", exit_status},
                {"files_left", left}};
}

}  // namespace

std::string_view level_id(FraudLevel level) {
    switch (level) {
        case FraudLevel::Genuine:
            return "genuine";
        case FraudLevel::Suspicious:
            return "suspicious";
        case FraudLevel::ModerateFraud:
            return "moderate_fraud";
        case FraudLevel::SevereFraud:
            return "severe_fraud";
        case FraudLevel::TotalFraud:
            break;
    }
    return "total_fraud";
}

// The views point to string literals, so they stay valid for the whole program.
std::string_view pattern_id(FraudPattern pattern) {
    switch (pattern) {
        case FraudPattern::Common32GB:
            return "common_32gb";
        case FraudPattern::Common64GB:
            return "common_64gb";
        case FraudPattern::Common128GB:
            return "common_128gb";
        case FraudPattern::CustomLoop:
            return "custom_loop";
        case FraudPattern::RandomErrors:
            return "random_errors";
        case FraudPattern::UnknownPattern:
            return "unknown_pattern";
        case FraudPattern::DataNotStored:
            return "data_not_stored";
        case FraudPattern::DataCorruption:
            return "data_corruption";
        case FraudPattern::StaleData:
            break;
    }
    return "stale_data";
}

std::string utc_timestamp(WallClock::time_point moment) {
    using namespace std::chrono;
    const auto in_ms = floor<milliseconds>(moment);
    // floor rounds towards the past, which keeps the time of day from turning negative: 1 ms
    // before 1970 gives 1969-12-31 and 23:59:59.999, where truncation would give 1970-01-01 and -1
    // ms.
    const auto day = floor<days>(in_ms);
    const year_month_day date{day};
    const hh_mm_ss time{in_ms - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count(),
                       time.subseconds().count());
}

std::string report_json(const Args& args, const RunOutcome& outcome, int exit_status) {
    // Points into the outcome, which outlives this call; null covers both a missing target and a
    // target without a device.
    const platform::DeviceIdentity* device =
        outcome.target && outcome.target->device ? &*outcome.target->device : nullptr;
    const Json document{
        {"schema", kReportSchema},
        {"tool", tool_json()},
        {"started_at", utc_timestamp(outcome.started_at)},
        {"finished_at", utc_timestamp(outcome.finished_at)},
        {"duration_s", rounded(outcome.duration_seconds, 3)},
        {"settings", settings_json(args, outcome)},
        {"target", outcome.target ? target_json(*outcome.target) : Json(nullptr)},
        {"device", device ? device_json(*device) : Json(nullptr)},
        {"write", outcome.write ? phase_json(*outcome.write) : Json(nullptr)},
        {"verify", outcome.verify ? phase_json(*outcome.verify) : Json(nullptr)},
        {"result", outcome.stats ? result_json(*outcome.stats) : Json(nullptr)},
        {"outcome", outcome_json(outcome, exit_status)},
    };
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace brindlecap
