#pragma once
// Helpers for the window's tests: readable events, pumping the channel without a window, and
// headless ImGui frames whose controls can be clicked by name.

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "gui/app_frame.hpp"
#include "gui/gui_app.hpp"
#include "gui/gui_event.hpp"
#include "gui/item_probe.hpp"

namespace brindlecap::events {

inline std::string describe_phase(brindlecap::Phase phase) {
    switch (phase) {
        case brindlecap::Phase::Writing:
            return "Writing";
        case brindlecap::Phase::Verifying:
            return "Verifying";
        case brindlecap::Phase::Done:
            return "Done";
    }
    return "?";
}

// gtest prints events through this when a comparison fails.
inline void PrintTo(const GuiEvent& event, std::ostream* out) {
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Info>) *out << "Info(" << e.text << ")";
            if constexpr (std::is_same_v<T, Warning>) *out << "Warning(" << e.text << ")";
            if constexpr (std::is_same_v<T, Error>) *out << "Error(" << e.text << ")";
            if constexpr (std::is_same_v<T, Success>) *out << "Success(" << e.text << ")";
            if constexpr (std::is_same_v<T, Progress>)
                *out << "Progress(" << e.text << ", " << e.current << ", " << e.total << ")";
            if constexpr (std::is_same_v<T, ProgressDone>) *out << "ProgressDone(" << e.text << ")";
            if constexpr (std::is_same_v<T, Step>) *out << "Step(" << e.text << ")";
            if constexpr (std::is_same_v<T, Phase>) *out << "Phase(" << describe_phase(e.phase) << ")";
            if constexpr (std::is_same_v<T, GlobalProgress>)
                *out << "GlobalProgress(" << int{e.percent} << ")";
            if constexpr (std::is_same_v<T, PhaseProgress>)
                *out << "PhaseProgress(" << e.done_bytes << ", " << e.total_bytes << ")";
            if constexpr (std::is_same_v<T, RegionMap>) *out << "RegionMap(" << e.map.size() << " regions)";
            if constexpr (std::is_same_v<T, RunEnded>)
                *out << "RunEnded(" << static_cast<int>(e.end) << (e.stats ? ", with a verdict" : "") << ")";
        },
        event);
}

}  // namespace brindlecap::events

namespace brindlecap::testing {

// A destination as the folder button or the device list would set it; runs with a stand-in
// engine never write there.
inline constexpr const char* kChosenDestination = "/media/usb/testfile.dat";

// The outcome of a run that ended on `kind` with `message`.
inline RunOutcome failed_run(ErrorKind kind, std::string message) {
    RunOutcome outcome;
    outcome.end = RunEnd::Failed;
    outcome.error = Error::make(kind, std::move(message));
    return outcome;
}

// Applies everything queued, as a frame does, without drawing.
inline bool apply_queued(GuiApp& app) {
    auto events = app.event_rx.drain();
    for (auto& event : events) apply_event(app, std::move(event));
    return !events.empty();
}

// Calls `step` until `done` holds; fails the test instead of hanging when it never does.
template <typename Step, typename Done>
bool pump_until(Step step, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the run did not end";
            return false;
        }
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Applies events until the window has seen the end of the run.
inline bool wait_until_idle(GuiApp& app) {
    return pump_until([&] { apply_queued(app); }, [&] { return !app.running; });
}

// Applies events until the worker has said how the run ended, after the engine's Done.
inline bool wait_until_ended(GuiApp& app) {
    return pump_until([&] { apply_queued(app); }, [&] { return !app.running && app.picture.end; });
}

// An ImGui context with a built default font and an 800 x 600 display, no ini file. Each frame
// records where the named controls were drawn, so tests can move the pointer onto them.
class HeadlessUi {
  public:
    HeadlessUi() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(800.0f, 600.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        set_item_log(&items_);
    }
    ~HeadlessUi() {
        set_item_log(nullptr);
        ImGui::DestroyContext(context_);
    }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // One frame of the window; returns what update_frame returned.
    bool frame(GuiApp& app) {
        items_.clear();
        ImGui::NewFrame();
        const bool applied = update_frame(app);
        ImGui::Render();
        return applied;
    }

    // One frame of the window, returning the text its main panel drew, as the toolkit's log
    // copies it (through the toolkit's clipboard; the log ends with the first window drawn).
    std::string text(GuiApp& app) { return text_of(app, update_frame); }
    // The same for a frame that draws only `draw`, such as a window other than the main panel.
    template <typename Draw>
    std::string text_of(GuiApp& app, Draw draw) {
        items_.clear();
        ImGui::NewFrame();
        ImGui::LogToClipboard();
        draw(app);
        if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
        ImGui::Render();
        return ImGui::GetClipboardText();
    }

    // Whether the last frame drew the control `name`.
    bool drawn(std::string_view name) const { return items_.contains(name); }
    ItemRect rect(std::string_view name) const {
        auto it = items_.find(name);
        if (it == items_.end()) {
            ADD_FAILURE() << "not drawn: " << name;
            return {};
        }
        return it->second;
    }

    // Moves the pointer to (x, y), presses and releases the left button, one frame each, then
    // draws one more frame so that what the click opened is drawn too.
    void click_at(GuiApp& app, float x, float y, ImGuiMouseButton button = ImGuiMouseButton_Left) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        frame(app);
        io.MouseDown[button] = true;
        frame(app);
        io.MouseDown[button] = false;
        frame(app);
        frame(app);
    }
    void click(GuiApp& app, std::string_view name) {
        const ItemRect r = rect(name);
        click_at(app, r.centre_x(), r.centre_y());
    }

    // Types `text` into the control that has the keyboard focus.
    void type(GuiApp& app, const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame(app);
    }

    // Frames until the window has seen the end of the run.
    bool wait_until_idle(GuiApp& app) {
        return pump_until([&] { frame(app); }, [&] { return !app.running; });
    }

    // Frames until the worker has said how the run ended, after the engine's Done.
    bool wait_until_ended(GuiApp& app) {
        return pump_until([&] { frame(app); }, [&] { return !app.running && app.picture.end; });
    }

  private:
    ImGuiContext* context_ = nullptr;
    ItemLog items_;
};

}  // namespace brindlecap::testing
