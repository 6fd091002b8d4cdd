#include "core/fast_random.hpp"

#include <cstring>
#include <random>

namespace brindlecap {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Four 64-bit lanes, one per generator.
using Lanes = std::uint64_t __attribute__((vector_size(32)));

// Writes `steps` times 32 bytes: one xoshiro256** draw of each of the four generators. A fill
// is two thirds of the CPU of a write pass, so it is compiled twice, for AVX2 and for any
// x86-64, and the loader picks the version the processor runs.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
void fill_lanes(std::uint64_t (&state)[4][4], std::byte* out, std::size_t steps) {
    Lanes s0, s1, s2, s3;
    std::memcpy(&s0, state[0], sizeof s0);
    std::memcpy(&s1, state[1], sizeof s1);
    std::memcpy(&s2, state[2], sizeof s2);
    std::memcpy(&s3, state[3], sizeof s3);
    for (std::size_t i = 0; i < steps; ++i, out += sizeof(Lanes)) {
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
        std::memcpy(out, &result, sizeof result);
    }
    std::memcpy(state[0], &s0, sizeof s0);
    std::memcpy(state[1], &s1, sizeof s1);
    std::memcpy(state[2], &s2, sizeof s2);
    std::memcpy(state[3], &s3, sizeof s3);
}

// A xoshiro256** state from the OS. It must not be all zero; getrandom producing 256 zero bits
// is not a real concern, but the loop keeps the generator defined even then.
void seed(std::random_device& device, std::uint64_t (&words)[4]) {
    do {
        for (auto& word : words) word = (std::uint64_t{device()} << 32) | device();
    } while ((words[0] | words[1] | words[2] | words[3]) == 0);
}

}  // namespace

FastRandom::FastRandom() {
    std::random_device device;
    seed(device, state_);
    for (int lane = 0; lane < 4; ++lane) {
        std::uint64_t words[4];
        seed(device, words);
        for (int k = 0; k < 4; ++k) lanes_[k][lane] = words[k];
    }
}

// xoshiro256** (Blackman and Vigna): fast, with all 64 output bits of good quality.
std::uint64_t FastRandom::next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
}

void FastRandom::fill(std::span<std::byte> out) {
    std::byte* p = out.data();
    const std::size_t steps = out.size() / sizeof(Lanes);
    fill_lanes(lanes_, p, steps);
    p += steps * sizeof(Lanes);
    std::size_t left = out.size() - steps * sizeof(Lanes);
    for (; left >= sizeof(std::uint64_t); left -= sizeof(std::uint64_t), p += sizeof(std::uint64_t)) {
        const std::uint64_t word = next();
        std::memcpy(p, &word, sizeof word);
    }
    if (left > 0) {
        const std::uint64_t word = next();
        std::memcpy(p, &word, left);
    }
}

FastRandom& thread_random() {
    thread_local FastRandom generator;
    return generator;
}

}  // namespace brindlecap
