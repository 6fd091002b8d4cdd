#pragma once
// The settings of one test run as given: the command line's words or the window's fields.
// settle() (run_settings.hpp) checks them and gives what the run uses.

#include <filesystem>
#include <string>

#include "core/run_mode.hpp"
#include "core/safety_margin.hpp"

namespace brindlecap {

struct Args {
    std::filesystem::path file_path{"testfile.dat"};  // base path of the test file set
    std::string size{"MAX"};                          // size text, read by parse_size
    RunMode mode = RunMode::WriteAndVerify;           // -s is WriteOnly, -v VerifyOnly
    bool keep_files = false;
    bool no_color = false;
    bool ascii_only = false;
    bool quick = false;  // spot checks while writing; the first proof of lost data ends the writing
    bool force = false;
    double safety_margin = kDefaultSafetyMargin;  // percent of the available space a MAX run uses
    bool console = false;
    std::filesystem::path report_path;  // --report: where the console writes the run's report; empty for none
    std::filesystem::path probe_device;   // --probe: the block device to probe; empty for a file test
    std::filesystem::path probe_restore;  // --probe-restore: a probe's journal to write back
    bool destructive = false;             // --destructive: the probe keeps no journal and restores nothing
};

}  // namespace brindlecap
