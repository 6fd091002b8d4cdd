#pragma once
// What a probe is asked to do, what it saw at each position, and what it concludes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/clock.hpp"
#include "core/probe/probe_block.hpp"
#include "platform/devices.hpp"
#include "platform/error.hpp"

namespace brindlecap::probe {

struct ProbeSettings {
    std::filesystem::path device;
    bool force = false;        // also a disk that is neither removable nor on USB or MMC
    bool destructive = false;  // no journal, no restore
};

// One probed block: where, and what came back.
struct Observation {
    std::uint64_t address = 0;
    enum class Outcome : std::uint8_t { Read, ReadError, WriteError } outcome = Outcome::Read;
    BlockReading reading;
    bool good() const { return outcome == Outcome::Read && reading.state == BlockState::Intact; }
};

enum class ProbeKind : std::uint8_t { Genuine, Wrap, NotStored, ReadErrors, WriteErrors, Damaged };

struct ProbeVerdict {
    ProbeKind kind = ProbeKind::Genuine;
    std::uint64_t advertised = 0;
    std::uint64_t real = 0;         // every probed block below it came back intact
    std::uint64_t granularity = 0;  // the real capacity is known to within this many bytes
    std::optional<std::uint64_t> period;
    std::uint64_t positions = 0;      // blocks written and read back
    std::uint64_t bad_positions = 0;  // of those, the ones that did not come back intact
    double confidence = 0.0;          // for a genuine device: chance that a bad 1 % share was found
};

enum class ProbeEnd : std::uint8_t { Completed, Failed, Interrupted, Refused };

struct ProbeOutcome {
    ProbeEnd end = ProbeEnd::Failed;
    WallClock::time_point started_at{}, finished_at{};
    std::optional<platform::DeviceIdentity> device;  // what sysfs says of the disk, once it is open
    std::optional<Error> error;
    std::optional<ProbeVerdict> verdict;
    std::uint64_t bytes_written = 0;
    std::chrono::steady_clock::duration elapsed{};
    std::optional<std::filesystem::path> journal_kept;  // when the device did not get its blocks back
    std::uint64_t restored_blocks = 0;
};

// Runs `probe(start)` and stamps the outcome with when it started and ended; `probe` may set the
// elapsed time itself, before its last lines, to print it.
template <typename ProbeFn>
ProbeOutcome timed(ProbeFn&& probe) {
    const auto wall_start = WallClock::now();
    const auto start = SteadyClock::now();
    ProbeOutcome outcome = probe(start);
    if (outcome.elapsed == SteadyClock::duration{}) outcome.elapsed = SteadyClock::now() - start;
    outcome.started_at = wall_start;
    outcome.finished_at = WallClock::now();
    return outcome;
}

}  // namespace brindlecap::probe
