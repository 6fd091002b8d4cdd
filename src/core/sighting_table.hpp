#pragma once
// Which block numbers a verification pass has read, and where each was first read.
// Behaves exactly like a map from number to first read position, in far less memory.
//
// Numbers below the expected block count live in a bit vector (1 bit a block). A first position
// is stored only where it differs from the number, which never happens on a genuine device.
// On a device that wraps around, no surviving number is read where it was written, but each lap
// reads consecutive numbers at consecutive positions. Moved first positions are therefore kept
// as runs (first number, first position, length): the run being read grows in O(1) a block,
// and a whole lap costs one or two runs, a few dozen bytes however large the device.
// A closed run of three numbers or more goes to a ReadRunIndex, an ordered map by first number
// (a 64-byte node a run: 21 bytes a number at most). A shorter run goes number by number to an
// open-addressing map (21 to 43 bytes a number), so numbers in random order cost one map entry
// each and nothing more.
// A repeat is looked up in the run being read, then in the run found last (a later lap reads
// the runs one after the other), then in the ordered map and the open-addressing map; a number
// found in none was first read at itself.
// Numbers at or above the expected count go to a bounded open-addressing map.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/fraud_analysis.hpp"
#include "core/read_run_index.hpp"

namespace brindlecap {

class SightingTable {
  public:
    // Distinct foreign numbers remembered at most; repeats among later ones go unnoticed.
    static constexpr std::uint64_t kMaxForeignNumbers = 1ULL << 20;

    explicit SightingTable(std::uint64_t expected_blocks);

    struct Sighting {
        bool foreign = false;                     // number >= expected block count
        std::optional<std::uint64_t> first_seen;  // first read position if the number was read before
    };

    // Records that `number` was read at global read position `position`. Returns the class of
    // the block and, for a repeat, the position at which the number was first recorded.
    // Positions may come in any order; a run reads them in increasing order, one per call.
    Sighting record(std::uint64_t number, std::uint64_t position);

    // Distinct numbers below the expected count read so far.
    std::uint64_t surviving_count() const;
    // Distinct numbers at or above the expected count remembered so far (at most kMaxForeignNumbers).
    std::uint64_t remembered_foreign_count() const;
    // Lowest, highest and largest gap of the surviving numbers (all 0 when none survived).
    SurvivorSummary summarize() const;
    // Bytes held by the table's storage.
    std::uint64_t memory_bytes() const;

  private:
    // An open-addressing map from number to position with linear probing. One key value
    // marks empty slots; that key itself is kept beside the slots.
    class PositionMap {
      public:
        std::optional<std::uint64_t> find(std::uint64_t key) const;
        // Inserts a key known to be absent.
        void insert(std::uint64_t key, std::uint64_t position);
        std::uint64_t size() const { return size_; }
        std::uint64_t memory_bytes() const;

      private:
        struct Slot {
            std::uint64_t key;
            std::uint64_t position;
        };
        static constexpr std::uint64_t kEmpty = ~0ULL;
        std::uint64_t slot_of(std::uint64_t key) const;
        void grow();

        std::vector<Slot> slots_;  // capacity is 0 or a power of two
        std::uint64_t size_ = 0;   // keys held, kEmpty included
        std::optional<std::uint64_t> empty_key_position_;
    };

    static constexpr std::uint64_t kMinIndexedRun = 3;

    Sighting record_foreign(std::uint64_t number, std::uint64_t position);
    // Stores the first position of a number below expected_ first read elsewhere than at itself.
    void record_moved(std::uint64_t number, std::uint64_t position);
    // Files the run being read: in runs_, or number by number in singles_ when it is short.
    void close_open_run();
    // The first position of a number below expected_ read before, outside the run being read.
    std::uint64_t first_position_of(std::uint64_t number);

    std::uint64_t expected_;
    std::vector<std::uint64_t> seen_bits_;  // bit n set once number n < expected_ was read
    std::uint64_t surviving_ = 0;
    // Numbers below expected_ first read at a position other than themselves: the run being read
    // (length 0 before the first), closed runs of two or more, and single numbers.
    ReadRun open_run_;
    ReadRunIndex runs_;
    PositionMap singles_;
    PositionMap foreign_;  // numbers at or above expected_, bounded by kMaxForeignNumbers
};

}  // namespace brindlecap
