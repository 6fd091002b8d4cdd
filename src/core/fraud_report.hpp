#pragma once
// The fraud analysis report printed after a verification.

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
void print_fraud_report(const VerificationStats& stats, Reporter& reporter);

}  // namespace brindlecap
