#include "core/sighting_table.hpp"

#include <algorithm>
#include <bit>

namespace brindlecap {
namespace {

constexpr std::uint64_t kWordBits = 64;
constexpr std::uint64_t kFullWord = ~0ULL;
constexpr std::uint64_t kFirstCapacity = 1024;

// A strong 64-bit mixer: junk numbers often differ only in a few high or low bits.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace

// ---- PositionMap ----

std::uint64_t SightingTable::PositionMap::slot_of(std::uint64_t key) const {
    return mix(key) & (slots_.size() - 1);
}

std::optional<std::uint64_t> SightingTable::PositionMap::find(std::uint64_t key) const {
    if (key == kEmpty) return empty_key_position_;
    if (slots_.empty()) return std::nullopt;
    const std::uint64_t mask = slots_.size() - 1;
    for (std::uint64_t i = slot_of(key);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.key == key) return slot.position;
        if (slot.key == kEmpty) return std::nullopt;
    }
}

void SightingTable::PositionMap::insert(std::uint64_t key, std::uint64_t position) {
    ++size_;
    if (key == kEmpty) {
        empty_key_position_ = position;
        return;
    }
    // At most three quarters full, so a miss ends at an empty slot after a few probes.
    if (size_ * 4 > slots_.size() * 3) grow();
    const std::uint64_t mask = slots_.size() - 1;
    std::uint64_t i = slot_of(key);
    while (slots_[i].key != kEmpty) i = (i + 1) & mask;
    slots_[i] = Slot{key, position};
}

void SightingTable::PositionMap::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? kFirstCapacity : old.size() * 2, Slot{kEmpty, 0});
    const std::uint64_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.key == kEmpty) continue;
        std::uint64_t i = slot_of(slot.key);
        while (slots_[i].key != kEmpty) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

std::uint64_t SightingTable::PositionMap::memory_bytes() const {
    return slots_.capacity() * sizeof(Slot);
}

// ---- SightingTable ----

SightingTable::SightingTable(std::uint64_t expected_blocks)
    : expected_(expected_blocks), seen_bits_((expected_blocks + kWordBits - 1) / kWordBits, 0) {}

SightingTable::Sighting SightingTable::record(std::uint64_t number, std::uint64_t position) {
    if (number >= expected_) return record_foreign(number, position);
    std::uint64_t& word = seen_bits_[number / kWordBits];
    const std::uint64_t bit = 1ULL << (number % kWordBits);
    if ((word & bit) != 0) {
        // Most repeats on a device that wraps around fall in the run being read: test it here.
        const bool in_open_run = open_run_.holds(number);
        return {.foreign = false,
                .first_seen = in_open_run ? open_run_.position_of(number) : first_position_of(number)};
    }
    word |= bit;
    ++surviving_;
    // A genuine device reads every number where it was written: nothing more to keep.
    if (number != position) record_moved(number, position);
    return {};
}

SightingTable::Sighting SightingTable::record_foreign(std::uint64_t number, std::uint64_t position) {
    Sighting sighting{.foreign = true, .first_seen = foreign_.find(number)};
    if (!sighting.first_seen && foreign_.size() < kMaxForeignNumbers) foreign_.insert(number, position);
    return sighting;
}

void SightingTable::record_moved(std::uint64_t number, std::uint64_t position) {
    // The next number at the next position extends the run. Positions are compared modulo 2^64,
    // as ReadRun::position_of computes them, so even a run past the highest position answers right.
    const std::uint64_t length = open_run_.length;
    if (length != 0 && number == open_run_.first_number + length &&
        position == open_run_.first_position + length) {
        open_run_.length = length + 1;
        return;
    }
    close_open_run();
    open_run_ = ReadRun{.first_number = number, .first_position = position, .length = 1};
}

void SightingTable::close_open_run() {
    // A map node costs about as much as three open-addressing slots: shorter runs are cheaper
    // number by number.
    if (open_run_.length >= kMinIndexedRun) {
        runs_.insert(open_run_);
        return;
    }
    for (std::uint64_t i = 0; i < open_run_.length; ++i) {
        singles_.insert(open_run_.first_number + i, open_run_.first_position + i);
    }
}

std::uint64_t SightingTable::first_position_of(std::uint64_t number) {
    if (const auto run = runs_.find(number)) return run->position_of(number);
    // Not in a run: stored alone, or not stored because it was first read at itself.
    return singles_.find(number).value_or(number);
}

std::uint64_t SightingTable::surviving_count() const {
    return surviving_;
}

std::uint64_t SightingTable::remembered_foreign_count() const {
    return foreign_.size();
}

SurvivorSummary SightingTable::summarize() const {
    SurvivorSummary summary;
    std::optional<std::uint64_t> previous;  // highest surviving number met so far
    for (std::uint64_t w = 0; w < seen_bits_.size(); ++w) {
        std::uint64_t word = seen_bits_[w];
        if (word == 0) continue;
        const std::uint64_t base = w * kWordBits;
        if (!previous) {
            summary.lowest = base + static_cast<std::uint64_t>(std::countr_zero(word));
            previous = summary.lowest;
        }
        // Gap from the last number of an earlier word to the first number of this one.
        const std::uint64_t first = base + static_cast<std::uint64_t>(std::countr_zero(word));
        summary.largest_gap = std::max(summary.largest_gap, first - *previous);
        if (word == kFullWord) {
            // All 64 numbers present: every gap inside the word is 1.
            summary.largest_gap = std::max<std::uint64_t>(summary.largest_gap, 1);
        } else {
            // Walk neighbouring set bits: clear the lowest, the next lowest is its neighbour.
            std::uint64_t at = first;
            for (word &= word - 1; word != 0; word &= word - 1) {
                const std::uint64_t next = base + static_cast<std::uint64_t>(std::countr_zero(word));
                summary.largest_gap = std::max(summary.largest_gap, next - at);
                at = next;
            }
        }
        previous = base + kWordBits - 1 - static_cast<std::uint64_t>(std::countl_zero(seen_bits_[w]));
    }
    if (previous) summary.highest = *previous;
    return summary;
}

std::uint64_t SightingTable::memory_bytes() const {
    return seen_bits_.capacity() * sizeof(std::uint64_t) + runs_.memory_bytes() + singles_.memory_bytes() +
           foreign_.memory_bytes();
}

}  // namespace brindlecap
