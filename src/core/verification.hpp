#pragma once
// Reading the test file set back and counting which block numbers survived.

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/error.hpp"
#include "core/fraud_analysis.hpp"
#include "core/reporter.hpp"

namespace brindlecap {

// How the cache step waits its pause; tests hand in one that returns at once.
using SleepFn = std::function<void(std::chrono::milliseconds)>;
void sleep_for(std::chrono::milliseconds duration);

// Evicts the set from the page cache, reads every block of every file and analyses the counts.
// Fails with kind not found ("No test files found to verify"), interrupted ("Verification
// interrupted"), unexpected end of file ("failed to fill whole buffer"), or the system error of
// an open or read.
Result<VerificationStats> verify_test_files(const std::filesystem::path& base, InterruptFlag interrupt,
                                            Reporter& reporter, const SleepFn& sleep = sleep_for);

}  // namespace brindlecap
