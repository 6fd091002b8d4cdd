#pragma once
// Reading the size text and checking the safety margin.

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlecap {

// Byte count for a size text such as "4G", "512K", "1000" or "MAX"; 0 means MAX (fill the
// available space). Digits and unit characters may interleave; K, M, G, T (with an optional B)
// scale by powers of two, modulo 2^64. Empty when the text has no digits, overflows 64 bits
// or is empty.
std::optional<std::uint64_t> parse_size(std::string_view text);

// True when the margin lies within 1 to 100 inclusive (NaN is rejected).
bool is_valid_safety_margin(double margin);

}  // namespace brindlecap
