#pragma once
// Reading the size text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlecap {

// How much a run writes: a number of bytes, or MAX (the free space less the safety margin).
class RunSize {
  public:
    constexpr explicit RunSize(std::uint64_t bytes) : bytes_(bytes) {}
    static constexpr RunSize max() { return RunSize(); }

    constexpr bool is_max() const { return !bytes_.has_value(); }
    // The bytes asked for; empty for MAX.
    constexpr const std::optional<std::uint64_t>& bytes() const { return bytes_; }
    constexpr bool operator==(const RunSize&) const = default;

  private:
    constexpr RunSize() = default;
    std::optional<std::uint64_t> bytes_;
};

// The size a text such as "4G", "1.5G", "512KiB", "1000" or "MAX" asks for; a value of 0 is
// MAX too (fill the available space). The text is digits with an optional decimal
// fraction, then optionally a unit K, M, G or T (powers of two) followed by nothing, B or iB, in
// any case; the bytes are rounded down. Empty (invalid) for any other text, for more than
// 2^64 - 1 bytes, and for a value above 0 that is less than one byte.
std::optional<RunSize> parse_size(std::string_view text);

}  // namespace brindlecap
