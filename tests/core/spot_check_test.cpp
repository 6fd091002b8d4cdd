#include "core/spot_check.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Numbers = std::vector<std::uint64_t>;

TEST(SpotCheckNumbers, BlockZeroThirtyTwoEarlierBlocksAndFourOfTheNewFile) {
    EXPECT_EQ(spot_check_numbers(0, 16384), (Numbers{0, 5461, 10922, 16383}));
    EXPECT_EQ(spot_check_numbers(0, 1), (Numbers{0}));
    const Numbers later = spot_check_numbers(2 * 16384, 100);
    ASSERT_EQ(later.size(), 1 + 31 + 4);  // block 0 is both the set's first and the spread's first
    EXPECT_EQ(later[1], 1024u);           // 32768 / 32
    EXPECT_EQ(later[31], 31744u);
    EXPECT_EQ(Numbers(later.end() - 4, later.end()), (Numbers{32768, 32801, 32834, 32867}));
}

struct SpotFixture {
    TempDir dir;
    OwnedFiles files;
    std::atomic<bool> interrupt{false};

    explicit SpotFixture(std::uint64_t blocks) {
        const fs::path file = dir / "testfile_1.dat";
        testing::write_test_blocks(file, 0, blocks);
        files.push_back({.path = file, .identity = *platform::identity_of(file)});
    }
    SpotCheck check(const Numbers& numbers) {
        return spot_check(files, numbers, testing::kFixtureKey, interrupt);
    }
};

TEST(SpotCheck, IntactChangedOrInterrupted) {
    SpotFixture f(64);
    EXPECT_EQ(f.check({0, 10, 63}), SpotCheck::Intact);
    EXPECT_EQ(spot_check(f.files, Numbers{0}, testing::kFixtureKey + 1, f.interrupt), SpotCheck::Changed);
    {
        std::fstream io(f.files[0].path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(10 * 65536 + 40'000);
        io.put('\x5a');
    }
    EXPECT_EQ(f.check({0, 63}), SpotCheck::Intact);
    EXPECT_EQ(f.check({0, 10, 63}), SpotCheck::Changed);
    EXPECT_EQ(f.check({64}), SpotCheck::Changed);  // past what the file holds: not what was written
    f.interrupt = true;
    EXPECT_EQ(f.check({0, 10}), SpotCheck::Interrupted);
}

}  // namespace
}  // namespace brindlecap
