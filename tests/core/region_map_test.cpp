#include "core/region_map.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/run_driver.hpp"
#include "core/units.hpp"
#include "core/verification.hpp"
#include "support/fake_device_mount.hpp"
#include "support/no_pause.hpp"
#include "support/recording_reporter.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

using testing::FakeDevice;
using testing::RecordingReporter;
using testing::TempDir;

constexpr std::uint64_t MiB = 1 << 20;

StopFlag make_flag(bool set = false) {
    StopFlag flag;
    if (set) flag.request_stop();
    return flag;
}

// The fate of each region of a map whose regions hold one fate each (checked).
std::vector<BlockFate> fates_of(const RegionMap& map) {
    std::vector<BlockFate> fates;
    for (std::size_t i = 0; i < map.size(); ++i) {
        const RegionCounts& region = map.region(i);
        for (std::size_t f = 0; f < kBlockFateCount; ++f) {
            if (region.blocks[f] == 0) continue;
            EXPECT_EQ(region.blocks[f], region.total()) << "region " << i << " mixes fates";
            fates.push_back(static_cast<BlockFate>(f));
            break;
        }
    }
    return fates;
}

// `count` copies of `fate` then `count2` of `fate2`, for expected layouts.
std::vector<BlockFate> runs(std::initializer_list<std::pair<std::size_t, BlockFate>> parts) {
    std::vector<BlockFate> out;
    for (auto [count, fate] : parts) out.insert(out.end(), count, fate);
    return out;
}

TEST(RegionMap, CutsAnySizeIntoAtMost4096RegionsThatCoverItExactly) {
    struct Case {
        std::uint64_t read, unwritten;
        std::size_t regions;
        std::uint64_t per_region;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0, 0, 1},
             {1, 0, 1, 1},
             {4096, 0, 4096, 1},
             {4097, 0, 2049, 2},
             {16u << 20, 0, 4096, 4096},         // 1 TiB of 64 KiB blocks
             {30'000'000, 500'000, 4096, 7447},  // about 2 TB, quick mode stopped early
         }) {
        const RegionMap map(c.read, c.unwritten);
        EXPECT_EQ(map.size(), c.regions) << c.read;
        EXPECT_EQ(map.blocks_per_region(), c.per_region) << c.read;
        std::uint64_t covered = 0;
        for (std::size_t i = 0; i < map.size(); ++i) {
            EXPECT_EQ(map.first_block(i), covered);
            covered += map.block_count(i);
        }
        EXPECT_EQ(covered, c.read + c.unwritten);
        EXPECT_EQ(map.totals().of(BlockFate::NotWritten), c.unwritten);
    }
}

TEST(RegionMap, BlocksNeverWrittenFillTheEndAndReadBlocksCountWhereTheyWereRead) {
    RegionMap map(6, 3);  // nine regions of one block
    map.count(0, BlockFate::Intact);
    map.count(5, BlockFate::Damaged);
    map.count(9, BlockFate::Foreign);  // past the read range: the last region read
    EXPECT_EQ(map.region(0).of(BlockFate::Intact), 1u);
    EXPECT_EQ(map.region(5).of(BlockFate::Damaged), 1u);
    EXPECT_EQ(map.region(5).of(BlockFate::Foreign), 1u);
    for (std::size_t i = 6; i < 9; ++i) EXPECT_EQ(map.region(i).of(BlockFate::NotWritten), 1u) << i;
    EXPECT_EQ(map.totals().total(), 3u + 3u);
}

// A pass over files laid out as each kind of device returns them: 40 blocks written, 16 held.
TEST(RegionMap, AVerificationJudgesEachBlockAtThePlaceItWasWritten) {
    constexpr std::uint64_t kWritten = 40;
    constexpr std::uint64_t kHeld = 16;
    std::vector<std::uint64_t> genuine, wrapped, dropped;
    for (std::uint64_t p = 0; p < kWritten; ++p) {
        genuine.push_back(p);
        // Address p % 16 holds the last block written there.
        std::uint64_t last = p % kHeld;
        while (last + kHeld < kWritten) last += kHeld;
        wrapped.push_back(last);
    }
    struct Case {
        const char* device;
        std::vector<std::uint64_t> numbers;
        std::uint64_t zero_blocks;  // blocks of zeros after the numbers
        std::vector<BlockFate> fates;
    };
    const std::vector<Case> cases = {
        {"genuine", genuine, 0, runs({{40, BlockFate::Intact}})},
        // The last lap survives at its own place; everything before it was written over.
        {"wrap", wrapped, 0, runs({{24, BlockFate::Overwritten}, {16, BlockFate::Intact}})},
        {"drop", std::vector<std::uint64_t>(genuine.begin(), genuine.begin() + kHeld), kWritten - kHeld,
         runs({{16, BlockFate::Intact}, {24, BlockFate::Foreign}})},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto file = dir / "testfile_1.dat";
        testing::write_numbered_blocks(file, c.numbers);
        if (c.zero_blocks > 0) {
            testing::write_bytes(dir / "zeros", c.zero_blocks * kBlockSize, '\0');
            std::ofstream(file, std::ios::binary | std::ios::app)
                << std::ifstream(dir / "zeros", std::ios::binary).rdbuf();
        }
        RecordingReporter reporter;
        const WrittenSet set{.files = {{file, c.numbers.size() + c.zero_blocks}},
                             .key = testing::kFixtureKey};
        const auto stats = verify_files(set, make_flag(), reporter, [](std::chrono::milliseconds) {});
        ASSERT_TRUE(stats) << c.device << ": " << stats.error().message();
        ASSERT_EQ(reporter.region_map_count(), 1) << c.device;
        const RegionMap map = *reporter.last_region_map();
        EXPECT_EQ(fates_of(map), c.fates) << c.device;
        // On these devices what survived at its place is exactly what the verdict counts.
        EXPECT_EQ(map.totals().of(BlockFate::Intact), stats->unique_blocks) << c.device;
    }
}

TEST(RegionMap, DamagedBlocksAndBlocksNeverWrittenHaveTheirOwnCells) {
    TempDir dir;
    const auto file = dir / "testfile_1.dat";
    testing::write_test_blocks(file, 0, 4);
    testing::write_numbered_blocks(dir / "other", {4}, testing::kFixtureKey + 1);  // an earlier test's block
    std::ofstream(file, std::ios::binary | std::ios::app)
        << std::ifstream(dir / "other", std::ios::binary).rdbuf();
    {
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        const auto at = static_cast<std::streamoff>(kBlockSize + 40000);  // inside block 1's data
        f.seekg(at);
        const char byte = static_cast<char>(f.get());
        f.seekp(at);
        f.put(static_cast<char>(~byte));
    }
    RecordingReporter reporter;
    const WrittenSet set{
        .files = {{file, 5}}, .key = testing::kFixtureKey, .blocks_not_written = 3, .stopped_early = true};
    ASSERT_TRUE(verify_files(set, make_flag(), reporter, [](std::chrono::milliseconds) {}));
    const auto map = reporter.last_region_map();
    ASSERT_TRUE(map);
    EXPECT_EQ(fates_of(*map),
              (std::vector<BlockFate>{BlockFate::Intact, BlockFate::Damaged, BlockFate::Intact,
                                      BlockFate::Intact, BlockFate::Foreign, BlockFate::NotWritten,
                                      BlockFate::NotWritten, BlockFate::NotWritten}));
}

TEST(RegionMap, AStoppedPassHandsNoMap) {
    TempDir dir;
    testing::write_test_blocks(dir / "testfile_1.dat", 0, 4);
    RecordingReporter reporter;
    const WrittenSet set{.files = {{dir / "testfile_1.dat", 4}}, .key = testing::kFixtureKey};
    EXPECT_FALSE(verify_files(set, make_flag(true), reporter, [](std::chrono::milliseconds) {}));
    EXPECT_EQ(reporter.region_map_count(), 0);
}

// Whole runs on simulated sticks that announce 64 MiB and hold 16: 48 MiB (768 blocks) written.
TEST(RegionMap, WholeRunsOnSimulatedDevicesMapWhatEachKept) {
    struct Case {
        FakeDevice::Mode mode;
        std::uint64_t real;
        std::vector<BlockFate> fates;
    };
    const std::vector<Case> cases = {
        {FakeDevice::Mode::Genuine, 64 * MiB, runs({{768, BlockFate::Intact}})},
        {FakeDevice::Mode::Wrap, 16 * MiB, runs({{512, BlockFate::Overwritten}, {256, BlockFate::Intact}})},
        {FakeDevice::Mode::Drop, 16 * MiB, runs({{256, BlockFate::Intact}, {512, BlockFate::Foreign}})},
    };
    for (const Case& c : cases) {
        std::string reason;
        auto device = testing::mount_fake_device(c.mode, 64 * MiB, c.real, reason);
        if (!device) GTEST_SKIP() << reason;
        Args args;
        args.file_path = *device / "testfile.dat";
        args.size = "48M";
        auto reporter = std::make_shared<RecordingReporter>();
        const RunOutcome outcome = drive_run(args, reporter, make_flag(), {}, testing::no_pause);
        ASSERT_TRUE(outcome.stats) << reporter->messages().back();
        const auto map = reporter->last_region_map();
        ASSERT_TRUE(map);
        EXPECT_EQ(fates_of(*map), c.fates);
    }
}

}  // namespace
}  // namespace brindlecap
