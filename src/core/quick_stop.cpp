#include "core/quick_stop.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/device_cache.hpp"
#include "core/spot_check.hpp"
#include "core/units.hpp"

namespace brindlecap::writing {

// Quick mode: once a sample proves that the device lost data written, it holds less than it
// claims, and writing the rest of the advertised size would only take hours to say the same.
// A damaged or unreadable sample proves nothing of the kind: the verification counts it, as the
// full test would, and writing goes on.
// The proof comes as soon as the writing passes the end of the real storage. Under a file system
// that keeps its own blocks among the files' (ext4), the blocks that came round again are then a
// sliver beside the file system's blocks the wrap overwrote, and the later files still fill
// places the first ones left free: the verdict would name the wrong pattern and count less than
// the full test does. So as much again is written after the proof, then the writing stops.
// Not through FUSE: there the spot check emptied the block device's cache, and the driver, which
// then reads back its own structures the device overwrote, soon fails; on exFAT what was written
// by the proof already gives the full test's verdict.
bool QuickStop::ends_writing(const OwnedFiles& owned, std::uint64_t blocks_before,
                             std::uint64_t blocks_in_file, std::uint64_t written, std::uint64_t planned) {
    if (stop_at_ == 0) {
        const auto numbers = spot_check_numbers(blocks_before, blocks_in_file);
        const SpotCheck result = spot_check(owned, numbers, run_key_, interrupt_);
        if (result == SpotCheck::Interrupted) {
            reporter_.warning("Operation interrupted by user.");
            return true;
        }
        if (result == SpotCheck::NoProof) return false;
        reporter_.warning(
            fmt::format("Quick mode: written data came back changed after {:.2f} GB had been written; the "
                        "device holds less than it claims.",
                        to_gb(written)));
        const bool fuse = !owned.empty() && served_through_fuse(owned.front().path);
        stop_at_ = fuse ? written : 2 * written;
        if (written < std::min(stop_at_, planned)) {
            reporter_.info(
                fmt::format("Writing goes on to {:.2f} GB, as much again, for the verdict of the full test.",
                            to_gb(std::min(stop_at_, planned))));
        }
    }
    if (written < stop_at_) return false;
    stopped_ = true;
    reporter_.info("Writing stops here; verifying what was written.");
    return true;
}

}  // namespace brindlecap::writing
