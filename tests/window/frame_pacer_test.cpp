#include "window/frame_pacer.hpp"

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

TEST(FramePacerTest, IdleWindowWaitsHalfASecondAfterItsLastFrame) {
    FramePacer pacer;
    pacer.frame_drawn(10'000);
    EXPECT_EQ(pacer.wait_ms(10'000), 500u);
    EXPECT_EQ(pacer.wait_ms(10'300), 200u);
    EXPECT_EQ(pacer.wait_ms(10'500), 0u);
    EXPECT_EQ(pacer.wait_ms(12'000), 0u);
}

TEST(FramePacerTest, WantedFramesComeAtMostSixtyASecond) {
    FramePacer pacer;
    pacer.frame_drawn(10'000);
    pacer.want_frames(3);
    EXPECT_EQ(pacer.wait_ms(10'000), 16u);
    EXPECT_EQ(pacer.wait_ms(10'010), 6u);
    // An input long after an idle frame is drawn at once.
    EXPECT_EQ(pacer.wait_ms(10'400), 0u);
}

TEST(FramePacerTest, BackToIdleOnceTheWantedFramesAreDrawn) {
    FramePacer pacer;
    pacer.want_frames(2);
    pacer.want_frames(1);  // does not shorten what was asked before
    pacer.frame_drawn(1'000);
    EXPECT_EQ(pacer.wait_ms(1'000), 16u);
    pacer.frame_drawn(1'016);
    EXPECT_EQ(pacer.wait_ms(1'016), 500u);
}

TEST(FramePacerTest, ARunsFiguresAloneComeAtMostTenASecondAndInputStillSixty) {
    FramePacer pacer;
    pacer.frame_drawn(1'000);
    pacer.want_figures_frame();
    EXPECT_EQ(pacer.wait_ms(1'000), 100u);
    EXPECT_EQ(pacer.wait_ms(1'060), 40u);
    pacer.want_frames(1);  // the user moved the pointer meanwhile
    EXPECT_EQ(pacer.wait_ms(1'000), 16u);
    pacer.frame_drawn(1'016);
    // No more events: back to the idle pace.
    EXPECT_EQ(pacer.wait_ms(1'016), 500u);
}

}  // namespace
}  // namespace brindlecap
