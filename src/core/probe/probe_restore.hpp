#pragma once
// Giving a device back what the probe changed: from the journal, onto the device of the same
// identity only, checked by reading it back; the journal goes only once that succeeded.

#include <filesystem>
#include <vector>

#include "core/probe/probe_journal.hpp"
#include "core/probe/probe_types.hpp"
#include "core/reporter.hpp"
#include "platform/block_devices.hpp"

namespace brindlecap::probe {

// Writes the saved blocks back, the last saved first (so the first save of a place, taken
// before the probe wrote anything there, is what stays), flushes, and reads each back.
// Returns the number of logical blocks restored.
[[nodiscard]] Result<std::uint64_t> restore_blocks(platform::RawDevice& device,
                                                   const JournalContents& journal);

// The journals in the journal folder left by unfinished probes of this device.
std::vector<std::filesystem::path> unfinished_journals(const DeviceIdentity& identity);

// --probe-restore: finds the journal's device (where it was, or wherever a device of the same
// identity is now), restores it and removes the journal.
ProbeOutcome restore_from_journal(const std::filesystem::path& journal, Reporter& reporter);

}  // namespace brindlecap::probe
