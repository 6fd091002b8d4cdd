/*
 * Turns the command line into an Args plus a list of warnings, or into an exit status when the
 * program should stop at once. parse_command_line binds CLI11 options to local strings, an Args
 * and a ModeSwitches. Inside one try block reject_switch_values runs first, then CLI11's parse,
 * which applies the validators. Only after a successful parse are the strings made into paths, the
 * run mode derived and the warnings collected, in that order.
 */
#include "app/options.hpp"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cctype>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "core/version.hpp"

namespace brindlecap {

namespace {

constexpr const char* kName = "Brindlecap";
const std::string kVersionText = fmt::format("Brindlecap {}", kVersion);
constexpr const char* kAbout = "Cross-platform USB storage tester with fraud detection";
constexpr const char* kAuthor = "2026 Brindlecap contributors - https://brindlecap.example";

// -s and -v as given: together they make one RunMode, and -s beside -v earns a warning.
struct ModeSwitches {
    bool skip_verify = false;
    bool verify_only = false;

    // Meaningful only after the parse, which sets both flags through references. verify_only is
    // tested first, so -s with -v gives VerifyOnly, and neither switch gives WriteAndVerify.
    RunMode mode() const {
        if (verify_only) return RunMode::VerifyOnly;
        return skip_verify ? RunMode::WriteOnly : RunMode::WriteAndVerify;
    }
};

// One on/off option. Exactly one of the two member pointers is set in each entry; add_switch looks
// at mode_field first and otherwise follows field, so an entry with neither would dereference a
// null member pointer.
struct Switch {
    const char* flags;      // short and long names, as CLI11 reads them
    // Has to match the long name in flags: reject_switch_values compares the text between "--" and
    // "=" with it.
    const char* long_name;  // without its hyphens
    const char* help;
    bool Args::*field;                         // the setting it turns on, or
    bool ModeSwitches::*mode_field = nullptr;  // the mode switch it is
};

// In the order of the help listing.
constexpr Switch kSwitches[] = {
    {"-s,--skip-verify", "skip-verify", "Skip verification after writing", nullptr,
     &ModeSwitches::skip_verify},
    {"-k,--keep-files", "keep-files", "Keep test files after execution", &Args::keep_files},
    {"-v,--verify-only", "verify-only", "Verification only mode (don't write new files)", nullptr,
     &ModeSwitches::verify_only},
    {"--no-color", "no-color", "Disable colors in output", &Args::no_color},
    {"-a,--ascii-only", "ascii-only", "Force ASCII-only output (useful for Windows cmd)", &Args::ascii_only},
    {"-q,--quick", "quick", "Quick test mode (less detailed analysis)", &Args::quick},
    {"-f,--force", "force", "Force writing even if disk space is low", &Args::force},
};

// Kept out of kSwitches because it is registered after the safety margin, which sets its place in
// the help. reject_switch_values therefore has to name it separately, as it does
// kDestructiveSwitch.
constexpr Switch kConsoleSwitch{"--console", "console", "Force console mode even if GUI is available",
                                &Args::console};
constexpr Switch kDestructiveSwitch{"--destructive", "destructive",
                                    "With --probe: save and restore nothing (a device with nothing to keep)",
                                    &Args::destructive};

// Empty text is not a number, so callers that allow a missing part test for that themselves.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Only text is folded, so lower must already be in lower case. The cast to unsigned char is needed
// because std::tolower is undefined for negative values other than EOF.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return true;
}

// The decimal floating-point syntax: [sign] (digits [. [digits]] | . digits) [e [sign] digits],
// or [sign] inf, infinity or nan in any case. CLI11's own conversion would also take hexadecimal
// forms and leading blanks, which are not decimal numbers.
bool is_decimal_float(std::string_view text) {
    // Drops one sign at most: "+-5" leaves "-5", which then fails the digit test.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity") ||
        equals_ignoring_case(text, "nan"))
        return true;
    // For "-1.5e+3" the sign is already gone, so e is 3, the mantissa is "1.5" and the exponent
    // "+3" becomes "3". Without an exponent e is npos and the mantissa is the whole text.
    const std::size_t e = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, e);
    if (e != std::string_view::npos) {
        std::string_view exponent = text.substr(e + 1);
        if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-'))
            exponent.remove_prefix(1);
        // Refuses "1e" and "1e+", whose exponent has no digits, and also a second "e".
        if (!all_digits(exponent)) return false;
    }
    const std::size_t point = mantissa.find('.');
    if (point == std::string_view::npos) return all_digits(mantissa);
    const std::string_view whole = mantissa.substr(0, point);
    const std::string_view fraction = mantissa.substr(point + 1);
    // "5." and ".5" each have digits on one side and pass; a lone "." has none and is refused.
    if (whole.empty() && fraction.empty()) return false;
    return (whole.empty() || all_digits(whole)) && (fraction.empty() || all_digits(fraction));
}

// A CLI11 validator answers with its error message, and an empty answer means accepted. It sees
// the raw text before CLI11 converts it to a number.
const CLI::Validator kDecimalNumber(
    [](std::string& value) {
        return is_decimal_float(value) ? std::string{} : "'" + value + "' is not a decimal number";
    },
    "");

// The callers take an empty report or probe path to mean that the option was not given, so an
// explicit empty name has to be refused here rather than be silently ignored.
const CLI::Validator kNonEmpty(
    [](std::string& value) { return value.empty() ? std::string{"an empty file name"} : std::string{}; }, "");

const CLI::Validator kUtf8Text(
    [](std::string& value) { return is_valid_utf8(value) ? std::string{} : std::string{"not valid UTF-8"}; },
    "");

// CLI11 lets "--keep-files=true" through even with flag overrides disabled; a switch takes no
// value at all, so any "--switch=..." before "--" is refused here.
void reject_switch_values(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return;
        if (!arg.starts_with("--")) continue;
        const std::size_t equals = arg.find('=');
        if (equals == std::string_view::npos) continue;
        // For "--keep-files=true" equals is 12, so the name is the 10 characters from position 2,
        // "keep-files". Options that do take a value, such as "--report=x", match no switch and
        // pass.
        const std::string_view name = arg.substr(2, equals - 2);
        bool is_switch = name == kConsoleSwitch.long_name || name == kDestructiveSwitch.long_name;
        for (const Switch& s : kSwitches) is_switch = is_switch || name == s.long_name;
        // ArgumentMismatch is a CLI::ParseError, so the caller's handler reports it like any
        // rejection by CLI11 itself.
        if (is_switch)
            throw CLI::ArgumentMismatch("--" + std::string(name) + " does not take a value",
                                        CLI::ExitCodes::ArgumentMismatch);
    }
}

CLI::Option* add_switch(CLI::App& app, const Switch& s, Args& args, ModeSwitches& modes) {
    // CLI11 keeps this reference and writes through it during the parse, so args and modes must
    // outlive that call. The Throw policy below refuses a switch given twice.
    bool& target = s.mode_field ? modes.*s.mode_field : args.*s.field;
    return app.add_flag(s.flags, target, s.help)
        ->disable_flag_override()
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

// Warnings about settings that do less than they seem to: options that verify-only ignores, and
// a skipped verification whose files are deleted unread.
std::vector<std::string> setting_warnings(const Args& args, const ModeSwitches& modes) {
    // Reads args.mode, which must already have been derived from modes.
    std::vector<std::string> warnings;
    if (args.mode == RunMode::VerifyOnly) {
        std::vector<std::string> ignored;
        if (modes.skip_verify) ignored.emplace_back("-s");
        if (args.keep_files) ignored.emplace_back("-k");
        if (args.quick) ignored.emplace_back("-q");
        // MAX is also what no size means: only another size was asked for in vain.
        if (args.size != Args{}.size) ignored.push_back("the size " + args.size);
        if (!ignored.empty()) {
            std::string names;
            for (const auto& name : ignored) names += (names.empty() ? "" : ", ") + name;
            warnings.push_back("Verify-only writes nothing and ignores: " + names);
        }
    } else if (args.mode == RunMode::WriteOnly && !args.keep_files) {
        warnings.emplace_back(
            "-s without -k: the files are deleted without being read back, so nothing will be judged");
    }
    return warnings;
}

}  // namespace

// The error value is the process's exit status, not an error code: 0 after help or version, 2
// after a rejection.
[[nodiscard]] std::expected<CommandLine, int> parse_command_line(int argc, const char* const* argv,
                                                                 std::ostream& out, std::ostream& err) {
    Args args;
    ModeSwitches modes;
    // Starts with the default path, so the help can show it and it survives when FILE_PATH is
    // omitted.
    std::string file_path = args.file_path.string();
    std::string report_path;
    std::string probe_device;
    std::string probe_restore;

    CLI::App app{kAbout, kName};
    app.set_version_flag("-V,--version", kVersionText);
    app.footer(kAuthor);
    app.get_formatter()->column_width(40);

    // Positional arguments are filled in order of registration: the first bare argument is the
    // path, the second the size.
    app.add_option("FILE_PATH", file_path, "Output file path")->type_name("")->capture_default_str();
    app.add_option("SIZE", args.size, "Size to test (e.g., 4G, 2M, 1T) or MAX to fill all available space")
        ->type_name("")
        ->capture_default_str()
        ->check(kUtf8Text);
    // Must precede the get_option calls below, which throw if the named option is not registered
    // yet.
    for (const Switch& s : kSwitches) add_switch(app, s, args, modes);
    // Quick mode stops early only on what the verification then reads back: without it there
    // would be nothing to judge.
    app.get_option("--quick")->excludes(app.get_option("--skip-verify"));
    // The check covers only the form of the number; the limits in the help text take no part in
    // the parse.
    app.add_option("-m,--safety-margin", args.safety_margin,
                   fmt::format("Safety margin percentage for MAX mode ({}-{}%, default: {}%)",
                               kMinSafetyMargin, kMaxSafetyMargin, kDefaultSafetyMargin))
        ->type_name("SAFETY_MARGIN")
        ->capture_default_str()
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->check(kDecimalNumber);
    add_switch(app, kConsoleSwitch, args, modes);
    app.add_option("--report", report_path, "Write the run's report to this file as JSON (console mode)")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->check(kNonEmpty);

    app.add_option("--probe", probe_device,
                   "Probe a block device's real capacity in minutes (console mode; restores what it writes)")
        ->type_name("DEVICE")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->check(kNonEmpty);
    app.add_option("--probe-restore", probe_restore, "Write back the blocks a probe saved in this journal")
        ->type_name("JOURNAL")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->check(kNonEmpty);
    add_switch(app, kDestructiveSwitch, args, modes);

    try {
        // Comes before the parse, so a switch with a value is refused even when --help is also
        // present.
        reject_switch_values(argc, argv);
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version give CLI11's success code; every rejection becomes status 2.
        return std::unexpected(app.exit(e, out, err) == 0 ? 0 : 2);
    }
    args.file_path = path_from_utf8(file_path);
    args.report_path = path_from_utf8(report_path);
    args.probe_device = path_from_utf8(probe_device);
    args.probe_restore = path_from_utf8(probe_restore);
    args.mode = modes.mode();
    // Has to run before args is moved into the result.
    auto warnings = setting_warnings(args, modes);
    return CommandLine{.args = std::move(args), .warnings = std::move(warnings)};
}

}  // namespace brindlecap
