/*
 * Moves batches of ranges between the device, the journal and the caller's list of observations.
 * For each batch the order is save, then write with the same ranges, then read. A device transfer
 * that fails becomes observations and the batch goes on, while an interrupt or a journal failure
 * ends the call with an error. Finished ranges pass through step, which holds the shared progress
 * count and looks for the interrupt.
 */
#include "core/probe/probe_io.hpp"

#include <fmt/format.h>

#include "core/units.hpp"
#include "platform/block_devices.hpp"

namespace brindlecap::probe {

namespace {

// Adds one entry per logical block, so a failed 4096-byte range with 512-byte blocks yields 8. The
// block size must not be zero, or the loop would not end.
void record_all(std::vector<Observation>& seen, const Range& r, std::uint32_t block,
                Observation::Outcome outcome) {
    for (std::uint64_t a = r.address; a < r.address + r.length; a += block)
        seen.push_back({.address = a, .outcome = outcome, .reading = {}});
}

// Rounds to the nearest second, and minutes do not roll over into hours: 59.6 gives 01:00 and 3725
// gives 62:05.
std::string clock_text(double seconds) {
    const auto s = static_cast<std::uint64_t>(seconds + 0.5);
    return fmt::format("{:02}:{:02}", s / 60, s % 60);
}

}  // namespace

ProbeIo::ProbeIo(platform::RawDevice& device, Journal* journal, std::uint64_t run_key, Reporter& reporter,
                 const StopFlag& interrupt, std::uint64_t planned_bytes)
    : device_(device),
      journal_(journal),
      run_key_(run_key),
      reporter_(reporter),
      interrupt_(interrupt),
      planned_(planned_bytes) {}

// Counts work done, reports progress a few times a second, and stops on an interrupt.
[[nodiscard]] Result<void> ProbeIo::step(std::uint64_t bytes) {
    // Save, write and read all add here, so a range that passes through all three counts three
    // times against the planned bytes.
    done_ += bytes;
    if (interrupt_.stop_requested()) return fail(ErrorKind::Interrupted, "the probe was interrupted");
    const auto now = std::chrono::steady_clock::now();
    // Once the plan is reached the time limit no longer holds back a report, so the final state is
    // shown.
    if (now - last_report_ < std::chrono::milliseconds(250) && done_ < planned_) return {};
    last_report_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Capped because the unsigned subtraction planned_ - shown below would wrap if more was done
    // than planned.
    const std::uint64_t shown = std::min(done_, planned_);
    const double percent =
        planned_ == 0 ? 100.0 : 100.0 * static_cast<double>(shown) / static_cast<double>(planned_);
    const double speed = seconds > 0 ? to_mb(done_) / seconds : 0.0;
    // Assumes the average pace so far continues: 200 of 800 bytes done in 10 seconds leaves 10 *
    // 600 / 200 = 30 seconds.
    const double left =
        done_ > 0 ? seconds * static_cast<double>(planned_ - shown) / static_cast<double>(done_) : 0.0;
    reporter_.progress(
        shown, planned_,
        fmt::format("Probing: {:.1f}% - {:.1f} MB/s - {} left", percent, speed, clock_text(left)));
    reporter_.phase_progress(shown, planned_);
    return {};
}

[[nodiscard]] Result<void> ProbeIo::save(const std::vector<Range>& ranges, std::vector<Observation>& seen) {
    if (journal_ == nullptr) return {};
    for (const auto& r : ranges) {
        platform::AlignedBuffer original(r.length);
        if (!device_.read_at(r.address, original.bytes())) {
            // Keyed by the range's start alone, so write must be given ranges cut the same way to
            // recognise it.
            unsaved_.insert(r.address);
            record_all(seen, r, device_.logical_block_size(), Observation::Outcome::ReadError);
            continue;
        }
        if (auto s = journal_->save(r.address, original.bytes()); !s) return s;
        if (auto s = step(r.length); !s) return s;
    }
    // One flush covers the whole batch. An early return above skips it, so after a failed save the
    // ranges must not be written.
    return journal_->commit();
}

[[nodiscard]] Result<void> ProbeIo::write(const std::vector<Range>& ranges, std::vector<Observation>& seen) {
    const std::uint32_t block = device_.logical_block_size();
    for (const auto& r : ranges) {
        if (unsaved_.contains(r.address)) continue;  // what could not be saved is not overwritten
        platform::AlignedBuffer data(r.length);
        // Each block is keyed with its own address, not the range's: in a range at 8192 with
        // 512-byte blocks, the second one names 8704.
        for (std::uint64_t at = 0; at < r.length; at += block)
            fill_keyed_block(data.bytes().subspan(at, block), r.address + at, run_key_);
        if (!device_.write_at(r.address, data.bytes()))
            record_all(seen, r, block, Observation::Outcome::WriteError);
        bytes_written_ += r.length;
        if (auto s = step(r.length); !s) return s;
    }
    return {};
}

[[nodiscard]] Result<void> ProbeIo::read(const std::vector<Range>& ranges, std::vector<Observation>& seen,
                                         bool moved_only) {
    const std::uint32_t block = device_.logical_block_size();
    for (const auto& r : ranges) {
        platform::AlignedBuffer data(r.length);
        if (!device_.read_at(r.address, data.bytes())) {
            // With moved_only the places were not written by the probe, so a failed read there is
            // dropped instead of recorded.
            if (!moved_only) record_all(seen, r, block, Observation::Outcome::ReadError);
        } else {
            for (std::uint64_t at = 0; at < r.length; at += block) {
                const auto reading =
                    read_keyed_block(data.bytes().subspan(at, block), r.address + at, run_key_);
                if (moved_only && reading.state != BlockState::Moved) continue;
                seen.push_back(
                    {.address = r.address + at, .outcome = Observation::Outcome::Read, .reading = reading});
            }
        }
        if (auto s = step(r.length); !s) return s;
    }
    return {};
}

}  // namespace brindlecap::probe
