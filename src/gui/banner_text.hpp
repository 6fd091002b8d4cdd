#pragma once
// What the banner says about a run: its headline and the lines under it, and the tone that
// colours it. Pure: the window draws it, the tests read it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/fraud_analysis.hpp"
#include "core/run_outcome.hpp"
#include "platform/error.hpp"

namespace brindlecap {

// The answer of a verification and what the device announced (its filesystem's total size).
struct Verdict {
    VerificationStats stats{};
    std::optional<std::uint64_t> claimed_bytes{};
    bool operator==(const Verdict&) const = default;

    // Blocks read and blocks never written.
    std::uint64_t tested_bytes() const;
    // A verification that found no fault but covered less than the device claims.
    bool partial() const;
};

enum class BannerTone : std::uint8_t { Genuine, Partial, Suspicious, Corruption, Fraud, Failure };

struct BannerText {
    BannerTone tone = BannerTone::Failure;
    std::string headline;
    std::vector<std::string> lines;
    bool operator==(const BannerText&) const = default;
};

// Genuine, over less than the device: "No fault in the 300 MB tested (27 % of the 1.1 GB it
// claims)", "Test the full size to be sure". Damaged, stale or unreadable blocks: "DATA
// CORRUPTION - 3 blocks came back changed". Suspicious: the level's headline and the finding
// that caused it. Fraud: the level's headline and "It holds about 16 MB of the 64 MB it
// claims". Every figure in decimal units, as printed on the package.
BannerText verdict_banner_text(const Verdict& verdict);

// A run that ended without a verdict because it failed, in plain words with what to do next:
// an invalid size, a device that went away, a folder that cannot be written, a full device,
// nothing tested. Nothing for a run that completed or that the user stopped.
std::optional<BannerText> failure_banner_text(RunEnd end, const std::optional<Error>& error);

// What the size field says under a text it cannot read: the accepted forms.
inline constexpr const char* kSizeForms = "Type MAX, or a number with K, M, G or T, such as 4G, 500M or 1.5G";

// The device a run tested, as the banner names it: the vendor and model of its block device,
// else the mount point, else the destination's folder.
std::string device_label(const std::optional<TargetInfo>& target, const std::filesystem::path& file_path);

// The banner's last line: the device and when the run ended, in local time, such as
// "SanDisk Cruzer Blade, 2026-12-14 21:05".
std::string tested_line(const std::string& device, std::chrono::system_clock::time_point at);

// "2,000 GB" from 10 GB on, "16.4 GB" from 1 GB, "512 MB" below (all decimal: 10^9, 10^6).
std::string format_capacity(std::uint64_t bytes);

}  // namespace brindlecap
