// The Windows platform layer on real files under Wine: UTF-8 names, unbuffered reads at any
// offset, test files that never take over a user's file, the directory lock, the free space.

#include <windows.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/options.hpp"
#include "core/block_format.hpp"
#include "core/probe_files.hpp"
#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "platform/mounts.hpp"
#include "platform/paths.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

using testing::TempDir;

// "carte_mémoire_😀" in UTF-8 and in UTF-16.
constexpr const char* kUtf8Name = "carte_m\xC3\xA9moire_\xF0\x9F\x98\x80";
// U+1F600 does not fit in one 16-bit wchar_t, so this literal holds it as a surrogate pair, two
// units, against four bytes in kUtf8Name.
constexpr const wchar_t* kUtf16Name = L"carte_m\u00E9moire_\U0001F600";

// Multiplying by 131, an odd number, runs through all 256 byte values before repeating, and i /
// 4096 shifts the run by one for each 4096-byte block. Byte 0 is 0 and byte 4096 is 1, so data
// taken from the wrong block does not compare equal. The whole pattern repeats only after 1 MiB,
// more than any file written here.
std::vector<std::byte> bytes_counting(std::size_t size) {
    std::vector<std::byte> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::byte>((i * 131 + i / 4096) & 0xFF);
    return data;
}

// ASSERT_TRUE needs a function returning void and leaves only this helper: after a failed write
// the calling test is marked failed but runs on.
void write_file(const std::filesystem::path& path, const std::vector<std::byte>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good());
}

// A file that cannot be opened gives an empty vector and no failure, so callers compare the result
// with contents they know.
std::vector<std::byte> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream buffer iterators take the bytes as they are, white space included. The extra
    // parentheses keep the line from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(first, first + text.size());
}

TEST(WindowsPaths, UTF8TextNamesTheFileWindowsCallsByTheUTF16Name) {
    TempDir dir;
    const auto path = dir.path() / path_from_utf8(kUtf8Name);
    EXPECT_EQ(path.filename().wstring(), kUtf16Name);
    EXPECT_EQ(path.filename().string(), kUtf8Name);  // and back to UTF-8 for the messages
    auto file = platform::File::create_new(path);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    ASSERT_TRUE(file->close().has_value());
    // The lookup goes through the wide literal and not through path_from_utf8, so it does not lean
    // on the conversion that created the file.
    EXPECT_TRUE(platform::is_regular_file(dir.path() / kUtf16Name));
}

// The number goes before the extension of the last component only: the dot in "dir.d" belongs to a
// folder, so "data" just gets "_3" at its end.
TEST(WindowsPaths, TestFileNamesKeepBackslashesAndUTF8) {
    const struct {
        std::string base;
        std::string expected;
    } cases[] = {
        {R"(E:\testfile.dat)", R"(E:\testfile_3.dat)"},
        {R"(E:\dir.d\data)", R"(E:\dir.d\data_3)"},
        {R"(E:\dir\)", R"(E:\dir_3)"},  // "dir\" names the same thing as "dir"
        {"E:/mixed\\sub/t.bin", "E:/mixed\\sub/t_3.bin"},
        {std::string(R"(E:\)") + kUtf8Name + R"(\testfile.dat)",
         std::string(R"(E:\)") + kUtf8Name + R"(\testfile_3.dat)"},
    };
    for (const auto& c : cases) {
        // Compared as wide text because path equality goes by components and would accept a slash
        // turned into a backslash.
        EXPECT_EQ(test_file_name(path_from_utf8(c.base), 3).wstring(), path_from_utf8(c.expected).wstring())
            << c.base;
    }
}

TEST(WindowsPaths, TheCommandLineCarriesUTF8PathsIntoArgs) {
    const std::string given = std::string(R"(E:\)") + kUtf8Name + R"(\testfile.dat)";
    // argv borrows the characters of given, which has to outlive the parse.
    const char* argv[] = {"brindlecap", "--console", given.c_str(), "4G"};
    std::ostringstream out, err;
    const auto command_line = parse_command_line(4, argv, out, err);
    ASSERT_TRUE(command_line.has_value()) << err.str();
    EXPECT_EQ(command_line->args.file_path.wstring(), std::wstring(L"E:\\") + kUtf16Name + L"\\testfile.dat");
}

TEST(WindowsFiles, UnbufferedReadsReturnTheBytesAtAnyOffsetAndLength) {
    TempDir dir;
    const auto path = dir / "data.bin";
    // Three full 64 KiB blocks and a tail of 1000 bytes, so the file ends off the sector grid and
    // the last reads come back short.
    const auto data = bytes_counting(3 * 65536 + 1000);
    write_file(path, data);
    auto file = platform::File::open_read(path);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    // Unbuffered reads on Windows need sector-aligned offsets, lengths and buffers, which most of
    // these cases break. 4098 bytes from 4095 touch three 4096-byte blocks: the last byte of the
    // first, all of the second, the first byte of the third. The last three cases meet the end of
    // the file and give 1000, 1 and 0 bytes.
    const struct {
        std::uint64_t offset;
        std::size_t length;
    } reads[] = {{0, 65536},         {65536, 65536},        {1, 8},       {4095, 4098},
                 {3 * 65536, 65536}, {3 * 65536 + 999, 10}, {1 << 20, 16}};
    for (const auto& r : reads) {
        std::vector<std::byte> buffer(r.length + 1);  // +1: a buffer off the sector grid
        const auto got = file->read_at(r.offset, std::span(buffer).subspan(1));
        ASSERT_TRUE(got.has_value()) << r.offset << ": " << got.error().message();
        // The offset is checked first because the unsigned subtraction would wrap past the end. A
        // read there is a success with 0 bytes, not an error.
        const std::size_t expected =
            r.offset >= data.size() ? 0 : std::min<std::size_t>(r.length, data.size() - r.offset);
        ASSERT_EQ(*got, expected) << r.offset;
        EXPECT_TRUE(std::equal(buffer.begin() + 1, buffer.begin() + 1 + static_cast<std::ptrdiff_t>(expected),
                               data.begin() + static_cast<std::ptrdiff_t>(r.offset)))
            << r.offset;
    }
}

TEST(WindowsFiles, ReadAtLeavesTheWritePositionAndTruncateKeepsIt) {
    TempDir dir;
    const auto path = dir / "taken.dat";
    write_file(path, bytes_counting(65536));
    auto file = platform::File::open_existing(path);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    std::array<std::byte, 8> tag{};
    // Had this read moved the write position to 8, the 100 bytes written below would start there
    // and the file would end up 108 bytes long.
    ASSERT_EQ(file->read_at(0, tag).value_or(0), tag.size());
    ASSERT_TRUE(file->truncate(0).has_value());
    const std::vector<std::byte> fresh(100, std::byte{0x5A});
    ASSERT_TRUE(file->write_all(fresh).has_value());
    ASSERT_TRUE(file->sync_data().has_value());
    ASSERT_TRUE(file->close().has_value());
    EXPECT_EQ(read_file(path), fresh);  // written from the start, nothing left of the old bytes
}

TEST(WindowsFiles, CreateNewNeverOpensWhatIsThere) {
    TempDir dir;
    const auto path = dir / "testfile_1.dat";
    const auto users = bytes_counting(70000);
    write_file(path, users);
    const auto created = platform::File::create_new(path);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind(), ErrorKind::AlreadyExists);
    // The error alone would not show that the file was left untouched, so its bytes are compared
    // too.
    EXPECT_EQ(read_file(path), users);
}

TEST(WindowsFiles, StatusAndIdentityDescribeTheFile) {
    TempDir dir;
    const auto path = dir / "a.dat";
    write_file(path, bytes_counting(1234));
    auto file = platform::File::open_read(path);
    ASSERT_TRUE(file.has_value());
    const auto status = file->status();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->regular);
    EXPECT_EQ(status->links, 1u);
    EXPECT_EQ(status->size, 1234u);
    EXPECT_EQ(platform::identity_of(path), status->identity);
    EXPECT_EQ(platform::device_id(dir.path()), status->identity.device);
    // The folder and its file share a device, so the identity has to tell them apart by more than
    // the device number.
    EXPECT_NE(platform::identity_of(dir.path()), status->identity);
    EXPECT_FALSE(platform::identity_of(dir / "missing").has_value());
}

TEST(WindowsFiles, RemovedFilesAreGoneAndMissingOnesAreNotFound) {
    TempDir dir;
    const auto path = dir / "gone.dat";
    write_file(path, bytes_counting(10));
    ASSERT_TRUE(platform::remove_file(path).has_value());
    EXPECT_FALSE(platform::exists(path));
    const auto again = platform::remove_file(path);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(platform::File::open_read(path).error().kind(), ErrorKind::NotFound);
}

TEST(WindowsFiles, KindsOfNames) {
    TempDir dir;
    write_file(dir / "f.txt", bytes_counting(10));
    EXPECT_TRUE(platform::is_directory(dir.path()));
    EXPECT_FALSE(platform::is_regular_file(dir.path()));
    EXPECT_TRUE(platform::is_regular_file(dir / "f.txt"));
    EXPECT_FALSE(platform::is_directory(dir / "f.txt"));
    // A failed query becomes 0 here, which cannot pass for the 10 bytes written.
    EXPECT_EQ(platform::file_size(dir / "f.txt").value_or(0), 10u);
    EXPECT_TRUE(platform::is_device_node(R"(\\.\PhysicalDrive0)"));
    // NUL is a reserved device name in Windows, so it counts as a device without a folder or a
    // prefix.
    EXPECT_TRUE(platform::is_device_node("NUL"));
    EXPECT_FALSE(platform::is_device_node(dir / "f.txt"));
    const auto canonical = platform::canonical(dir / "f.txt");
    ASSERT_TRUE(canonical.has_value());
    // Only the last component is compared, since resolving may respell the folders before it. The
    // next check shows that the result still reaches the file.
    EXPECT_EQ(canonical->filename(), "f.txt");
    EXPECT_TRUE(platform::is_regular_file(*canonical));
}

TEST(WindowsLock, ASecondLockOnTheSameFolderIsRefusedUntilTheFirstGoes) {
    TempDir dir;
    {
        // The lock lasts as long as this object: the end of the block releases it, which the last
        // check relies on.
        auto first = platform::lock_directory(dir.path());
        ASSERT_TRUE(first.has_value()) << first.error().message();
        const auto second = platform::lock_directory(dir.path());
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().kind(), ErrorKind::AlreadyExists);
        // Locked while the first lock is still held, to show that the refusal is per folder and
        // not per process.
        TempDir other;
        EXPECT_TRUE(platform::lock_directory(other.path()).has_value());
    }
    EXPECT_TRUE(platform::lock_directory(dir.path()).has_value());
}

TEST(WindowsSpace, TheFiguresOfTheVolumeAreConsistent) {
    TempDir dir;
    const auto space = platform::filesystem_space(dir.path());
    ASSERT_TRUE(space.has_value()) << space.error().message();
    EXPECT_GT(space->total, 0u);
    EXPECT_LE(space->total_free, space->total);
    // A per-user quota can hold what the caller may use below the free space of the volume;
    // without one the two may be equal.
    EXPECT_LE(space->available, space->total_free);
    const auto missing = platform::filesystem_space(dir / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(platform::space_query_name(), "GetDiskFreeSpaceExW");
}

TEST(WindowsVolumes, TheVolumeOfAFolderIsListedAndCarriesItsFilesDevice) {
    TempDir dir;
    const auto volume = platform::mount_containing(dir.path());
    ASSERT_TRUE(volume.has_value());
    EXPECT_FALSE(volume->filesystem.empty());
    EXPECT_EQ(volume->device_number, platform::device_id(dir.path()));
    bool listed = false;
    // Matched by mount point, so the list and mount_containing have to spell it the same way.
    for (const auto& mount : platform::list_mounts())
        listed = listed || mount.mount_point == volume->mount_point;
    EXPECT_TRUE(listed) << volume->mount_point;
}

TEST(WindowsFiles, ReplacingAFileAtomicallyLeavesTheNewContentsAndNoTemporaryFile) {
    TempDir dir;
    const auto path = dir / "report.txt";
    // The old contents are far longer than the 12 new bytes, so any old tail left behind would
    // show in the comparison.
    write_file(path, bytes_counting(5000));
    ASSERT_TRUE(platform::replace_file_atomically(path, "new contents").has_value());
    const auto now = read_file(path);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(now.data()), now.size()), "new contents");
    // The folder may hold one entry, the report itself; a leftover temporary file beside it would
    // make two.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
        1);
    // A missing parent folder is reported as a failure and not created on the way.
    EXPECT_FALSE(platform::replace_file_atomically(dir / "missing" / "r.txt", "x").has_value());
}

}  // namespace
}  // namespace brindlecap
