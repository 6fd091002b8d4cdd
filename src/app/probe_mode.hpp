#pragma once
// `--probe DEVICE` and `--probe-restore JOURNAL` in the console.

#include "core/args.hpp"

namespace brindlecap {

// Runs the probe or the restore and returns the exit status: 0 when it completed, 130 when
// interrupted, 1 on a refusal or failure; 2 where the probe is not available.
int run_probe_mode(const Args& args);

}  // namespace brindlecap
