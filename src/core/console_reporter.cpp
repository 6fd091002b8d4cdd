#include "core/console_reporter.hpp"

#include <fmt/format.h>

#include <iostream>
#include <iterator>
#include <mutex>
#include <string_view>

namespace brindlecap {

namespace {

__extension__ using Uint128 = unsigned __int128;

// current * 100 / total, truncated; 0 for an empty total. Computed in 128 bits so that huge
// counts cannot wrap: the result always fits 64 bits when current <= total, and is clamped otherwise.
std::uint64_t percent(std::uint64_t current, std::uint64_t total) {
    if (total == 0) return 0;
    const Uint128 value = Uint128{current} * 100 / total;
    const Uint128 limit = ~std::uint64_t{0};
    return static_cast<std::uint64_t>(value > limit ? limit : value);
}

std::string_view phase_name(Phase phase) {
    switch (phase) {
        case Phase::Writing:
            return "WRITING";
        case Phase::Verifying:
            return "VERIFYING";
        default:
            return "DONE";
    }
}

// One line with its line feed, formatted in a buffer on the stack: the verification prints one
// for every block read, and a heap allocation per line would be a visible share of its CPU.
template <typename... Args>
fmt::memory_buffer formatted_line(fmt::format_string<Args...> format, Args&&... args) {
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
    text.push_back('\n');
    return text;
}

}  // namespace

std::mutex& console_output_mutex() {
    static std::mutex mutex;
    return mutex;
}

void print_error_line(std::string_view text) {
    const std::lock_guard lock(console_output_mutex());
    std::cerr << fmt::format("Error: {}\n", text) << std::flush;
}

ConsoleReporter::ConsoleReporter(bool use_emoji, std::ostream& out, std::ostream& err,
                                 ProgressLines progress_lines)
    : use_emoji_(use_emoji), out_(out), err_(err), progress_lines_(progress_lines) {}

void ConsoleReporter::info(std::string_view text) {
    write_line(out_, formatted_line("{}{}", use_emoji_ ? "\u2139\uFE0F " : "[i] ", text));
}

void ConsoleReporter::warning(std::string_view text) {
    write_line(out_, formatted_line("{}{}", use_emoji_ ? "\u26A0\uFE0F " : "[!] ", text));
}

void ConsoleReporter::error(std::string_view text) {
    // Whatever waits on standard output goes first, so that a terminal shows the lines in order.
    write_line(out_, fmt::memory_buffer(), Flush::Now);
    write_line(err_, formatted_line("{}{}", use_emoji_ ? "\u274C " : "[X] ", text));
}

void ConsoleReporter::success(std::string_view text) {
    write_line(out_, formatted_line("{}{}", use_emoji_ ? "\u2705 " : "[OK] ", text));
}

void ConsoleReporter::progress(std::uint64_t current, std::uint64_t total, std::string_view text) {
    const auto shown = std::pair(percent(current, total), total);
    if (progress_lines_ == ProgressLines::OnPercentChange && last_progress_ == shown) return;
    last_progress_ = shown;
    write_line(out_, formatted_line("[{:>3}%] {}", shown.first, text));
}

void ConsoleReporter::progress_done(std::string_view text) {
    last_progress_.reset();  // the next file's progress starts afresh
    write_line(out_, formatted_line("[100%] {}", text));
}

void ConsoleReporter::step(std::string_view text) {
    write_line(out_, formatted_line(">>> {}", text));
}

void ConsoleReporter::phase(Phase phase) {
    write_line(out_, formatted_line(">>> PHASE: {}", phase_name(phase)));
}

// The verification reports the run's progress after every block read: flushing each of those
// lines would cost a system call per 64 KiB, a tenth of the verification's CPU. They leave with
// the next line, at most one progress line (8 MiB) later, and the output stays the same.
void ConsoleReporter::global_progress(std::uint8_t percent_done) {
    if (progress_lines_ == ProgressLines::OnPercentChange && last_global_ == percent_done) return;
    last_global_ = percent_done;
    write_line(out_, formatted_line("Global progress: {}%", unsigned{percent_done}), Flush::Later);
}

// One write per line under the shared lock, so lines from the engine and from the interrupt
// notice never mix. A failed write (a closed pipe, a full disk behind a redirection) is dropped:
// the engine is not told, and the stream's state is cleared so that the next line tries again.
void ConsoleReporter::write_line(std::ostream& stream, const fmt::memory_buffer& line, Flush flush) {
    const std::lock_guard lock(console_output_mutex());
    try {
        stream.write(line.data(), static_cast<std::streamsize>(line.size()));
        if (flush == Flush::Now) stream.flush();
    } catch (const std::ios_base::failure&) {
        // Only streams with exceptions enabled throw; the line is dropped all the same.
    }
    stream.clear();
}

}  // namespace brindlecap
