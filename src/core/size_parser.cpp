#include "core/size_parser.hpp"

#include <array>
#include <limits>
#include <string>

namespace brindlecap {

namespace {

// U+212A KELVIN SIGN is the one character outside ASCII whose lower case is an ASCII letter
// ('k'); every other non-ASCII character stays a unit character that matches no unit.
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "MAX" in any mix of cases. No character outside ASCII upper-cases to M, A or X.
bool is_max(std::string_view text) {
    return text.size() == 3 && ascii_lower(text[0]) == 'm' && ascii_lower(text[1]) == 'a' &&
           ascii_lower(text[2]) == 'x';
}

struct Unit {
    std::string_view name;
    unsigned shift;
};

constexpr std::array<Unit, 8> kUnits{{
    {"k", 10}, {"kb", 10}, {"m", 20}, {"mb", 20}, {"g", 30}, {"gb", 30}, {"t", 40}, {"tb", 40},
}};

// Reads a string of ASCII digits; empty when it is empty or above 2^64 - 1.
std::optional<std::uint64_t> read_decimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::uint64_t> parse_size(std::string_view text) {
    if (is_max(text)) return 0;
    if (text.empty()) return std::nullopt;

    std::string digits;
    std::string unit;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (text.substr(i, kKelvinSign.size()) == kKelvinSign) {
            unit += 'k';
            i += kKelvinSign.size() - 1;
        } else {
            unit += ascii_lower(c);
        }
    }

    const auto number = read_decimal(digits);
    if (!number) return std::nullopt;
    for (const Unit& u : kUnits) {
        // Bits shifted out are lost: "16777216T" is 2^64, which wraps to 0 (MAX).
        if (unit == u.name) return *number << u.shift;
    }
    return *number;
}

bool is_valid_safety_margin(double margin) { return margin >= 1.0 && margin <= 100.0; }

}  // namespace brindlecap
