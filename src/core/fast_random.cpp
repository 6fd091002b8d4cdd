#include "core/fast_random.hpp"

#include <cstring>
#include <random>

namespace brindlecap {

namespace {

// Four 64-bit lanes, one per generator.
using Lanes = std::uint64_t __attribute__((vector_size(32)));

// Runs `steps` xoshiro256** draws of each of the four generators and hands each 32-byte draw to
// `use`. Always inlined, so that it is compiled for the target of each caller below.
template <typename Use>
[[gnu::always_inline]] inline void step_lanes(std::uint64_t (&state)[4][4], std::size_t steps, Use&& use) {
    Lanes s0, s1, s2, s3;
    std::memcpy(&s0, state[0], sizeof s0);
    std::memcpy(&s1, state[1], sizeof s1);
    std::memcpy(&s2, state[2], sizeof s2);
    std::memcpy(&s3, state[3], sizeof s3);
    for (std::size_t i = 0; i < steps; ++i) {
        // Rotations written out: a helper taking vectors by value would change with the ABI.
        const Lanes times5 = s1 * 5;
        const Lanes result = ((times5 << 7) | (times5 >> 57)) * 9;
        const Lanes t = s1 << 17;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= t;
        s3 = (s3 << 45) | (s3 >> 19);
        use(result);
    }
    std::memcpy(state[0], &s0, sizeof s0);
    std::memcpy(state[1], &s1, sizeof s1);
    std::memcpy(state[2], &s2, sizeof s2);
    std::memcpy(state[3], &s3, sizeof s3);
}

// Writes `steps` times 32 bytes of draws. A fill is two thirds of the CPU of a write pass, so it
// is compiled three times, for AVX-512 (whose rotate instruction saves a quarter of the work),
// AVX2 and any x86-64, and the loader picks the version the processor runs; so is the
// comparison, which is most of the CPU a verification adds. The pick needs the ELF loader's
// indirect functions: a Windows executable gets the x86-64 version alone.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void fill_lanes(std::uint64_t (&state)[4][4], std::byte* out, std::size_t steps) {
    step_lanes(
        state, steps, [&](const Lanes& draw) __attribute__((always_inline)) {
            std::memcpy(out, &draw, sizeof draw);
            out += sizeof draw;
        });
}

// The same draws compared with `in` instead of stored. Returns true when every byte matched.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
bool compare_lanes(std::uint64_t (&state)[4][4], const std::byte* in, std::size_t steps) {
    Lanes differences = {0, 0, 0, 0};
    step_lanes(
        state, steps, [&](const Lanes& draw) __attribute__((always_inline)) {
            Lanes stored;
            std::memcpy(&stored, in, sizeof stored);
            in += sizeof stored;
            differences |= stored ^ draw;
        });
    return (differences[0] | differences[1] | differences[2] | differences[3]) == 0;
}

// splitmix64's step: turns a counter into well-spread seeds for the lanes.
std::uint64_t splitmix_next(std::uint64_t& counter) {
    counter += 0x9E3779B97F4A7C15ULL;
    return mix64(counter);
}

// Four xoshiro256** lanes fixed by `seed`. No lane can be all zero: splitmix64 is a bijection of
// its counter, so four consecutive outputs are never all 0.
void seed_lanes(std::uint64_t (&lanes)[4][4], std::uint64_t seed) {
    std::uint64_t counter = seed;
    for (int lane = 0; lane < 4; ++lane) {
        for (int k = 0; k < 4; ++k) lanes[k][lane] = splitmix_next(counter);
    }
}

}  // namespace

std::uint64_t mix64(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

void fill_seeded(std::span<std::byte> out, std::uint64_t seed) {
    alignas(32) std::uint64_t lanes[4][4];
    seed_lanes(lanes, seed);
    const std::size_t steps = out.size() / sizeof(Lanes);
    fill_lanes(lanes, out.data(), steps);
    const std::size_t tail = out.size() - steps * sizeof(Lanes);
    if (tail == 0) return;
    std::byte last[sizeof(Lanes)];
    fill_lanes(lanes, last, 1);
    std::memcpy(out.data() + steps * sizeof(Lanes), last, tail);
}

bool matches_seeded(std::span<const std::byte> data, std::uint64_t seed) {
    alignas(32) std::uint64_t lanes[4][4];
    seed_lanes(lanes, seed);
    const std::size_t steps = data.size() / sizeof(Lanes);
    if (!compare_lanes(lanes, data.data(), steps)) return false;
    const std::size_t tail = data.size() - steps * sizeof(Lanes);
    if (tail == 0) return true;
    std::byte last[sizeof(Lanes)];
    fill_lanes(lanes, last, 1);
    return std::memcmp(data.data() + steps * sizeof(Lanes), last, tail) == 0;
}

std::uint64_t os_random_nonzero() {
    std::random_device device;
    std::uint64_t value = 0;
    while (value == 0) value = (std::uint64_t{device()} << 32) | device();
    return value;
}

}  // namespace brindlecap
