/*
 * Builds a block device whose real capacity can differ from the advertised one, as a chain of
 * three links: nbdkit serves the disk on a Unix socket, nbdfuse shows that as a file, and losetup
 * turns the file into a loop device. Each link needs the one before it, so they start in that
 * order and stop_all takes them down in reverse. The contents live in the flash file, outside the
 * chain, so they outlast pull and plug_back until the destructor deletes them. The two process ids
 * and device_ record which links are up.
 */
#include "support/fake_block_device.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef BRINDLECAP_FAKE_DISK_PLUGIN
#define BRINDLECAP_FAKE_DISK_PLUGIN ""
#endif

namespace brindlecap::testing {

namespace fs = std::filesystem;

namespace {

// "command -v" only looks the tool up and does not run it. The name is pasted into a shell line,
// so it must be a plain word.
bool have_tool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

const char* mode_name(FakeBlockDevice::Mode mode) {
    switch (mode) {
        case FakeBlockDevice::Mode::Genuine:
            return "genuine";
        case FakeBlockDevice::Mode::Wrap:
            return "wrap";
        case FakeBlockDevice::Mode::Zeros:
            return "zeros";
        case FakeBlockDevice::Mode::Eio:
            return "eio";
        case FakeBlockDevice::Mode::Enospc:
            return "enospc";
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a new mode is not handled.
    return "genuine";
}

// Starts a program as a child that is told to end when the test process ends.
pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Append mode keeps the output of earlier starts when plug_back runs the program again.
        // Close-on-exec drops this descriptor, while the copies made by dup2 stay open. If the log
        // cannot be opened, the program keeps the test's own streams.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        // The pointers refer to the child's copy of args, which lasts until execvp replaces the
        // process; execvp finds the end of the list by the null pointer.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits until `pidfile` holds a process id (the program is ready), or the program ended.
void wait_ready(const fs::path& pidfile, pid_t pid, const std::string& what, const fs::path& log) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // The file can exist before the id is written into it, so an empty one does not count as
        // ready.
        if (fs::exists(pidfile, ec) && fs::file_size(pidfile, ec) > 0) return;
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs; getting the pid back means it has
        // ended, and waiting out the 20 seconds would be pointless.
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    throw std::runtime_error(what + " did not start: " + text);
}

// Waits without a time limit until the child is gone, then sets the caller's pid to -1, so a
// second call does nothing: stop_all can follow pull.
void stop_child(pid_t& pid, int signal) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

// One step of the SplitMix64 generator: the same starting state gives the same sequence, and the
// unsigned sums and products wrap by definition.
std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void fill_pseudo_random(const fs::path& file, std::uint64_t size, std::uint64_t seed) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> chunk(1 << 17);
    std::uint64_t state = seed;
    for (std::uint64_t done = 0; done < size; done += chunk.size() * 8) {
        for (auto& w : chunk) w = splitmix(state);
        // A chunk is 131072 words of 8 bytes, 1 MiB. The last one is cut to fit: a size of 2.5 MiB
        // is written as 1, 1 and 0.5 MiB.
        const std::uint64_t n = std::min<std::uint64_t>(chunk.size() * 8, size - done);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
    }
    // A failed open or write leaves the stream in a failed state, so it is still seen here after
    // the loop.
    if (!out) throw std::runtime_error("cannot fill " + file.string());
}

}  // namespace

fs::path fake_disk_plugin_path() {
    return BRINDLECAP_FAKE_DISK_PLUGIN;
}

// What the machine lacks gives nullopt and a reason, so a test can skip; a failure once the setup
// has begun throws instead.
std::optional<FakeBlockDevice> FakeBlockDevice::start(const Options& options, std::string& skip_reason) {
    if (::geteuid() != 0) {
        skip_reason = "a fake block device needs root (loop devices and FUSE)";
        return std::nullopt;
    }
    if (fake_disk_plugin_path().empty()) {
        skip_reason = "the fake disk plugin was not built (nbdkit-plugin-dev missing)";
        return std::nullopt;
    }
    for (const char* tool : {"nbdkit", "nbdfuse", "losetup"}) {
        if (!have_tool(tool)) {
            skip_reason = std::string(tool) + " is not installed";
            return std::nullopt;
        }
    }
    if (!fs::exists("/dev/fuse")) {
        skip_reason = "/dev/fuse is missing";
        return std::nullopt;
    }
    std::string pattern = (fs::temp_directory_path() / "brindlecap-fakedisk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // From here the object owns what is created: if a later step throws, its destructor stops the
    // programs and removes the files.
    FakeBlockDevice fake;
    fake.options_ = options;
    fake.work_dir_ = pattern;
    // The file takes the unique folder name mkdtemp chose, so parallel runs do not collide:
    // brindlecap-fakedisk-ab12cd gives brindlecap-flash-brindlecap-fakedisk-ab12cd.
    fake.flash_ = fs::path("/dev/shm") / ("brindlecap-flash-" + fake.work_dir_.filename().string());
    fs::create_directory(fake.work_dir_ / "nbd");
    if (options.fill_seed != 0) {
        // Only as much is filled as the disk really stores: advertised 64 MiB with real 8 MiB in
        // Wrap mode fills 8 MiB, but in Genuine mode, or with real 0, all 64. Seed 0 fills
        // nothing.
        const bool whole = options.mode == Mode::Genuine || options.real == 0;
        fill_pseudo_random(fake.flash_, whole ? options.advertised : options.real, options.fill_seed);
    }
    fake.start_server();
    fake.start_fuse();
    fake.attach_loop("");
    return fake;
}

void FakeBlockDevice::start_server() {
    const fs::path pidfile = work_dir_ / "nbdkit.pid";
    // A pidfile from an earlier start would make wait_ready return before the new server is up.
    fs::remove(pidfile);
    fs::remove(work_dir_ / "nbd.sock");  // left behind by a pulled (killed) server
    // -f keeps nbdkit in the foreground, so the pid from spawn is the server's own and can be
    // signalled and waited for.
    std::vector<std::string> args = {"nbdkit",
                                     "-f",
                                     "-U",
                                     (work_dir_ / "nbd.sock").string(),
                                     "-P",
                                     pidfile.string(),
                                     fake_disk_plugin_path().string(),
                                     "size=" + std::to_string(options_.advertised),
                                     "real=" + std::to_string(options_.real),
                                     std::string("mode=") + mode_name(options_.mode),
                                     "file=" + flash_.string()};
    if (options_.cache_mib > 0) args.push_back("cache=" + std::to_string(options_.cache_mib));
    server_pid_ = spawn(args, work_dir_ / "nbdkit.log");
    wait_ready(pidfile, server_pid_, "nbdkit", work_dir_ / "nbdkit.log");
}

void FakeBlockDevice::start_fuse() {
    const fs::path pidfile = work_dir_ / "nbdfuse.pid";
    fs::remove(pidfile);
    // nbdfuse connects to the socket, so start_server must have returned first.
    fuse_pid_ = spawn({"nbdfuse", "-P", pidfile.string(), backing_file().string(), "--unix",
                       (work_dir_ / "nbd.sock").string()},
                      work_dir_ / "nbdfuse.log");
    wait_ready(pidfile, fuse_pid_, "nbdfuse", work_dir_ / "nbdfuse.log");
}

// Tries the wanted loop device first and falls back to the first free one, so after plug_back the
// name may differ. An empty name goes straight to the free one.
void FakeBlockDevice::attach_loop(const std::string& wanted) {
    const fs::path name_file = work_dir_ / "loop.txt";
    const std::string common = "losetup --direct-io=on -b " + std::to_string(options_.sector_size) + " ";
    // ">" empties the name file on each try, so only the last try's device is read from it; error
    // messages collect in the log.
    const std::string tail = " " + backing_file().string() + " >" + name_file.string() + " 2>>" +
                             (work_dir_ / "losetup.log").string();
    bool attached = false;
    if (!wanted.empty()) {
        attached = std::system((common + "--show " + wanted + tail).c_str()) == 0;
    }
    if (!attached && std::system((common + "-f --show" + tail).c_str()) != 0) {
        throw std::runtime_error("losetup could not attach " + backing_file().string());
    }
    std::ifstream(name_file) >> device_;
    // The loop device must not keep a page cache of its own in front of the flash.
    const fs::path dio = fs::path("/sys/block") / fs::path(device_).filename() / "loop" / "dio";
    // Asks the kernel what it really set: for /dev/loop3, /sys/block/loop3/loop/dio must hold 1.
    std::string on;
    std::ifstream(dio) >> on;
    if (on != "1") throw std::runtime_error(device_ + " did not take direct I/O");
}

std::uint64_t FakeBlockDevice::checksum() const {
    // O_DIRECT reads past the page cache, so the hash reflects what the device returns now and not
    // what was cached on writing.
    const int fd = ::open(device_.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + device_ + ": " + std::strerror(errno));
    constexpr std::size_t chunk = 1 << 20;
    // Direct reads need an aligned buffer, and aligned_alloc wants a size that is a multiple of
    // the alignment: 1 MiB is 256 times 4096. Such memory goes back through free, not delete.
    std::unique_ptr<void, decltype(&std::free)> buf(std::aligned_alloc(4096, chunk), &std::free);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // A region that cannot be read counts by its place, so that the hash still covers the rest.
    for (off_t at = 0;; at += static_cast<off_t>(chunk)) {
        const ssize_t n = ::pread(fd, buf.get(), chunk, at);
        // One bad sector marks its whole 1 MiB chunk; "continue" still moves the offset on.
        if (n < 0 && (errno == EIO || errno == ENOSPC)) {
            hash = (hash ^ static_cast<std::uint64_t>(at) ^ 0xe10e10ull) * 0x100000001b3ull;
            continue;
        }
        if (n < 0) {
            ::close(fd);
            throw std::runtime_error("cannot read " + device_ + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        const auto* words = static_cast<const std::uint64_t*>(buf.get());
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) / 8; ++i) {
            hash = (hash ^ words[i]) * 0x100000001b3ull;
            // Multiplying carries changes only towards the high bits; the shift brings them back
            // down so that they affect the whole word.
            hash ^= hash >> 29;
        }
    }
    ::close(fd);
    return hash;
}

// Fields that cannot be read count as 0, so a missing stat file gives 0 and no error. 2048 sectors
// come out as 1048576 bytes.
std::uint64_t FakeBlockDevice::bytes_written() const {
    std::ifstream in(fs::path("/sys/block") / fs::path(device_).filename() / "stat");
    std::uint64_t fields[7] = {};
    for (auto& f : fields) in >> f;
    return fields[6] * 512;  // the seventh field counts 512-byte sectors written
}

// Kills only the server, without a chance to finish its work; nbdfuse and the loop device stay,
// now with nothing behind them, until plug_back or the destructor.
void FakeBlockDevice::pull() {
    stop_child(server_pid_, SIGKILL);
}

void FakeBlockDevice::plug_back() {
    // Copied first, because stop_all clears device_.
    const std::string previous = device_;
    stop_all();
    start_server();
    start_fuse();
    attach_loop(previous);
}

void FakeBlockDevice::stop_all() {
    // The loop device goes first, while the file under it is still served. Clearing the name
    // afterwards makes a repeated call harmless.
    if (!device_.empty()) (void)std::system(("losetup -d " + device_ + " 2>/dev/null").c_str());
    device_.clear();
    if (fuse_pid_ > 0) {
        // Unmounting ends nbdfuse; the signal covers one that did not notice.
        ::umount2((work_dir_ / "nbd").c_str(), MNT_DETACH);
        stop_child(fuse_pid_, SIGTERM);
    }
    stop_child(server_pid_, SIGTERM);
}

FakeBlockDevice::FakeBlockDevice(FakeBlockDevice&& other) noexcept
    : options_(other.options_),
      work_dir_(std::move(other.work_dir_)),
      flash_(std::move(other.flash_)),
      device_(std::move(other.device_)),
      server_pid_(other.server_pid_),
      fuse_pid_(other.fuse_pid_) {
    // A moved-from path may still hold its old value, and the process ids were merely copied.
    // Without this reset, the source's destructor would stop the programs and delete the files the
    // new object now owns.
    other.work_dir_.clear();
    other.flash_.clear();
    other.device_.clear();
    other.server_pid_ = -1;
    other.fuse_pid_ = -1;
}

FakeBlockDevice::~FakeBlockDevice() {
    // The FUSE mount must be gone before remove_all walks the work folder. The error_code forms
    // keep a failed removal from throwing out of the destructor.
    stop_all();
    std::error_code ec;
    if (!flash_.empty()) fs::remove(flash_, ec);
    if (!work_dir_.empty()) fs::remove_all(work_dir_, ec);
}

}  // namespace brindlecap::testing
