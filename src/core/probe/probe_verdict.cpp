/*
 * Turns the observations of a probe into a verdict and prints it. A block that came back at
 * another address decides for a wrap, whose period is the real capacity. Otherwise the lowest bad
 * address and the intact blocks below it bracket the capacity, and a count over the bad
 * observations names the fault. The report derives the survival rate, the fraud level and a
 * partition command from that verdict, so it needs one that judge has already filled in.
 */
#include "core/probe/probe_verdict.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "core/fraud_analysis.hpp"
#include "core/units.hpp"
#include "core/verdict_lines.hpp"

namespace brindlecap::probe {

namespace {

constexpr std::uint64_t MiB = 1ull << 20;

// The period of a wrap: every moved block lies a whole number of periods from where it was
// written for, so the periods are the common divisor of those distances.
std::optional<std::uint64_t> wrap_period(const std::vector<Observation>& seen) {
    // Zero is the neutral start, since gcd(0, d) is d: the first distance becomes the period and
    // later ones can only reduce it. Distances of 24 and 16 blocks leave 8.
    std::uint64_t period = 0;
    for (const auto& o : seen) {
        if (o.outcome != Observation::Outcome::Read || o.reading.state != BlockState::Moved) continue;
        const std::uint64_t a = o.address, b = o.reading.named_address;
        period = std::gcd(period, a > b ? a - b : b - a);
    }
    if (period == 0) return std::nullopt;
    return period;
}

// The fault most bad positions show. A failed write counts for its address, whatever the
// read-back of that address gave afterwards.
ProbeKind kind_of_bad(const std::vector<Observation>& bad) {
    // Gathered in a pass of its own, so that a read-back is skipped wherever it stands in the list
    // relative to the failed write.
    std::set<std::uint64_t> failed_writes;
    for (const auto& o : bad)
        if (o.outcome == Observation::Outcome::WriteError) failed_writes.insert(o.address);
    std::map<ProbeKind, std::size_t> count;
    for (const auto& o : bad) {
        if (o.outcome == Observation::Outcome::WriteError)
            ++count[ProbeKind::WriteErrors];
        else if (failed_writes.contains(o.address))
            continue;
        else if (o.outcome == Observation::Outcome::ReadError)
            ++count[ProbeKind::ReadErrors];
        else if (o.reading.state == BlockState::Zeros || o.reading.state == BlockState::Constant)
            ++count[ProbeKind::NotStored];
        else
            ++count[ProbeKind::Damaged];
    }
    // Needs a non-empty `bad`, or this would dereference end(). One entry is enough, because an
    // observation is skipped only when a write error at its address is counted. On a tie the kind
    // that comes first in the enum wins.
    return std::max_element(count.begin(), count.end(), [](auto& x, auto& y) { return x.second < y.second; })
        ->first;
}

// A device name that ends in a digit takes a "p" before the partition number: /dev/sdb gives
// /dev/sdb1, /dev/mmcblk0 gives /dev/mmcblk0p1. The name must not be empty.
std::string partition_node(const std::string& device) {
    return std::isdigit(static_cast<unsigned char>(device.back())) ? device + "p1" : device + "1";
}

}  // namespace

std::optional<Boundary> capacity_boundary(const std::vector<Observation>& seen) {
    std::optional<std::uint64_t> first_bad;
    for (const auto& o : seen)
        if (!o.good() && (!first_bad || o.address < *first_bad)) first_bad = o.address;
    if (!first_bad) return std::nullopt;
    // Needs the final first_bad, hence the second pass: intact blocks above it don't count towards
    // the capacity. Stays 0 when nothing below it was intact.
    std::uint64_t last_good_end = 0;
    for (const auto& o : seen)
        if (o.good() && o.address < *first_bad) last_good_end = std::max(last_good_end, o.address + 1);
    return Boundary{last_good_end, *first_bad};
}

std::string kind_line(const ProbeVerdict& v) {
    switch (v.kind) {
        case ProbeKind::Genuine:
            return "none found: every probed block came back intact";
        case ProbeKind::Wrap:
            return fmt::format(
                "wrap-around every {:.2f} GB ({} bytes): data written past it lands on the start",
                to_gb(v.period.value_or(0)), v.period.value_or(0));
        case ProbeKind::NotStored:
            return "data not stored past the real capacity (it reads back as zeros or one byte)";
        case ProbeKind::ReadErrors:
            return "read errors past the real capacity";
        case ProbeKind::WriteErrors:
            return "write errors past the real capacity";
        case ProbeKind::Damaged:
            return fmt::format("damaged blocks ({} of the probed positions)", v.bad_positions);
    }
    return "";
}

std::string exact_size(std::uint64_t bytes) {
    // The lower bound keeps 0, which divides evenly, from printing as "0 MiB". 1572864 bytes is no
    // whole number of MiB and prints as "1536 KiB".
    if (bytes >= MiB && bytes % MiB == 0) return fmt::format("{} MiB", bytes / MiB);
    if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
    return fmt::format("{} bytes", bytes);
}

FraudLevel probe_level(const ProbeVerdict& v) {
    if (v.kind == ProbeKind::Genuine) return FraudLevel::Genuine;
    const double survival = 100.0 * static_cast<double>(v.real) / static_cast<double>(v.advertised);
    // Relies on FraudLevel running from better to worse. A fault near the very end gives a
    // survival rate close to 100 %, and the maximum still keeps the level from being genuine.
    return std::max(level_for(survival), FraudLevel::Suspicious);
}

double detection_probability(std::uint64_t samples, double share) {
    return 1.0 - std::pow(1.0 - share, static_cast<double>(samples));
}

ProbeVerdict judge(const std::vector<Observation>& seen, std::uint64_t advertised, std::uint32_t block_size,
                   std::uint64_t sampled) {
    ProbeVerdict v;
    v.advertised = advertised;
    v.positions = seen.size();
    std::vector<Observation> bad;
    for (const auto& o : seen)
        if (!o.good()) bad.push_back(o);
    v.bad_positions = bad.size();
    // The share of 0.01 is the "1 %" that report_verdict words in its success message, so the two
    // must change together.
    v.confidence = detection_probability(sampled, 0.01);
    // Comes before the boundary search because the period states the capacity directly, while the
    // boundary only narrows it to a gap between two probed positions.
    if (const auto period = wrap_period(seen)) {
        v.kind = ProbeKind::Wrap;
        v.period = period;
        v.real = *period;
        v.granularity = block_size;
        return v;
    }
    const auto boundary = capacity_boundary(seen);
    if (!boundary) {
        v.kind = ProbeKind::Genuine;
        v.real = advertised;
        v.granularity = block_size;
        return v;
    }
    v.kind = kind_of_bad(bad);
    // The last intact block ends somewhere in its logical block: round up to the block.
    const std::uint64_t good_end = (boundary->last_good_end + block_size - 1) / block_size * block_size;
    // With 512-byte blocks and the last intact address at 1024, last_good_end is 1025 and rounds
    // up to 1536. The minimum keeps the capacity from reaching past the first bad address. If that
    // is 4096, the granularity becomes 2560; if it is 1536, the gap is 0 and one block is reported
    // instead.
    v.real = std::min(good_end, boundary->first_bad);
    v.granularity = std::max<std::uint64_t>(boundary->first_bad - v.real, block_size);
    return v;
}

void report_verdict(const ProbeVerdict& v, const std::string& device, std::uint64_t bytes_written,
                    double seconds, Reporter& reporter) {
    const double survival = 100.0 * static_cast<double>(v.real) / static_cast<double>(v.advertised);
    reporter.info("PROBE RESULT:");
    reporter.info(
        fmt::format("Advertised capacity: {:.2f} GB ({} bytes)", to_gb(v.advertised), v.advertised));
    reporter.info(fmt::format("Real capacity: {:.2f} GB ({} bytes, within {})", to_gb(v.real), v.real,
                              exact_size(v.granularity)));
    reporter.info(fmt::format("Fault: {}", kind_line(v)));
    reporter.info(fmt::format("Survival rate: {:.4f}%", survival));
    reporter.info(fmt::format("Positions probed: {}; bytes written: {:.1f} MB; time: {:.1f} s", v.positions,
                              to_mb(bytes_written), seconds));
    const FraudLevel level = probe_level(v);
    reporter.info("FRAUD LEVEL:");
    if (level == FraudLevel::Genuine) {
        reporter.success(level_headline(level));
        // Rounds down to two decimals so that the figure never overstates the chance: 0.99996
        // prints as "> 99.99 %". The "=" is left for a value that lost nothing in the rounding.
        const double p = std::floor(v.confidence * 1e4) / 1e2;
        reporter.success(
            fmt::format("No probed block changed over the whole advertised range: a bad region of 1 % or "
                        "more would have been found with probability {} {:.2f} %",
                        v.confidence > p / 100.0 ? ">" : "=", p));
        reporter.info("Next: run the full test for a proof of every byte");
        return;
    }
    reporter.error(level_headline(level));
    // Rounds down, so the partition's end stays within the real capacity. The partition starts at
    // 1 MiB, so with fewer than 2 whole MiB it would have no room.
    const std::uint64_t usable_mib = v.real / MiB;
    if (usable_mib < 2) {
        reporter.info("Next: the device keeps almost nothing; do not store data on it");
        return;
    }
    reporter.info("Next: to use only the real capacity, make one partition of it (this erases the device):");
    reporter.info(
        fmt::format("  sudo parted --script {} mklabel msdos mkpart primary 1MiB {}MiB", device, usable_mib));
    reporter.info(fmt::format("  sudo mkfs.exfat {}", partition_node(device)));
}

}  // namespace brindlecap::probe
