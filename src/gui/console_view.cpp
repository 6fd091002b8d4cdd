#include "gui/console_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>

#include "gui/item_probe.hpp"

namespace brindlecap {

namespace {

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts one line feed free piece of a console line into rows no wider than `width`.
void cut_piece(ConsoleRows& rows, std::uint32_t line_index, const std::string& line, std::size_t begin,
               std::size_t end, const ImFont* font, float scale, float width) {
    const char* base = line.data();
    const char* s = base + begin;
    const char* piece_end = base + end;
    auto add = [&](const char* from, const char* to) {
        rows.rows.push_back(
            {line_index, static_cast<std::uint32_t>(from - base), static_cast<std::uint32_t>(to - base)});
    };
    if (s == piece_end) {
        add(s, s);
        return;
    }
    while (s < piece_end) {
        const char* wrap = font->CalcWordWrapPositionA(scale, s, piece_end, width);
        if (wrap <= s) {  // not even one character fits: show one anyway
            wrap = s + 1;
            while (wrap < piece_end && is_continuation_byte(*wrap)) ++wrap;
        }
        add(s, wrap);
        s = wrap;
        while (s < piece_end && (*s == ' ' || *s == '\t')) ++s;
    }
}

void cut_line(ConsoleRows& rows, std::uint32_t line_index, const std::string& line, const ImFont* font,
              float scale, float width) {
    std::size_t begin = 0;
    while (true) {
        const std::size_t feed = line.find('\n', begin);
        const std::size_t end = feed == std::string::npos ? line.size() : feed;
        cut_piece(rows, line_index, line, begin, end, font, scale, width);
        if (feed == std::string::npos) break;
        begin = feed + 1;
    }
}

// The right-click menu of the console area.
void draw_console_menu(const GuiApp& app) {
    if (!ImGui::BeginPopupContextWindow("console_menu")) return;
    if (ImGui::MenuItem("Copy log", nullptr, false, !app.console_lines.empty())) copy_log(app);
    note_item("console:Copy log");
    ImGui::EndPopup();
}

// The scroll position the user's own keys ask for in the focused console, if any: a page or a
// row up or down, Home and End.
std::optional<float> key_scroll(float scroll, float max, float page, float row) {
    if (!ImGui::IsWindowFocused()) return std::nullopt;
    auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); };
    if (pressed(ImGuiKey_PageUp)) return std::max(scroll - page, 0.0f);
    if (pressed(ImGuiKey_PageDown)) return std::min(scroll + page, max);
    if (pressed(ImGuiKey_UpArrow)) return std::max(scroll - row, 0.0f);
    if (pressed(ImGuiKey_DownArrow)) return std::min(scroll + row, max);
    if (pressed(ImGuiKey_Home)) return 0.0f;
    if (pressed(ImGuiKey_End)) return max;
    return std::nullopt;
}

// Decides, inside the console's scroll area before anything is drawn, whether the view follows
// the last line. Only the user's own scrolling changes that: the wheel over the area (already
// applied by the toolkit), the scroll bar held, or a key. A layout change that moves the end
// away from the view (a banner appearing shortens the area) is not the user's doing.
void update_following(GuiApp& app) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float scroll = ImGui::GetScrollY();
    const float max = ImGui::GetScrollMaxY();
    const bool wheel = ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0.0f;
    const bool dragged = ImGui::GetActiveID() == ImGui::GetWindowScrollbarID(window, ImGuiAxis_Y);
    const float row = ImGui::GetTextLineHeightWithSpacing();
    if (const auto keyed = key_scroll(scroll, max, std::max(window->InnerRect.GetHeight() - row, row), row)) {
        ImGui::SetScrollY(*keyed);
        app.console_following = *keyed >= max - 1.0f;
    } else if (wheel || dragged) {
        app.console_following = scroll >= max - 1.0f;
    }
}

}  // namespace

void update_console_rows(ConsoleRows& rows, const std::vector<std::string>& lines, const ImFont* font,
                         float font_size, float width) {
    const bool layout_changed = rows.width != width || rows.font != font || rows.font_size != font_size;
    if (layout_changed || rows.lines_done > lines.size()) {
        rows = ConsoleRows{};
        rows.width = width;
        rows.font = font;
        rows.font_size = font_size;
    }
    const float scale = font_size / font->FontSize;
    for (std::size_t i = rows.lines_done; i < lines.size(); ++i) {
        cut_line(rows, static_cast<std::uint32_t>(i), lines[i], font, scale, width);
    }
    rows.lines_done = lines.size();
}

std::string console_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

void copy_log(const GuiApp& app) {
    ImGui::SetClipboardText(console_text(app.console_lines).c_str());
}

void draw_console(GuiApp& app) {
    // The rest of the window: a taller window shows more of the log.
    const float height = std::max(ImGui::GetContentRegionAvail().y, 1.0f);
    ImGui::BeginChild("console_scroll", ImVec2(0.0f, height), false, ImGuiWindowFlags_None);

    update_following(app);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    update_console_rows(app.console_rows, app.console_lines, ImGui::GetFont(), ImGui::GetFontSize(), width);

    // Only the rows in view are drawn: a long run's console would otherwise cost a core.
    const auto& rows = app.console_rows.rows;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), ImGui::GetTextLineHeightWithSpacing());
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto& row = rows[static_cast<std::size_t>(i)];
            const std::string& line = app.console_lines[row.line];
            ImGui::TextUnformatted(line.data() + row.begin, line.data() + row.end);
        }
    }
    clipper.End();

    ImGui::TextUnformatted("");
    // Pinned every frame while following: applied at the next frame's start, with that frame's
    // height, so a console that just got shorter still ends on its last line.
    if (app.console_following) ImGui::SetScrollHereY(1.0f);
    draw_console_menu(app);
    ImGui::EndChild();
    note_item("console");
}

}  // namespace brindlecap
