#pragma once
// The probe of a device the window may not open, with the administrator's rights asked for the
// way the desktop does: pkexec (polkit), Linux only (probe_elevated_linux.cpp).

#include <filesystem>
#include <optional>
#include <string>

#include "core/probe/probe_types.hpp"
#include "core/reporter.hpp"

namespace brindlecap {

// pkexec at its Debian place (/usr/bin/pkexec, never searched on the PATH); nothing when it is
// not installed.
std::optional<std::filesystem::path> authorization_program();

// Runs this program as `pkexec PROGRAM --console --probe DEVICE --report FILE [--force]`, relays
// its lines to `reporter` and reads its report back. Nothing when the rights were not given or no
// report came back (each said on `reporter`): the caller then gives the command to run. The probe
// run this way cannot be stopped from the window (it runs as another user): it ends by itself and
// gives back what it changed.
struct ElevatedProbe {
    probe::ProbeOutcome outcome;
    std::string report;  // the report the administrator's probe wrote, as it wrote it
};
std::optional<ElevatedProbe> probe_as_administrator(const probe::ProbeSettings& settings,
                                                    const std::filesystem::path& pkexec, Reporter& reporter);

}  // namespace brindlecap
