// Makes a genuine-looking test file set cheaply: sparse files in which only the eight-byte tag
// of each 64 KiB block is written, so a set of many gigabytes costs one page per block.
// Files hold 16,384 blocks and are named testfile_1.dat, testfile_2.dat, ... in DIR; the set
// verifies as GENUINE with DIR/testfile.dat as its base path.
//
//   brindlecap_bench_sparse_set DIR BLOCKS

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/block_format.hpp"

namespace {

using brindlecap::kBlockSize;
using brindlecap::kBlocksPerFile;

bool write_file(const std::string& path, std::uint64_t first_index, std::uint64_t blocks) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "sparse_set: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = ftruncate(fd, static_cast<off_t>(blocks * kBlockSize)) == 0;
    for (std::uint64_t b = 0; ok && b < blocks; ++b) {
        const std::uint64_t tag = (first_index + b) ^ brindlecap::kTagMask;
        std::array<unsigned char, 8> bytes{};
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            bytes[k] = static_cast<unsigned char>(tag >> (8 * k));
        }
        ok = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(b * kBlockSize)) ==
             static_cast<ssize_t>(bytes.size());
    }
    if (!ok) {
        std::fprintf(stderr, "sparse_set: writing %s: %s\n", path.c_str(), std::strerror(errno));
    }
    close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR BLOCKS\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::uint64_t total = std::strtoull(argv[2], nullptr, 10);
    for (std::uint64_t first = 0, n = 1; first < total; first += kBlocksPerFile, ++n) {
        const std::uint64_t blocks = total - first < kBlocksPerFile ? total - first : kBlocksPerFile;
        if (!write_file(dir + "/testfile_" + std::to_string(n) + ".dat", first, blocks)) {
            return 1;
        }
    }
    return 0;
}
