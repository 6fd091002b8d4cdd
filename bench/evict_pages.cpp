// Drops files from the page cache, so that the next read of them comes from the device:
// each file is flushed (fdatasync) and then advised away (POSIX_FADV_DONTNEED).
//
//   brindlecap_bench_evict FILE...

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "evict: %s: %s\n", argv[i], std::strerror(errno));
            status = 1;
            continue;
        }
        if (fdatasync(fd) != 0) {
            std::fprintf(stderr, "evict: fdatasync %s: %s\n", argv[i], std::strerror(errno));
            status = 1;
        }
        if (const int err = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); err != 0) {
            std::fprintf(stderr, "evict: posix_fadvise %s: %s\n", argv[i], std::strerror(err));
            status = 1;
        }
        close(fd);
    }
    return status;
}
