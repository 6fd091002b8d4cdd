#pragma once
// What a run's console transcript says of the device: the verdict's lines and its estimate, to
// compare the runs of one device (quick mode against the full test).

#include <cstddef>
#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace brindlecap::testing {

// The verdict's lines: level, pattern and what the pattern says, as the report prints them.
std::vector<std::string> verdict_lines(const ProgramResult& result);

// The figure of "Estimated real capacity: X GB"; -1 when the run gave none.
double estimate_gb(const ProgramResult& result);

// How many test files the run created.
std::size_t files_created(const std::vector<std::string>& out);

}  // namespace brindlecap::testing
