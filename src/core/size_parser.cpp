#include "core/size_parser.hpp"

#include <limits>
#include <string>

namespace brindlecap {

namespace {

// U+212A KELVIN SIGN is a capital K in Unicode; it reads as the unit K.
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "MAX" in any mix of cases. No character outside ASCII upper-cases to M, A or X.
bool is_max(std::string_view text) {
    return text.size() == 3 && ascii_lower(text[0]) == 'm' && ascii_lower(text[1]) == 'a' &&
           ascii_lower(text[2]) == 'x';
}

// Takes the leading run of digits off `text`.
std::string_view take_digits(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n])) ++n;
    const auto digits = text.substr(0, n);
    text.remove_prefix(n);
    return digits;
}

// The power-of-two shift of a unit: K, M, G or T, optionally followed by B or iB, in any case;
// nothing at all is bytes. Empty for anything else.
std::optional<unsigned> unit_shift(std::string_view unit) {
    if (unit.empty()) return 0u;
    unsigned shift = 0;
    if (unit.starts_with(kKelvinSign)) {
        shift = 10;
        unit.remove_prefix(kKelvinSign.size());
    } else {
        switch (ascii_lower(unit.front())) {
            case 'k':
                shift = 10;
                break;
            case 'm':
                shift = 20;
                break;
            case 'g':
                shift = 30;
                break;
            case 't':
                shift = 40;
                break;
            default:
                return std::nullopt;
        }
        unit.remove_prefix(1);
    }
    std::string rest;
    for (char c : unit) rest += ascii_lower(c);
    if (rest.empty() || rest == "b" || rest == "ib") return shift;
    return std::nullopt;
}

// Reads a string of ASCII digits; empty when it is above 2^64 - 1.
std::optional<std::uint64_t> read_decimal(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMaxBytes - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// floor(0.<fraction> × 2^shift), exactly: the fraction is doubled `shift` times in decimal and
// each carry out of it is the next binary digit.
std::uint64_t scaled_fraction(std::string_view fraction, unsigned shift) {
    std::string digits(fraction);
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < shift; ++i) {
        int carry = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            const int doubled = (*it - '0') * 2 + carry;
            *it = static_cast<char>('0' + doubled % 10);
            carry = doubled / 10;
        }
        bits = (bits << 1) | static_cast<std::uint64_t>(carry);
    }
    return bits;
}

bool all_zeros(std::string_view digits) {
    return digits.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

std::optional<RunSize> parse_size(std::string_view text) {
    if (is_max(text)) return RunSize::max();
    std::string_view rest = text;
    const auto whole = take_digits(rest);
    if (whole.empty()) return std::nullopt;
    std::string_view fraction;
    if (rest.starts_with('.')) {
        rest.remove_prefix(1);
        fraction = take_digits(rest);
        if (fraction.empty()) return std::nullopt;
    }
    const auto shift = unit_shift(rest);
    const auto number = read_decimal(whole);
    if (!shift || !number) return std::nullopt;
    if (*number > (kMaxBytes >> *shift)) return std::nullopt;  // beyond 2^64 - 1 bytes

    // The fraction adds less than one unit, so it fills only the bits the shift left free.
    const std::uint64_t bytes = (*number << *shift) + scaled_fraction(fraction, *shift);
    if (bytes == 0) {
        if (all_zeros(whole) && all_zeros(fraction)) return RunSize::max();
        return std::nullopt;  // under one byte
    }
    return RunSize(bytes);
}

}  // namespace brindlecap
