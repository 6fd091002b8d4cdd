#pragma once
// The settings of one test run.

#include <filesystem>
#include <string>

namespace brindlecap {

struct Args {
    std::filesystem::path file_path{"testfile.dat"};  // base path of the test file set
    std::string size{"MAX"};                          // size text, read by parse_size
    bool skip_verify = false;
    bool keep_files = false;
    bool verify_only = false;
    bool no_color = false;
    bool ascii_only = false;
    bool quick = false;  // accepted and passed on; nothing consults it
    bool force = false;
    double safety_margin = 98.0;  // percent of the available space a MAX run uses
    bool console = false;
    std::filesystem::path report_path;  // --report: where the console writes the run's report; empty for none
    std::filesystem::path probe_device;   // --probe: the block device to probe; empty for a file test
    std::filesystem::path probe_restore;  // --probe-restore: a probe's journal to write back
    bool destructive = false;             // --destructive: the probe keeps no journal and restores nothing
};

}  // namespace brindlecap
