// The simulated flash drive at the block level (support/fake_block_device.hpp) for the window
// tests, which are shell scripts: prints the loop device on standard output, keeps it until
// SIGTERM or SIGINT, then takes it all down.
//
// Usage: fake_block_device MODE ADVERTISED_MIB [REAL_MIB]   (MODE: genuine, wrap, zeros, eio, enospc)
// Exit status 77 with the reason on standard error when it cannot run here (not root, a tool
// missing), 1 when a step failed.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "support/fake_block_device.hpp"

namespace {

int stop_pipe[2] = {-1, -1};

// Wakes main, which takes everything down outside the handler.
void on_stop(int /*signal*/) {
    const char byte = 1;
    (void)!::write(stop_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    using brindlecap::testing::FakeBlockDevice;
    const std::map<std::string, FakeBlockDevice::Mode> modes{{"genuine", FakeBlockDevice::Mode::Genuine},
                                                             {"wrap", FakeBlockDevice::Mode::Wrap},
                                                             {"zeros", FakeBlockDevice::Mode::Zeros},
                                                             {"eio", FakeBlockDevice::Mode::Eio},
                                                             {"enospc", FakeBlockDevice::Mode::Enospc}};
    if (argc < 3 || !modes.contains(argv[1])) {
        std::fputs("usage: fake_block_device MODE ADVERTISED_MIB [REAL_MIB]\n", stderr);
        return 2;
    }
    // A handler, not a blocked signal: the daemons the fake starts inherit a signal mask, and
    // would then ignore the SIGTERM that stops them; handlers do not outlive their exec.
    if (::pipe(stop_pipe) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    try {
        constexpr std::uint64_t MiB = 1ull << 20;
        FakeBlockDevice::Options options{.mode = modes.at(argv[1]),
                                         .advertised = std::stoull(argv[2]) * MiB,
                                         .real = argc > 3 ? std::stoull(argv[3]) * MiB : 0,
                                         .cache_mib = 0,
                                         .sector_size = 512,
                                         .fill_seed = 7};
        std::string reason;
        auto fake = FakeBlockDevice::start(options, reason);
        if (!fake) {
            std::fprintf(stderr, "%s\n", reason.c_str());
            return 77;
        }
        std::printf("%s\n", fake->device().c_str());
        std::fflush(stdout);
        char byte = 0;
        while (::read(stop_pipe[0], &byte, 1) < 0) {
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake block device: %s\n", e.what());
        return 1;
    }
    return 0;
}
