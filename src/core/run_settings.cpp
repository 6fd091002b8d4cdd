/*
 * Checks the raw arguments and turns them into the settings a run uses, stopping at the first
 * refusal, so a bad margin hides a bad size.
 */
#include "core/run_settings.hpp"

#include <fmt/format.h>

#include "core/probe_files.hpp"
#include "core/safety_margin.hpp"

namespace brindlecap {

[[nodiscard]] Result<RunSettings> settle(const Args& args) {
    if (!is_valid_safety_margin(args.safety_margin)) {
        return fail(ErrorKind::InvalidSettings, fmt::format("Safety margin must be between {} and {}%",
                                                            kMinSafetyMargin, kMaxSafetyMargin));
    }
    // Text such as "0" parses to MAX, so an empty result here means refused text.
    const auto size = parse_size(args.size);
    if (!size) return fail(ErrorKind::InvalidSettings, fmt::format("Invalid size format: {}", args.size));
    return RunSettings{
        .base = test_base_of(args.file_path),
        .size = *size,
        .safety_margin = args.safety_margin,
        .mode = args.mode,
        .keep_files = args.keep_files,
        .quick = args.quick,
        .force = args.force,
    };
}

}  // namespace brindlecap
