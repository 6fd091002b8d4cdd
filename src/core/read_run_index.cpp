#include "core/read_run_index.hpp"

#include <algorithm>
#include <tuple>

namespace brindlecap {
namespace {

// Puts (key, ref) at `slot` of a node that has room, moving the later entries up.
template <typename N>
void put(N& node, std::uint32_t slot, std::uint64_t key, std::uint32_t ref) {
    const std::uint32_t count = node.count;
    std::copy_backward(node.keys.begin() + slot, node.keys.begin() + count, node.keys.begin() + count + 1);
    std::copy_backward(node.refs.begin() + slot, node.refs.begin() + count, node.refs.begin() + count + 1);
    node.keys[slot] = key;
    node.refs[slot] = ref;
    ++node.count;
}

// The child of an inner node whose range holds `number`.
template <typename N>
std::uint32_t child_slot(const N& inner, std::uint64_t number) {
    const auto keys = inner.keys.begin();
    return static_cast<std::uint32_t>(std::upper_bound(keys + 1, keys + inner.count, number) - keys - 1);
}

}  // namespace

void ReadRunIndex::insert(const ReadRun& run) {
    const std::uint32_t id = size_;
    if (id % kChunkRuns == 0) chunks_.push_back(std::make_unique<Chunk>());
    (*chunks_.back())[id % kChunkRuns] = run;
    if (leaves_.empty()) leaves_.push_back(std::make_unique<Leaf>());
    if (const auto split = insert_below(root_, height_, Edge{true, true}, run.first_number, id)) {
        auto root = std::make_unique<Inner>();
        root->count = 2;
        root->refs[0] = root_;
        root->keys[1] = split->key;
        root->refs[1] = split->node;
        root_ = static_cast<std::uint32_t>(inners_.size());
        inners_.push_back(std::move(root));
        ++height_;
    }
    ++size_;
}

std::optional<ReadRunIndex::Split> ReadRunIndex::insert_below(std::uint32_t node, std::uint32_t level,
                                                              Edge edge, std::uint64_t key,
                                                              std::uint32_t id) {
    if (level == 0) {
        Leaf& leaf = *leaves_[node];
        const auto keys = leaf.keys.begin();
        const auto slot = static_cast<std::uint32_t>(std::upper_bound(keys, keys + leaf.count, key) - keys);
        auto right = put_entry(leaf, slot, edge, key, id);
        if (!right) return std::nullopt;
        return keep(leaves_, std::move(right));
    }
    Inner& inner = *inners_[node];
    const std::uint32_t slot = child_slot(inner, key);
    const Edge below{edge.leftmost && slot == 0, edge.rightmost && slot + 1 == inner.count};
    const auto split = insert_below(inner.refs[slot], level - 1, below, key, id);
    if (!split) return std::nullopt;
    auto right = put_entry(inner, slot + 1, edge, split->key, split->node);
    if (!right) return std::nullopt;
    return keep(inners_, std::move(right));
}

template <typename N>
std::unique_ptr<N> ReadRunIndex::put_entry(N& node, std::uint32_t slot, Edge edge, std::uint64_t key,
                                           std::uint32_t ref) {
    constexpr auto kSize = static_cast<std::uint32_t>(std::tuple_size_v<decltype(N::keys)>);
    if (node.count < kSize) {
        put(node, slot, key, ref);
        return nullptr;
    }
    // Runs added in increasing order of number all go to the last node of each level, and in
    // decreasing order to the first: such a node splits where the new entry goes, so the
    // nodes left behind stay full. Any other node splits in the middle and stays half full
    // at least, which bounds the tree's memory whatever the order.
    std::uint32_t middle = kSize / 2;
    if (edge.rightmost && slot == kSize) middle = kSize;
    if (edge.leftmost && slot == 0) middle = 0;
    auto right = std::make_unique<N>();
    right->count = kSize - middle;
    std::copy(node.keys.begin() + middle, node.keys.end(), right->keys.begin());
    std::copy(node.refs.begin() + middle, node.refs.end(), right->refs.begin());
    node.count = middle;
    if (slot < middle || (slot == middle && middle < kSize)) {
        put(node, slot, key, ref);
    } else {
        put(*right, slot - middle, key, ref);
    }
    return right;
}

template <typename N>
ReadRunIndex::Split ReadRunIndex::keep(std::vector<std::unique_ptr<N>>& nodes, std::unique_ptr<N> right) {
    // An inner node's keys[0] is not compared within it, but it is the lowest number it holds.
    const Split split{right->keys[0], static_cast<std::uint32_t>(nodes.size())};
    nodes.push_back(std::move(right));
    return split;
}

std::optional<std::uint32_t> ReadRunIndex::find_in_tree(std::uint64_t number) const {
    std::uint32_t node = root_;
    for (std::uint32_t level = height_; level > 0; --level) {
        const Inner& inner = *inners_[node];
        node = inner.refs[child_slot(inner, number)];
    }
    const Leaf& leaf = *leaves_[node];
    const auto keys = leaf.keys.begin();
    const auto after = std::upper_bound(keys, keys + leaf.count, number);
    if (after == keys) return std::nullopt;
    return leaf.refs[static_cast<std::uint32_t>(after - keys - 1)];
}

std::optional<ReadRun> ReadRunIndex::find_elsewhere(std::uint64_t number) {
    if (size_ == 0) return std::nullopt;
    // The run read after the last one found: ids never reach kMaxRuns, so this one cannot overflow.
    std::uint32_t id = last_found_id_ + 1;
    if (id >= size_ || !run(id).holds(number)) {
        const auto found = find_in_tree(number);
        if (!found || !run(*found).holds(number)) return std::nullopt;
        id = *found;
    }
    last_found_id_ = id;
    last_found_ = run(id);
    return last_found_;
}

std::uint64_t ReadRunIndex::memory_bytes() const {
    return chunks_.size() * sizeof(Chunk) + leaves_.size() * sizeof(Leaf) + inners_.size() * sizeof(Inner) +
           (chunks_.capacity() + leaves_.capacity() + inners_.capacity()) * sizeof(std::unique_ptr<Chunk>);
}

}  // namespace brindlecap
