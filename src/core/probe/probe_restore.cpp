/*
 * Puts saved blocks back on a device from a journal, either for a restore asked for by journal
 * path or for a probe that calls restore_blocks itself. restore_from_journal loads the journal,
 * finds the device by identity, opens it, checks the identity again, and then lets restore_blocks
 * write, flush and compare. The journal file is removed only after that comparison, so a restore
 * that fails can be run again from the same file. unfinished_journals finds the journals that
 * belong to one device.
 */
#include "core/probe/probe_restore.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "core/probe/probe_guard.hpp"
#include "platform/block_devices.hpp"
#include "platform/devices.hpp"

namespace brindlecap::probe {

namespace fs = std::filesystem;

namespace {

// The path is not part of the comparison, because a device can get another name when it is plugged
// in again. Serial, model and size must all match.
bool looks_like(const fs::path& device, const DeviceIdentity& id) {
    const auto facts = platform::examine_block_device(device);
    return facts.is_block_device && facts.serial == id.serial && facts.model == id.model &&
           facts.size_bytes == id.size;
}

// The recorded path is tried first; otherwise the first listed device that matches is taken.
std::optional<fs::path> find_device(const DeviceIdentity& id) {
    if (looks_like(id.device, id)) return fs::path(id.device);
    for (const auto& device : platform::list_block_devices())
        if (looks_like(device, id)) return device;
    return std::nullopt;
}

}  // namespace

[[nodiscard]] Result<std::uint64_t> restore_blocks(platform::RawDevice& device,
                                                   const JournalContents& journal) {
    std::uint64_t blocks = 0;
    // If address 0 was saved as A and later as B, this writes B and then A, so A stays. In saving
    // order B would stay, which may be the probe's own data.
    for (auto it = journal.saved.rbegin(); it != journal.saved.rend(); ++it) {
        platform::AlignedBuffer data(it->original.size());
        std::memcpy(data.bytes().data(), it->original.data(), it->original.size());
        if (auto w = device.write_at(it->address, data.bytes()); !w) {
            // A place the device refuses to write keeps what it held: nothing to give back
            // when that is what was saved.
            platform::AlignedBuffer held(it->original.size());
            const bool same = device.read_at(it->address, held.bytes()).has_value() &&
                              std::equal(it->original.begin(), it->original.end(), held.bytes().begin());
            if (!same) return std::unexpected(w.error());
        }
        // Counts per save, not per place: a 1 MiB save on 512-byte blocks adds 2048, and a place
        // saved twice is counted twice.
        blocks += it->original.size() / device.logical_block_size();
    }
    // The flush comes before the check, so that a write error the system reports late ends the
    // restore while the journal still exists.
    if (auto s = device.sync(); !s) return std::unexpected(s.error());
    // Each place must hold what its first save found there.
    std::map<std::uint64_t, const SavedBlocks*> first;
    // try_emplace leaves an existing entry alone, so the map keeps the earliest save of an
    // address, the one the reverse loop wrote last. Comparing with a later save would fail on a
    // correct restore.
    for (const auto& saved : journal.saved) first.try_emplace(saved.address, &saved);
    for (const auto& [address, saved] : first) {
        platform::AlignedBuffer back(saved->original.size());
        if (auto r = device.read_at(address, back.bytes()); !r) return std::unexpected(r.error());
        if (!std::equal(saved->original.begin(), saved->original.end(), back.bytes().begin())) {
            return fail(ErrorKind::InvalidData,
                        fmt::format("the device does not hold the restored data at byte {}", address));
        }
    }
    return blocks;
}

// Without a journal directory the list is empty, and a journal that cannot be loaded is passed
// over. Sorting gives a fixed order, since directory iteration promises none.
std::vector<fs::path> unfinished_journals(const DeviceIdentity& identity) {
    std::vector<fs::path> found;
    const auto dir = journal_directory();
    if (!dir) return found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(*dir, ec)) {
        if (entry.path().extension() != ".journal") continue;
        const auto contents = load_journal(entry.path());
        if (contents && contents->identity.same_device(identity)) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

namespace {

// The outcome starts as failed, by its default, with the journal marked as kept. The early returns
// rely on this and add only their error; the last lines alone turn it into a success.
ProbeOutcome restore_with(const fs::path& journal, Reporter& reporter, SteadyClock::time_point start) {
    ProbeOutcome outcome;
    outcome.journal_kept = journal;
    const auto contents = load_journal(journal);
    if (!contents) {
        outcome.error = contents.error();
        return outcome;
    }
    const auto device = find_device(contents->identity);
    if (!device) {
        outcome.error =
            Error::make(ErrorKind::NotFound,
                        fmt::format("The device of this journal ({} {}, {} bytes, last seen as {}) is not "
                                    "connected",
                                    contents->identity.model, contents->identity.serial,
                                    contents->identity.size, contents->identity.device));
        return outcome;
    }
    auto opened = open_for_restore(*device);
    // find_device judged the device by its path, before it was opened. This checks the device
    // actually opened, and must come before restore_blocks writes to it.
    if (opened && !opened->identity.same_device(contents->identity)) {
        opened = fail(ErrorKind::InvalidInput,
                      fmt::format("{} is not the device of this journal", device->string()));
    }
    if (!opened) {
        outcome.error = opened.error();
        return outcome;
    }
    outcome.device = platform::block_device_identity(opened->device_number);
    reporter.info(fmt::format("Restoring {} from {}", device->string(), journal.string()));
    const auto restored = restore_blocks(opened->device, *contents);
    outcome.elapsed = SteadyClock::now() - start;
    if (!restored) {
        outcome.error = restored.error();
        return outcome;
    }
    std::error_code ec;
    fs::remove(journal, ec);
    outcome.journal_kept.reset();
    outcome.restored_blocks = *restored;
    outcome.end = ProbeEnd::Completed;
    reporter.success(fmt::format("Restored the {} blocks the probe changed", *restored));
    return outcome;
}

}  // namespace

ProbeOutcome restore_from_journal(const fs::path& journal, Reporter& reporter) {
    return timed([&](SteadyClock::time_point start) { return restore_with(journal, reporter, start); });
}

}  // namespace brindlecap::probe
