/*
 * Builds the probe's self-describing blocks and classifies what comes back. Writing fills
 * everything past the header with words derived from the address and the run key, then seals the
 * block with a check word. Reading recomputes only that check word, not the fill, so it needs no
 * copy of what was written. Both directions rely on the same header offsets, which must change
 * together.
 */
#include "core/probe/probe_block.hpp"

#include <algorithm>
#include <cstring>

namespace brindlecap::probe {

namespace {

constexpr std::uint64_t kMagic = 0x31424F5250434221ull;  // "!BCPROB1" read little-endian
constexpr std::size_t kHeader = 32;                      // magic, address, run key, check word

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::uint64_t load(std::span<const std::byte> block, std::size_t at) {
    std::uint64_t value = 0;
    std::memcpy(&value, block.data() + at, sizeof value);
    return value;
}

void store(std::span<std::byte> block, std::size_t at, std::uint64_t value) {
    std::memcpy(block.data() + at, &value, sizeof value);
}

// The check word: a hash of the header's first three words and of every byte after the header.
std::uint64_t check_word(std::span<const std::byte> block) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](std::uint64_t w) {
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 31;
    };
    // Stops short of bytes 24 to 31, where the result itself is stored. A 512-byte block mixes 3
    // header words and 60 words after it.
    for (std::size_t at = 0; at < 24; at += 8) mix(load(block, at));
    for (std::size_t at = kHeader; at + 8 <= block.size(); at += 8) mix(load(block, at));
    return h;
}

}  // namespace

void fill_keyed_block(std::span<std::byte> block, std::uint64_t address, std::uint64_t run_key) {
    std::uint64_t state = address ^ run_key;
    for (std::size_t at = kHeader; at + 8 <= block.size(); at += 8) store(block, at, splitmix(state));
    store(block, 0, kMagic);
    store(block, 8, address);
    store(block, 16, run_key);
    // Has to come last, as it hashes the words stored above.
    store(block, 24, check_word(block));
}

BlockReading read_keyed_block(std::span<const std::byte> block, std::uint64_t address,
                              std::uint64_t run_key) {
    if (load(block, 0) == kMagic && load(block, 16) == run_key) {
        const std::uint64_t named = load(block, 8);
        // Tested before the address, since a corrupted address word would otherwise pass for
        // Moved. A whole block written for 4096 but read at 0 gives Moved, naming 4096.
        if (load(block, 24) != check_word(block)) return {BlockState::Damaged, named};
        return {named == address ? BlockState::Intact : BlockState::Moved, named};
    }
    const std::byte first = block.front();
    if (std::all_of(block.begin(), block.end(), [first](std::byte b) { return b == first; })) {
        return {first == std::byte{0} ? BlockState::Zeros : BlockState::Constant, 0};
    }
    return {BlockState::Foreign, 0};
}

}  // namespace brindlecap::probe
