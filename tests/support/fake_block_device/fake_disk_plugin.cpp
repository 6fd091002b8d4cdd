// An nbdkit plugin that plays a counterfeit (or genuine) flash drive at the block level: it
// announces `size` bytes and holds `real` of them, in one of these ways past `real`:
//   genuine  holds everything (real = size);
//   wrap     device address a lands at a mod real, so later writes overwrite earlier ones;
//   zeros    writes succeed and are lost, reads give zeros;
//   eio      reads and writes fail with EIO;
//   enospc   writes fail with ENOSPC, reads give zeros.
// `cache=N` (MiB) puts a write cache in front: the last N MiB written read back from the cache
// whatever the flash behind it kept, as the controllers of real fakes do.
// The flash is a sparse file (`file=`, on a tmpfs so that it lives in memory and survives a
// restart of the plugin, which is how the tests pull a device and plug it back) or, without
// `file=`, an anonymous sparse mapping. Only what is written takes memory, so a "256 GB" device
// holding 4 GB costs at most 4 GB of memory, never disk space.
//
//   nbdkit -U SOCKET fake_disk_plugin.so size=268435456 real=16777216 mode=wrap [cache=32] [file=F]

#define NBDKIT_API_VERSION 2
#include <fcntl.h>
#include <nbdkit-plugin.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#define THREAD_MODEL NBDKIT_THREAD_MODEL_SERIALIZE_ALL_REQUESTS

namespace {

enum class Mode { Genuine, Wrap, Zeros, Eio, Enospc };

constexpr std::uint64_t cache_sector = 512;

struct Disk {
    Mode mode = Mode::Genuine;
    std::uint64_t size = 0;
    std::uint64_t real = 0;
    std::uint64_t cache_bytes = 0;
    std::string file;
    int fd = -1;
    unsigned char* memory = nullptr;  // without a file
    // The write cache: the newest sectors by device address, oldest first in `order`.
    std::unordered_map<std::uint64_t, std::vector<unsigned char>> cached;
    std::deque<std::uint64_t> order;
};

Disk disk;

std::uint64_t storage_size() {
    return disk.mode == Mode::Genuine ? disk.size : disk.real;
}

int fake_config(const char* key, const char* value) {
    const std::string k = key;
    if (k == "size" || k == "real" || k == "cache") {
        const int64_t n = nbdkit_parse_size(value);
        if (n < 0) return -1;
        if (k == "size") disk.size = static_cast<std::uint64_t>(n);
        if (k == "real") disk.real = static_cast<std::uint64_t>(n);
        if (k == "cache") disk.cache_bytes = static_cast<std::uint64_t>(n) << 20;
        return 0;
    }
    if (k == "file") {
        disk.file = value;
        return 0;
    }
    if (k == "mode") {
        const std::string v = value;
        if (v == "genuine")
            disk.mode = Mode::Genuine;
        else if (v == "wrap")
            disk.mode = Mode::Wrap;
        else if (v == "zeros")
            disk.mode = Mode::Zeros;
        else if (v == "eio")
            disk.mode = Mode::Eio;
        else if (v == "enospc")
            disk.mode = Mode::Enospc;
        else {
            nbdkit_error("unknown mode: %s", value);
            return -1;
        }
        return 0;
    }
    nbdkit_error("unknown parameter: %s", key);
    return -1;
}

int fake_config_complete() {
    if (disk.size == 0) {
        nbdkit_error("size= is required");
        return -1;
    }
    if (disk.mode == Mode::Genuine || disk.real == 0) disk.real = disk.size;
    if (disk.real > disk.size) {
        nbdkit_error("real= is larger than size=");
        return -1;
    }
    if (!disk.file.empty()) {
        disk.fd = ::open(disk.file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (disk.fd < 0 || ::ftruncate(disk.fd, static_cast<off_t>(storage_size())) != 0) {
            nbdkit_error("cannot open %s: %m", disk.file.c_str());
            return -1;
        }
        return 0;
    }
    void* map = ::mmap(nullptr, storage_size(), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) {
        nbdkit_error("cannot map %llu bytes: %m", static_cast<unsigned long long>(storage_size()));
        return -1;
    }
    disk.memory = static_cast<unsigned char*>(map);
    return 0;
}

void* fake_open(int /*readonly*/) {
    return &disk;
}

int64_t fake_get_size(void* /*handle*/) {
    return static_cast<int64_t>(disk.size);
}

// Where the flash keeps device address `a`, for addresses that it keeps.
std::uint64_t flash_address(std::uint64_t a) {
    return disk.mode == Mode::Wrap ? a % disk.real : a;
}

// The bytes from `a` up to the next place where the mapping changes.
std::uint64_t run_length(std::uint64_t a, std::uint64_t count) {
    const std::uint64_t boundary = a < disk.real ? disk.real : (a / disk.real + 1) * disk.real;
    return std::min(count, boundary - a);
}

int flash_io(bool write, unsigned char* buf, std::uint64_t count, std::uint64_t a) {
    if (disk.memory != nullptr) {
        if (write)
            std::memcpy(disk.memory + a, buf, count);
        else
            std::memcpy(buf, disk.memory + a, count);
        return 0;
    }
    while (count > 0) {
        const ssize_t n = write ? ::pwrite(disk.fd, buf, count, static_cast<off_t>(a))
                                : ::pread(disk.fd, buf, count, static_cast<off_t>(a));
        if (n <= 0) {
            nbdkit_set_error(n < 0 ? errno : EIO);
            return -1;
        }
        buf += n;
        a += static_cast<std::uint64_t>(n);
        count -= static_cast<std::uint64_t>(n);
    }
    return 0;
}

// One stretch of a request that does not cross a place where the mapping changes.
int run_io(bool write, unsigned char* buf, std::uint64_t count, std::uint64_t a) {
    if (a < disk.real || disk.mode == Mode::Wrap) return flash_io(write, buf, count, flash_address(a));
    switch (disk.mode) {
        case Mode::Eio:
            nbdkit_set_error(EIO);
            return -1;
        case Mode::Enospc:
            if (write) {
                nbdkit_set_error(ENOSPC);
                return -1;
            }
            [[fallthrough]];
        default:
            if (!write) std::memset(buf, 0, count);
            return 0;
    }
}

int device_io(bool write, unsigned char* buf, std::uint64_t count, std::uint64_t a) {
    while (count > 0) {
        const std::uint64_t n = run_length(a, count);
        if (run_io(write, buf, n, a) != 0) return -1;
        buf += n;
        a += n;
        count -= n;
    }
    return 0;
}

void cache_sectors(const unsigned char* buf, std::uint64_t count, std::uint64_t a) {
    for (std::uint64_t done = 0; done + cache_sector <= count; done += cache_sector) {
        const std::uint64_t sector = (a + done) / cache_sector;
        auto [it, fresh] = disk.cached.try_emplace(sector);
        it->second.assign(buf + done, buf + done + cache_sector);
        if (fresh) disk.order.push_back(sector);
    }
    while (disk.order.size() * cache_sector > disk.cache_bytes) {
        disk.cached.erase(disk.order.front());
        disk.order.pop_front();
    }
}

int fake_pread(void* /*handle*/, void* buf, uint32_t count, uint64_t offset, uint32_t /*flags*/) {
    auto* out = static_cast<unsigned char*>(buf);
    if (device_io(false, out, count, offset) != 0) return -1;
    if (disk.cache_bytes == 0) return 0;
    for (std::uint64_t done = 0; done + cache_sector <= count; done += cache_sector) {
        const auto it = disk.cached.find((offset + done) / cache_sector);
        if (it != disk.cached.end()) std::memcpy(out + done, it->second.data(), cache_sector);
    }
    return 0;
}

int fake_pwrite(void* /*handle*/, const void* buf, uint32_t count, uint64_t offset, uint32_t /*flags*/) {
    auto* in = static_cast<unsigned char*>(const_cast<void*>(buf));
    if (device_io(true, in, count, offset) != 0) return -1;
    if (disk.cache_bytes > 0) cache_sectors(in, count, offset);
    return 0;
}

int fake_flush(void* /*handle*/, uint32_t /*flags*/) {
    if (disk.fd >= 0 && ::fdatasync(disk.fd) != 0) {
        nbdkit_set_error(errno);
        return -1;
    }
    return 0;
}

nbdkit_plugin make_plugin() {
    nbdkit_plugin p{};
    p.name = "brindlecap-fake-disk";
    p.longname = "Brindlecap's simulated flash drive";
    p.version = "1";
    p.config = fake_config;
    p.config_complete = fake_config_complete;
    p.config_help = "size=BYTES real=BYTES mode=genuine|wrap|zeros|eio|enospc [cache=MIB] [file=PATH]";
    p.open = fake_open;
    p.get_size = fake_get_size;
    p.pread = fake_pread;
    p.pwrite = fake_pwrite;
    p.flush = fake_flush;
    return p;
}

nbdkit_plugin plugin = make_plugin();

}  // namespace

NBDKIT_REGISTER_PLUGIN(plugin)
