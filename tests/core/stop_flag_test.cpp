#include "core/stop_flag.hpp"

#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

TEST(StopFlagTest, EveryCopySeesOneRequestAndAMovedFromFlagStillShares) {
    const StopFlag asked;
    StopFlag source = asked;
    const StopFlag moved = std::move(source);
    EXPECT_FALSE(moved.stop_requested());

    // Raised on another thread, as Ctrl-C's signal thread does.
    std::thread([&source] { source.request_stop(); }).join();  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(asked.stop_requested());
    EXPECT_TRUE(moved.stop_requested());
    EXPECT_FALSE(StopFlag{}.stop_requested());  // a new flag is a new request
}

}  // namespace
}  // namespace brindlecap
