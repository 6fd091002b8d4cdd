#pragma once
// Runs of block numbers read one after the other: `length` consecutive numbers from
// `first_number` on, first read at the consecutive positions from `first_position` on. A device
// that wraps around returns the numbers of a whole lap as a handful of such runs.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace brindlecap {

struct ReadRun {
    std::uint64_t first_number = 0;
    std::uint64_t first_position = 0;
    std::uint64_t length = 0;

    bool holds(std::uint64_t number) const { return number - first_number < length; }
    // The position at which a number the run holds was read.
    std::uint64_t position_of(std::uint64_t number) const { return first_position + (number - first_number); }
};

// Runs with disjoint number ranges, kept in the order they were added, with a B+ tree from first
// number to run: insertion and lookup by number in O(log runs), in about 42 bytes a run (52 at
// most, as every node but the first and the last of its level stays at least half full).
// A lookup first tries the run that answered the last one and the run added right after it, and
// so costs O(1) when numbers are looked up in the order the runs were read: each later lap of a
// device that wraps around reads the same runs in the same order as the first.
class ReadRunIndex {
public:
    // Runs held at most: run ids are 32-bit.
    static constexpr std::uint32_t kMaxRuns = ~std::uint32_t{0};

    // Adds a run of length >= 1 whose numbers no run held so far covers. Requires !full().
    void insert(const ReadRun& run);
    // The run that holds `number`, if any.
    std::optional<ReadRun> find(std::uint64_t number) {
        if (last_found_.holds(number)) return last_found_;
        return find_elsewhere(number);
    }
    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == kMaxRuns; }
    // Bytes held by the runs, the tree nodes and the lists that own them.
    std::uint64_t memory_bytes() const;

private:
    static constexpr std::uint32_t kChunkRuns = 256;
    static constexpr std::uint32_t kLeafKeys = 32;
    static constexpr std::uint32_t kFanout = 64;

    using Chunk = std::array<ReadRun, kChunkRuns>;
    // A tree node: `count` keys (first numbers) in increasing order, each with a reference. In a
    // leaf, refs are run ids. In an inner node, child refs[i] holds the numbers from keys[i] up
    // to keys[i + 1], and keys[0] is never compared.
    template <std::uint32_t kSize>
    struct Node {
        std::uint32_t count = 0;
        std::array<std::uint64_t, kSize> keys;
        std::array<std::uint32_t, kSize> refs;
    };
    using Leaf = Node<kLeafKeys>;
    using Inner = Node<kFanout>;  // refs are leaves one level up, inner nodes above
    // Whether a node is the first or the last of its level.
    struct Edge {
        bool leftmost;
        bool rightmost;
    };
    // A node split in two: the new right node and the lowest number it may hold.
    struct Split {
        std::uint64_t key;
        std::uint32_t node;
    };

    const ReadRun& run(std::uint32_t id) const { return (*chunks_[id / kChunkRuns])[id % kChunkRuns]; }
    // find() past the run that answered last.
    std::optional<ReadRun> find_elsewhere(std::uint64_t number);
    std::optional<std::uint32_t> find_in_tree(std::uint64_t number) const;
    std::optional<Split> insert_below(std::uint32_t node, std::uint32_t level, Edge edge, std::uint64_t key,
                                      std::uint32_t id);
    // Puts (key, ref) at `slot` of `node`; a full node splits and the new right half is returned.
    template <typename N>
    static std::unique_ptr<N> put_entry(N& node, std::uint32_t slot, Edge edge, std::uint64_t key,
                                        std::uint32_t ref);
    // Keeps a node split off by put_entry and names it to the parent.
    template <typename N>
    static Split keep(std::vector<std::unique_ptr<N>>& nodes, std::unique_ptr<N> right);

    // Chunks of runs and nodes live on the heap, so a reference to one stays valid while the
    // lists grow. Run ids are insertion ranks.
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<std::unique_ptr<Leaf>> leaves_;
    std::vector<std::unique_ptr<Inner>> inners_;
    std::uint32_t root_ = 0;    // a leaf when height_ is 0, else an inner node
    std::uint32_t height_ = 0;  // levels of inner nodes
    std::uint32_t size_ = 0;
    ReadRun last_found_;  // the run that answered the last lookup (length 0 before)
    std::uint32_t last_found_id_ = 0;
};

}  // namespace brindlecap
