/*
 * Checks that draw_fingerprint repeats for equal frames and differs for changed ones. The fixture
 * gives each test its own toolkit context with no window or graphics device, and frame() draws one
 * panel and fingerprints the resulting draw data.
 */
#include "window/draw_fingerprint.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

namespace brindlecap {
namespace {

class DrawFingerprintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No layout file is read or written, so an earlier run cannot move the panel.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->AddFontDefault();
        // Called to build the font atlas, which no renderer does here; the returned pixels are not
        // used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // The fingerprint of a frame showing `text` in a window of `width` pixels, after the
    // toolkit has settled its window sizes.
    static std::uint64_t frame(const std::string& text, float width = 800.0f) {
        std::uint64_t last = 0;
        // Window state lives on in the context between calls, so the repeats also let the panel
        // adapt to a new text or width.
        for (int i = 0; i < 3; ++i) {
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(width, 600.0f);
            // A fixed time step keeps the real clock out of the result.
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("panel");
            ImGui::TextUnformatted(text.c_str());
            ImGui::End();
            ImGui::Render();
            // The draw data is valid only until the next NewFrame, so it is hashed inside the
            // loop.
            last = draw_fingerprint(*ImGui::GetDrawData());
        }
        return last;
    }

    ImGuiContext* context_ = nullptr;
};

TEST_F(DrawFingerprintTest, SameFrameSameFingerprint) {
    // Both calls share one context, so the second frame must match although the panel already
    // exists.
    EXPECT_EQ(frame("Test running..."), frame("Test running..."));
}

TEST_F(DrawFingerprintTest, AnyVisibleChangeChangesIt) {
    const std::uint64_t base = frame("Verified: 128 blocks");
    // One digit differs while the length stays the same.
    EXPECT_NE(frame("Verified: 129 blocks"), base);
    // The text equals the base, so the difference has to come from the display width, 640 instead
    // of 800.
    EXPECT_NE(frame("Verified: 128 blocks", 640.0f), base);
}

}  // namespace
}  // namespace brindlecap
