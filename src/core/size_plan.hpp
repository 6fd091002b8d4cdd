#pragma once
// How much the write phase writes: decided from what it found of the target's free space, with
// the lines that say why, and no filesystem in sight (the phase queries, this decides).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/reporter.hpp"
#include "core/write_phase.hpp"
#include "platform/error.hpp"

namespace brindlecap {

// One line of the decision, as the reporter says it.
struct PlanLine {
    enum class Kind { Info, Success, Warning, Error };
    Kind kind;
    std::string text;
    bool operator==(const PlanLine&) const = default;
};

// What the phase found of the target's space: the available bytes (for MAX, the share the
// margin leaves), or why they could not be read; and the bytes of a kept set at the run's names,
// which the run rewrites in place.
struct SpaceSeen {
    Result<std::uint64_t> available;
    std::uint64_t reusable = 0;
};

// The size to write, or the error that refuses the run; and the lines to say first either way.
struct SizePlan {
    Result<std::uint64_t> size;
    std::vector<PlanLine> lines;
};

// Whether plan_size needs the space: for MAX, and for a size unless `force` takes it unchecked.
bool plan_needs_space(const WriteSettings& settings);

// MAX takes the available space (with `force`, 10 GB when it could not be read). A size is taken
// when it fits in the available space and the reusable bytes, or unchecked with `force`; else
// the run is refused as storage full, with the bytes missing. `space` is read only when
// plan_needs_space says so.
SizePlan plan_size(const WriteSettings& settings, const std::optional<SpaceSeen>& space);

// Says the plan's lines through `reporter`, each as its kind.
void say(const std::vector<PlanLine>& lines, Reporter& reporter);

}  // namespace brindlecap
