#pragma once
// The random fill of test blocks: a xoshiro256** generator per thread, seeded from the OS,
// producing eight bytes per draw.

#include <cstddef>
#include <cstdint>
#include <span>

namespace brindlecap {

class FastRandom {
public:
    // Seeded from std::random_device (getrandom).
    FastRandom();
    std::uint64_t next();
    // Fills every byte of `out` with generator output.
    void fill(std::span<std::byte> out);

private:
    std::uint64_t state_[4];
};

// The calling thread's generator.
FastRandom& thread_random();

}  // namespace brindlecap
