/*
 * Turns finished VerificationStats into report lines and sends them one by one to the Reporter;
 * the counts, the level and the pattern are taken as given. print_verdict_lines runs the sections
 * in a fixed order between separators. The level and the pattern choose the wording and severity,
 * while the counts decide which optional lines appear. The helpers findings and only_duplicates
 * keep the level's explanation in step with what was really counted, so that duplicates are not
 * blamed for other faults.
 */
#include "core/verdict_lines.hpp"

#include <string>

#include <fmt/format.h>

#include "core/units.hpp"

namespace brindlecap {
namespace {

// Lets print_recommendations choose the severity once and pass it along as a value; say turns it
// into the matching Reporter call.
enum class Tone { Info, Success, Warning, Error };

void say(Reporter& reporter, Tone tone, std::string_view text) {
    switch (tone) {
        case Tone::Info:
            reporter.info(text);
            break;
        case Tone::Success:
            reporter.success(text);
            break;
        case Tone::Warning:
            reporter.warning(text);
            break;
        case Tone::Error:
            reporter.error(text);
            break;
    }
}

// The written, unique and duplicate counts and the survival rate are printed even when zero. The
// other counts appear only above zero, so a run without those faults gets a short list.
void print_statistics(const VerificationStats& stats, Reporter& reporter) {
    reporter.info("STATISTICS:");
    reporter.info(fmt::format("Blocks written: {}", format_count(stats.total_blocks)));
    // Both branches print the same count and differ only in the reason: stopped_early means the
    // run ended by choice, otherwise the device is named as the cause.
    if (stats.blocks_not_written > 0 && stats.stopped_early)
        reporter.info(fmt::format("Blocks not written (quick mode stopped early): {}",
                                  format_count(stats.blocks_not_written)));
    else if (stats.blocks_not_written > 0)
        reporter.info(fmt::format("Blocks not written (the device failed): {}",
                                  format_count(stats.blocks_not_written)));
    if (stats.missing_blocks > 0)
        reporter.info(fmt::format("Blocks written but missing: {}", format_count(stats.missing_blocks)));
    reporter.info(fmt::format("Unique blocks found: {}", format_count(stats.unique_blocks)));
    reporter.info(fmt::format("Duplicate blocks: {}", format_count(stats.duplicate_blocks)));
    if (stats.foreign_blocks > 0)
        reporter.info(
            fmt::format("Foreign blocks (not written by this test): {}", format_count(stats.foreign_blocks)));
    if (stats.damaged_blocks > 0)
        reporter.info(fmt::format("Damaged blocks (right number, wrong content): {}",
                                  format_count(stats.damaged_blocks)));
    if (stats.stale_blocks > 0)
        reporter.info(fmt::format("Blocks from an earlier test: {}", format_count(stats.stale_blocks)));
    if (stats.unreadable_blocks > 0)
        reporter.info(fmt::format("Unreadable blocks: {}", format_count(stats.unreadable_blocks)));
    if (stats.unwritten_files > 0)
        reporter.info(fmt::format("Files that could not be written: {}", stats.unwritten_files));
    // The rate is already a percentage, so it is not multiplied by 100. Four decimals keep a tiny
    // loss visible: 99.9999 would round to 100.0 with one.
    reporter.info(fmt::format("Survival rate: {:.4f}%", stats.survival_rate));
}

void print_capacities(const VerificationStats& stats, Reporter& reporter) {
    const double total_gb = blocks_to_gb(stats.total_blocks);
    reporter.info("CAPACITIES:");
    reporter.info(fmt::format("Total written: {:.2f} GB", total_gb));
    reporter.info(fmt::format("Unique capacity: {:.2f} GB", blocks_to_gb(stats.unique_blocks)));
    // Without an estimate there is nothing to compare, so the section ends after the two measured
    // sizes.
    if (!stats.estimated_capacity) return;
    const double real_gb = to_gb(*stats.estimated_capacity);
    reporter.info(fmt::format("Estimated real capacity: {:.2f} GB", real_gb));
    // "Advertised" here is the amount written, not a size read from the device. With 64 GB written
    // and an estimate of 16 GB, the line below gives (1 - 16 / 64) * 100 = 75.0%.
    reporter.info(fmt::format("Advertised vs Real: {:.1f} GB vs {:.1f} GB", total_gb, real_gb));
    // Negative when the estimate exceeds what was read; the sign is kept on purpose.
    reporter.info(fmt::format("Fraud percentage: {:.1f}%", (1.0 - real_gb / total_gb) * 100.0));
}

// "3 duplicate blocks, 1 unreadable block": what a pass found that a genuine device never shows.
std::string findings(const VerificationStats& stats) {
    // The damaged count includes the unreadable blocks, so they are taken out to avoid naming them
    // twice: 5 damaged with 2 unreadable gives 3 damaged and 2 unreadable. The subtraction is
    // unsigned and relies on the unreadable count never being the larger.
    const std::uint64_t damaged_readable = stats.damaged_blocks - stats.unreadable_blocks;
    // The order of the entries is the order in the text.
    const struct {
        std::uint64_t count;
        const char* what;
    } found[] = {
        {stats.duplicate_blocks, "duplicate"},   {damaged_readable, "damaged"},
        {stats.unreadable_blocks, "unreadable"}, {stats.foreign_blocks, "foreign"},
        {stats.stale_blocks, "earlier test's"},  {stats.blocks_not_written, "not written"},
        {stats.missing_blocks, "missing"},
    };
    std::string text;
    for (const auto& f : found) {
        if (f.count == 0) continue;
        if (!text.empty()) text += ", ";
        // These two descriptions follow the noun, as in "3 blocks missing", while the others
        // precede it, as in "3 duplicate blocks". The string_view makes the comparison look at the
        // characters; two plain char pointers would compare addresses.
        const bool after = f.what == std::string_view("not written") || f.what == std::string_view("missing");
        const char* noun = f.count == 1 ? "block" : "blocks";
        text += after ? fmt::format("{} {} {}", format_count(f.count), noun, f.what)
                      : fmt::format("{} {} {}", format_count(f.count), f.what, noun);
    }
    // Files are counted in their own unit, so they cannot share the table, whose noun is a block.
    if (stats.unwritten_files > 0) {
        if (!text.empty()) text += ", ";
        text += fmt::format("{} {} not written", stats.unwritten_files,
                            stats.unwritten_files == 1 ? "file" : "files");
    }
    // Empty when every count is zero, which print_level uses to tell that there is nothing to
    // list.
    return text;
}

// Unreadable blocks need no test of their own because the damaged count covers them. This is also
// true when there are no duplicates at all, so the caller checks that count as well.
bool only_duplicates(const VerificationStats& stats) {
    return stats.damaged_blocks == 0 && stats.foreign_blocks == 0 && stats.stale_blocks == 0 &&
           stats.blocks_not_written == 0 && stats.missing_blocks == 0 && stats.unwritten_files == 0;
}

void print_level(const VerificationStats& stats, Reporter& reporter) {
    const double s = stats.survival_rate;
    reporter.info("FRAUD LEVEL:");
    switch (stats.fraud_level) {
        case FraudLevel::Genuine:
            reporter.success(level_headline(stats.fraud_level));
            reporter.success("All blocks are unique, no duplication detected.");
            break;
        case FraudLevel::Suspicious:
            reporter.warning(level_headline(stats.fraud_level));
            // The duplication wording is kept for runs where duplicates are the whole story. With
            // 2 duplicates and 1 missing block, the other branch lists "2 duplicate blocks, 1
            // block missing" instead.
            if (stats.duplicate_blocks > 0 && only_duplicates(stats)) {
                reporter.warning("Some duplications found, could be cache issues or minor defects.");
            } else {
                reporter.warning(
                    fmt::format("Found {}: could be cache issues or minor defects.", findings(stats)));
            }
            break;
        case FraudLevel::ModerateFraud:
            reporter.error(level_headline(stats.fraud_level));
            // The factor is the inverse of the rate: 40.0% gives 100 / 40 = 2.5x. It needs a rate
            // above zero.
            reporter.error(fmt::format("Survival rate {:.1f}% - Capacity may be {:.1f}x less than advertised",
                                       s, 100.0 / s));
            break;
        case FraudLevel::SevereFraud:
            reporter.error(level_headline(stats.fraud_level));
            reporter.error(fmt::format("Only {:.1f}% of blocks survived!", s));
            break;
        case FraudLevel::TotalFraud:
            reporter.error(level_headline(stats.fraud_level));
            // Duplicates come first because they are the sign of looping, whatever else was
            // counted. The list in the next branch therefore never contains duplicates, and the
            // last branch is left for a run with no findings.
            if (stats.duplicate_blocks > 0) {
                reporter.error("Almost no unique blocks - Complete looping detected!");
            } else if (const auto found = findings(stats); !found.empty()) {
                reporter.error(fmt::format("Almost no unique blocks - found {}", found));
            } else {
                reporter.error("Almost no unique blocks - nothing was read back");
            }
            break;
    }
}

void print_pattern(const VerificationStats& stats, Reporter& reporter) {
    // No pattern means no section at all, heading included.
    if (!stats.fraud_pattern) return;
    reporter.info("FRAUD TYPE DETECTION:");
    // Filled only by the cases that have a position to show on a separate line, and printed after
    // the warning as plain information.
    std::string position_line;
    // The position is a block number turned into decimal gigabytes: block 500000 gives 500000 *
    // 65536 / 1e9, printed as 32.77 GB. An absent position counts as 0.
    const auto g = stats.first_duplicate_at ? blocks_to_gb(*stats.first_duplicate_at) : 0.0;
    switch (*stats.fraud_pattern) {
        case FraudPattern::Common32GB:
            reporter.warning("COMMON 32GB FRAUD - Typical pattern: 32GB real capacity sold as larger size");
            position_line = fmt::format("Loop detected at: {:.2f} GB", g);
            break;
        case FraudPattern::Common64GB:
            reporter.warning("COMMON 64GB FRAUD - Typical pattern: 64GB real capacity");
            break;
        case FraudPattern::Common128GB:
            reporter.warning("COMMON 128GB FRAUD - Typical pattern: 128GB real capacity");
            break;
        case FraudPattern::CustomLoop:
            reporter.warning("CUSTOM LOOP PATTERN");
            position_line = fmt::format("Custom loop size: {:.2f} GB", g);
            break;
        case FraudPattern::RandomErrors:
            reporter.warning(
                "RANDOM ERRORS PATTERN - Duplications appear random, may indicate bad controller");
            break;
        case FraudPattern::UnknownPattern:
            reporter.warning("UNKNOWN PATTERN - Unusual duplication pattern detected");
            break;
        case FraudPattern::DataCorruption:
            reporter.warning(fmt::format("DATA CORRUPTION - the device changed the content of {} blocks",
                                         stats.damaged_blocks));
            position_line = fmt::format("First damaged block at: {:.2f} GB",
                                        blocks_to_gb(stats.first_damaged_at.value_or(0)));
            break;
        case FraudPattern::StaleData:
            reporter.warning(
                "STALE DATA - the device returned blocks from an earlier test instead of this one's");
            break;
        case FraudPattern::DataNotStored:
            // One block is a place, not the start of everything after it.
            const double at = blocks_to_gb(stats.first_foreign_at.value_or(0));
            // The position is part of the warning here, so position_line stays empty.
            if (stats.foreign_blocks == 1) {
                reporter.warning(fmt::format(
                    "DATA NOT STORED - at {:.2f} GB, the device returned data this test never wrote", at));
            } else {
                reporter.warning(fmt::format(
                    "DATA NOT STORED - from {:.2f} GB on, the device returned data this test never wrote",
                    at));
            }
            break;
    }
    if (!position_line.empty()) reporter.info(position_line);
}

// A device that wraps writes its later blocks over its own file system's metadata, and one that
// loses what lies past its real capacity loses the metadata kept there: after such a test the
// file system is wrecked, whatever it still shows until the device is plugged in again.
bool file_system_overwritten(const VerificationStats& stats) {
    // Both halves are required: a few duplicates below the fraud levels do not call for a
    // reformat, and damaged or missing blocks alone are not taken as a sign of overwriting.
    return is_fraud(stats.fraud_level) && (stats.duplicate_blocks > 0 || stats.foreign_blocks > 0 ||
                                           stats.stale_blocks > 0 || stats.blocks_not_written > 0);
}

void print_recommendations(const VerificationStats& stats, Reporter& reporter) {
    reporter.info("RECOMMENDATIONS:");
    const FraudLevel level = stats.fraud_level;
    // Any level other than the first two falls through to Error. The reformat line uses the same
    // tone, so the section keeps one severity.
    const Tone tone = level == FraudLevel::Genuine      ? Tone::Success
                      : level == FraudLevel::Suspicious ? Tone::Warning
                                                        : Tone::Error;
    for (auto text : recommendations(level)) say(reporter, tone, text);
    if (file_system_overwritten(stats))
        say(reporter, tone,
            "The file system on this device was overwritten by the test: reformat it before any use");
}

}  // namespace

std::string_view level_headline(FraudLevel level) {
    switch (level) {
        case FraudLevel::Genuine:
            return "GENUINE - Storage device appears authentic";
        case FraudLevel::Suspicious:
            return "SUSPICIOUS - Minor issues detected";
        case FraudLevel::ModerateFraud:
            return "MODERATE FRAUD - Capacity likely exaggerated";
        case FraudLevel::SevereFraud:
            return "SEVERE FRAUD - Fake capacity detected";
        case FraudLevel::TotalFraud:
            // The last level leaves the switch and shares the final return, so the function has a
            // result on every path. With no default label, a compiler that checks switches can
            // point out a level added later.
            break;
    }
    return "TOTAL FRAUD - Completely fake USB drive!";
}

// The arrays are static because the returned span only refers to them; as ordinary locals they
// would be gone once the function returns.
std::span<const std::string_view> recommendations(FraudLevel level) {
    static constexpr std::string_view kGenuine[] = {"Storage device appears authentic and functional.",
                                                    "Device can be trusted for data storage."};
    static constexpr std::string_view kSuspicious[] = {"Monitor the device, perform additional tests.",
                                                       "Run extended diagnostics with tools like badblocks.",
                                                       "Do not store critical data without further testing."};
    static constexpr std::string_view kModerate[] = {
        "DO NOT USE for important data!", "Return the product if possible.",
        "Format and use only for non-critical temporary storage."};
    static constexpr std::string_view kSevere[] = {
        "STOP USING IMMEDIATELY!", "Format and dispose of the device.",
        "Report the seller if recently purchased.", "Data loss is guaranteed with this device."};
    switch (level) {
        case FraudLevel::Genuine:
            return kGenuine;
        case FraudLevel::Suspicious:
            return kSuspicious;
        case FraudLevel::ModerateFraud:
            return kModerate;
        // The two worst levels share one list and differ only in their headline and explanation.
        case FraudLevel::SevereFraud:
        case FraudLevel::TotalFraud:
            break;
    }
    return kSevere;
}

// The sections go from raw counts to conclusions and end with the advice. print_pattern may add
// nothing; the others print at least their heading.
void print_verdict_lines(const VerificationStats& stats, Reporter& reporter) {
    const std::string separator(70, '=');
    reporter.info(separator);
    reporter.info("  FRAUD ANALYSIS REPORT");
    reporter.info(separator);
    print_statistics(stats, reporter);
    print_capacities(stats, reporter);
    print_level(stats, reporter);
    print_pattern(stats, reporter);
    print_recommendations(stats, reporter);
    reporter.info(separator);
}

}  // namespace brindlecap
