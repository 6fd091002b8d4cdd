#include "gui/text_fit.hpp"

#include <imgui.h>

namespace brindlecap {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"

float text_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The start of `text` cut at the character boundary at or before `bytes`.
std::string_view head(std::string_view text, std::size_t bytes) {
    while (bytes > 0 && bytes < text.size() && is_continuation_byte(text[bytes])) --bytes;
    return text.substr(0, bytes);
}

// The end of `text` cut at the character boundary at or after `size - bytes`.
std::string_view tail(std::string_view text, std::size_t bytes) {
    std::size_t from = text.size() - bytes;
    while (from < text.size() && is_continuation_byte(text[from])) ++from;
    return text.substr(from);
}

std::string joined(std::string_view text, std::size_t kept) {
    const std::size_t head_bytes = kept / 3;
    return std::string(head(text, head_bytes)) + std::string(kEllipsis) +
           std::string(tail(text, kept - head_bytes));
}

}  // namespace

std::string fit_middle(std::string_view text, float width) {
    if (text_width(text) <= width) return std::string(text);
    // The longest cut that fits, found by halving the number of bytes kept.
    std::size_t low = 0;
    std::size_t high = text.size();
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (text_width(joined(text, mid)) <= width) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return joined(text, low);
}

}  // namespace brindlecap
