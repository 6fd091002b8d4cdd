/*
 * Decides how many bytes a write will aim for and which lines tell the user why. A plan carries a
 * size or an error together with its lines, so the decision itself prints nothing and say() sends
 * the lines to a reporter afterwards. plan_needs_space tells whether the free space matters, and
 * plan_size then picks the fixed or the MAX path.
 */
#include "core/size_plan.hpp"

#include <fmt/format.h>

#include "core/units.hpp"

namespace brindlecap {

namespace {

using Kind = PlanLine::Kind;

// The size a MAX run with `force` assumes when the free space cannot be read.
constexpr std::uint64_t kDefaultMaxSize = 10ULL << 30;

SizePlan plan_max(const WriteSettings& settings, const SpaceSeen& space) {
    // Only force turns unreadable space into a 10 GiB guess; otherwise the error is returned with
    // no lines.
    if (!space.available) {
        if (!settings.force) return {std::unexpected(space.available.error()), {}};
        return {kDefaultMaxSize,
                {{Kind::Warning, "Could not determine available space, using 10GB as default"}}};
    }
    const double margin = settings.safety_margin;
    return {
        *space.available,
        {{Kind::Info,
          fmt::format("MAX mode: using {}% of available space ({:.2f} GB)", margin, to_gb(*space.available))},
         {Kind::Info, fmt::format("Safety margin: {}% reserved for filesystem overhead", 100.0 - margin)}}};
}

// Reached only without force, so unreadable space refuses the run here.
SizePlan plan_fixed(std::uint64_t requested, const SpaceSeen& space) {
    if (!space.available) {
        return {std::unexpected(space.available.error()),
                {{Kind::Warning,
                  fmt::format("Could not check available space: {}", space.available.error().message())}}};
    }
    SizePlan plan{requested,
                  {{Kind::Info, "Space check:"},
                   {Kind::Info, fmt::format("Required: {:.2f} GB", to_gb(requested))},
                   {Kind::Info, fmt::format("Available: {:.2f} GB", to_gb(*space.available))}}};
    if (space.reusable > 0) {
        plan.lines.push_back({Kind::Info, fmt::format("Held by test files to be rewritten: {:.2f} GB",
                                                      to_gb(space.reusable))});
    }
    // Rewriting test files frees what they hold. With 6 GB available and 5 GB reusable, a 10 GB
    // request fits in 11; with nothing reusable it is 4 GB short.
    const std::uint64_t usable = *space.available + space.reusable;
    if (requested <= usable) {
        plan.lines.push_back({Kind::Success, "Sufficient space available!"});
        return plan;
    }
    // The unsigned subtraction cannot wrap: requested is above usable here.
    const auto missing = fmt::format("Insufficient space! Missing: {:.2f} GB", to_gb(requested - usable));
    plan.lines.push_back({Kind::Error, missing});
    plan.size = fail(ErrorKind::StorageFull, missing);
    return plan;
}

}  // namespace

// MAX takes its size from the free space, so it needs the figure even with force.
bool plan_needs_space(const WriteSettings& settings) {
    return !settings.size.bytes() || !settings.force;
}

// The early return must match plan_needs_space, or a size that needs the space would meet an empty
// `space` and fail with the fallback error.
SizePlan plan_size(const WriteSettings& settings, const std::optional<SpaceSeen>& space) {
    const std::optional<std::uint64_t> requested = settings.size.bytes();
    if (requested && settings.force) return {*requested, {}};
    // Asked for whenever the space is needed: the phase's query always gives an answer.
    const SpaceSeen seen =
        space.value_or(SpaceSeen{fail(ErrorKind::Other, "the free space was not read"), 0});
    return requested ? plan_fixed(*requested, seen) : plan_max(settings, seen);
}

// Lines go out in plan order, each through the reporter call for its kind.
void say(const std::vector<PlanLine>& lines, Reporter& reporter) {
    for (const PlanLine& line : lines) {
        switch (line.kind) {
            case Kind::Info:
                reporter.info(line.text);
                break;
            case Kind::Success:
                reporter.success(line.text);
                break;
            case Kind::Warning:
                reporter.warning(line.text);
                break;
            case Kind::Error:
                reporter.error(line.text);
                break;
        }
    }
}

}  // namespace brindlecap
