#pragma once
// The verdict lines printed after a verification: what the analysis found, the level, and what to do.

#include <span>
#include <string_view>

#include "core/fraud_analysis.hpp"
#include "core/reporter.hpp"

namespace brindlecap {

// The level's first line in the report, such as "SEVERE FRAUD - Fake capacity detected".
std::string_view level_headline(FraudLevel level);
// The report's recommendations for `level`, in the order it prints them.
std::span<const std::string_view> recommendations(FraudLevel level);

// Prints the whole report block (statistics, capacities, level, pattern, recommendations).
void print_verdict_lines(const VerificationStats& stats, Reporter& reporter);

}  // namespace brindlecap
