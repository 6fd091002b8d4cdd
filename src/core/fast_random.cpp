#include "core/fast_random.hpp"

#include <cstring>
#include <random>

namespace brindlecap {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

FastRandom::FastRandom() {
    std::random_device device;
    // xoshiro's state must not be all zero; getrandom producing 256 zero bits is not a real
    // concern, but the loop keeps the generator defined even then.
    do {
        for (auto& word : state_) word = (std::uint64_t{device()} << 32) | device();
    } while ((state_[0] | state_[1] | state_[2] | state_[3]) == 0);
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
    std::size_t left = out.size();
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
