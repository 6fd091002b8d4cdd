#include <string>

#include <gtest/gtest.h>

#include "core/probe_files.hpp"

namespace brindlecap {
namespace {

struct NameCase {
    std::string base;
    std::uint64_t n;
    std::string name;
};

TEST(TestFileNameTest, Table) {
    const NameCase cases[] = {
        {"/media/usb/testfile.dat", 1, "/media/usb/testfile_1.dat"},
        {"/media/usb/testfile.dat", 2, "/media/usb/testfile_2.dat"},
        {"/media/usb/testfile.dat", 16384, "/media/usb/testfile_16384.dat"},
        {"testfile.dat", 1, "testfile_1.dat"},  // no directory prefix for a bare name
        {"testfile.dat", 10, "testfile_10.dat"},
        {"./testfile.dat", 3, "./testfile_3.dat"},  // the base is used as given
        {"../x/testfile.dat", 1, "../x/testfile_1.dat"},
        {"/media/data", 1, "/media/data_1"},  // beside the directory, not inside it
        {"/media/data", 2, "/media/data_2"},
        {"/media/data/", 1, "/media/data_1"},  // a trailing separator changes nothing
        {"/media/data//", 1, "/media/data_1"},
        {"data", 1, "data_1"},
        {"archive.tar.gz", 1, "archive.tar_1.gz"},  // only the last extension splits off
        {".hidden", 1, ".hidden_1"},
        {"dir/.hidden", 4, "dir/.hidden_4"},
        {".hidden.txt", 1, ".hidden_1.txt"},
        {"name.", 1, "name_1"},  // an empty extension leaves no dot
        {"a.b.", 1, "a.b_1"},
        {"...", 1, ".._1"},
        {"/", 1, "/_1"},  // a root has no final component
        {"/", 7, "/_7"},
        {"..", 1, "../_1"},
        {"a/..", 1, "a/../_1"},
        {"a/../", 2, "a/../_2"},
        {".", 1, "./_1"},
        {"", 1, "_1"},
        {"caf\xC3\xA9.dat", 1, "caf\xC3\xA9_1.dat"},  // valid UTF-8 passes through
        {"huge.bin", 18446744073709551615ULL, "huge_18446744073709551615.bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test_file_name(c.base, c.n).native(), c.name) << '"' << c.base << "\" " << c.n;
}

TEST(TestFileNameTest, InvalidUtf8InStemOrNameBecomesReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const NameCase cases[] = {
        {"bad\xFF.dat", 1, "bad" + fffd + "_1.dat"},
        {"bad\xFF", 1, "bad" + fffd + "_1"},
        {"\xE2\x82.x", 1, fffd + "_1.x"},
        // Only the final component is converted: the directory part stays as the system gave it.
        {"dir\xFF/file.dat", 1, "dir\xFF/file_1.dat"},
    };
    for (const auto& c : cases) EXPECT_EQ(test_file_name(c.base, c.n).native(), c.name) << c.base;
}

}  // namespace
}  // namespace brindlecap
