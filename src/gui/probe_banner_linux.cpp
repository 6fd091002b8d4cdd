// What the banner says at the end of a probe: the verdict's level, the real and advertised
// capacities and the granularity, the kind, and the confidence or what to do next.

#include <fmt/format.h>

#include <cmath>

#include "core/probe/probe_report.hpp"
#include "core/probe/probe_verdict.hpp"
#include "core/verdict_lines.hpp"
#include "gui/probe_worker.hpp"

namespace brindlecap {

namespace {

// Damage is tested before the level, so a damaged device gets the corruption tone whatever its
// level says. Of the levels, only Genuine and Suspicious have their own tone; the others fall
// through to Fraud.
BannerTone tone_of(const probe::ProbeVerdict& verdict, FraudLevel level) {
    if (verdict.kind == probe::ProbeKind::Damaged) return BannerTone::Corruption;
    switch (level) {
        case FraudLevel::Genuine:
            return BannerTone::Genuine;
        case FraudLevel::Suspicious:
            return BannerTone::Suspicious;
        default:
            break;
    }
    return BannerTone::Fraud;
}

BannerText verdict_text(const probe::ProbeVerdict& v) {
    const FraudLevel level = probe::probe_level(v);
    BannerText text{tone_of(v, level), std::string(level_headline(level)), {}};
    text.lines.push_back(fmt::format("Real capacity {} of the {} it claims (within {})",
                                     format_capacity(v.real), format_capacity(v.advertised),
                                     probe::exact_size(v.granularity)));
    text.lines.push_back(fmt::format("Fault: {}", probe::kind_line(v)));
    if (v.kind == probe::ProbeKind::Genuine) {
        // Cut down to two decimals, not rounded, so that a confidence below 1 is not shown as
        // 100.00 %. For 0.99999 the product 9999.9 is floored to 9999 and p is 99.99; since
        // 0.99999 exceeds 0.9999 the text reads "> 99.99 %". The sign is "=" when the cut removed
        // nothing.
        const double p = std::floor(v.confidence * 1e4) / 1e2;
        text.lines.push_back(
            fmt::format("A bad region of 1 % or more would have been found with probability {} {:.2f} %; run "
                        "the full test "
                        "for a proof of every byte",
                        v.confidence > p / 100.0 ? ">" : "=", p));
    } else {
        text.lines.emplace_back(
            "The console below gives the commands that make a partition of the real size.");
    }
    return text;
}

}  // namespace

// A verdict comes first and decides the banner whatever the end or error says. Without one, the
// end and the kept journal select the text. Each path that returns a banner sets `id`; the path
// that returns nothing leaves it as the caller passed it.
std::optional<BannerText> probe_banner(const probe::ProbeOutcome& outcome, std::string& id) {
    if (outcome.verdict) {
        id = fmt::format("verdict:{}", probe::kind_id(outcome.verdict->kind));
        return verdict_text(*outcome.verdict);
    }
    // An interrupted probe is silent only when no journal was kept. With one, it goes on to the
    // failure banner below, because the user still needs the restore command.
    if (outcome.end == probe::ProbeEnd::Interrupted && !outcome.journal_kept) return std::nullopt;
    const std::string reason = outcome.error ? outcome.error->message() : std::string("no reason was given");
    if (outcome.end == probe::ProbeEnd::Refused) {
        // The console's message is the whole answer: it names the command to run.
        if (outcome.error && outcome.error->kind() == ErrorKind::PermissionDenied) {
            id = "refused:administrator_rights";
            return BannerText{BannerTone::Failure, reason, {}};
        }
        id = "refused";
        return BannerText{
            BannerTone::Failure, "The probe did not run", {reason, "Nothing was written to the device."}};
    }
    // Also reached by an interrupted probe whose journal was kept, and by a completed one that
    // carries no verdict.
    id = "failed";
    BannerText text{BannerTone::Failure, "The probe failed", {reason}};
    if (outcome.journal_kept) {
        text.lines.push_back(
            fmt::format("The blocks it changed are saved in {0}: when the device is back, run brindlecap "
                        "--probe-restore {0}",
                        outcome.journal_kept->string()));
    } else {
        text.lines.emplace_back("The console below has the details.");
    }
    return text;
}

}  // namespace brindlecap
