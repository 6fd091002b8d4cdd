/*
 * Checks how a command line turns into an Args value, which warnings come with it, and what is
 * printed and which status comes back when there is no Args. Every test hands its words to
 * parse(), which adds the program name, runs parse_command_line with string streams in place of
 * the console, and packs the outcome into a Parsed. The tests then look at the result, the
 * warnings and the two texts. They share no state, so they can run in any order.
 */
#include "app/options.hpp"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

// The error side of `result` is an exit status, not a message: 0 after help or version, 2 after a
// rejection. The message itself is in `err`, and `warnings` is empty whenever there is no Args.
struct Parsed {
    std::expected<Args, int> result;
    std::vector<std::string> warnings;
    std::string out;
    std::string err;
};

// `words` is taken by value because the program name is inserted at its front. That must happen
// before the pointers are collected: argv points into these strings, and a later insertion would
// leave it dangling. For {"-m", "50"} the parser sees argc 3. No null pointer closes argv, so argc
// alone marks its end.
Parsed parse(std::vector<std::string> words) {
    words.insert(words.begin(), "brindlecap");
    std::vector<const char*> argv;
    for (const auto& w : words) argv.push_back(w.c_str());
    std::ostringstream out;
    std::ostringstream err;
    auto parsed = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
    if (!parsed) return {std::unexpected(parsed.error()), {}, out.str(), err.str()};
    return {parsed->args, parsed->warnings, out.str(), err.str()};
}

TEST(OptionsTest, NoArgumentsGiveTheDefaults) {
    const auto p = parse({});
    ASSERT_TRUE(p.result.has_value()) << p.err;
    const Args& a = *p.result;
    EXPECT_EQ(a.file_path, "testfile.dat");
    EXPECT_EQ(a.size, "MAX");
    EXPECT_EQ(a.mode, RunMode::WriteAndVerify);
    EXPECT_FALSE(a.keep_files);
    EXPECT_FALSE(a.no_color);
    EXPECT_FALSE(a.ascii_only);
    EXPECT_FALSE(a.quick);
    EXPECT_FALSE(a.force);
    EXPECT_EQ(a.safety_margin, 98.0);
    EXPECT_FALSE(a.console);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
}

// Position alone decides: the first free word is the path, the second the size. The size stays as
// typed, "4G" and not a byte count.
TEST(OptionsTest, PositionalsFillPathThenSize) {
    const auto one = parse({"/media/usb/testfile.dat"});
    ASSERT_TRUE(one.result.has_value());
    EXPECT_EQ(one.result->file_path, "/media/usb/testfile.dat");
    EXPECT_EQ(one.result->size, "MAX");

    const auto two = parse({"/media/usb/t.dat", "4G"});
    ASSERT_TRUE(two.result.has_value());
    EXPECT_EQ(two.result->file_path, "/media/usb/t.dat");
    EXPECT_EQ(two.result->size, "4G");
}

// The dot is no hex digit, so the escape ends after FF and stands for one byte that cannot occur
// in UTF-8. Comparing native() checks the stored bytes without a conversion.
TEST(OptionsTest, PathNeedNotBeUtf8) {
    const auto p = parse({"/tmp/bad\xFF.dat", "1M"});
    ASSERT_TRUE(p.result.has_value()) << p.err;
    EXPECT_EQ(p.result->file_path.native(), "/tmp/bad\xFF.dat");
}

TEST(OptionsTest, EachSwitchSetsOnlyItsField) {
    struct Case {
        std::vector<std::string> words;
        bool Args::*field;  // none for the mode switches
        RunMode mode = RunMode::WriteAndVerify;
    };
    const Case cases[] = {
        {{"-s"}, nullptr, RunMode::WriteOnly},
        {{"--skip-verify"}, nullptr, RunMode::WriteOnly},
        {{"-k"}, &Args::keep_files},
        {{"--keep-files"}, &Args::keep_files},
        {{"-v"}, nullptr, RunMode::VerifyOnly},
        {{"--verify-only"}, nullptr, RunMode::VerifyOnly},
        {{"--no-color"}, &Args::no_color},
        {{"-a"}, &Args::ascii_only},
        {{"--ascii-only"}, &Args::ascii_only},
        {{"-q"}, &Args::quick},
        {{"--quick"}, &Args::quick},
        {{"-f"}, &Args::force},
        {{"--force"}, &Args::force},
        {{"--console"}, &Args::console},
    };
    // A new on/off switch needs an entry here as well as its rows above; without it, no case would
    // notice another switch setting that field by mistake.
    const bool Args::*all[] = {&Args::keep_files, &Args::no_color, &Args::ascii_only,
                               &Args::quick,      &Args::force,    &Args::console};
    for (const auto& c : cases) {
        const auto p = parse(c.words);
        ASSERT_TRUE(p.result.has_value()) << c.words[0] << ": " << p.err;
        // For "-k" the expected value is true at keep_files and false at the other five. A mode
        // switch has a null field, which equals none of these, so all six must stay false.
        for (auto f : all) EXPECT_EQ((*p.result).*f, f == c.field) << c.words[0];
        EXPECT_EQ(p.result->mode, c.mode) << c.words[0];
        EXPECT_EQ(p.result->safety_margin, 98.0);
    }
}

TEST(OptionsTest, ModeSwitchesMakeOneModeAndWarnOfWhatTheyIgnore) {
    struct Case {
        std::vector<std::string> words;
        RunMode mode;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {{"-sk"}, RunMode::WriteOnly, {}},
        {{"-s"},
         RunMode::WriteOnly,
         {"-s without -k: the files are deleted without being read back, so nothing will be judged"}},
        {{"-v", "-s"}, RunMode::VerifyOnly, {"Verify-only writes nothing and ignores: -s"}},
        {{"-vsk", "x.dat", "4M"},
         RunMode::VerifyOnly,
         {"Verify-only writes nothing and ignores: -s, -k, the size 4M"}},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.words);
        ASSERT_TRUE(p.result.has_value()) << c.words[0] << ": " << p.err;
        EXPECT_EQ(p.result->mode, c.mode) << c.words[0];
        EXPECT_EQ(p.warnings, c.warnings) << c.words[0];
    }
}

// The 50 must go to -m. Taken as a free word it would become the size, and 2M would be a third
// positional, which is rejected.
TEST(OptionsTest, SwitchesCombineAndMixWithPositionals) {
    const auto p = parse({"-skf", "--console", "/mnt/x", "-m", "50", "2M", "--no-color"});
    ASSERT_TRUE(p.result.has_value()) << p.err;
    EXPECT_EQ(p.result->mode, RunMode::WriteOnly);
    EXPECT_TRUE(p.result->keep_files);
    EXPECT_TRUE(p.result->force);
    EXPECT_TRUE(p.result->console);
    EXPECT_TRUE(p.result->no_color);
    EXPECT_EQ(p.result->file_path, "/mnt/x");
    EXPECT_EQ(p.result->size, "2M");
    EXPECT_EQ(p.result->safety_margin, 50.0);
}

TEST(OptionsTest, SafetyMarginForms) {
    const std::pair<std::vector<std::string>, double> cases[] = {
        {{"-m", "50"}, 50.0},
        {{"--safety-margin", "50"}, 50.0},
        {{"--safety-margin=50"}, 50.0},
        {{"-m50"}, 50.0},
        {{"-m", "97.5"}, 97.5},
        {{"-m", "1e2"}, 100.0},
        {{"-m", ".5"}, 0.5},
        {{"-m", "5."}, 5.0},
        {{"-m", "+7"}, 7.0},
        {{"-m", "0"}, 0.0},    // out of range, but that is the run's to reject
        {{"-m", "-5"}, -5.0},  // a negative number is the margin's value, not an option
        {{"-m", "100.001"}, 100.001},
        {{"-m", "inf"}, INFINITY},
        {{"-m", "-Infinity"}, -INFINITY},
    };
    // Exact comparison is intended: the parsed text must give the same double as the literal,
    // 100.001 included. The size check in the message matters for one-word forms such as "-m50",
    // which have no words[1].
    for (const auto& [words, margin] : cases) {
        const auto p = parse(words);
        ASSERT_TRUE(p.result.has_value())
            << words[0] << ' ' << (words.size() > 1 ? words[1] : "") << ": " << p.err;
        EXPECT_EQ(p.result->safety_margin, margin) << words[0];
    }
    // NaN compares unequal even to itself, so it cannot be a row of the table.
    const auto nan = parse({"-m", "nan"});
    ASSERT_TRUE(nan.result.has_value());
    EXPECT_TRUE(std::isnan(nan.result->safety_margin));
}

// Help counts as "no Args" although nothing went wrong, hence the error side with status 0. Only
// fragments are searched for, which leaves the layout free to change.
TEST(OptionsTest, HelpPrintsEveryOptionToOutWithStatusZero) {
    for (const char* flag : {"-h", "--help"}) {
        const auto p = parse({flag});
        ASSERT_FALSE(p.result.has_value());
        EXPECT_EQ(p.result.error(), 0);
        EXPECT_EQ(p.err, "");
        for (const char* text :
             {"Brindlecap", "Cross-platform USB storage tester with fraud detection",
              "2026 Brindlecap contributors - https://brindlecap.example", "FILE_PATH", "SIZE",
              "SAFETY_MARGIN", "--verify-only", "-v,", "-V,--version", "testfile.dat", "98"})
            EXPECT_NE(p.out.find(text), std::string::npos) << flag << " lacks " << text;
    }
}

// The output is compared whole, so a new version number has to be changed here too.
TEST(OptionsTest, VersionPrintsNameAndVersionWithStatusZero) {
    for (const char* flag : {"-V", "--version"}) {
        const auto p = parse({flag});
        ASSERT_FALSE(p.result.has_value());
        EXPECT_EQ(p.result.error(), 0);
        EXPECT_EQ(p.out, "Brindlecap 1.21\n");
        EXPECT_EQ(p.err, "");
    }
}

// Repeats are refused however they are spelled: "-kk" and "--force -f" fail like "-k -k". The
// number cases are stricter than strtod, which would accept "0x10" and skip the blank in " 5".
TEST(OptionsTest, RejectionsGiveStatusTwoWithMessageOnErr) {
    const std::vector<std::string> cases[] = {
        {"--unknown"},
        {"-x"},
        {"--keep-files=yes"},
        {"--keep-files=true"},  // a switch takes no value, not even its own
        {"--console="},
        {"-k", "-k"},
        {"-kk"},
        {"--force", "-f"},
        {"-m"},
        {"--safety-margin"},
        {"-m", "abc"},
        {"-m", "5x"},
        {"-m", "0x10"},
        {"-m", " 5"},
        {"-m", "1e"},
        {"-m", "5", "-m", "6"},
        {"a", "b", "c"},
        {"path", "4\xFF"},  // a size that is not text
        {"--report"},
        {"--report", ""},
        {"--report="},
        {"--report", "a.json", "--report", "b.json"},
    };
    for (const auto& words : cases) {
        const auto p = parse(words);
        std::string line;
        for (const auto& w : words) line += w + ' ';
        ASSERT_FALSE(p.result.has_value()) << line;
        EXPECT_EQ(p.result.error(), 2) << line;
        EXPECT_EQ(p.out, "") << line;
        EXPECT_NE(p.err.find("Run with --help for more information."), std::string::npos) << line << p.err;
    }
}

TEST(OptionsTest, RejectionMessagesNameTheProblem) {
    EXPECT_NE(parse({"--keep-files=yes"}).err.find("--keep-files does not take a value"), std::string::npos);
    EXPECT_NE(parse({"-m", "abc"}).err.find("'abc' is not a decimal number"), std::string::npos);
    EXPECT_NE(parse({"a", "b", "c"}).err.find("not expected: c"), std::string::npos);
    EXPECT_NE(parse({"--bogus"}).err.find("--bogus"), std::string::npos);
}

// The value of --report is not counted as a positional; after the path and 4G it would otherwise
// be a third one and be refused. Its space survives because each word is kept whole.
TEST(OptionsTest, ReportTakesAFilePath) {
    const auto p = parse({"--console", "/media/usb/t.dat", "4G", "--report", "/tmp/run report.json"});
    ASSERT_TRUE(p.result.has_value()) << p.err;
    EXPECT_EQ(p.result->report_path, "/tmp/run report.json");
    EXPECT_EQ(p.result->size, "4G");
    EXPECT_TRUE(parse({}).result->report_path.empty());
    EXPECT_NE(parse({"-h"}).out.find("--report FILE"), std::string::npos);
}

// Before "--" the first of these words would be rejected with status 2; after it, both are plain
// positionals, and "-5" is kept as the size text.
TEST(OptionsTest, DoubleDashEndsOptions) {
    const auto p = parse({"--", "--keep-files=yes", "-5"});
    ASSERT_TRUE(p.result.has_value()) << p.err;
    EXPECT_EQ(p.result->file_path, "--keep-files=yes");
    EXPECT_EQ(p.result->size, "-5");
    EXPECT_FALSE(p.result->keep_files);
}

}  // namespace
}  // namespace brindlecap
