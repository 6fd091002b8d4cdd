#pragma once
// The probe's keyed blocks: one logical block of the device that names its own address, the
// run that wrote it and a check word over all of it, so that a block read back tells where it
// was written, by which run, and whether it is whole.

#include <cstddef>
#include <cstdint>
#include <span>

namespace brindlecap::probe {

// Fills `block` (one logical block, at least 32 bytes) for device address `address`.
void fill_keyed_block(std::span<std::byte> block, std::uint64_t address, std::uint64_t run_key);

enum class BlockState : std::uint8_t {
    Intact,    // ours, for this very address
    Moved,     // ours, whole, but written for another address: the device maps both to one place
    Damaged,   // ours by its header, but its contents changed
    Zeros,     // all zero bytes
    Constant,  // one byte value repeated
    Foreign,   // anything else: not what the probe wrote
};

struct BlockReading {
    BlockState state = BlockState::Foreign;
    std::uint64_t named_address = 0;  // for Moved: the address the block was written for
};

BlockReading read_keyed_block(std::span<const std::byte> block, std::uint64_t address, std::uint64_t run_key);

}  // namespace brindlecap::probe
