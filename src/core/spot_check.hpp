#pragma once
// Quick mode's spot checks: a sample of what a run has written, read back from the device while
// it still writes, so that a device that overwrites or drops data is caught as soon as it does.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/run_outcome.hpp"
#include "core/stop_flag.hpp"

namespace brindlecap {

// The block numbers to read back once a file is complete: block 0 of the set, 32 blocks spread
// evenly over the `blocks_before` blocks of the earlier files, and 4 of the `blocks_in_file`
// blocks of the file just completed (first, last and two between). In ascending order, no repeat.
std::vector<std::uint64_t> spot_check_numbers(std::uint64_t blocks_before, std::uint64_t blocks_in_file);

enum class SpotCheck {
    NoProof,      // every sample came back as written, or only damaged or unreadable, which the
                  // verification counts like any other block: writing goes on
    Proof,        // a sample held another block of this run or data the run never wrote there:
                  // the device holds less than it claims
    Interrupted,  // the user asked to stop before every sample was read
};

// True when `block`, read where block `number` of the run keyed `key` was written, proves that
// the device lost it: it carries another block's number of this run (with the run's key and a
// valid check word), another run's key, constant bytes (zeros, 0xFF), or neither this block's
// number nor the run's key. A block with one part of its header or its fill changed is damaged,
// not proof: one flipped bit never stops a run.
bool proves_loss(std::span<const std::byte> block, std::uint64_t number, std::uint64_t key);

// Reads block `numbers` of `files` (file j holds the numbers from j × kBlocksPerFile on) past the
// page cache (the block device's too, under a FUSE file system) and compares each with the block the run
// keyed `key` wrote there. A sample that cannot be opened or read whole is no proof. Reads the interrupt flag
// before each sample.
SpotCheck spot_check(const OwnedFiles& files, std::span<const std::uint64_t> numbers, std::uint64_t key,
                     const StopFlag& interrupt);

}  // namespace brindlecap
