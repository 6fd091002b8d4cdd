// --report PATH never replaces what is not its own: devices and FIFOs are written in place,
// directories, sockets and block devices are refused before the run starts, links are followed,
// and the run's own test files are never turned into a report.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::console_run;
using testing::ProgramResult;
using testing::split_lines;
using testing::TempDir;

// A small kept set to verify: a run that takes a second.
struct KeptSet {
    TempDir dir;
    fs::path base = dir / "testfile.dat";
    KeptSet() {
        testing::write_test_blocks(dir / "testfile_1.dat", 0, 16);
        testing::write_test_blocks(dir / "testfile_2.dat", 16, 16);
    }
};

ProgramResult verify_with_report(const KeptSet& set, const fs::path& report) {
    return testing::run_program(
        console_run({"--verify-only", set.base.string(), "--report", report.string()}));
}

bool is_report(const std::string& text) {
    return text.find("\"outcome\"") != std::string::npos;
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool is_root() {
    return ::geteuid() == 0;
}

// Refused before the run: one error line, no banner, nothing read, status 1.
void expect_refused_at_start(const ProgramResult& run, const fs::path& report, const std::string& why) {
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(split_lines(run.err),
                ::testing::ElementsAre("[X] Could not write the report to " + report.string() + ": " + why));
    EXPECT_EQ(run.out.find("Brindlecap v"), std::string::npos) << run.out;
}

TEST(ReportPath, ACopyOfDevNullIsWrittenInPlaceAndStaysADevice) {
    if (!is_root()) GTEST_SKIP() << "making a device node needs root";
    KeptSet set;
    const fs::path null_copy = set.dir / "null";
    ASSERT_EQ(::mknod(null_copy.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << std::strerror(errno);
    const auto run = verify_with_report(set, null_copy);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file(null_copy));
    EXPECT_THAT(split_lines(run.out), ::testing::Contains("[i] Report written to " + null_copy.string()));
}

TEST(ReportPath, ALinkToStandardOutputStaysALinkAndTheReportGoesThere) {
    KeptSet set;
    const fs::path link = set.dir / "out.json";
    fs::create_symlink("/dev/stdout", link);
    const auto run = verify_with_report(set, link);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(is_report(run.out)) << run.out;
}

TEST(ReportPath, AFifoIsWrittenInPlace) {
    KeptSet set;
    const fs::path fifo = set.dir / "report.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader holds the FIFO open for the whole run, as `--report >(jq .)` does.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto read_side = std::async(std::launch::async, [reader] {
        std::string text;
        char buffer[4096];
        for (int idle = 0; idle < 3000; ++idle) {
            const ssize_t got = ::read(reader, buffer, sizeof buffer);
            if (got > 0) {
                text.append(buffer, static_cast<std::size_t>(got));
                idle = 0;
            } else if (got == 0 && is_report(text)) {
                break;
            }
            ::usleep(10'000);
        }
        ::close(reader);
        return text;
    });
    const auto run = verify_with_report(set, fifo);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(is_report(read_side.get()));
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(ReportPath, ALinkToAFileReplacesTheFileAndKeepsTheLink) {
    KeptSet set;
    TempDir elsewhere;
    const fs::path target = elsewhere / "reports" / "last.json";
    fs::create_directories(target.parent_path());
    testing::write_bytes(target, 10, 'x');
    const fs::path link = set.dir / "report.json";
    fs::create_symlink(target, link);
    const auto run = verify_with_report(set, link);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_TRUE(is_report(read_all(target)));
}

TEST(ReportPath, ADirectorySocketOrBlockDeviceIsRefusedBeforeTheRun) {
    KeptSet set;
    const fs::path folder = set.dir / "reports";
    fs::create_directory(folder);
    const fs::path socket_path = set.dir / "report.sock";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

    struct Case {
        fs::path path;
        std::string why;
    };
    std::vector<Case> cases = {{folder, "it is a directory"}, {socket_path, "it is a socket"}};
    const fs::path block = set.dir / "disk";
    if (is_root() && ::mknod(block.c_str(), S_IFBLK | 0600, ::makedev(7, 200)) == 0)
        cases.push_back({block, "it is a block device"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expect_refused_at_start(verify_with_report(set, c.path), c.path, c.why);
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::is_socket(socket_path));
    ::close(sock);
}

TEST(ReportPath, TheRunsOwnTestFilesAreRefusedAndKept) {
    KeptSet set;
    const fs::path kept = set.dir / "testfile_1.dat";
    const auto before = read_all(kept);
    // By its name, and through a link to it.
    const fs::path link = set.dir / "report.json";
    fs::create_symlink(kept, link);
    for (const auto& report : {kept, link}) {
        SCOPED_TRACE(report);
        expect_refused_at_start(verify_with_report(set, report), report, "it is one of the test files");
        EXPECT_EQ(read_all(kept), before);
    }
    // A full run would write testfile_3.dat: not a report's name either, even before it exists.
    const fs::path to_come = set.dir / "testfile_3.dat";
    const auto run =
        testing::run_program(console_run({set.base.string(), "1M", "--report", to_come.string()}));
    expect_refused_at_start(run, to_come, "it is one of the test files");
    EXPECT_FALSE(fs::exists(to_come));
}

TEST(ReportPath, AReadOnlyFolderFailsInTheFirstSecond) {
    std::string reason;
    auto read_only = testing::Tmpfs::mount(1ull << 20, reason, /*read_only=*/true);
    if (!read_only) GTEST_SKIP() << reason;
    TempDir dir;
    const fs::path report = *read_only / "report.json";
    // A full run of 64 MiB: refused before a byte is written.
    const auto run = testing::run_program(
        console_run({(dir / "testfile.dat").string(), "64M", "--report", report.string()}));
    expect_refused_at_start(run, report, "Read-only file system");
    EXPECT_TRUE(testing::entries(dir.path()).empty());
}

TEST(ReportPath, ALongLegalNameIsWritten) {
    KeptSet set;
    const fs::path report = set.dir / (std::string(250, 'r') + ".json");  // 255 bytes: the longest name
    const auto run = verify_with_report(set, report);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(is_report(read_all(report)));
}

}  // namespace
}  // namespace brindlecap
