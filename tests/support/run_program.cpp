/*
 * Starts a program in a child process, gathers its standard output and error, and reports how it
 * ended. run_program makes the channels and forks, and exec_child turns the child into the
 * program. The parent then loops over poll, drain, the signals and actions triggered by output,
 * and the deadline. The child is reaped inside the loop when a pty's program is seen to have
 * ended, and after the loop otherwise; exit_status and signal are filled in from that one wait.
 */
#include "support/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace brindlecap::testing {

std::filesystem::path program_path() {
    // Another build can be put under test, such as an earlier one to show a fault it had.
    if (const char* other = std::getenv("BRINDLECAP_TEST_PROGRAM"); other && *other) return other;
    return BRINDLECAP_BINARY;
}

// A final line feed adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

ProgramRun console_run(std::vector<std::string> args) {
    ProgramRun run;
    run.args = {"--console"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    // exec_child unsets after it sets, so a test that wants its own TERM must also take it out of
    // this list.
    run.unset_env = {"TERM", "WT_SESSION", "ConEmuANSI"};
    return run;
}

// Does not descend into subdirectories, and the order is unspecified, so sort before comparing.
std::vector<std::filesystem::path> entries(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) found.push_back(entry.path());
    return found;
}

namespace {

[[noreturn]] void exec_child(const ProgramRun& run, int out_fd, int err_fd) {
    // The program finds end of file on standard input and cannot wait for the test's terminal.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    for (auto& [name, value] : run.set_env) ::setenv(name.c_str(), value.c_str(), 1);
    for (auto& name : run.unset_env) ::unsetenv(name.c_str());
    // _exit skips the exit handlers and stdio buffers copied from the test runner. A result of 126
    // means the directory could not be entered, 127 that execv failed.
    if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(126);
    // The test runner may block signals; the program must start with the default state.
    sigset_t none;
    // The signal mask and ignored signals survive execv, so both are reset here.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    const std::string program = (run.program.empty() ? program_path() : run.program).string();
    std::vector<char*> argv;
    // execv wants non-const pointers; the strings live in run and program, which stay alive up to
    // the call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Reads what is available; returns false at end of stream.
bool drain(int fd, std::string& into) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // Nothing was read, but the stream has not ended, so the caller keeps it open.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    return false;  // EOF, or EIO from a pty whose other side closed
}

std::string without_carriage_returns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '\r' right before '\n' goes: "10%\r20%\r\n" becomes "10%\r20%\n", so redrawn
        // progress stays visible.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
    int out_read = -1, out_write = -1;
    if (run.stdout_is_pty) {
        struct termios raw {};
        cfmakeraw(&raw);
        // cfmakeraw turns output processing off; this restores the usual terminal's "\n" to "\r\n"
        // step, undone in the result.
        raw.c_oflag |= OPOST | ONLCR;
        if (::openpty(&out_read, &out_write, nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    } else {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        out_read = fds[0];
        out_write = fds[1];
    }
    int err_fds[2];
    if (::pipe2(err_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child does not return from here. The parent must then close its copies of the write
    // ends, or its pipes would not reach end of stream.
    if (pid == 0) exec_child(run, out_write, err_fds[1]);
    ::close(out_write);
    ::close(err_fds[1]);

    ProgramResult result;
    std::vector<bool> fired(run.signal_when_output.size(), false);
    std::vector<bool> acted(run.act_when_output.size(), false);
    const auto deadline = std::chrono::steady_clock::now() + run.timeout;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // poll skips an entry whose descriptor is -1. The 200 ms limit lets a silent program still
        // meet the deadline and exit checks below.
        pollfd fds[2] = {{out_open ? out_read : -1, POLLIN, 0}, {err_open ? err_fds[0] : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, 200);
        if (ready < 0 && errno != EINTR) break;
        // A closed writer may show up as POLLHUP alone, and the read then finds the end of stream.
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            out_open = drain(out_read, result.out);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            err_open = drain(err_fds[0], result.err);
        for (std::size_t i = 0; i < fired.size(); ++i) {
            // Searching all output so far finds a text split between two reads. On a pty the '\r'
            // is still there, so a text with "\n" in it would not match.
            if (!fired[i] && result.out.find(run.signal_when_output[i].first) != std::string::npos) {
                // The child has not been reaped yet, so pid still belongs to it even if it has
                // just ended.
                fired[i] = true;
                ::kill(pid, run.signal_when_output[i].second);
            }
        }
        for (std::size_t i = 0; i < acted.size(); ++i) {
            if (!acted[i] && result.out.find(run.act_when_output[i].first) != std::string::npos) {
                acted[i] = true;
                // Runs on this thread: no output is read until the action returns.
                run.act_when_output[i].second();
            }
        }
        // After the kill, the wait below reports SIGKILL in signal and leaves exit_status at -1.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        // A pty's reading side never sees end of stream while we hold it open; stop once the child is gone.
        if (run.stdout_is_pty && out_open) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                while (drain(out_read, result.out) && !result.out.empty()) {
                    // Output may still be buffered after the exit; polling without waiting ends
                    // the loop once none is left, where a plain read could block.
                    pollfd more{out_read, POLLIN, 0};
                    if (::poll(&more, 1, 0) <= 0) break;
                }
                while (err_open) err_open = drain(err_fds[0], result.err);
                if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
                if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
                ::close(out_read);
                ::close(err_fds[0]);
                result.out = without_carriage_returns(result.out);
                // The child is already reaped, so control must not reach the second waitpid.
                return result;
            }
        }
    }
    ::close(out_read);
    ::close(err_fds[0]);
    // Closed streams do not prove that the program has ended, so this wait blocks.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (run.stdout_is_pty) result.out = without_carriage_returns(result.out);
    return result;
}

}  // namespace brindlecap::testing
