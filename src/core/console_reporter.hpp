#pragma once
// The Reporter of console mode: one line per call, emoji or ASCII prefixes.

#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/reporter.hpp"

namespace brindlecap {

class ConsoleReporter final : public Reporter {
  public:
    // `out` receives every line but errors, which go to `err`. Each line is written whole and
    // flushed, but for the run's global progress, which goes out with the next line. A failed
    // write (such as a closed pipe) is ignored.
    // Which progress lines are written: all of them (for a terminal, where they show the run
    // moving), or only those whose whole percentage differs from the last one written (for a
    // log file, which would otherwise take a line per MiB written and per block read).
    enum class ProgressLines { All, OnPercentChange };
    ConsoleReporter(bool use_emoji, std::ostream& out, std::ostream& err,
                    ProgressLines progress_lines = ProgressLines::All);

    void info(std::string_view text) override;
    void warning(std::string_view text) override;
    void error(std::string_view text) override;
    void success(std::string_view text) override;
    void progress(std::uint64_t current, std::uint64_t total, std::string_view text) override;
    void progress_done(std::string_view text) override;
    void step(std::string_view text) override;
    void phase(Phase phase) override;
    void global_progress(std::uint8_t percent) override;

  private:
    enum class Flush { Now, Later };
    // Writes a whole line, its line feed included, and by default flushes the stream.
    void write_line(std::ostream& stream, const fmt::memory_buffer& line, Flush flush = Flush::Now);

    bool use_emoji_;
    std::ostream& out_;
    std::ostream& err_;
    ProgressLines progress_lines_;
    // The last progress line written, as (percentage, total), and the last global percentage.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> last_progress_;
    std::optional<std::uint8_t> last_global_;
};

// Held while writing a whole line to standard output, by the reporter and by the interrupt notice.
std::mutex& console_output_mutex();

// The program's last line when a run, the probe or the window failed: "Error: TEXT" on standard
// error, written whole under the console's lock and flushed. Every front end ends that way.
void print_error_line(std::string_view text);

}  // namespace brindlecap
