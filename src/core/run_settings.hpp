#pragma once
// The settings step: the settings as given (Args) checked once and turned into what a run uses.

#include <filesystem>
#include <string_view>

#include "core/args.hpp"
#include "core/run_mode.hpp"
#include "core/size_parser.hpp"
#include "platform/error.hpp"

namespace brindlecap {

struct RunSettings {
    std::filesystem::path base;  // the test files' base path: testfile.dat inside a given folder
    RunSize size = RunSize::max();
    double safety_margin = kDefaultSafetyMargin;  // within the bounds of safety_margin.hpp
    RunMode mode = RunMode::WriteAndVerify;
    bool keep_files = false;  // the files stay after the run (always for WriteOnly from the window)
    bool quick = false;
    bool force = false;

    bool operator==(const RunSettings&) const = default;
};

// The line that follows a refused size, naming what is accepted.
inline constexpr std::string_view kValidSizeFormats = "Valid formats: 4G, 2M, 1T or MAX";

// Checks the margin, then the size. A refusal is ErrorKind::InvalidSettings with the line to
// show: "Safety margin must be between 1 and 100%" or "Invalid size format: <text>". Reads the
// filesystem only to tell whether the given path is a folder.
[[nodiscard]] Result<RunSettings> settle(const Args& args);

}  // namespace brindlecap
