#pragma once
// Runs of block numbers read one after the other: `length` consecutive numbers from
// `first_number` on, first read at the consecutive positions from `first_position` on. A device
// that wraps around returns the numbers of a whole lap as a handful of such runs.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace brindlecap {

struct ReadRun {
    std::uint64_t first_number = 0;
    std::uint64_t first_position = 0;
    std::uint64_t length = 0;

    bool holds(std::uint64_t number) const { return number - first_number < length; }
    // The position at which a number the run holds was read.
    std::uint64_t position_of(std::uint64_t number) const { return first_position + (number - first_number); }
};

// Runs with disjoint number ranges, ordered by first number. A lookup first tries the run that
// answered the last one, so a later lap of a device that wraps around, which reads its runs
// again one after the other, costs O(1) a block; any other lookup costs O(log runs).
class ReadRunIndex {
  public:
    ReadRunIndex()
        : counted_bytes_(std::make_unique<std::uint64_t>(0)),
          runs_(NodeAllocator<Entry>(counted_bytes_.get())) {}

    // Adds a run of length >= 1 whose numbers no run held so far covers.
    void insert(const ReadRun& run) { runs_.emplace(run.first_number, run); }
    // The run that holds `number`, if any.
    std::optional<ReadRun> find(std::uint64_t number) {
        if (last_found_.holds(number)) return last_found_;
        return find_elsewhere(number);
    }
    std::uint64_t size() const { return runs_.size(); }
    bool empty() const { return runs_.empty(); }
    // Bytes the map's nodes take.
    std::uint64_t memory_bytes() const { return *counted_bytes_; }

  private:
    // std::allocator that adds up what it hands out, so memory_bytes tells the truth about nodes
    // whose size only the library knows.
    template <typename T>
    struct NodeAllocator {
        using value_type = T;
        explicit NodeAllocator(std::uint64_t* bytes) : bytes_(bytes) {}
        template <typename U>
        NodeAllocator(const NodeAllocator<U>& other) : bytes_(other.bytes_) {}
        T* allocate(std::size_t n) {
            *bytes_ += n * sizeof(T);
            return std::allocator<T>{}.allocate(n);
        }
        void deallocate(T* p, std::size_t n) {
            *bytes_ -= n * sizeof(T);
            std::allocator<T>{}.deallocate(p, n);
        }
        template <typename U>
        bool operator==(const NodeAllocator<U>& other) const {
            return bytes_ == other.bytes_;
        }
        std::uint64_t* bytes_;
    };
    using Entry = std::pair<const std::uint64_t, ReadRun>;

    std::optional<ReadRun> find_elsewhere(std::uint64_t number);

    // The count lives on the heap so that the allocator's pointer to it survives a move.
    std::unique_ptr<std::uint64_t> counted_bytes_;
    std::map<std::uint64_t, ReadRun, std::less<>, NodeAllocator<Entry>> runs_;
    ReadRun last_found_;  // the run that answered the last lookup (length 0 before)
};

}  // namespace brindlecap
