#include "core/read_run_index.hpp"

namespace brindlecap {

std::optional<ReadRun> ReadRunIndex::find_elsewhere(std::uint64_t number) {
    // The last run starting at or below the number is the only one that can hold it.
    auto after = runs_.upper_bound(number);
    if (after == runs_.begin()) return std::nullopt;
    const ReadRun& run = std::prev(after)->second;
    if (!run.holds(number)) return std::nullopt;
    last_found_ = run;
    return run;
}

}  // namespace brindlecap
