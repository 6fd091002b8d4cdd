#pragma once
// The Reporter of console mode: one line per call, emoji or ASCII prefixes.

#include <mutex>
#include <ostream>

#include <fmt/format.h>

#include "core/reporter.hpp"

namespace brindlecap {

class ConsoleReporter final : public Reporter {
  public:
    // `out` receives every line but errors, which go to `err`. Each line is written whole and
    // flushed, but for the run's global progress, which goes out with the next line. A failed
    // write (such as a closed pipe) is ignored.
    ConsoleReporter(bool use_emoji, std::ostream& out, std::ostream& err);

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
};

// Held while writing a whole line to standard output, by the reporter and by the interrupt notice.
std::mutex& console_output_mutex();

}  // namespace brindlecap
