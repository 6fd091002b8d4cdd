// The window's fonts on Windows, from the system's fonts folder: Segoe UI for the text (Tahoma,
// which every Windows and Wine has, when it is missing) and the emoji drawn from Segoe UI Emoji's
// outlines, in the text colour. With none of them the toolkit's own font is used.

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

// The toolkit's own TrueType reader, compiled privately into this file.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

#include "gui/font_atlas.hpp"
#include "gui/fonts.hpp"

namespace brindlecap {

namespace {

using font_atlas::Bitmap;
using font_atlas::Emoji;
using font_atlas::PendingGlyph;

std::filesystem::path fonts_folder() {
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    if (folder.empty()) {
        wchar_t windows[MAX_PATH] = {};
        if (GetWindowsDirectoryW(windows, MAX_PATH) > 0) folder = std::filesystem::path(windows) / L"Fonts";
    }
    return folder;
}

// The first of `names` in the fonts folder, as a UTF-8 path for the toolkit.
std::optional<std::string> find_font(const std::filesystem::path& folder,
                                     std::initializer_list<const wchar_t*> names) {
    std::error_code error;
    for (const wchar_t* name : names) {
        const std::filesystem::path file = folder / name;
        if (std::filesystem::is_regular_file(file, error)) {
            const std::u8string utf8 = file.u8string();
            return std::string(utf8.begin(), utf8.end());
        }
    }
    return std::nullopt;
}

std::vector<unsigned char> read_file(const std::optional<std::string>& file) {
    if (!file) return {};
    std::ifstream in(std::filesystem::path(std::u8string(file->begin(), file->end())), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A grey-level glyph of `character` at `height` pixels that takes the text colour when drawn.
std::optional<Bitmap> rasterise(const stbtt_fontinfo& face, char32_t character, int height) {
    const int index = stbtt_FindGlyphIndex(&face, static_cast<int>(character));
    if (index == 0) return std::nullopt;
    const float scale = stbtt_ScaleForPixelHeight(&face, static_cast<float>(height));
    int width = 0;
    int rows = 0;
    unsigned char* coverage =
        stbtt_GetGlyphBitmap(&face, scale, scale, index, &width, &rows, nullptr, nullptr);
    if (coverage == nullptr || width <= 0 || rows <= 0) {
        stbtt_FreeBitmap(coverage, nullptr);
        return std::nullopt;
    }
    Bitmap out;
    out.width = width;
    out.height = std::min(rows, height);
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const std::size_t at =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            out.pixels[at] = IM_COL32(255, 255, 255, coverage[at]);
        }
    }
    stbtt_FreeBitmap(coverage, nullptr);
    return out;
}

}  // namespace

std::string build_fonts(ImFontAtlas& atlas, float size_pixels) {
    std::vector<std::string> problems;
    atlas.Clear();
    const std::filesystem::path folder = fonts_folder();

    ImFont* font = nullptr;
    const std::optional<std::string> text_file = find_font(folder, {L"segoeui.ttf", L"tahoma.ttf"});
    if (text_file) {
        ImFontConfig config;
        config.SizePixels = size_pixels;
        font = atlas.AddFontFromFileTTF(text_file->c_str(), size_pixels, &config, font_atlas::kTextRanges);
    }
    if (font == nullptr) {
        problems.emplace_back("no text font found (Segoe UI or Tahoma)");
        ImFontConfig config;
        config.SizePixels = size_pixels;
        font = atlas.AddFontDefault(&config);
    }
    font_atlas::add_heading_font(atlas, text_file, size_pixels);

    const std::vector<unsigned char> emoji_data =
        read_file(find_font(folder, {L"seguiemj.ttf", L"seguisym.ttf"}));
    stbtt_fontinfo face{};
    const bool have_face = !emoji_data.empty() && stbtt_InitFont(&face, emoji_data.data(), 0) != 0;
    const int height = std::max(1, static_cast<int>(std::lround(size_pixels)));
    std::vector<PendingGlyph> glyphs;
    for (const Emoji& emoji : font_atlas::label_emoji()) {
        std::optional<Bitmap> bitmap = have_face ? rasterise(face, emoji.source, height) : std::nullopt;
        if (!bitmap) {
            problems.push_back(fmt::format("no font has U+{:04X}", static_cast<std::uint32_t>(emoji.source)));
            continue;
        }
        glyphs.push_back(font_atlas::reserve_glyph(atlas, *font, emoji, std::move(*bitmap), size_pixels));
    }

    if (!atlas.Build()) {
        atlas.Clear();
        atlas.AddFontDefault();
        atlas.Build();
        return "the font atlas could not be built";
    }
    font_atlas::paint_glyphs(atlas, *font, glyphs);

    std::string message;
    for (const std::string& problem : problems) message += (message.empty() ? "" : "; ") + problem;
    return message;
}

}  // namespace brindlecap
