/*
 * Runs a whole probe: opens the device, restores what earlier probes left, plans, saves, writes,
 * reads back, judges, and gives the blocks back. probe_with drives these steps and probe_device
 * does the reading and writing, collecting observations in one list that the verdict and the map
 * are both made from. The journal ties the steps together: blocks are saved in it before they are
 * written, and finish_journal restores from it whether the probe completed, failed or was
 * interrupted. probe_exit_status turns the end into the program's status.
 */
#include "core/probe/probe_run.hpp"

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "core/probe/probe_guard.hpp"
#include "core/probe/probe_map.hpp"
#include "core/probe/probe_plan.hpp"
#include "core/probe/probe_restore.hpp"
#include "core/probe/probe_verdict.hpp"
#include "core/units.hpp"
#include "platform/block_devices.hpp"
#include "platform/devices.hpp"

namespace brindlecap::probe {

namespace fs = std::filesystem;

namespace {

// Refinement stops once the gap is at most 1 MiB. With a single clean edge, a round of 128 points
// cuts a 2 GiB gap to about 16 MiB and the next to about 128 KiB, so two rounds are enough there.
constexpr std::uint64_t kFineEnough = 1ull << 20;
// Bounds the extra writes on a device whose gap does not shrink.
constexpr int kRefineRounds = 3;

// Restores what earlier, unfinished probes of this device left in their journals.
[[nodiscard]] Result<void> restore_unfinished(OpenedDevice& opened, Reporter& reporter) {
    // A journal that cannot be loaded or restored ends the whole probe. Going on would save the
    // leftovers of the earlier probe as if they were the owner's data. The file is removed only
    // after its blocks are back, so a failure here leaves it for another try.
    for (const auto& path : unfinished_journals(opened.identity)) {
        reporter.warning(fmt::format("An unfinished probe of {} left a journal ({}): restoring it first",
                                     opened.identity.device, path.string()));
        const auto contents = load_journal(path);
        if (!contents) return std::unexpected(contents.error());
        const auto restored = restore_blocks(opened.device, *contents);
        if (!restored) return std::unexpected(restored.error());
        std::error_code ec;
        fs::remove(path, ec);
        reporter.success(fmt::format("Restored the {} blocks the probe changed", *restored));
    }
    return {};
}

// The device answers at its first block (a read that a pulled stick fails).
bool device_answers(const platform::RawDevice& device) {
    platform::AlignedBuffer block(device.logical_block_size());
    return device.read_at(0, block.bytes()).has_value();
}

// Each step runs only while ok holds, so the first error skips the rest and is returned below.
// Blocks that merely came back bad do not stop the run: they are entries in seen.
[[nodiscard]] Result<std::vector<Observation>> probe_device(ProbeIo& io, const Plan& plan,
                                                            const platform::RawDevice& device) {
    std::vector<Observation> seen;
    // Everything is saved before the first write: on a device that maps two addresses to one
    // place, a save taken after a write there would hold the probe's data.
    std::vector<Range> all = plan.samples;
    // The strides are left out because they are only read, never written, and so need no save.
    all.insert(all.end(), plan.window.begin(), plan.window.end());
    auto ok = io.save(all, seen);
    if (ok) ok = io.write(plan.samples, seen);
    if (ok) ok = io.write(plan.window, seen);
    // Must stay between the writes and the reads, so that what is read back has been flushed to
    // the device first.
    if (ok) ok = io.sync();
    if (ok) ok = io.read(plan.strides, seen, true);
    if (ok) ok = io.read(plan.window, seen);
    if (ok) ok = io.read(plan.samples, seen);
    for (int round = 0; ok && round < kRefineRounds; ++round) {
        // A moved block means the device wraps. The strides already give the wrap's period, so
        // there is no edge left to narrow with further writes.
        const bool wrapped = std::any_of(seen.begin(), seen.end(), [](const Observation& o) {
            return o.outcome == Observation::Outcome::Read && o.reading.state == BlockState::Moved;
        });
        const auto gap = capacity_boundary(seen);
        if (wrapped || !gap || gap->first_bad - gap->last_good_end <= kFineEnough) break;
        auto points = refinement(*gap, device.logical_block_size());
        // These saves come after earlier writes, so one of them could hold probe data.
        // restore_blocks copes with that by writing the oldest save of a place last.
        ok = io.save(points, seen);
        if (ok) ok = io.write(points, seen);
        if (ok) ok = io.sync();
        std::reverse(points.begin(), points.end());  // the newest, most likely still cached, last
        if (ok) ok = io.read(points, seen);
    }
    if (!ok) return std::unexpected(ok.error());
    // A stick pulled out midway also yields bad blocks. Asking for the first block again keeps
    // that from being judged as a fault of the device; the extra read is made only when something
    // came back bad.
    if (std::any_of(seen.begin(), seen.end(), [](const Observation& o) { return !o.good(); }) &&
        !device_answers(device)) {
        return fail(ErrorKind::Other, "the device stopped answering: was it pulled out?");
    }
    return seen;
}

// An empty journal means a destructive run and selects the warning. An empty model or serial is
// dropped together with its comma.
void announce(const OpenedDevice& opened, const Plan& plan, const std::optional<fs::path>& journal,
              Reporter& reporter) {
    const auto& id = opened.identity;
    reporter.info(fmt::format("Probing {}: {}{}{:.2f} GB advertised ({} bytes), logical blocks of {} bytes",
                              id.device, id.model.empty() ? "" : id.model + ", ",
                              id.serial.empty() ? "" : id.serial + ", ", to_gb(id.size), id.size,
                              id.block_size));
    // Positions are counted in logical blocks and leave out the strides, which are not written. A
    // 32 MiB window of 512-byte blocks gives 65536, and 1024 samples bring it to 66560.
    reporter.info(
        fmt::format("The probe writes {:.1f} MB at {} positions and reads them back with the device's "
                    "caches out of the way",
                    to_mb(plan.bytes_to_write()), plan.samples.size() + plan.window_bytes / id.block_size));
    if (journal) {
        reporter.info(fmt::format(
            "Every block it overwrites is saved first in {} and written back at the end", journal->string()));
    } else {
        reporter.warning("--destructive: the blocks the probe overwrites are neither saved nor restored");
    }
}

// Gives the device its blocks back, or says how to do it later.
void finish_journal(OpenedDevice& opened, const fs::path& journal, ProbeOutcome& outcome,
                    Reporter& reporter) {
    // Reads the journal back from its file, so this restore uses the same data a later
    // --probe-restore would.
    auto contents = load_journal(journal);
    Result<std::uint64_t> restored = contents ? restore_blocks(opened.device, *contents)
                                              : Result<std::uint64_t>(std::unexpected(contents.error()));
    if (restored) {
        std::error_code ec;
        fs::remove(journal, ec);
        outcome.restored_blocks = *restored;
        reporter.success(fmt::format("Restored the {} blocks the probe changed", *restored));
        return;
    }
    outcome.journal_kept = journal;
    reporter.error(
        fmt::format("Could not restore the blocks the probe changed: {}", restored.error().message()));
    reporter.error(
        fmt::format("The journal is kept at {0}: when the device is back, run brindlecap --probe-restore {0}",
                    journal.string()));
    // An error from the probe itself is kept, as it came first; the restore's error is still
    // printed above. The end becomes Failed even for a probe that completed, while its verdict
    // stays in the outcome.
    if (!outcome.error) outcome.error = restored.error();
    outcome.end = ProbeEnd::Failed;
}

// The outcome's default end is Failed, so the early returns below that set only an error report a
// failure. Refused is set explicitly, for a device that could not be opened for the probe.
ProbeOutcome probe_with(const ProbeSettings& settings, Reporter& reporter, const StopFlag& interrupt,
                        SteadyClock::time_point start) {
    ProbeOutcome outcome;
    auto opened = open_for_probe(settings);
    if (!opened) {
        outcome.end = ProbeEnd::Refused;
        outcome.error = opened.error();
        return outcome;
    }
    outcome.device = platform::block_device_identity(opened->device_number);
    // Has to come before the new journal is created: that one carries the same identity, and the
    // search for unfinished journals could take it for an old one. It also has to come before any
    // save, so that the saves hold the owner's data.
    if (auto r = restore_unfinished(*opened, reporter); !r) {
        outcome.error = r.error();
        return outcome;
    }
    std::random_device entropy;
    // Joins two 32-bit draws into one 64-bit key, the first in the upper half. The key seeds the
    // places of the samples and is handed to ProbeIo, so both differ from run to run.
    const std::uint64_t run_key = (std::uint64_t{entropy()} << 32) ^ entropy();
    const Plan plan = make_plan(opened->identity.size, opened->identity.block_size, run_key);
    std::optional<Journal> journal;
    if (!settings.destructive) {
        auto dir = journal_directory();
        auto created = dir ? Journal::create(journal_path(*dir, opened->identity), opened->identity)
                           : Result<Journal>(std::unexpected(dir.error()));
        if (!created) {
            outcome.error =
                Error::make(created.error().kind(),
                            fmt::format("Cannot create the probe's journal: {}", created.error().message()));
            return outcome;
        }
        journal.emplace(std::move(*created));
    }
    announce(*opened, plan, journal ? std::optional(journal->path()) : std::nullopt, reporter);
    reporter.phase(Phase::Writing);
    // The expected traffic: what is written, the same amount read back, the strides read, and one
    // more read of everything when it is saved first. With a 32 MiB window and 1024 samples of 512
    // bytes that is three times 32.5 MiB, or 97.5 MiB, plus the strides. Refinement rounds are not
    // included, as their number is not known yet.
    const std::uint64_t planned = plan.bytes_to_write() * 2 +
                                  plan.strides.size() * opened->identity.block_size +
                                  (journal ? plan.bytes_to_write() : 0);
    ProbeIo io(opened->device, journal ? &*journal : nullptr, run_key, reporter, interrupt, planned);
    const auto seen = probe_device(io, plan, opened->device);
    reporter.progress_done("Probe finished");
    // Taken before the result is looked at, so a failed or interrupted probe also reports what it
    // wrote.
    outcome.bytes_written = io.bytes_written();
    if (seen) {
        outcome.end = ProbeEnd::Completed;
        outcome.verdict =
            judge(*seen, opened->identity.size, opened->identity.block_size, plan.samples.size());
        reporter.region_map(probe_map(*seen, opened->identity.size));
    } else {
        // A stop request arrives as an error of kind Interrupted; it is separated here because it
        // has its own exit status.
        outcome.end =
            seen.error().kind() == ErrorKind::Interrupted ? ProbeEnd::Interrupted : ProbeEnd::Failed;
        outcome.error = seen.error();
    }
    // Not tied to success: a failed or interrupted probe has changed blocks too. It runs before
    // the elapsed time is taken, so the restore counts in it, and before the verdict is printed,
    // so the verdict comes after the restore's messages.
    if (journal) finish_journal(*opened, journal->path(), outcome, reporter);
    outcome.elapsed = SteadyClock::now() - start;
    if (outcome.verdict) {
        report_verdict(*outcome.verdict, opened->identity.device, outcome.bytes_written,
                       std::chrono::duration<double>(outcome.elapsed).count(), reporter);
    }
    reporter.phase(Phase::Done);
    return outcome;
}

}  // namespace

// An interrupted probe gives 130, the shell's usual 128 plus 2 for SIGINT, but a kept journal
// outranks that and gives 1, since the device still lacks its blocks.
int probe_exit_status(const ProbeOutcome& outcome) {
    switch (outcome.end) {
        case ProbeEnd::Completed:
            return outcome.journal_kept ? 1 : 0;
        case ProbeEnd::Interrupted:
            return outcome.journal_kept ? 1 : 130;
        case ProbeEnd::Failed:
        case ProbeEnd::Refused:
            break;
    }
    return 1;
}

// timed adds the wall clock times, and the elapsed time for the early returns that leave it at
// zero.
ProbeOutcome run_probe(const ProbeSettings& settings, Reporter& reporter, const StopFlag& interrupt) {
    return timed(
        [&](SteadyClock::time_point start) { return probe_with(settings, reporter, interrupt, start); });
}

}  // namespace brindlecap::probe
