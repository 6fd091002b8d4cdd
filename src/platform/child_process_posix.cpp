/*
 * Starts a program with posix_spawn, hands on its output line by line while it runs, and then
 * collects how it ended. run_child sets up the pipe and the child's standard streams, and its read
 * loop gathers bytes in `pending`, from which take_lines cuts the finished lines. The order
 * matters: the parent's writing end is closed before reading, or end of file would not come, and
 * the child is waited for only after the output is drained, so it can't block on a full pipe.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;  // NOLINT: POSIX gives the environment only this way

namespace brindlecap::platform {

namespace {

// The pipe's ends, closed however the run ends.
struct Pipe {
    int ends[2] = {-1, -1};
    ~Pipe() {
        for (const int fd : ends)
            if (fd >= 0) ::close(fd);
    }
    void close_write() {
        ::close(ends[1]);
        // Marks it closed, so that the destructor does not close the same number again.
        ends[1] = -1;
    }
};

// Hands each whole line of `pending` to `on_line` and keeps the rest for the next read.
void take_lines(std::string& pending, const std::function<void(std::string_view)>& on_line) {
    std::size_t start = 0;
    for (std::size_t end = pending.find_first_of("\r\n"); end != std::string::npos;
         end = pending.find_first_of("\r\n", start)) {
        // With "10%\r20%\nab" this passes "10%" and "20%", and "ab" stays. The view points into
        // `pending`, so it holds only during the call.
        if (end > start) on_line(std::string_view(pending).substr(start, end - start));
        start = end + 1;
    }
    pending.erase(0, start);
}

[[nodiscard]] Result<ChildEnd> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail_errno(errno);
    }
    if (WIFSIGNALED(status)) return ChildEnd{.exit_status = -1, .signal = WTERMSIG(status)};
    return ChildEnd{.exit_status = WEXITSTATUS(status), .signal = 0};
}

}  // namespace

[[nodiscard]] Result<ChildEnd> run_child(const std::vector<std::string>& argv,
                                         const std::function<void(std::string_view)>& on_line) {
    if (argv.empty() || argv.front().empty() || argv.front().front() != '/')
        return fail(ErrorKind::InvalidInput, "the program to run must be given by its absolute path");
    Pipe pipe;
    if (::pipe2(pipe.ends, O_CLOEXEC) != 0) return fail_errno(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pipe's own descriptors close on exec; the copies made by dup2 do not.
    posix_spawn_file_actions_adddup2(&actions, pipe.ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe.ends[1], STDERR_FILENO);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));  // NOLINT: POSIX's type
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args.front(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) return fail_errno(spawned);
    pipe.close_write();  // the child holds the only writing end: its end gives end of file
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe.ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        take_lines(pending, on_line);
    }
    // The last line may come without a line end.
    if (!pending.empty()) on_line(pending);
    return wait_for(pid);
}

}  // namespace brindlecap::platform
