/*
 * Finds fonts with fontconfig, adds the text and heading fonts to the atlas, and gives the label
 * emoji bitmaps made with FreeType. A bitmap comes from the colour font if possible, else from the
 * monochrome one; its place is reserved before the atlas is built and its pixels are painted
 * afterwards. A missing text font or emoji is noted in the returned text and the work goes on,
 * while a failure of FreeType or of the build ends it early.
 */
#include "gui/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>

#include "gui/font_atlas.hpp"

namespace brindlecap {

namespace {

using font_atlas::Bitmap;
using font_atlas::Emoji;
using font_atlas::kTextRanges;
using font_atlas::PendingGlyph;

struct FcPatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

// The file of the font that fontconfig matches for `family` and that really has every
// character of `needed` (a match is returned whatever the request, so the charset decides).
std::optional<std::string> find_font(const char* family, const std::vector<char32_t>& needed, bool color) {
    if (FcInit() == FcFalse) return std::nullopt;
    FcPatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (color) FcPatternAddBool(pattern.get(), FC_COLOR, FcTrue);
    // Both substitutions must come before the match: they apply the user's configuration and fill
    // in properties the request left open.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch) return std::nullopt;
    // The charset and the file name read below belong to `match`, so neither is freed here and the
    // name is copied before returning.
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &charset) != FcResultMatch) return std::nullopt;
    for (char32_t c : needed) {
        if (FcCharSetHasChar(charset, c) == FcFalse) return std::nullopt;
    }
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(file));
}

struct FtLibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtLibrary = std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter>;
using FtFace = std::unique_ptr<FT_FaceRec_, FtFaceDeleter>;

// Returns null when there is no file or FreeType rejects it; both rasterise functions treat a null
// face as having no glyph.
FtFace open_face(FT_Library library, const std::optional<std::string>& file) {
    FT_Face face = nullptr;
    if (!file || FT_New_Face(library, file->c_str(), 0, &face) != 0) return nullptr;
    return FtFace(face);
}

// Divides each colour by the alpha to undo the premultiplication: a red of 64 at alpha 128 becomes
// 127.5, rounded to 128. Zero alpha returns early, which also avoids dividing by zero.
ImU32 straight_rgba(double r, double g, double b, double a) {
    // Colour bitmaps come premultiplied; the atlas blends with straight alpha.
    if (a <= 0.0) return 0;
    auto channel = [a](double v) {
        return static_cast<ImU32>(std::lround(std::clamp(v * 255.0 / a, 0.0, 255.0)));
    };
    const auto alpha = static_cast<ImU32>(std::lround(std::clamp(a, 0.0, 255.0)));
    return IM_COL32(channel(r), channel(g), channel(b), alpha);
}

// Area-averaging downscale of a premultiplied BGRA bitmap to `height` pixels, keeping the aspect.
Bitmap downscale_bgra(const FT_Bitmap& source, int height) {
    Bitmap out;
    out.height = height;
    out.width =
        std::max(1, static_cast<int>(std::lround(source.width * static_cast<double>(height) / source.rows)));
    out.colored = true;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    // Source pixels per output pixel. A 136 by 128 bitmap scaled to height 16 becomes 17 wide,
    // both scales are 8, and each output pixel averages an 8 by 8 block.
    const double scale_x = static_cast<double>(source.width) / out.width;
    const double scale_y = static_cast<double>(source.rows) / out.height;
    for (int oy = 0; oy < out.height; ++oy) {
        const double y0 = oy * scale_y;
        const double y1 = y0 + scale_y;
        for (int ox = 0; ox < out.width; ++ox) {
            const double x0 = ox * scale_x;
            const double x1 = x0 + scale_x;
            double sum[4] = {0, 0, 0, 0};
            for (int sy = static_cast<int>(y0);
                 sy < static_cast<int>(std::ceil(y1)) && sy < static_cast<int>(source.rows); ++sy) {
                // The share of this source row that the output row covers. With a scale of 6.4,
                // output row 1 spans 6.4 to 12.8, so row 6 weighs 0.6, rows 7 to 11 weigh 1 and
                // row 12 weighs 0.8.
                const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                const unsigned char* row = source.buffer + static_cast<std::ptrdiff_t>(sy) * source.pitch;
                for (int sx = static_cast<int>(x0);
                     sx < static_cast<int>(std::ceil(x1)) && sx < static_cast<int>(source.width); ++sx) {
                    const double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
                    for (int k = 0; k < 4; ++k) sum[k] += w * row[sx * 4 + k];
                }
            }
            // The weights add up to this area, so dividing gives the mean. Source bytes are in B,
            // G, R, A order, hence the reversed indices.
            const double area = scale_x * scale_y;
            out.pixels[static_cast<std::size_t>(oy) * static_cast<std::size_t>(out.width) +
                       static_cast<std::size_t>(ox)] =
                straight_rgba(sum[2] / area, sum[1] / area, sum[0] / area, sum[3] / area);
        }
    }
    return out;
}

// The colour emoji font holds fixed-size bitmap strikes: load the largest and scale it down.
std::optional<Bitmap> rasterise_colour(FT_Face face, char32_t character, int height) {
    if (face == nullptr || face->num_fixed_sizes <= 0) return std::nullopt;
    const FT_UInt index = FT_Get_Char_Index(face, character);
    // Index 0 means the face lacks the character; the caller then tries the monochrome font.
    if (index == 0) return std::nullopt;
    int strike = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        if (face->available_sizes[i].height > face->available_sizes[strike].height) strike = i;
    }
    if (FT_Select_Size(face, strike) != 0) return std::nullopt;
    if (FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0) return std::nullopt;
    // This bitmap belongs to the face's glyph slot and is overwritten by the next load, so the
    // pixels are copied out before returning.
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) return std::nullopt;
    return downscale_bgra(bitmap, height);
}

// The monochrome fallback: a grey-level glyph that takes the text colour when drawn.
std::optional<Bitmap> rasterise_monochrome(FT_Face face, char32_t character, int height) {
    if (face == nullptr) return std::nullopt;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(height)) != 0) return std::nullopt;
    if (FT_Load_Char(face, character, FT_LOAD_RENDER) != 0) return std::nullopt;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return std::nullopt;
    // `colored` stays false: white pixels with the coverage as alpha take on the text colour when
    // multiplied by it.
    Bitmap out;
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const unsigned char coverage = bitmap.buffer[static_cast<std::ptrdiff_t>(y) * bitmap.pitch + x];
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                       static_cast<std::size_t>(x)] = IM_COL32(255, 255, 255, coverage);
        }
    }
    return out;
}

}  // namespace

std::string build_fonts(ImFontAtlas& atlas, float size_pixels) {
    std::vector<std::string> problems;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

    ImFont* font = nullptr;
    const std::optional<std::string> text_file =
        find_font("DejaVu Sans", {U'A', U'\u00C0', U'\uFE0F'}, false);
    if (text_file) {
        ImFontConfig config;
        config.SizePixels = size_pixels;
        font = atlas.AddFontFromFileTTF(text_file->c_str(), size_pixels, &config, kTextRanges);
    }
    // Covers both no matching file and a file that could not be loaded, so `font` is set before
    // emoji are attached to it.
    if (font == nullptr) {
        problems.emplace_back("no text font found (DejaVu Sans)");
        ImFontConfig config;
        config.SizePixels = size_pixels;
        font = atlas.AddFontDefault(&config);
    }
    font_atlas::add_heading_font(atlas, text_file, size_pixels);

    FT_Library raw_library = nullptr;
    if (FT_Init_FreeType(&raw_library) != 0) return "FreeType could not be started";
    FtLibrary library(raw_library);
    const float line_height = size_pixels;
    const int height = std::max(1, static_cast<int>(std::lround(line_height)));
    std::vector<PendingGlyph> glyphs;
    // Declared after `library` so that the faces are destroyed first; closing the library frees
    // its faces, and releasing one afterwards would touch freed memory.
    FtFace colour_face;
    FtFace monochrome_face;
    for (const Emoji& emoji : font_atlas::label_emoji()) {
        // A face once opened serves the remaining emoji. While none is open, each emoji repeats
        // the search with its own character.
        if (!colour_face)
            colour_face = open_face(library.get(), find_font("Noto Color Emoji", {emoji.source}, true));
        std::optional<Bitmap> bitmap = rasterise_colour(colour_face.get(), emoji.source, height);
        if (!bitmap) {
            if (!monochrome_face)
                monochrome_face = open_face(library.get(), find_font("Symbola", {emoji.source}, false));
            bitmap = rasterise_monochrome(monochrome_face.get(), emoji.source, height);
        }
        if (!bitmap) {
            problems.push_back(fmt::format("no font has U+{:04X}", static_cast<std::uint32_t>(emoji.source)));
            continue;
        }
        glyphs.push_back(font_atlas::reserve_glyph(atlas, *font, emoji, std::move(*bitmap), line_height));
    }

    if (!atlas.Build()) {
        // Clearing destroys `font` and the reserved rectangles, so this path returns without
        // painting and leaves only ImGui's default font.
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
