/*
 * Words the banner that sums up a run: a tone, a headline and lines of detail. A finished
 * verification goes through verdict_banner_text and a run that failed through failure_banner_text;
 * both try their cases in order and return at the first match, so moving a check can change what
 * the user is told. Small helpers supply the phrases, and sizes go through format_capacity so that
 * they read alike throughout. Nothing is kept between calls.
 */
#include "gui/banner_text.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cerrno>
#include <string_view>

#include "core/units.hpp"
#include "core/verdict_lines.hpp"

namespace brindlecap {

namespace {

// Below this share of the claimed size, a run without a fault has not tested the device: a
// whole-device run leaves only the safety margin and the filesystem's own room untested.
constexpr double kWholeDeviceShare = 0.9;

// "2,000" from a whole number.
std::string grouped(std::uint64_t n) {
    const std::string digits = fmt::format("{}", n);
    std::string out;
    // A comma goes in where the digits still to come are a multiple of three: in "1234567" at i =
    // 1 (six left) and i = 4 (three left), giving "1,234,567". The i > 0 test keeps "123" from
    // becoming ",123".
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string blocks(std::uint64_t n) {
    return fmt::format("{} block{}", grouped(n), n == 1 ? "" : "s");
}

// Brings its own leading comma, so callers append it directly and the sentence still reads well
// when the claim is unknown and this is empty.
std::string of_claim(const Verdict& v) {
    return v.claimed_bytes ? fmt::format(", of the {} it claims", format_capacity(*v.claimed_bytes)) : "";
}

bool corrupted(const VerificationStats& s) {
    if (s.damaged_blocks + s.stale_blocks == 0) return false;
    // A device that wraps or drops data is a fake first: its own headline says so.
    const bool pattern_says_so =
        s.fraud_pattern == FraudPattern::DataCorruption || s.fraud_pattern == FraudPattern::StaleData;
    // Damage below the fraud levels counts as corruption whatever the pattern.
    return pattern_says_so || !is_fraud(s.fraud_level);
}

// "3 blocks came back changed", or "could not be read", or "came back from an earlier test",
// or, for a mix, "came back damaged".
std::string corruption_finding(const VerificationStats& s) {
    const std::uint64_t unreadable = s.unreadable_blocks;
    // Unreadable blocks are counted among the damaged ones, so they must not exceed them, or the
    // unsigned difference wraps. With 5 damaged, 2 of them unreadable, and 1 stale, changed is 3
    // and the mixed line says 6 blocks.
    const std::uint64_t changed = s.damaged_blocks - unreadable;
    const std::uint64_t stale = s.stale_blocks;
    const int kinds = (changed > 0) + (unreadable > 0) + (stale > 0);
    if (kinds > 1) return fmt::format("{} came back damaged", blocks(changed + unreadable + stale));
    if (unreadable > 0) return fmt::format("{} could not be read", blocks(unreadable));
    if (stale > 0) return fmt::format("{} came back from an earlier test", blocks(stale));
    return fmt::format("{} came back changed", blocks(changed));
}

// What made a verification suspicious, in the order a user would want it named.
std::string suspicious_finding(const VerificationStats& s) {
    if (s.duplicate_blocks > 0) return fmt::format("{} came back twice", blocks(s.duplicate_blocks));
    if (s.foreign_blocks > 0)
        return fmt::format("{} came back that this test never wrote", blocks(s.foreign_blocks));
    if (s.blocks_not_written > 0) return fmt::format("{} could not be written", blocks(s.blocks_not_written));
    if (s.unwritten_files > 0)
        return fmt::format("{} file{} could not be written", s.unwritten_files,
                           s.unwritten_files == 1 ? "" : "s");
    // Reached when none of the counts above is set: 1,000 blocks in total with 998 unique reads as
    // 2 blocks.
    const std::uint64_t lost = s.total_blocks - s.unique_blocks;
    return fmt::format("{} did not come back as written", blocks(lost));
}

BannerText partial_text(const Verdict& v) {
    const std::uint64_t tested = v.tested_bytes();
    const std::uint64_t claimed = v.claimed_bytes.value_or(tested);  // set whenever partial()
    // The cast drops the fraction, so 30 GB of a claimed 64 GB, 46.875 percent, shows as 46. The
    // caller checks partial() first, which keeps a zero claim away from this division.
    const auto share =
        static_cast<unsigned>(static_cast<double>(tested) * 100.0 / static_cast<double>(claimed));
    return {BannerTone::Partial,
            fmt::format("No fault in the {} tested ({} % of the {} it claims)", format_capacity(tested),
                        share, format_capacity(claimed)),
            {"Test the full size to be sure"}};
}

// The system errors of a device that was pulled out or stopped answering.
bool device_went_away(const Error& error) {
    switch (error.os_code()) {
        case ENOTCONN:
        case ENODEV:
        case ENXIO:
        case EIO:
#ifdef ESHUTDOWN  // not in the Windows C library, whose errors never map to it
        case ESHUTDOWN:
#endif
            return true;
        default:
            return false;
    }
}

constexpr const char* kPlugInAgain = "Plug it in again, choose it as the destination, and start a new test.";

// The engine's reasons read as the end of its sentences; the banner gives each its own line.
BannerText failure(std::string headline, std::string reason, std::string next) {
    // Only ASCII a to z is raised; a reason that starts with a digit or a slash stays as it is.
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    return {BannerTone::Failure, std::move(headline), {std::move(reason), std::move(next)}};
}

}  // namespace

// A run that completed or was interrupted gets no failure banner. For other ends the system error
// code is looked at before the error kind, so an EIO reads as a lost device even if its kind has a
// case in the switch below.
std::optional<BannerText> failure_banner_text(RunEnd end, const std::optional<Error>& error) {
    if (end == RunEnd::Completed || end == RunEnd::Interrupted) return std::nullopt;
    std::string reason = error ? error->message() : std::string("no reason was given");
    if (end == RunEnd::NothingTested) {
        // The engine's message starts with what the headline already says.
        constexpr std::string_view kSaid = "nothing was tested: ";
        if (reason.starts_with(kSaid)) reason.erase(0, kSaid.size());
        // A stick pulled out during its first file leaves nothing written: the device failed.
        if (reason.find("device failed") != std::string::npos) {
            // Chosen by the wording of the message: if the engine's phrase changed, this case
            // would get the free-space advice below instead.
            return failure("The device went away during the test: nothing was tested", reason, kPlugInAgain);
        }
        return failure("Nothing was tested", reason,
                       "Check the free space on the device and the size (at least 64K), then start again.");
    }
    if (!error) return failure("The test failed", reason, "The console below has the details.");
    if (error->kind() == ErrorKind::InvalidSettings)
        return failure("The size is not valid", reason, kSizeForms);
    if (device_went_away(*error)) {
        return failure("The device went away during the test", reason, kPlugInAgain);
    }
    switch (error->kind()) {
        case ErrorKind::NotFound:
            return failure(
                "Nothing found to test", reason,
                "Check the destination: a Verify Only reads the files that a Write Only left there.");
        case ErrorKind::PermissionDenied:
        case ErrorKind::ReadOnlyFilesystem:
        case ErrorKind::NotADirectory:
            return failure("The folder cannot be written", reason,
                           "Choose a folder on the device that you can write to, or check that the device "
                           "is not write-protected.");
        case ErrorKind::StorageFull:
            return failure("The device is full", reason, "Free some space or choose a smaller size.");
        default:
            break;
    }
    return failure("The test failed", reason, "The console below has the details.");
}

// Blocks that were not written count too: 900 checked and 100 not written give the bytes of 1,000
// blocks.
std::uint64_t Verdict::tested_bytes() const {
    return (stats.total_blocks + stats.blocks_not_written) * kBlockSize;
}

// For a 64 GB claim the limit is 57.6 GB: 50 GB tested is partial, 60 GB is not. Without a claim,
// or with a claim of zero, there is nothing to compare with and the answer is false.
bool Verdict::partial() const {
    if (stats.fraud_level != FraudLevel::Genuine || !claimed_bytes || *claimed_bytes == 0) return false;
    return static_cast<double>(tested_bytes()) < kWholeDeviceShare * static_cast<double>(*claimed_bytes);
}

// A partial run is dealt with first, then corruption, and only then does the fraud level pick the
// banner. A suspicious result with damaged blocks therefore shows the corruption banner, not the
// suspicious one.
BannerText verdict_banner_text(const Verdict& v) {
    const VerificationStats& s = v.stats;
    const std::string tested = format_capacity(v.tested_bytes());
    if (v.partial()) return partial_text(v);
    if (corrupted(s)) {
        return {BannerTone::Corruption,
                fmt::format("DATA CORRUPTION - {}", corruption_finding(s)),
                {fmt::format("in the {} tested{}", tested, of_claim(v)), "Do not store data on it."}};
    }
    const auto advice = recommendations(s.fraud_level);
    // front() on an empty list is undefined, so having no advice becomes an empty string.
    const std::string first_advice = advice.empty() ? std::string() : std::string(advice.front());
    const std::string headline(level_headline(s.fraud_level));
    switch (s.fraud_level) {
        case FraudLevel::Genuine:
            return {BannerTone::Genuine,
                    headline,
                    {fmt::format("All {} tested came back intact{}", tested, of_claim(v)), first_advice}};
        case FraudLevel::Suspicious:
            return {BannerTone::Suspicious,
                    headline,
                    {fmt::format("{}, in the {} tested{}", suspicious_finding(s), tested, of_claim(v)),
                     first_advice}};
        case FraudLevel::ModerateFraud:
        case FraudLevel::SevereFraud:
        case FraudLevel::TotalFraud:
            break;
    }
    const std::string intact = format_capacity(s.unique_blocks * kBlockSize);
    std::string capacity;
    // The estimate needs a claim to stand against; lacking either, the line reports how much came
    // back intact.
    if (s.estimated_capacity && v.claimed_bytes) {
        capacity =
            fmt::format("It holds about {} of the {} it claims ({} tested)",
                        format_capacity(*s.estimated_capacity), format_capacity(*v.claimed_bytes), tested);
    } else {
        capacity = fmt::format("{} of the {} tested came back intact{}", intact, tested, of_claim(v));
    }
    return {BannerTone::Fraud, headline, {capacity, first_advice}};
}

// Tries vendor and model, then the mount point, then the folder that holds the file; an empty
// result falls through to the next. The joining space is added only when both vendor and model are
// there.
std::string device_label(const std::optional<TargetInfo>& target, const std::filesystem::path& file_path) {
    if (target && target->device) {
        std::string name = target->device->vendor.value_or("");
        const std::string model = target->device->model.value_or("");
        if (!model.empty()) name += name.empty() ? model : " " + model;
        if (!name.empty()) return name;
    }
    if (target && target->mount && !target->mount->mount_point.empty()) return target->mount->mount_point;
    return file_path.parent_path().string();
}

std::string tested_line(const std::string& device, std::chrono::system_clock::time_point at) {
    return fmt::format("{}, {:%Y-%m-%d %H:%M}", device,
                       fmt::localtime(std::chrono::system_clock::to_time_t(at)));
}

std::string format_capacity(std::uint64_t bytes) {
    const double gb = to_gb(bytes);
    if (gb >= 10.0) return fmt::format("{} GB", grouped(static_cast<std::uint64_t>(gb + 0.5)));
    if (gb >= 1.0) return fmt::format("{:.1f} GB", gb);
    const double mb = static_cast<double>(bytes) / 1e6;
    if (mb >= 10.0) return fmt::format("{:.0f} MB", mb);
    return fmt::format("{:.1f} MB", mb);
}

}  // namespace brindlecap
