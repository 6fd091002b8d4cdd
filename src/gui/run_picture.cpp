#include "gui/run_picture.hpp"

#include <fmt/format.h>

#include "core/units.hpp"

namespace brindlecap {

namespace {

// "2,000" from a whole number.
std::string grouped(std::uint64_t n) {
    const std::string digits = fmt::format("{}", n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

Verdict make_verdict(const VerificationStats& stats, std::optional<std::uint64_t> claimed_bytes) {
    return Verdict{.level = stats.fraud_level,
                   .tested_bytes = (stats.total_blocks + stats.blocks_not_written) * kBlockSize,
                   .intact_bytes = stats.unique_blocks * kBlockSize,
                   .estimated_bytes = stats.estimated_capacity,
                   .claimed_bytes = claimed_bytes};
}

std::string format_capacity(std::uint64_t bytes) {
    const double gb = to_gb(bytes);
    if (gb >= 10.0) return fmt::format("{} GB", grouped(static_cast<std::uint64_t>(gb + 0.5)));
    if (gb >= 1.0) return fmt::format("{:.1f} GB", gb);
    return fmt::format("{:.0f} MB", to_mb(bytes));
}

std::string capacity_line(const Verdict& v) {
    const std::string claim =
        v.claimed_bytes ? fmt::format("{} it claims", format_capacity(*v.claimed_bytes)) : "";
    const std::string tail = claim.empty() ? "" : fmt::format(", of the {}", claim);
    if (v.level == FraudLevel::Genuine) {
        return fmt::format("all {} tested came back intact{}", format_capacity(v.tested_bytes), tail);
    }
    // What came back intact is what the device holds at least; the engine's estimate, when it
    // has one, says better.
    const std::string real = format_capacity(v.estimated_bytes.value_or(v.intact_bytes));
    if (claim.empty()) return fmt::format("about {} of the {} tested", real, format_capacity(v.tested_bytes));
    return fmt::format("about {} of the {}", real, claim);
}

const char* end_word(RunEnd end, bool has_verdict) {
    if (has_verdict) return "Done";
    switch (end) {
        case RunEnd::Completed:
            return "Done";
        case RunEnd::Interrupted:
            return "Stopped";
        case RunEnd::Failed:
        case RunEnd::NothingTested:
            break;
    }
    return "Failed";
}

}  // namespace brindlecap
