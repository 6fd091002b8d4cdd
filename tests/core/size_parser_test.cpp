#include "core/size_parser.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

constexpr std::uint64_t KiB = 1ULL << 10;
constexpr std::uint64_t MiB = 1ULL << 20;
constexpr std::uint64_t GiB = 1ULL << 30;
constexpr std::uint64_t TiB = 1ULL << 40;

struct SizeCase {
    std::string text;
    std::optional<std::uint64_t> bytes;  // 0 is MAX; empty is invalid
};

TEST(ParseSizeTest, Table) {
    const SizeCase cases[] = {
        {"4G", 4 * GiB},
        {"4g", 4 * GiB},
        {"4gb", 4 * GiB},
        {"4GB", 4 * GiB},
        {"4Gb", 4 * GiB},
        {"2M", 2 * MiB},
        {"2mb", 2 * MiB},
        {"512K", 512 * KiB},
        {"512kB", 512 * KiB},
        {"1T", TiB},
        {"1tb", TiB},
        {"MAX", 0},
        {"max", 0},
        {"Max", 0},
        {"mAx", 0},
        {"0", 0},
        {"0G", 0},
        {"000", 0},
        {"1000", 1000},
        {"0042", 42},
        // Unit strings outside the table leave a plain byte count.
        {"4x", 4},
        {"4GiB", 4},
        {"4 G", 4},
        {"4G ", 4},
        {" 4G", 4},
        {"4B", 4},
        {"1.5G", 15},
        {"-5", 5},
        {"+5", 5},
        // Digits and unit characters interleave; only their order within each string counts.
        {"1g2", 12 * GiB},
        {"g12", 12 * GiB},
        {"1k2b", 12 * KiB},
        // Non-ASCII digits are unit characters.
        {"4\xD9\xA3", 4},  // ARABIC-INDIC DIGIT THREE
        {"\xD9\xA3", std::nullopt},
        // Letters outside ASCII never form a unit, even when they look like one.
        {"4\xC4\xB0", 4},  // LATIN CAPITAL LETTER I WITH DOT ABOVE
        {"4\xEF\xBC\xA7", 4},  // FULLWIDTH LATIN CAPITAL LETTER G
        {"G", std::nullopt},
        {"MB", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"MAXX", std::nullopt},
        {" MAX", std::nullopt},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"018446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"18446744073709551616K", std::nullopt},
        // Scaling wraps modulo 2^64 without complaint.
        {"16777216T", 0},
        {"16777217T", TiB},
        {"18446744073709551615K", std::numeric_limits<std::uint64_t>::max() << 10},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_size(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(ParseSizeTest, KelvinSignLowerCasesToK) {
    EXPECT_EQ(parse_size("4\xE2\x84\xAA"), 4 * KiB);      // 4 then U+212A KELVIN SIGN
    EXPECT_EQ(parse_size("4\xE2\x84\xAA" "B"), 4 * KiB);  // and with its B
    EXPECT_EQ(parse_size("4\xE2\x84\xAA\xE2\x84\xAA"), 4u);  // "kk" is not a unit
    EXPECT_EQ(parse_size("\xE2\x84\xAA"), std::nullopt);
    // Truncated or altered sequences are not the Kelvin sign.
    EXPECT_EQ(parse_size("4\xE2\x84"), 4u);
    EXPECT_EQ(parse_size("4\xE2\x84\xAB"), 4u);  // U+212B ANGSTROM SIGN
}

TEST(ParseSizeTest, InvalidUtf8IsUnitCharacters) {
    EXPECT_EQ(parse_size("7\xFF"), 7u);
    EXPECT_EQ(parse_size("\xFF"), std::nullopt);
}

TEST(SafetyMarginTest, AcceptsOneToHundredInclusive) {
    const std::pair<double, bool> cases[] = {
        {1.0, true},
        {100.0, true},
        {98.0, true},
        {50.5, true},
        {0.999, false},
        {100.001, false},
        {0.0, false},
        {-5.0, false},
        {std::nextafter(1.0, 0.0), false},
        {std::nextafter(100.0, 200.0), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
        {-std::numeric_limits<double>::infinity(), false},
    };
    for (auto [margin, valid] : cases) EXPECT_EQ(is_valid_safety_margin(margin), valid) << margin;
}

}  // namespace
}  // namespace brindlecap
