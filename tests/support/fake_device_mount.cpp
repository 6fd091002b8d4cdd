/*
 * Runs a helper program as a child process, waits until its FUSE mount shows up in
 * /proc/self/mountinfo, and hands back an object that owns the process, mount directory and log
 * file. mount() checks what the host offers before it creates anything, then spawns the program
 * and polls both the mount table and the child's exit. The child is waited for through reap(),
 * which stores its status once, and unmount() escalates from a normal unmount to signals before
 * deleting the paths. The log file vanishes in unmount(), so its text has to be read before that
 * call.
 */
#include "support/fake_device_mount.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace brindlecap::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path make_unique_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brindlecap-fake-device-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(buffer.data());
}

// A fresh empty file, opened for writing; returns its descriptor.
int make_log_file(std::filesystem::path& path) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brindlecap-fake-device-log-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // Close-on-exec keeps this descriptor out of spawned programs. The device still gets the log,
    // because the copies that dup2 makes onto its stdout and stderr do not inherit the flag.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("mkostemp failed");
    path = buffer.data();
    return fd;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Undoes the octal escapes of /proc/self/mountinfo ("\040" for a space).
std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three more characters must follow the backslash; otherwise it is copied as it stands.
        // For "a\040b" the digits "040" are octal for 32, a space; i then skips the digits and the
        // loop goes on at "b".
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Compares text, so `dir` must be spelled as the kernel reports it, with symbolic links resolved;
// mount() ensures this with canonical(). A mount of another type on the same directory does not
// count.
bool is_fuse_mount(const std::filesystem::path& dir) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        // Fields: id parent major:minor root mountpoint options [optional...] - type source superoptions
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountpoint, word;
        fields >> id >> parent >> devno >> root >> mountpoint;
        if (unescape(mountpoint) != dir.string()) continue;
        // The number of optional fields varies from mount to mount, so the type can only be found
        // by reading on to the lone "-".
        while (fields >> word && word != "-") {
        }
        std::string type;
        fields >> type;
        if (type == "fuse.fake_device") return true;
    }
    return false;
}

// Runs a command without a shell; returns its exit status, or -1 when it could not run.
int run_command(const std::vector<std::string>& args) {
    // The pointers borrow the strings in `args`, which outlive the spawn call. `args` must hold at
    // least the program name, since argv[0] is what gets looked up in PATH.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait before the child ends, so only EINTR leads to another try.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal has no exit code and is reported as -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

std::vector<std::string> arguments_for(const FakeDevice::Options& options, const std::filesystem::path& dir) {
    // Indexed by the numeric value of Mode, so the order must match the enum: Mode::Drop is 2 and
    // gives "drop". A new mode needs its entry at the same position.
    static const char* const kModes[] = {"genuine", "wrap", "drop", "flip"};
    std::vector<std::string> args = {dir.string(), "--advertised", number(options.advertised), "--mode",
                                     kModes[static_cast<int>(options.mode)]};
    if (options.real != 0) args.insert(args.end(), {"--real", number(options.real)});
    if (options.mode == FakeDevice::Mode::Flip)
        args.insert(args.end(), {"--flip-every", number(options.flip_every)});
    if (options.fail_creates != 0) args.insert(args.end(), {"--fail-creates", number(options.fail_creates)});
    // The optional limits are tested for presence, not value: a limit of 0 is passed on, while a
    // plain field such as `rate` uses 0 to mean that the flag is left out.
    if (options.fail_reads_after)
        args.insert(args.end(), {"--fail-reads-after", number(*options.fail_reads_after)});
    if (options.bad_block_at) args.insert(args.end(), {"--bad-block-at", number(*options.bad_block_at)});
    if (options.refuse_writes_after) {
        args.insert(args.end(), {"--refuse-writes-after", number(*options.refuse_writes_after)});
    }
    if (options.read_only_after) {
        args.insert(args.end(), {"--read-only-after", number(*options.read_only_after)});
    }
    if (options.fail_writes_after) {
        args.insert(args.end(), {"--fail-writes-after", number(*options.fail_writes_after)});
    }
    if (options.vanish_after) args.insert(args.end(), {"--vanish-after", number(*options.vanish_after)});
    if (options.rate != 0) args.insert(args.end(), {"--rate", number(options.rate)});
    return args;
}

pid_t spawn_device(const std::vector<std::string>& args, int log_fd) {
    const std::string program = fake_device_program_path().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Both streams share one open file and thus one write position, so normal output and errors
    // follow each other in the log without overwriting.
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
    // The test runner may block signals; the device must end on SIGTERM. Its own process
    // group keeps a Ctrl-C at the terminal from ending it before the test unmounts it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so clearing the mask alone would not be enough:
    // these are also put back to their default action.
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    // The three attributes set above take effect only through these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number directly, so the message is built from `rc` and not
    // from errno.
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    return pid;
}

}  // namespace

std::filesystem::path fake_device_program_path() {
    return BRINDLECAP_FAKE_DEVICE;
}

std::optional<FakeDevice> FakeDevice::mount(const Options& options, std::string& skip_reason) {
    // These three checks come before any directory, file or process is made, so returning here
    // leaves nothing to clean up.
    if (fake_device_program_path().empty()) {
        skip_reason = "fake_device was not built (libfuse3-dev missing)";
        return std::nullopt;
    }
    if (::geteuid() != 0) {
        skip_reason = "mounting the fake device needs root";
        return std::nullopt;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        skip_reason = std::string("/dev/fuse is not usable: ") + std::strerror(errno);
        return std::nullopt;
    }
    // The temporary directory may be reached through a symbolic link, but mountinfo lists the
    // resolved path. Without canonical() the comparison in is_fuse_mount() would then never match.
    const auto dir = std::filesystem::canonical(make_unique_dir());
    std::filesystem::path log_file;
    const int log_fd = make_log_file(log_file);
    auto args = arguments_for(options, dir);
    pid_t pid = -1;
    try {
        // No FakeDevice exists yet to clean up, so the handler closes the descriptor and removes
        // both paths itself before passing the exception on.
        pid = spawn_device(args, log_fd);
    } catch (...) {
        ::close(log_fd);
        std::filesystem::remove(log_file);
        std::filesystem::remove(dir);
        throw;
    }
    ::close(log_fd);
    // From here the object owns the process and the paths, whatever happens.
    FakeDevice device(dir, log_file, pid, std::move(args));

    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!is_fuse_mount(dir)) {
        // An early exit is noticed on the next poll, about 10 ms later, instead of after the full
        // 10 seconds.
        if (device.reap(0)) {
            // Log and status are copied first because unmount() deletes the log file. The status
            // is the raw waitpid value, so on Linux an exit code of 1 appears as 256 in the
            // message below.
            const std::string log = device.log();
            const int status = device.status_;
            device.unmount();
            // What libfuse says when the kernel or the container refuses the mount.
            for (const char* refusal : {"Operation not permitted", "Permission denied", "No such device"}) {
                if (log.find(refusal) != std::string::npos) {
                    skip_reason = "the fake device cannot mount here: " + log;
                    return std::nullopt;
                }
            }
            throw std::runtime_error("fake_device ended before mounting (status " + std::to_string(status) +
                                     "): " + log);
        }
        if (Clock::now() > deadline) {
            const std::string log = device.log();
            device.unmount();
            throw std::runtime_error("fake_device did not mount within 10 seconds: " + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The optional is built through the move constructor, which leaves the local object with pid
    // -1, so its destructor does not unmount the device just returned.
    return device;
}

FakeDevice::FakeDevice(FakeDevice&& other) noexcept
    : dir_(std::move(other.dir_)),
      log_file_(std::move(other.log_file_)),
      pid_(other.pid_),
      reaped_(other.reaped_),
      status_(other.status_),
      args_(std::move(other.args_)) {
    // With pid -1, unmount() on the source returns at once, so exactly one object ends the process
    // and removes the paths.
    other.pid_ = -1;
    other.dir_.clear();
    other.log_file_.clear();
}

FakeDevice::~FakeDevice() {
    unmount();
}

std::string FakeDevice::log() const {
    return log_file_.empty() ? std::string() : read_file(log_file_);
}

bool FakeDevice::running() {
    return pid_ > 0 && !reap(0);
}

// Polls with WNOHANG every 10 ms, and checks at least once even when `wait_ms` is 0. The child can
// be collected only once, so later calls answer from `reaped_`. The pid check matters as well:
// waitpid(-1) would collect any child of the test process.
bool FakeDevice::reap(int wait_ms) {
    if (reaped_) return true;
    if (pid_ <= 0) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            status_ = status;
            return true;
        }
        if (done < 0 && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool FakeDevice::unmount() {
    // Makes a repeated call harmless, such as the destructor's after an explicit unmount; it
    // returns false without touching anything.
    if (pid_ <= 0) return false;
    bool clean = true;
    if (is_fuse_mount(dir_) && run_command({"fusermount3", "-u", dir_.string()}) != 0) {
        // Busy or fusermount3 missing: detach it anyway; the program ends once nothing uses it.
        run_command({"umount", "-l", dir_.string()});
    }
    // A successful unmount lets the program end by itself within 5 seconds. After that come
    // SIGTERM with 2 seconds and SIGKILL with up to 60, and the result is false even if the
    // program then exits with 0.
    if (!reap(5000)) {
        clean = false;
        ::kill(pid_, SIGTERM);
        if (!reap(2000)) {
            ::kill(pid_, SIGKILL);
            reap(60000);
        }
    }
    // A killed program leaves a dead mount behind ("Transport endpoint is not connected").
    if (is_fuse_mount(dir_)) ::umount2(dir_.c_str(), MNT_DETACH);
    clean = clean && reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    pid_ = -1;
    // The error code overload keeps removal failures from throwing, which matters because the
    // destructor runs this too.
    std::error_code ec;
    std::filesystem::remove(dir_, ec);
    std::filesystem::remove(log_file_, ec);
    log_file_.clear();
    return clean;
}

std::optional<FakeDevice> mount_fake_device(FakeDevice::Mode mode, std::uint64_t advertised,
                                            std::uint64_t real, std::string& skip_reason) {
    FakeDevice::Options options;
    options.mode = mode;
    options.advertised = advertised;
    options.real = real;
    return FakeDevice::mount(options, skip_reason);
}

}  // namespace brindlecap::testing
