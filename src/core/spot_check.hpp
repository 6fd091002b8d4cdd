#pragma once
// Quick mode's spot checks: a sample of what a run has written, read back from the device while
// it still writes, so that a device that overwrites or drops data is caught as soon as it does.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "core/run_outcome.hpp"

namespace brindlecap {

// The block numbers to read back once a file is complete: block 0 of the set, 32 blocks spread
// evenly over the `blocks_before` blocks of the earlier files, and 4 of the `blocks_in_file`
// blocks of the file just completed (first, last and two between). In ascending order, no repeat.
std::vector<std::uint64_t> spot_check_numbers(std::uint64_t blocks_before, std::uint64_t blocks_in_file);

enum class SpotCheck {
    Intact,       // every sample came back as written
    Changed,      // a sample came back changed, or could not be read: the device lost data
    Interrupted,  // the user asked to stop before every sample was read
};

// Reads block `numbers` of `files` (file j holds the numbers from j × kBlocksPerFile on) past the
// page cache and compares each with the block the run keyed `key` wrote there. Reads the
// interrupt flag before each sample.
SpotCheck spot_check(const OwnedFiles& files, std::span<const std::uint64_t> numbers, std::uint64_t key,
                     const std::atomic<bool>& interrupt);

}  // namespace brindlecap
