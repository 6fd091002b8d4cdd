#include "core/run_driver.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/cleanup.hpp"
#include "core/fraud_analysis.hpp"
#include "core/fraud_report.hpp"
#include "core/size_parser.hpp"
#include "core/verification.hpp"
#include "core/write_phase.hpp"

namespace brindlecap {

namespace {

void print_banner(Reporter& reporter) {
    reporter.info("Brindlecap v" BRINDLECAP_VERSION);
    reporter.info("Cross-platform USB storage tester with fraud detection");
    reporter.info("MAX mode uses configurable safety margin (default: 98%)");
    reporter.info("2026 Brindlecap contributors - https://brindlecap.example");
    reporter.info("");
}

// Settings errors are reported here and returned; the caller decides what they end.
Result<std::uint64_t> parse_size_setting(const std::string& text, Reporter& reporter) {
    auto size = parse_size(text);
    if (size) return *size;
    auto first_line = fmt::format("Invalid size format: {}", text);
    reporter.error(first_line);
    reporter.error("Valid formats: 4G, 2M, 1T or MAX");
    return fail(ErrorKind::InvalidSettings, first_line);
}

Result<void> run_verify_only(const Args& args, Reporter& reporter, const InterruptFlag& interrupt) {
    reporter.phase(Phase::Verifying);
    auto stats = verify_test_files(args.file_path, interrupt, reporter);
    if (!stats) {
        reporter.error(fmt::format("Verification failed: {}", stats.error().message()));
        reporter.phase(Phase::Done);
        return std::unexpected(stats.error());
    }
    print_fraud_report(*stats, reporter);
    reporter.phase(Phase::Done);
    if (is_fraud(stats->fraud_level)) {
        reporter.error("FRAUD DETECTED - Device is not authentic");
        return fail(ErrorKind::InvalidData, "USB fraud detected");
    }
    reporter.success("Verification completed successfully");
    return {};
}

// Cleans up after a write phase that failed or wrote nothing; the outcome does not matter then.
void clean_up_partial_files(const Args& args, Reporter& reporter, const char* notice) {
    if (args.keep_files) return;
    reporter.info(notice);
    (void)cleanup_test_files(args.file_path, reporter);
}

// Verifies and reports. Returns the verification's error when it failed for a reason other
// than the user stopping it: the run must not then end as a successful test.
std::optional<Error> verify_written_files(const Args& args, Reporter& reporter,
                                          const InterruptFlag& interrupt) {
    reporter.phase(Phase::Verifying);
    reporter.info("Starting verification and fraud analysis...");
    reporter.info(std::string(60, '='));
    auto stats = verify_test_files(args.file_path, interrupt, reporter);
    if (!stats) {
        reporter.warning(fmt::format("Verification failed: {}", stats.error().message()));
        if (stats.error().kind() == ErrorKind::Interrupted) return std::nullopt;
        return stats.error();
    }
    print_fraud_report(*stats, reporter);
    if (is_fraud(stats->fraud_level)) reporter.error("WARNING: Fraudulent storage device detected!");
    return std::nullopt;
}

// What follows a write phase that wrote something, or that stopped on a full disk.
Result<void> verify_and_finish(const Args& args, Reporter& reporter, const InterruptFlag& interrupt) {
    std::optional<Error> verification_error;
    if (!args.skip_verify) verification_error = verify_written_files(args, reporter, interrupt);
    if (!args.keep_files) {
        auto cleaned = cleanup_test_files(args.file_path, reporter);
        if (!cleaned) reporter.warning(fmt::format("Cleanup failed: {}", cleaned.error().message()));
    }
    reporter.phase(Phase::Done);
    if (verification_error) return std::unexpected(*verification_error);
    reporter.success("Test completed successfully");
    return {};
}

Result<void> run_full_sequence(const Args& args, std::uint64_t size, Reporter& reporter,
                               const InterruptFlag& interrupt) {
    auto written = run_write_phase(args, size, reporter, *interrupt);
    if (!written && written.error().kind() == ErrorKind::StorageFull) {
        reporter.warning("Disk full error encountered");
        reporter.info("Continuing with verification of written data...");
        return verify_and_finish(args, reporter, interrupt);
    }
    if (!written) {
        reporter.error(fmt::format("Write phase failed: {}", written.error().message()));
        clean_up_partial_files(args, reporter, "Attempting to clean up partial files...");
        reporter.phase(Phase::Done);
        return std::unexpected(written.error());
    }
    reporter.success("Write phase completed");
    if (*written == 0) {
        reporter.warning("No data was written, skipping verification");
        clean_up_partial_files(args, reporter, "Attempting to clean up any partial files...");
        reporter.phase(Phase::Done);
        return {};
    }
    return verify_and_finish(args, reporter, interrupt);
}

}  // namespace

namespace {
Result<void> run_sequence(const Args& args, ReporterPtr reporter_handle, InterruptFlag interrupt) {
    Reporter& reporter = *reporter_handle;
    if (!is_valid_safety_margin(args.safety_margin)) {
        reporter.error("Safety margin must be between 1 and 100%");
        return fail(ErrorKind::InvalidSettings, "Safety margin must be between 1 and 100%");
    }
    print_banner(reporter);
    auto size = parse_size_setting(args.size, reporter);
    if (!size) return std::unexpected(size.error());

    reporter.info("Press Ctrl+C at any time to interrupt...");
    reporter.info("");
    if (args.verify_only) return run_verify_only(args, reporter, interrupt);
    return run_full_sequence(args, *size, reporter, interrupt);
}

}  // namespace

RunOutcome run_test(const Args& args, ReporterPtr reporter, InterruptFlag interrupt) {
    RunOutcome outcome;
    auto result = run_sequence(args, std::move(reporter), std::move(interrupt));
    if (!result) {
        outcome.end = RunEnd::Failed;
        outcome.error = result.error();
    }
    return outcome;
}

}  // namespace brindlecap
