#include "gui/text_fit.hpp"

#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui_test_support.hpp"

namespace brindlecap {
namespace {

float width_of(const std::string& text) {
    return ImGui::CalcTextSize(text.c_str()).x;
}

TEST(TextFitTest, LongTextsKeepTheirEndsAroundAnEllipsis) {
    testing::HeadlessUi ui;  // a font to measure with
    ImGui::NewFrame();
    const std::string path = "/run/media/someone/SANDISK ULTRA FIT 256 GB \xC3\xA9t\xC3\xA9/testfile.dat";
    EXPECT_EQ(fit_middle(path, width_of(path)), path);  // fits: unchanged
    for (const float width : {200.0f, 120.0f, 60.0f}) {
        SCOPED_TRACE(width);
        const std::string fitted = fit_middle(path, width);
        EXPECT_LE(width_of(fitted), width);
        EXPECT_GT(width_of(fitted), width - 3 * width_of("W"));  // no room wasted
        const auto ellipsis = fitted.find("\xE2\x80\xA6");
        ASSERT_NE(ellipsis, std::string::npos) << fitted;
        EXPECT_EQ(path.substr(0, ellipsis), fitted.substr(0, ellipsis));  // the start, then the end
        const std::string end = fitted.substr(ellipsis + 3);
        EXPECT_EQ(path.substr(path.size() - end.size()), end);
        EXPECT_GE(end.size(), ellipsis);  // the end (the file name) gets the larger share
    }
    ImGui::Render();
}

}  // namespace
}  // namespace brindlecap
