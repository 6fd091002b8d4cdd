// Help where a user hesitates, in the headless window: the pointer resting on Quick mode or on
// the margin shows a short explanation, and leaving it hides it.

#include <string>

#include <gtest/gtest.h>

#include "gui/gui_app.hpp"
#include "gui_test_support.hpp"

namespace brindlecap {
namespace {

using testing::HeadlessUi;

TEST(MainWindowHelpTest, QuickModeAndMarginExplainThemselvesUnderThePointer) {
    struct Case {
        const char* item;
        const char* help;
    };
    for (const Case& c :
         {Case{"quick", "Stops soon after a fake is proven; a genuine device still takes a full test."},
          Case{"margin", "the share of the free space the test fills"}}) {
        SCOPED_TRACE(c.item);
        HeadlessUi ui;
        GuiApp app;
        ui.frame(app);
        ImGui::GetIO().MousePos = ImVec2(780, 590);  // away from every control
        EXPECT_EQ(ui.text(app).find(c.help), std::string::npos);
        const ItemRect rect = ui.rect(c.item);
        ImGui::GetIO().MousePos = ImVec2(rect.min_x + 4, rect.centre_y());
        ui.frame(app);
        const std::string shown = ui.text(app);
        EXPECT_NE(shown.find(c.help), std::string::npos) << shown;
    }
}

}  // namespace
}  // namespace brindlecap
