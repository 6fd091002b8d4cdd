// The verdict's figures and words on sets that lost blocks between writing and reading, read
// back short, or came back from a counterfeit: what the report says must be what was found.

#include <cstdint>
#include <filesystem>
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
using ::testing::IsSupersetOf;
using ::testing::Not;
using testing::ProgramResult;
using testing::split_lines;
using testing::Tmpfs;
using Lines = std::vector<std::string>;

constexpr const char* kCacheStep = "Clearing disk cache for accurate verification...";

struct LostFileCase {
    const char* what;
    std::uintmax_t left_bytes;  // what the file is cut to; the file is removed when it is -1
    Lines out_has;
    Lines err_has;
};

// Blocks written and gone by the time they are read are lost, whatever took them.
TEST(Verdict, BlocksWrittenButMissingAreLost) {
    const LostFileCase cases[] = {
        {"the file cut to half its length",
         32ull << 20,
         {"[i] Blocks written but missing: 512", "[i] Unique blocks found: 512",
          "[i] Survival rate: 50.0000%"},
         {"[X] MODERATE FRAUD - Capacity likely exaggerated"}},
        {"the file gone",
         static_cast<std::uintmax_t>(-1),
         {"[i] Blocks written but missing: 1.0K", "[i] Unique blocks found: 0", "[i] Survival rate: 0.0000%"},
         {"[X] TOTAL FRAUD - Completely fake USB drive!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        auto tmpfs = Tmpfs::mount(96ull << 20, reason);
        if (!tmpfs) GTEST_SKIP() << reason;
        const fs::path file = *tmpfs / "testfile_1.dat";
        auto run = testing::console_run({(*tmpfs / "testfile.dat").string(), "64M"});
        run.act_when_output = {{kCacheStep, [&] {
                                    if (c.left_bytes == static_cast<std::uintmax_t>(-1)) {
                                        fs::remove(file);
                                    } else {
                                        fs::resize_file(file, c.left_bytes);
                                    }
                                }}};
        const ProgramResult result = testing::run_program(run);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_THAT(split_lines(result.out), IsSupersetOf(c.out_has));
        EXPECT_THAT(split_lines(result.err), IsSupersetOf(c.err_has));
        EXPECT_THAT(result.out, Not(HasSubstr("GENUINE")));
        EXPECT_THAT(result.out, Not(HasSubstr("Verification failed")));
        EXPECT_TRUE(testing::entries(tmpfs->path()).empty());
    }
}

}  // namespace
}  // namespace brindlecap
