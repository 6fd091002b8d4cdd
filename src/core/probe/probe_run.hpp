#pragma once
// `--probe DEVICE`: the whole probe of a block device, from the checks before it touches
// anything to the restore of every block it changed, whatever way it ends.

#include "core/probe/probe_types.hpp"
#include "core/reporter.hpp"
#include "core/stop_flag.hpp"

namespace brindlecap::probe {

ProbeOutcome run_probe(const ProbeSettings& settings, Reporter& reporter, const StopFlag& interrupt);

// The status a probe ends the program with: 0 for a verdict, 130 when interrupted, 1 when it
// failed, was refused, or could not give the device its blocks back.
int probe_exit_status(const ProbeOutcome& outcome);

}  // namespace brindlecap::probe
