#include "core/size_parser.hpp"
#include "core/safety_margin.hpp"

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

// What a text should give: a byte count, MAX, or nothing (invalid).
struct Expected {
    Expected(std::uint64_t bytes) : size(RunSize(bytes)) {}
    Expected(RunSize given) : size(given) {}
    Expected(std::nullopt_t) {}
    std::optional<RunSize> size;
};

struct SizeCase {
    std::string text;
    Expected expected;
};

TEST(ParseSizeTest, Table) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const SizeCase cases[] = {
        {"4G", 4 * GiB},
        {"4g", 4 * GiB},
        {"4gb", 4 * GiB},
        {"4GB", 4 * GiB},
        {"4Gb", 4 * GiB},
        {"4GiB", 4 * GiB},
        {"4gib", 4 * GiB},
        {"4GIB", 4 * GiB},
        {"2M", 2 * MiB},
        {"2mb", 2 * MiB},
        {"512K", 512 * KiB},
        {"512kB", 512 * KiB},
        {"512KiB", 512 * KiB},
        {"1T", TiB},
        {"1tb", TiB},
        {"1000", 1000},
        {"0042", 42},
        // Fractions are scaled exactly and rounded down to a byte.
        {"1.5G", GiB + GiB / 2},
        {"0.5M", MiB / 2},
        {"2.25k", 2304},
        {"1.999999K", 2047},
        {"0.0000000000009094947017729282379150390625T", 1},             // exactly 2^-40 T: one byte
        {"0.0000000000009094947017729282379150390624T", std::nullopt},  // a hair under one byte
        {"1.5", 1},
        {"1.0000000000000000000000001G", GiB},
        // MAX and every way of writing zero.
        {"MAX", RunSize::max()},
        {"max", RunSize::max()},
        {"Max", RunSize::max()},
        {"mAx", RunSize::max()},
        {"0", RunSize::max()},
        {"0G", RunSize::max()},
        {"000", RunSize::max()},
        {"0.0T", RunSize::max()},
        // Anything else is invalid, where it used to be read as a byte count.
        {"4x", std::nullopt},
        {"4 G", std::nullopt},
        {"4G ", std::nullopt},
        {" 4G", std::nullopt},
        {"4B", std::nullopt},
        {"4Bi", std::nullopt},
        {"4GiBB", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1g2", std::nullopt},
        {"g12", std::nullopt},
        {"1.", std::nullopt},
        {".5G", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,5G", std::nullopt},
        {"4\xD9\xA3", std::nullopt},      // ARABIC-INDIC DIGIT THREE
        {"4\xEF\xBC\xA7", std::nullopt},  // FULLWIDTH LATIN CAPITAL LETTER G
        {"7\xFF", std::nullopt},
        {"G", std::nullopt},
        {"MB", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"MAXX", std::nullopt},
        {" MAX", std::nullopt},
        {"0.1", std::nullopt},  // above zero, under one byte
        // The 64-bit range holds after scaling.
        {"18446744073709551615", kMax},
        {"018446744073709551615", kMax},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"16777215T", 16777215 * TiB},
        {"16777215.999999999999T", kMax - 1},
        {"16777216T", std::nullopt},
        {"18446744073709551615K", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_size(c.text), c.expected.size) << '"' << c.text << '"';
}

TEST(ParseSizeTest, KelvinSignIsTheUnitK) {
    EXPECT_EQ(parse_size("4\xE2\x84\xAA"), RunSize(4 * KiB));  // 4 then U+212A KELVIN SIGN
    EXPECT_EQ(parse_size("4\xE2\x84\xAA"
                         "B"),
              RunSize(4 * KiB));  // and with its B
    EXPECT_EQ(parse_size("4\xE2\x84\xAA\xE2\x84\xAA"), std::nullopt);
    EXPECT_EQ(parse_size("\xE2\x84\xAA"), std::nullopt);
    EXPECT_EQ(parse_size("4\xE2\x84"), std::nullopt);
    EXPECT_EQ(parse_size("4\xE2\x84\xAB"), std::nullopt);  // U+212B ANGSTROM SIGN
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
