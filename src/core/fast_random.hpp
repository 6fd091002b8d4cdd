#pragma once
// The random fill of test blocks: xoshiro256** generators per thread, seeded from the OS,
// producing eight bytes per draw. Bulk fills run four independent generators side by side,
// which vector units (AVX2 where the processor has it) step together.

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
    // The four side-by-side generators of fill(): lanes_[k][j] is state word k of generator j.
    alignas(32) std::uint64_t lanes_[4][4];
};

// The calling thread's generator.
FastRandom& thread_random();

}  // namespace brindlecap
