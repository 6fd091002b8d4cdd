#pragma once
// Reading the size text and checking the safety margin.

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlecap {

// Byte count for a size text such as "4G", "1.5G", "512KiB", "1000" or "MAX"; 0 means MAX (fill
// the available space), and so does a value of 0. The text is digits with an optional decimal
// fraction, then optionally a unit K, M, G or T (powers of two) followed by nothing, B or iB, in
// any case; the bytes are rounded down. Empty (invalid) for any other text, for more than
// 2^64 - 1 bytes, and for a value above 0 that is less than one byte.
std::optional<std::uint64_t> parse_size(std::string_view text);

// True when the margin lies within 1 to 100 inclusive (NaN is rejected).
bool is_valid_safety_margin(double margin);

}  // namespace brindlecap
