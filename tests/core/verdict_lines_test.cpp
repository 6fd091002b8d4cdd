/*
 * Compares the whole printed fraud report with an expected transcript, for statistics ranging from
 * a genuine device to one that returned nothing. Each case passes made-up counts and a survivor
 * summary through analyze_results, so the analysis and the wording are tested together. The test
 * then hands the result to print_verdict_lines with a recording reporter and compares every line
 * in order. Expected transcripts are joined from shared fragments, so a change to a fragment
 * reaches each case that uses it.
 */
#include "core/verdict_lines.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_reporter.hpp"

namespace brindlecap {
namespace {

using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

// Has to stay above the constants that contain it. Objects at namespace scope in one source file
// are initialized in the order of their definitions, so a fragment defined earlier would copy a
// string that does not exist yet. The "info: " prefix is the recorder's mark for the message kind.
const std::string kSeparator = "info: " + std::string(70, '=');

// Lets a case be written as header() + its own lines + a shared ending. The left side is taken by
// value and extended, so the shared constants on the right are left unchanged and can be used
// again.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Stops after the STATISTICS heading, so a case's own lines begin with "Blocks written". These
// four lines are the same for every verdict.
Lines header() {
    return {kSeparator, "info:   FRAUD ANALYSIS REPORT", kSeparator, "info: STATISTICS:"};
}

// The ending for a device on which every block survived. It goes straight from the level to the
// recommendations, with no FRAUD TYPE DETECTION section. The case with a negative fraud percentage
// ends this way too, which shows that the level follows the survival rate and not the capacity
// estimate.
const Lines kGenuineEnd = {"info: FRAUD LEVEL:",
                           "success: GENUINE - Storage device appears authentic",
                           "success: All blocks are unique, no duplication detected.",
                           "info: RECOMMENDATIONS:",
                           "success: Storage device appears authentic and functional.",
                           "success: Device can be trusted for data storage.",
                           kSeparator};

// Starts at the recommendations because the level and type lines before it differ from case to
// case. This form, without the reformatting line, belongs to the case where nothing was read: its
// counts hold no duplicate and no foreign block, so there is no sign that the test overwrote the
// file system.
const Lines kSevereAdvice = {"info: RECOMMENDATIONS:",
                             "error: STOP USING IMMEDIATELY!",
                             "error: Format and dispose of the device.",
                             "error: Report the seller if recently purchased.",
                             "error: Data loss is guaranteed with this device.",
                             kSeparator};
// The same after a device that overwrote or lost blocks, and with them its file system.
const Lines kSevereAdviceOverwritten = {
    "info: RECOMMENDATIONS:",
    "error: STOP USING IMMEDIATELY!",
    "error: Format and dispose of the device.",
    "error: Report the seller if recently purchased.",
    "error: Data loss is guaranteed with this device.",
    "error: The file system on this device was overwritten by the test: reformat it before any use",
    kSeparator};

// The four counts have the same type and are told apart by position alone, so swapped arguments
// would still compile. In the cases here unique, duplicate and foreign add up to the total, as in
// 3000 = 2400 + 0 + 600. The two positions are block indexes at which the trouble begins, and are
// empty when that kind of trouble did not occur. They also give the capacity estimate: a first
// duplicate at 476,074 times 65,536 bytes makes 31.20 GB.
PassCounts counts(std::uint64_t total, std::uint64_t unique, std::uint64_t duplicate, std::uint64_t foreign,
                  std::optional<std::uint64_t> first_duplicate_at,
                  std::optional<std::uint64_t> first_foreign_at = std::nullopt) {
    PassCounts c;
    c.total_blocks = total;
    c.unique_blocks = unique;
    c.duplicate_blocks = duplicate;
    c.foreign_blocks = foreign;
    c.first_duplicate_at = first_duplicate_at;
    // A first foreign block gives an estimate just as a first duplicate does, but leads to DATA
    // NOT STORED and not to a loop. Index 2400 times 65,536 bytes is 157,286,400, printed as 0.16
    // GB.
    c.first_foreign_at = first_foreign_at;
    return c;
}

// note_unwritten_files changes its argument in place. Working on a copy and returning it lets the
// call stand inside the case table. One such file is enough to turn a survival rate of 100% from
// genuine into suspicious.
VerificationStats with_unwritten_files(VerificationStats stats, std::uint64_t count) {
    note_unwritten_files(stats, count);
    return stats;
}

// Surviving numbers 0 .. count - 1.
SurvivorSummary from_zero(std::uint64_t count) {
    // Needs a count of at least 1, because 0 - 1 would wrap to the largest 64-bit number; the case
    // in which nothing was read passes an empty summary for that reason. A largest gap of 1 means
    // neighbouring numbers with no hole between them.
    return {.lowest = 0, .highest = count - 1, .largest_gap = 1};
}

// One input and the full report expected for it. The name also becomes part of the test's name, so
// it must be unique and made of letters, digits or underscores, as GoogleTest requires.
struct ReportCase {
    std::string name;
    // Built by analyze_results in the table, not filled in by hand, so a changed threshold there
    // shows up here as a changed transcript.
    VerificationStats stats;
    Lines transcript;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReportCase. Without it a failure would describe the parameter by its raw bytes and not by its
// name.
void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

// Blocks are 65,536 bytes and GB is decimal, so 65,536 blocks print as 4.29 GB. The survival rate
// picks the level: 99.9% and 95% are suspicious, 80% and 50% moderate, 33.3% and 25% severe, 0.5%
// and 0% total. The fraud percentage is the share of the written capacity that the estimate does
// not cover. In the last case the estimate comes from the largest gap, 999,901 blocks or 65.53 GB
// against 200 written, hence 1 - 4999.505, or -499850.5%.
std::vector<ReportCase> report_cases() {
    return {
        {"GenuineWithoutEstimate",
         analyze_results(counts(65536, 65536, 0, 0, std::nullopt), from_zero(65536)),
         header() +
             Lines{"info: Blocks written: 65.5K", "info: Unique blocks found: 65.5K",
                   "info: Duplicate blocks: 0", "info: Survival rate: 100.0000%",
                   "info: CAPACITIES:", "info: Total written: 4.29 GB", "info: Unique capacity: 4.29 GB"} +
             kGenuineEnd},
        // One lost block out of a thousand is no longer called genuine.
        {"SuspiciousAtNinetyNinePointNineWithCustomLoop",
         analyze_results(counts(1000, 999, 1, 0, 999), from_zero(999)),
         header() + Lines{"info: Blocks written: 1.0K",
                          "info: Unique blocks found: 999",
                          "info: Duplicate blocks: 1",
                          "info: Survival rate: 99.9000%",
                          "info: CAPACITIES:",
                          "info: Total written: 0.07 GB",
                          "info: Unique capacity: 0.07 GB",
                          "info: Estimated real capacity: 0.07 GB",
                          "info: Advertised vs Real: 0.1 GB vs 0.1 GB",
                          "info: Fraud percentage: 0.1%",
                          "info: FRAUD LEVEL:",
                          "warning: SUSPICIOUS - Minor issues detected",
                          "warning: Some duplications found, could be cache issues or minor defects.",
                          "info: FRAUD TYPE DETECTION:",
                          "warning: CUSTOM LOOP PATTERN",
                          "info: Custom loop size: 0.07 GB",
                          "info: RECOMMENDATIONS:",
                          "warning: Monitor the device, perform additional tests.",
                          "warning: Run extended diagnostics with tools like badblocks.",
                          "warning: Do not store critical data without further testing.",
                          kSeparator}},
        // Every block came back, but a file could not be written at all.
        {"UnwrittenFileIsSuspicious",
         with_unwritten_files(analyze_results(counts(100, 100, 0, 0, std::nullopt), from_zero(100)), 1),
         header() +
             Lines{"info: Blocks written: 100", "info: Unique blocks found: 100", "info: Duplicate blocks: 0",
                   "info: Files that could not be written: 1", "info: Survival rate: 100.0000%",
                   "info: CAPACITIES:", "info: Total written: 0.01 GB", "info: Unique capacity: 0.01 GB",
                   "info: FRAUD LEVEL:", "warning: SUSPICIOUS - Minor issues detected",
                   "warning: Found 1 file not written: could be cache issues or minor defects.",
                   "info: RECOMMENDATIONS:", "warning: Monitor the device, perform additional tests.",
                   "warning: Run extended diagnostics with tools like badblocks.",
                   "warning: Do not store critical data without further testing.", kSeparator}},
        {"SuspiciousWithCustomLoop", analyze_results(counts(20000, 19000, 1000, 0, 19000), from_zero(19000)),
         header() + Lines{"info: Blocks written: 20.0K",
                          "info: Unique blocks found: 19.0K",
                          "info: Duplicate blocks: 1.0K",
                          "info: Survival rate: 95.0000%",
                          "info: CAPACITIES:",
                          "info: Total written: 1.31 GB",
                          "info: Unique capacity: 1.25 GB",
                          "info: Estimated real capacity: 1.25 GB",
                          "info: Advertised vs Real: 1.3 GB vs 1.2 GB",
                          "info: Fraud percentage: 5.0%",
                          "info: FRAUD LEVEL:",
                          "warning: SUSPICIOUS - Minor issues detected",
                          "warning: Some duplications found, could be cache issues or minor defects.",
                          "info: FRAUD TYPE DETECTION:",
                          "warning: CUSTOM LOOP PATTERN",
                          "info: Custom loop size: 1.25 GB",
                          "info: RECOMMENDATIONS:",
                          "warning: Monitor the device, perform additional tests.",
                          "warning: Run extended diagnostics with tools like badblocks.",
                          "warning: Do not store critical data without further testing.",
                          kSeparator}},
        {"ModerateWithCommon32GB",
         analyze_results(counts(952148, 476074, 476074, 0, 476074), from_zero(476074)),
         header() +
             Lines{"info: Blocks written: 952.1K",
                   "info: Unique blocks found: 476.1K",
                   "info: Duplicate blocks: 476.1K",
                   "info: Survival rate: 50.0000%",
                   "info: CAPACITIES:",
                   "info: Total written: 62.40 GB",
                   "info: Unique capacity: 31.20 GB",
                   "info: Estimated real capacity: 31.20 GB",
                   "info: Advertised vs Real: 62.4 GB vs 31.2 GB",
                   "info: Fraud percentage: 50.0%",
                   "info: FRAUD LEVEL:",
                   "error: MODERATE FRAUD - Capacity likely exaggerated",
                   "error: Survival rate 50.0% - Capacity may be 2.0x less than advertised",
                   "info: FRAUD TYPE DETECTION:",
                   "warning: COMMON 32GB FRAUD - Typical pattern: 32GB real capacity sold as larger size",
                   "info: Loop detected at: 31.20 GB",
                   "info: RECOMMENDATIONS:",
                   "error: DO NOT USE for important data!",
                   "error: Return the product if possible.",
                   "error: Format and use only for non-critical temporary storage.",
                   "error: The file system on this device was overwritten by the test: reformat it before "
                   "any use",
                   kSeparator}},
        {"SevereWithCommon64GB",
         analyze_results(counts(961303 * 4, 961303, 961303 * 3, 0, 961303), from_zero(961303)),
         header() +
             Lines{"info: Blocks written: 3.85M", "info: Unique blocks found: 961.3K",
                   "info: Duplicate blocks: 2.88M", "info: Survival rate: 25.0000%",
                   "info: CAPACITIES:", "info: Total written: 252.00 GB", "info: Unique capacity: 63.00 GB",
                   "info: Estimated real capacity: 63.00 GB", "info: Advertised vs Real: 252.0 GB vs 63.0 GB",
                   "info: Fraud percentage: 75.0%",
                   "info: FRAUD LEVEL:", "error: SEVERE FRAUD - Fake capacity detected",
                   "error: Only 25.0% of blocks survived!", "info: FRAUD TYPE DETECTION:",
                   "warning: COMMON 64GB FRAUD - Typical pattern: 64GB real capacity"} +
             kSevereAdviceOverwritten},
        {"TotalWithCommon128GB",
         analyze_results(counts(1899719 * 200, 1899719, 1899719 * 199, 0, 1899719), from_zero(1899719)),
         header() +
             Lines{"info: Blocks written: 379.94M", "info: Unique blocks found: 1.90M",
                   "info: Duplicate blocks: 378.04M", "info: Survival rate: 0.5000%",
                   "info: CAPACITIES:", "info: Total written: 24900.00 GB",
                   "info: Unique capacity: 124.50 GB", "info: Estimated real capacity: 124.50 GB",
                   "info: Advertised vs Real: 24900.0 GB vs 124.5 GB", "info: Fraud percentage: 99.5%",
                   "info: FRAUD LEVEL:", "error: TOTAL FRAUD - Completely fake USB drive!",
                   "error: Almost no unique blocks - Complete looping detected!",
                   "info: FRAUD TYPE DETECTION:",
                   "warning: COMMON 128GB FRAUD - Typical pattern: 128GB real capacity"} +
             kSevereAdviceOverwritten},
        {"NothingReadIsTotalFraudWithRandomErrors", analyze_results(counts(0, 0, 0, 0, std::nullopt), {}),
         header() +
             Lines{
                 "info: Blocks written: 0", "info: Unique blocks found: 0", "info: Duplicate blocks: 0",
                 "info: Survival rate: 0.0000%", "info: CAPACITIES:", "info: Total written: 0.00 GB",
                 "info: Unique capacity: 0.00 GB",
                 "info: FRAUD LEVEL:", "error: TOTAL FRAUD - Completely fake USB drive!",
                 "error: Almost no unique blocks - nothing was read back", "info: FRAUD TYPE DETECTION:",
                 "warning: RANDOM ERRORS PATTERN - Duplications appear random, may indicate bad controller"} +
             kSevereAdvice},
        // A device that answers fresh junk past its real capacity: nothing repeats, blocks are lost.
        {"ForeignJunkIsModerateAndNotStored",
         analyze_results(counts(3000, 2400, 0, 600, std::nullopt, 2400), from_zero(2400)),
         header() +
             Lines{
                 "info: Blocks written: 3.0K",
                 "info: Unique blocks found: 2.4K",
                 "info: Duplicate blocks: 0",
                 "info: Foreign blocks (not written by this test): 600",
                 "info: Survival rate: 80.0000%",
                 "info: CAPACITIES:",
                 "info: Total written: 0.20 GB",
                 "info: Unique capacity: 0.16 GB",
                 "info: Estimated real capacity: 0.16 GB",
                 "info: Advertised vs Real: 0.2 GB vs 0.2 GB",
                 "info: Fraud percentage: 20.0%",
                 "info: FRAUD LEVEL:",
                 "error: MODERATE FRAUD - Capacity likely exaggerated",
                 "error: Survival rate 80.0% - Capacity may be 1.2x less than advertised",
                 "info: FRAUD TYPE DETECTION:",
                 "warning: DATA NOT STORED - from 0.16 GB on, the device returned data this test never wrote",
                 "info: RECOMMENDATIONS:",
                 "error: DO NOT USE for important data!",
                 "error: Return the product if possible.",
                 "error: Format and use only for non-critical temporary storage.",
                 "error: The file system on this device was overwritten by the test: reformat it before any "
                 "use",
                 kSeparator}},
        // A device that answers zeros past its real capacity: repeated zeros are still no loop.
        {"ForeignZerosAreSevereAndNotStored",
         analyze_results(counts(3000, 1000, 0, 2000, std::nullopt, 1000), from_zero(1000)),
         header() +
             Lines{"info: Blocks written: 3.0K", "info: Unique blocks found: 1.0K",
                   "info: Duplicate blocks: 0", "info: Foreign blocks (not written by this test): 2.0K",
                   "info: Survival rate: 33.3333%", "info: CAPACITIES:", "info: Total written: 0.20 GB",
                   "info: Unique capacity: 0.07 GB", "info: Estimated real capacity: 0.07 GB",
                   "info: Advertised vs Real: 0.2 GB vs 0.1 GB", "info: Fraud percentage: 66.7%",
                   "info: FRAUD LEVEL:", "error: SEVERE FRAUD - Fake capacity detected",
                   "error: Only 33.3% of blocks survived!", "info: FRAUD TYPE DETECTION:",
                   "warning: DATA NOT STORED - from 0.07 GB on, the device returned data this test never "
                   "wrote"} +
             kSevereAdviceOverwritten},
        // Survivors 0..99 and 1,000,000..1,000,099: the estimate exceeds what was read.
        {"EstimateAboveWrittenGivesNegativePercentage",
         analyze_results(counts(200, 200, 0, 0, std::nullopt),
                         {.lowest = 0, .highest = 1'000'099, .largest_gap = 999'901}),
         header() +
             Lines{"info: Blocks written: 200", "info: Unique blocks found: 200", "info: Duplicate blocks: 0",
                   "info: Survival rate: 100.0000%", "info: CAPACITIES:", "info: Total written: 0.01 GB",
                   "info: Unique capacity: 0.01 GB", "info: Estimated real capacity: 65.53 GB",
                   "info: Advertised vs Real: 0.0 GB vs 65.5 GB", "info: Fraud percentage: -499850.5%"} +
             kGenuineEnd},
    };
}

// Has no state or setup of its own; it exists to carry the case as the test's parameter.
class VerdictLinesTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(VerdictLinesTest, WholeTranscript) {
    // A new recorder for each case, so no line of one report can end up in another.
    testing::RecordingReporter reporter;
    print_verdict_lines(GetParam().stats, reporter);
    // Compares order, content and number of lines, so an extra line fails as surely as a missing
    // one. That matters for the optional parts: the estimate, the foreign count, the unwritten
    // files and the type section are absent from some transcripts, and their absence is checked
    // here.
    EXPECT_THAT(reporter.lines(), ElementsAreArray(GetParam().transcript));
}

// The lambda names each test after its case; without it GoogleTest would number them, and adding a
// case in the middle would shift the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Cases, VerdictLinesTest, ::testing::ValuesIn(report_cases()),
                         [](const ::testing::TestParamInfo<ReportCase>& p) { return p.param.name; });

}  // namespace
}  // namespace brindlecap
