// A kept set carries a manifest, and Verify Only judges exactly the run it describes: its files,
// its key and its blocks. Without a manifest (a set of an older version) the key most blocks
// carry is the set's. Files that hold no whole block are not a verdict.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProgramResult;
using testing::split_lines;
using testing::TempDir;

class KeptSet : public ::testing::Test {
  protected:
    // The runs keep their state copy here, not in the home of whoever runs the tests.
    ProgramResult run(std::vector<std::string> args) {
        auto program = testing::console_run(std::move(args));
        program.set_env.emplace_back("XDG_STATE_HOME", state_.path().string());
        return testing::run_program(program);
    }
    ProgramResult verify_only() { return run({"--verify-only", base_.string()}); }
    ProgramResult keep(const std::string& size) { return run({base_.string(), size, "-k", "-s"}); }

    std::vector<fs::path> state_copies() const {
        const auto folder = state_ / "brindlecap";
        return fs::exists(folder) ? testing::entries(folder) : std::vector<fs::path>{};
    }

    TempDir dir_;
    TempDir state_;
    fs::path base_ = dir_ / "testfile.dat";
};

std::string all_output(const ProgramResult& result) {
    return result.out + result.err;
}

void expect_genuine(const ProgramResult& result) {
    EXPECT_EQ(result.exit_status, 0) << all_output(result);
    EXPECT_THAT(split_lines(result.out), Contains("[OK] GENUINE - Storage device appears authentic"))
        << all_output(result);
}

// The README's keep-then-verify, after an earlier, longer kept run left its second file.
TEST_F(KeptSet, VerifyOnlyJudgesTheLastKeptRunAndNamesAnEarlierRunsFile) {
    testing::write_test_blocks(dir_ / "testfile_2.dat", 64, 64, /*key=*/0x1234'5678'9ABC'DEF1ULL);
    const auto kept = keep("4M");
    ASSERT_EQ(kept.exit_status, 0) << all_output(kept);
    EXPECT_TRUE(fs::exists(dir_ / "testfile_kept.json"));
    EXPECT_EQ(state_copies().size(), 1u);

    const auto verified = verify_only();
    expect_genuine(verified);
    EXPECT_THAT(split_lines(verified.out + verified.err),
                Contains("[!] not part of the kept test: " + (dir_ / "testfile_2.dat").string()));
    EXPECT_THAT(verified.out, HasSubstr("Found 1 file(s) to verify"));
    EXPECT_THAT(verified.out, Not(HasSubstr("earlier test")));
}

// A user's own file at a numbered name, sparse and claiming 200 GB: named, never read.
TEST_F(KeptSet, AUsersFileAtANumberedNameIsNamedAndNotRead) {
    ASSERT_EQ(keep("4M").exit_status, 0);
    const fs::path users = dir_ / "testfile_2.dat";
    {
        std::ofstream out(users);
        out << "my holiday notes\n";
    }
    fs::resize_file(users, 200'000'000'000ull);
    const auto verified = verify_only();
    expect_genuine(verified);
    EXPECT_THAT(split_lines(verified.out + verified.err),
                Contains("[!] not part of the kept test: " + users.string()));
    EXPECT_EQ(fs::file_size(users), 200'000'000'000ull);
}

// The manifest's blocks are the blocks expected: a kept file cut short has lost the rest, as
// in a run verified at once. A set whose files are all gone was removed: nothing to verify.
TEST_F(KeptSet, AKeptFileCutShortCountsTheBlocksItLost) {
    ASSERT_EQ(keep("4M").exit_status, 0);
    fs::resize_file(dir_ / "testfile_1.dat", 1ull << 20);  // 16 of its 64 blocks
    const auto verified = verify_only();
    EXPECT_THAT(split_lines(verified.out), Contains("[i] Blocks written but missing: 48"))
        << all_output(verified);
    EXPECT_THAT(all_output(verified), Not(HasSubstr("GENUINE")));
    EXPECT_NE(verified.exit_status, 0);
}

TEST_F(KeptSet, ASetWhoseFilesAreAllGoneIsNotJudged) {
    ASSERT_EQ(keep("4M").exit_status, 0);
    fs::remove(dir_ / "testfile_1.dat");
    fs::remove(dir_ / "testfile_kept.json");  // the state folder's copy stays
    const auto verified = verify_only();
    EXPECT_EQ(verified.exit_status, 1) << all_output(verified);
    EXPECT_THAT(verified.err, HasSubstr("No test files found to verify"));
    EXPECT_THAT(all_output(verified), Not(HasSubstr("FRAUD")));
}

// The copy beside the files lies on the device under test; the state folder's copy stands in
// when a failing device garbles it.
TEST_F(KeptSet, TheStateFoldersCopyStandsInForAGarbledOneBesideTheFiles) {
    testing::write_test_blocks(dir_ / "testfile_2.dat", 64, 64, /*key=*/0x1234'5678'9ABC'DEF1ULL);
    ASSERT_EQ(keep("4M").exit_status, 0);
    testing::write_bytes(dir_ / "testfile_kept.json", 300, '\0');
    const auto verified = verify_only();
    expect_genuine(verified);
    EXPECT_THAT(verified.out, HasSubstr("Kept test written "));
}

// A set of an older version (no manifest) whose first block lost one bit of its key: the other
// blocks still carry the set's key, so the content check stays on and finds a rotten block.
TEST_F(KeptSet, WithoutAManifestOneDamagedKeyDoesNotSwitchTheContentCheckOff) {
    testing::write_test_blocks(dir_ / "testfile_1.dat", 0, 16);
    testing::write_test_blocks(dir_ / "testfile_2.dat", 16, 16);
    auto flip = [](const fs::path& file, std::uint64_t offset) {
        std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
        io.seekg(static_cast<std::streamoff>(offset));
        char byte = 0;
        io.get(byte);
        io.seekp(static_cast<std::streamoff>(offset));
        io.put(static_cast<char>(byte ^ 0x01));
    };
    flip(dir_ / "testfile_1.dat", 9);                  // a bit of block 0's key
    flip(dir_ / "testfile_2.dat", 5 * 65536 + 40000);  // rot in the middle of block 21
    const auto verified = verify_only();
    EXPECT_THAT(verified.out, Not(HasSubstr("Content check skipped")));
    EXPECT_THAT(all_output(verified), Not(HasSubstr("GENUINE")));
}

// Nothing to read is no verdict: empty files, or files shorter than one block.
TEST_F(KeptSet, FilesWithNoWholeBlockAreNothingTested) {
    for (const std::uint64_t bytes : {0ull, 1000ull, 65535ull}) {
        SCOPED_TRACE(bytes);
        testing::write_bytes(dir_ / "testfile_1.dat", bytes, 'x');
        const auto verified = verify_only();
        EXPECT_EQ(verified.exit_status, 1);
        EXPECT_THAT(split_lines(verified.err),
                    Contains("[X] nothing was tested: the test files hold no whole block (64 KiB)"));
        EXPECT_THAT(all_output(verified), Not(HasSubstr("FRAUD")));
    }
}

}  // namespace
}  // namespace brindlecap
