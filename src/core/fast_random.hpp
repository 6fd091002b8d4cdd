#pragma once
// The fill of test blocks: four xoshiro256** generators side by side (which vector units, AVX2
// where the processor has it, step together), eight bytes per draw, seeded per block so that a
// reader that knows the seed produces the same bytes again.

#include <cstddef>
#include <cstdint>
#include <span>

namespace brindlecap {

// Fills `out` with the stream of generator output fixed by `seed`.
void fill_seeded(std::span<std::byte> out, std::uint64_t seed);
// True when `data` is exactly the stream of that seed. Compares as it generates, with no copy.
bool matches_seeded(std::span<const std::byte> data, std::uint64_t seed);

// 64 random bits from the operating system (getrandom through std::random_device), never 0.
std::uint64_t os_random_nonzero();

// A fixed 64-bit mixing function (splitmix64's finaliser): small input changes change every bit.
std::uint64_t mix64(std::uint64_t x);

}  // namespace brindlecap
