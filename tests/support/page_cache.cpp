/*
 * Counts the resident pages of a file or block device by mapping it read-only and asking mincore
 * about the mapping, which does not itself read the data in.
 */
#include "support/page_cache.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brindlecap::testing {

std::optional<std::size_t> resident_pages(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::uint64_t size = 0;
    struct stat info {};
    // A block device has st_size 0, so its length comes from BLKGETSIZE64 instead.
    if (::fstat(fd, &info) == 0 && S_ISBLK(info.st_mode)) {
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
    } else {
        size = static_cast<std::uint64_t>(info.st_size);
    }
    // mmap refuses a zero length, so an empty file gives nullopt rather than 0.
    void* map = size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return std::nullopt;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // One byte per page, a partial last page included: 10000 bytes in 4096-byte pages give (10000
    // + 4095) / 4096 = 3.
    std::vector<unsigned char> vec((size + page - 1) / page);
    const int rc = ::mincore(map, size, vec.data());
    ::munmap(map, size);
    if (rc != 0) return std::nullopt;
    // Bit 0 tells whether the page is resident; the other bits carry no defined meaning.
    return static_cast<std::size_t>(
        std::count_if(vec.begin(), vec.end(), [](unsigned char v) { return v & 1; }));
}

}  // namespace brindlecap::testing
