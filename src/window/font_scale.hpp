#pragma once
// When the window's fonts are rebuilt for its DPI. The fonts are rasterised at the pixel size the
// monitor needs (sharp text rather than a scaled-up atlas), so a window moved to a monitor of
// another DPI gets its atlas built again, between two frames.

#include <optional>

namespace brindlecap {

// The DPI at which a window's sizes are given: 100 % on Windows.
inline constexpr unsigned kBaseDpi = 96;

// The DPI to rebuild the fonts for, when fonts built for `built_dpi` are shown on a window now at
// `window_dpi`; nothing when they still fit, or when the window reports no DPI (0).
[[nodiscard]] constexpr std::optional<unsigned> font_rebuild_dpi(unsigned built_dpi, unsigned window_dpi) {
    if (window_dpi == 0 || window_dpi == built_dpi) return std::nullopt;
    return window_dpi;
}

// The pixel size of text that is `base_pixels` at kBaseDpi, at `dpi` (kBaseDpi when none is known).
[[nodiscard]] constexpr float font_pixels_at(float base_pixels, unsigned dpi) {
    return dpi == 0 ? base_pixels : base_pixels * static_cast<float>(dpi) / static_cast<float>(kBaseDpi);
}

}  // namespace brindlecap
