#pragma once
// `--probe DEVICE`: the whole probe of a block device, from the checks before it touches
// anything to the restore of every block it changed, whatever way it ends.

#include <atomic>

#include "core/probe/probe_types.hpp"
#include "core/reporter.hpp"

namespace brindlecap::probe {

ProbeOutcome run_probe(const ProbeSettings& settings, Reporter& reporter, const std::atomic<bool>& interrupt);

}  // namespace brindlecap::probe
