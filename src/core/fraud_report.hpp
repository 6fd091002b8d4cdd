#pragma once
// The fraud analysis report printed after a verification.

#include "core/fraud_analysis.hpp"
#include "core/reporter.hpp"

namespace brindlecap {

// Prints the whole report block (statistics, capacities, level, pattern, recommendations).
void print_fraud_report(const VerificationStats& stats, Reporter& reporter);

}  // namespace brindlecap
