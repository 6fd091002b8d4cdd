#pragma once
// The colours of the run's pictures: the speed graph's two passes, the device map's fates and
// the verdict banner's levels. The window tests look for them on screen.

#include <imgui.h>

#include "core/region_map.hpp"
#include "gui/banner_text.hpp"

namespace brindlecap {

inline constexpr ImU32 kWriteTraceColour = IM_COL32(30, 110, 220, 255);  // blue
inline constexpr ImU32 kReadTraceColour = IM_COL32(0, 150, 136, 255);    // teal
inline constexpr ImU32 kGraphGridColour = IM_COL32(225, 225, 225, 255);
inline constexpr ImU32 kOutlineColour = IM_COL32(190, 190, 190, 255);
inline constexpr ImU32 kTrackColour = IM_COL32(255, 255, 255, 255);
inline constexpr ImU32 kInvalidColour = IM_COL32(211, 47, 47, 255);  // a field the engine would refuse

// The cell colour of each fate, in BlockFate order.
inline constexpr ImU32 kFateColours[kBlockFateCount] = {
    IM_COL32(67, 160, 71, 255),    // intact: green
    IM_COL32(229, 57, 53, 255),    // overwritten: red
    IM_COL32(255, 167, 38, 255),   // foreign: orange
    IM_COL32(142, 36, 170, 255),   // damaged: purple
    IM_COL32(189, 189, 189, 255),  // not written: grey
};

struct BannerColours {
    ImU32 background;
    ImU32 text;
};

// Green for GENUINE, slate for a fault-free test of part of the device, amber for SUSPICIOUS,
// amber-red for corrupted data, red for the fraud levels, and a pale red with dark red text for
// a run that failed before it could say anything about the device.
inline BannerColours banner_colours(BannerTone tone) {
    switch (tone) {
        case BannerTone::Genuine:
            return {IM_COL32(46, 125, 50, 255), IM_COL32(255, 255, 255, 255)};
        case BannerTone::Partial:
            return {IM_COL32(84, 110, 122, 255), IM_COL32(255, 255, 255, 255)};
        case BannerTone::Suspicious:
            return {IM_COL32(255, 179, 0, 255), IM_COL32(40, 40, 40, 255)};
        case BannerTone::Corruption:
            return {IM_COL32(216, 67, 21, 255), IM_COL32(255, 255, 255, 255)};
        case BannerTone::Fraud:
            break;
        case BannerTone::Failure:
            return {IM_COL32(255, 235, 238, 255), IM_COL32(183, 28, 28, 255)};
    }
    return {IM_COL32(198, 40, 40, 255), IM_COL32(255, 255, 255, 255)};
}

}  // namespace brindlecap
