#include "core/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct Utf8Case {
    std::string bytes;
    bool valid;
    std::string lossy;
};

TEST(Utf8Test, ValidityAndReplacement) {
    const Utf8Case cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"caf\xC3\xA9 \xE2\x84\xAA \xF0\x9F\x93\x81", true, "caf\xC3\xA9 \xE2\x84\xAA \xF0\x9F\x93\x81"},
        {"a\xFF"
         "b",
         false, "a" + kFffd + "b"},
        {"\xC3", false, kFffd},  // truncated at the end
        {"\xE2\x82"
         "x",
         false, kFffd + "x"},                            // one replacement for the maximal subpart
        {"\xC0\xAF", false, kFffd + kFffd},              // overlong lead byte
        {"\xE0\x80\xAF", false, kFffd + kFffd + kFffd},  // overlong three-byte form
        {"\xED\xA0\x80", false, kFffd + kFffd + kFffd},  // surrogate
        {"\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
        {"\x80", false, kFffd},                                      // lone continuation byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
    }
}

}  // namespace
}  // namespace brindlecap
