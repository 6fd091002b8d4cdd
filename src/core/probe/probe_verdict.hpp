#pragma once
// From what the probed blocks gave back to a verdict, and the verdict as the user reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/fraud_analysis.hpp"
#include "core/probe/probe_types.hpp"
#include "core/reporter.hpp"

namespace brindlecap::probe {

// The gap to refine: the last intact position below the first bad one, and that bad one; empty
// when nothing is bad or a wrap already gives the capacity to the byte.
struct Boundary {
    std::uint64_t last_good_end = 0;  // the end of the last intact block below the first bad one
    std::uint64_t first_bad = 0;
};
std::optional<Boundary> capacity_boundary(const std::vector<Observation>& seen);

// The verdict for a device of `advertised` bytes in blocks of `block_size`; `sampled` counts the
// positions drawn at random over the whole range (the chance of missing a bad share rests on them).
ProbeVerdict judge(const std::vector<Observation>& seen, std::uint64_t advertised, std::uint32_t block_size,
                   std::uint64_t sampled);

// The level a verdict gives the device: genuine only when no probed block changed, at least
// suspicious otherwise, lower as the survival rate (real / advertised) falls.
FraudLevel probe_level(const ProbeVerdict& verdict);

// The size in the largest binary unit that keeps it whole, such as "1 MiB" or "512 bytes".
std::string exact_size(std::uint64_t bytes);

// What the probe found, as the verdict's "Fault:" line says it.
std::string kind_line(const ProbeVerdict& verdict);

// The verdict's lines: capacities, kind, level, figures and what to do next.
void report_verdict(const ProbeVerdict& verdict, const std::string& device, std::uint64_t bytes_written,
                    double seconds, Reporter& reporter);

// The chance that `samples` independent positions find a bad share `share` (0..1) of a device.
double detection_probability(std::uint64_t samples, double share);

}  // namespace brindlecap::probe
