#pragma once
// Runs the built brindlecap program as a subprocess and captures what it prints.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brindlecap::testing {

struct ProgramRun {
    std::vector<std::string> args;                             // after the program name
    std::vector<std::pair<std::string, std::string>> set_env;  // added or replaced
    std::vector<std::string> unset_env;
    bool stdout_is_pty = false;     // standard output on a pseudo-terminal
    std::filesystem::path cwd;      // empty: the test's own
    std::filesystem::path program;  // empty: the built program
    // Each time standard output first contains the text, the signal is sent to the program (once per entry).
    std::vector<std::pair<std::string, int>> signal_when_output;
    // Each time standard output first contains the text, the action runs (once per entry), while
    // the program goes on: unmount its target, start a second run, ...
    std::vector<std::pair<std::string, std::function<void()>>> act_when_output;
    std::chrono::seconds timeout{300};  // then SIGKILL
};

struct ProgramResult {
    int exit_status = -1;  // -1 when ended by a signal
    int signal = 0;        // the signal that ended it, or 0
    std::string out;       // standard output (with a pty, its "\r\n" turned into "\n")
    std::string err;       // standard error
};

ProgramResult run_program(const ProgramRun& run);

// The path of the built program.
std::filesystem::path program_path();

// Splits text into lines (without their line feeds).
std::vector<std::string> split_lines(const std::string& text);

// A console run with these arguments after --console, with the terminal-related variables
// cleared so the runner's own terminal cannot change the prefix style.
ProgramRun console_run(std::vector<std::string> args);

// What a directory holds (names with their directory).
std::vector<std::filesystem::path> entries(const std::filesystem::path& dir);

}  // namespace brindlecap::testing
