#pragma once
// The colours of the run's pictures: the speed graph's two passes, the device map's fates and
// the verdict banner's levels. The window tests look for them on screen.

#include <imgui.h>

#include "core/fraud_analysis.hpp"
#include "core/region_map.hpp"

namespace brindlecap {

inline constexpr ImU32 kWriteTraceColour = IM_COL32(30, 110, 220, 255);  // blue
inline constexpr ImU32 kReadTraceColour = IM_COL32(0, 150, 136, 255);    // teal
inline constexpr ImU32 kGraphGridColour = IM_COL32(225, 225, 225, 255);
inline constexpr ImU32 kOutlineColour = IM_COL32(190, 190, 190, 255);
inline constexpr ImU32 kTrackColour = IM_COL32(255, 255, 255, 255);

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

// Green for GENUINE, amber for SUSPICIOUS, red for the fraud levels.
inline BannerColours banner_colours(FraudLevel level) {
    switch (level) {
        case FraudLevel::Genuine:
            return {IM_COL32(46, 125, 50, 255), IM_COL32(255, 255, 255, 255)};
        case FraudLevel::Suspicious:
            return {IM_COL32(255, 179, 0, 255), IM_COL32(40, 40, 40, 255)};
        case FraudLevel::ModerateFraud:
        case FraudLevel::SevereFraud:
        case FraudLevel::TotalFraud:
            break;
    }
    return {IM_COL32(198, 40, 40, 255), IM_COL32(255, 255, 255, 255)};
}

}  // namespace brindlecap
