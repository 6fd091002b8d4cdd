#pragma once
// The safety margin: the share of the free space, in percent, that a MAX run fills.

namespace brindlecap {

inline constexpr double kMinSafetyMargin = 1.0;
inline constexpr double kMaxSafetyMargin = 100.0;
inline constexpr double kDefaultSafetyMargin = 98.0;

// True when the margin lies within the bounds above, inclusive (NaN is rejected).
constexpr bool is_valid_safety_margin(double margin) {
    return margin >= kMinSafetyMargin && margin <= kMaxSafetyMargin;
}

}  // namespace brindlecap
