/*
 * Runs ConsoleReporter on in-memory streams and compares the exact text that reaches each one: the
 * prefixes in both styles, the split between normal and error output, and the percentages. Most
 * tests go through capture, which builds a fresh reporter, passes it to a callback and returns
 * what both streams received. The last two tests set up their own streams, one to make writes fail
 * and the other to share a reporter between threads.
 */
#include "core/console_reporter.hpp"

#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

struct Captured {
    std::string out;
    std::string err;
};

// The texts are copied out before the reporter is destroyed, so anything written by its destructor
// would not show up here.
Captured capture(bool use_emoji, const std::function<void(Reporter&)>& calls) {
    std::ostringstream out;
    std::ostringstream err;
    ConsoleReporter reporter(use_emoji, out, err);
    calls(reporter);
    return {out.str(), err.str()};
}

// Each row runs once per style. Calls without a style prefix, such as step and progress, carry the
// same text in both line fields.
struct LineCase {
    std::string what;
    std::function<void(Reporter&)> call;
    std::string emoji_line;
    std::string ascii_line;
    bool to_err;
};

TEST(ConsoleReporterTest, EveryOperationInBothStyles) {
    // The progress row gives 1600 / 16384, which is below 1 and prints as 0. A Phase value outside
    // the named ones prints as DONE.
    const LineCase cases[] = {
        {"info", [](Reporter& r) { r.info("hello"); }, "\u2139\uFE0F hello\n", "[i] hello\n", false},
        {"warning", [](Reporter& r) { r.warning("careful"); }, "\u26A0\uFE0F careful\n", "[!] careful\n",
         false},
        {"error", [](Reporter& r) { r.error("broken"); }, "\u274C broken\n", "[X] broken\n", true},
        {"success", [](Reporter& r) { r.success("fine"); }, "\u2705 fine\n", "[OK] fine\n", false},
        {"progress", [](Reporter& r) { r.progress(16, 16384, "Writing"); }, "[  0%] Writing\n",
         "[  0%] Writing\n", false},
        {"progress_done", [](Reporter& r) { r.progress_done("Written: 1024.0 MB"); },
         "[100%] Written: 1024.0 MB\n", "[100%] Written: 1024.0 MB\n", false},
        {"step", [](Reporter& r) { r.step("Writing..."); }, ">>> Writing...\n", ">>> Writing...\n", false},
        {"phase writing", [](Reporter& r) { r.phase(Phase::Writing); }, ">>> PHASE: WRITING\n",
         ">>> PHASE: WRITING\n", false},
        {"phase verifying", [](Reporter& r) { r.phase(Phase::Verifying); }, ">>> PHASE: VERIFYING\n",
         ">>> PHASE: VERIFYING\n", false},
        {"phase done", [](Reporter& r) { r.phase(Phase::Done); }, ">>> PHASE: DONE\n", ">>> PHASE: DONE\n",
         false},
        {"phase other", [](Reporter& r) { r.phase(static_cast<Phase>(7)); }, ">>> PHASE: DONE\n",
         ">>> PHASE: DONE\n", false},
        {"global_progress", [](Reporter& r) { r.global_progress(7); }, "Global progress: 7%\n",
         "Global progress: 7%\n", false},
        {"global_progress 100", [](Reporter& r) { r.global_progress(100); }, "Global progress: 100%\n",
         "Global progress: 100%\n", false},
        // An empty text keeps the prefix and its space: the engine's blank separator line.
        {"empty info", [](Reporter& r) { r.info(""); }, "\u2139\uFE0F \n", "[i] \n", false},
        {"empty error", [](Reporter& r) { r.error(""); }, "\u274C \n", "[X] \n", true},
        {"empty success", [](Reporter& r) { r.success(""); }, "\u2705 \n", "[OK] \n", false},
    };
    for (const auto& c : cases) {
        for (bool emoji : {true, false}) {
            const auto got = capture(emoji, c.call);
            const std::string& line = emoji ? c.emoji_line : c.ascii_line;
            EXPECT_EQ(c.to_err ? got.err : got.out, line) << c.what << " emoji=" << emoji;
            // The selection is swapped here: the stream that should not get the line must stay
            // empty.
            EXPECT_EQ(c.to_err ? got.out : got.err, "") << c.what << " emoji=" << emoji;
        }
    }
}

TEST(ConsoleReporterTest, EmojiPrefixesAreTheExactCodePoints) {
    const auto got = capture(true, [](Reporter& r) {
        r.info("a");
        r.warning("b");
        r.success("c");
    });
    EXPECT_EQ(got.out, "\xE2\x84\xB9\xEF\xB8\x8F a\n\xE2\x9A\xA0\xEF\xB8\x8F b\n\xE2\x9C\x85 c\n");
}

TEST(ConsoleReporterTest, ProgressPercentIsTruncatedAndRightAligned) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Percentages are cut, not rounded: 2 of 3 is 66.67 and prints 66, and 16383 of 16384 prints
    // 99, so 100 appears only when current reaches total. A total of zero prints 0 instead of
    // dividing.
    const std::tuple<std::uint64_t, std::uint64_t, std::string> cases[] = {
        {5, 100, "[  5%] t\n"},
        {42, 100, "[ 42%] t\n"},
        {100, 100, "[100%] t\n"},
        {0, 0, "[  0%] t\n"},
        {7, 0, "[  0%] t\n"},
        {1, 3, "[ 33%] t\n"},
        {2, 3, "[ 66%] t\n"},
        {16383, 16384, "[ 99%] t\n"},
        // current * 100 does not fit 64 bits here; the percentage must still be right.
        {kMax / 2, kMax, "[ 49%] t\n"},
        {kMax, kMax, "[100%] t\n"},
    };
    for (const auto& [current, total, line] : cases) {
        const auto got = capture(false, [&](Reporter& r) { r.progress(current, total, "t"); });
        EXPECT_EQ(got.out, line) << current << '/' << total;
    }
}

TEST(ConsoleReporterTest, ErrorsGoToErrAndTheRestToOutInOrder) {
    const auto got = capture(false, [](Reporter& r) {
        r.info("one");
        r.error("bad");
        r.progress(1, 2, "half");
        r.warning("two");
        r.error("worse");
        r.progress_done("all");
    });
    // Order is checked within each stream only; how the two interleave is not visible here.
    EXPECT_EQ(got.out, "[i] one\n[ 50%] half\n[!] two\n[100%] all\n");
    EXPECT_EQ(got.err, "[X] bad\n[X] worse\n");
}

// A stream buffer that refuses every write, as a closed pipe does, and counts the attempts.
class FailingBuffer : public std::streambuf {
  public:
    int attempts = 0;

  protected:
    // Taking 0 characters makes the ostream mark itself as failed. No put area is ever set, so
    // nothing is buffered and every write reaches this method or overflow.
    std::streamsize xsputn(const char*, std::streamsize) override {
        ++attempts;
        return 0;
    }
    int_type overflow(int_type) override {
        ++attempts;
        return traits_type::eof();
    }
};

TEST(ConsoleReporterTest, FailedWritesAreIgnoredAndLaterLinesStillTry) {
    FailingBuffer broken;
    std::ostream out(&broken);
    std::ostringstream err;
    ConsoleReporter reporter(false, out, err);
    reporter.info("first");
    // The refused write sets the stream's error state, so good() holds only if the reporter
    // cleared it. Left set, it would stop the next line before it reached the buffer.
    EXPECT_TRUE(out.good());
    const int after_first = broken.attempts;
    EXPECT_GT(after_first, 0);
    reporter.info("second");
    // Compared with the earlier count rather than a fixed number, since one line may take several
    // writes.
    EXPECT_GT(broken.attempts, after_first);
    // The other stream is unaffected.
    reporter.error("still here");
    EXPECT_EQ(err.str(), "[X] still here\n");
}

TEST(ConsoleReporterTest, ConcurrentCallsNeverMixWithinALine) {
    std::ostringstream out;
    std::ostringstream err;
    auto reporter = std::make_shared<ConsoleReporter>(false, out, err);
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them through the joins below.
        threads.emplace_back([&, t] {
            // Each thread repeats a single letter, so a line mixed from two threads matches none
            // of the four expected texts.
            const std::string text(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) reporter->info(text);
        });
    }
    // All threads must finish before out.str() is read, as a string stream has no locking of its
    // own.
    for (auto& thread : threads) thread.join();
    std::istringstream lines(out.str());
    std::string line;
    int count = 0;
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) expected.insert("[i] " + std::string(200, static_cast<char>('a' + t)));
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(expected.count(line)) << line.substr(0, 40);
    }
    // 4 threads with 300 lines each make 1200. The count catches lost lines, which the check on
    // each line's text cannot see.
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace brindlecap
