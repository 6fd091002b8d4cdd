// A simulated USB stick as a FUSE filesystem: a flat in-memory directory of regular files
// whose contents live on a simulated flash that may be smaller than what the stick
// announces, may lose data, flip bits, fail or vanish. The end-to-end tests mount it and
// run the real program on it.
//
// Each file gets a contiguous range of device addresses when it is created (or truncated to
// zero): it starts at the end of the furthest file still present. That is how the program
// fills a stick, one file at a time, appending, so a counterfeit's wrap-around shows up the
// same way as on real hardware.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Storage splits addresses by this size, so a large advertised capacity costs memory only for the
// chunks that get written.
constexpr std::uint64_t kChunk = 65536;       // storage is allocated lazily in chunks of this size
constexpr std::uint64_t kFsBlock = 4096;      // what statvfs counts in
// Besides spacing the bit flips, this is the width of the stretch that --bad-block-at makes
// unreadable.
constexpr std::uint64_t kTestBlock = 65536;   // the program's block, for the bit flips
constexpr std::uint64_t kFlipOffset = 32768;  // well inside the random part of a block

// genuine and flip store data identically; flip differs only in what a read hands back. wrap and
// drop are the two modes where `real` may be below `advertised`.
enum class Mode { genuine, wrap, drop, flip };

// An unset optional means that the fault is off, while a value of 0 is a real limit: vanish_after
// 0 gives a stick that is dead from the start. The other optional limits are device addresses, but
// vanish_after counts bytes accepted in total, overwrites included.
struct Settings {
    std::string mountpoint;
    Mode mode = Mode::genuine;
    std::uint64_t advertised = 0;
    std::uint64_t real = 0;  // 0 until parsed: then the advertised size
    std::uint64_t flip_every = 100;
    std::uint64_t fail_creates = 0;
    std::optional<std::uint64_t> fail_reads_after;
    std::optional<std::uint64_t> bad_block_at;
    std::optional<std::uint64_t> fail_writes_after;
    std::optional<std::uint64_t> refuse_writes_after;  // ENOSPC there, while statfs shows free space
    std::optional<std::uint64_t> read_only_after;      // from a write there on, every write is EROFS
    std::optional<std::uint64_t> vanish_after;
    std::uint64_t rate = 0;  // bytes a second read or written; 0: as fast as memory
};

// Lazily allocated bytes; never-written bytes read as zeros.
class Storage {
  public:
    // Splits the range at chunk borders. For example, 100000 bytes at address 100000 start 34464
    // bytes into chunk 1, so 31072 bytes go there, then 65536 fill chunk 2 and the last 3392 open
    // chunk 3.
    void write(std::uint64_t at, const char* data, std::uint64_t length) {
        while (length > 0) {
            const std::uint64_t inside = at % kChunk;
            const std::uint64_t n = std::min(length, kChunk - inside);
            auto& chunk = chunks_[at / kChunk];
            // make_unique zeroes the array, and that is what makes the unwritten rest of a partly
            // written chunk read as zeros.
            if (!chunk) chunk = std::make_unique<char[]>(kChunk);
            std::memcpy(chunk.get() + inside, data, n);
            at += n;
            data += n;
            length -= n;
        }
    }

    void read(std::uint64_t at, char* out, std::uint64_t length) const {
        while (length > 0) {
            const std::uint64_t inside = at % kChunk;
            const std::uint64_t n = std::min(length, kChunk - inside);
            // A lookup with find, not [], so that reading untouched space allocates nothing.
            auto found = chunks_.find(at / kChunk);
            if (found == chunks_.end()) {
                std::memset(out, 0, n);
            } else {
                std::memcpy(out, found->second.get() + inside, n);
            }
            at += n;
            out += n;
            length -= n;
        }
    }

    // Gives back the memory of [from, to): whole chunks are freed, partial ones zeroed.
    void discard(std::uint64_t from, std::uint64_t to) {
        while (from < to) {
            const std::uint64_t inside = from % kChunk;
            const std::uint64_t n = std::min(to - from, kChunk - inside);
            auto found = chunks_.find(from / kChunk);
            if (found != chunks_.end()) {
                // n equals kChunk only when the range covers a chunk from its first byte to its
                // last. A partly covered chunk may hold a neighbouring file's bytes, so only the
                // part inside the range is cleared.
                if (n == kChunk) {
                    chunks_.erase(found);
                } else {
                    std::memset(found->second.get() + inside, 0, n);
                }
            }
            from += n;
        }
    }

  private:
    std::unordered_map<std::uint64_t, std::unique_ptr<char[]>> chunks_;
};

// A node lives as long as it has a name or an open handle. Its base is fixed while it holds data
// and moves only when the file is emptied, so reads and writes find their place by base plus
// offset.
struct Node {
    std::uint64_t base = 0;  // device address of the file's first byte
    std::uint64_t size = 0;
    mode_t mode = 0644;
    // False once the name is gone; the node then waits for its last handle to close.
    bool linked = true;
    unsigned open_count = 0;
    timespec atime{}, mtime{}, ctime{};
};

timespec now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// Holds the stick's whole state: names map to ids, ids map to nodes, and a node's base and size
// place the file in one linear device address space. Faults are decided on those device addresses,
// then store and load map them to the flash according to the mode. There is no locking, so calls
// must come from one thread.
class Device {
  public:
    explicit Device(Settings settings) : s_(std::move(settings)), fail_creates_left_(s_.fail_creates) {}

    // Once the stick is "unplugged", everything fails.
    bool vanished() const { return s_.vanish_after && written_ >= *s_.vanish_after; }

    // Stored names have no leading slash, so one character is skipped. The root itself gives an
    // empty name, which is not found, and a null path counts as not found too.
    std::optional<std::uint64_t> find(const char* path) const {
        if (path == nullptr || path[0] != '/') return std::nullopt;
        auto it = names_.find(path + 1);
        if (it == names_.end()) return std::nullopt;
        return it->second;
    }

    // The pointer stays valid while other files come and go, since std::map does not move its
    // elements, but it dies when forget_if_unused erases this id.
    Node* node(std::uint64_t id) {
        auto it = nodes_.find(id);
        return it == nodes_.end() ? nullptr : &it->second;
    }

    // A file's node from its open handle, or else from its path.
    Node* node(const char* path, const fuse_file_info* fi) {
        // The handle holds the file's id, so an open file is still reached after its name was
        // removed or given to another file. The path may be null here.
        if (fi != nullptr) return node(fi->fh);
        auto id = find(path);
        return id ? node(*id) : nullptr;
    }

    bool read_only() const { return read_only_; }
    // Uses up one of the planned failures per call, so call it once per attempt and only when a
    // new file would really be made.
    bool creation_fails() {
        if (fail_creates_left_ == 0) return false;
        --fail_creates_left_;
        return true;
    }

    std::uint64_t create(const std::string& name, mode_t mode) {
        const std::uint64_t id = next_id_++;
        Node n;
        // Only the start is chosen here; no room is reserved behind it. Files must therefore be
        // filled one after another: two files created while both are empty get the same base.
        n.base = next_free_address(id);
        n.mode = mode & 07777;
        n.atime = n.mtime = n.ctime = now();
        nodes_[id] = n;
        names_[name] = id;
        return id;
    }

    // Counts nodes, not names, so a deleted file that is still open keeps its space in use until
    // its last handle closes.
    std::uint64_t used() const {
        std::uint64_t sum = 0;
        for (auto& [id, n] : nodes_) sum += n.size;
        return sum;
    }

    // Measured against the advertised size, not the real one: a counterfeit goes on reporting free
    // space after its flash is full.
    std::uint64_t free_bytes() const {
        const std::uint64_t u = used();
        return u >= s_.advertised ? 0 : s_.advertised - u;
    }

    int resize(std::uint64_t id, std::uint64_t size) {
        Node& n = nodes_.at(id);
        // The first test keeps the unsigned subtraction from wrapping. Growing by exactly the free
        // space is allowed.
        if (size > n.size && size - n.size > free_bytes()) return -ENOSPC;
        // Must run while n still has its old size and base, because both are needed to find the
        // bytes that are given up.
        if (size < n.size) release_storage(n.base + size, n.base + n.size);
        n.size = size;
        // An emptied file is written afresh: it gets new space after the others.
        if (size == 0) n.base = next_free_address(id);
        n.mtime = n.ctime = now();
        return 0;
    }

    // The name must exist, as at() throws otherwise; on_unlink and on_rename look it up first.
    void unlink(const std::string& name) {
        const std::uint64_t id = names_.at(name);
        names_.erase(name);
        Node& n = nodes_.at(id);
        n.linked = false;
        n.ctime = now();
        forget_if_unused(id);
    }

    // Called after a name is removed and after a handle is closed, whichever comes last does the
    // freeing. References and pointers to the node are invalid once this has erased it.
    void forget_if_unused(std::uint64_t id) {
        Node& n = nodes_.at(id);
        if (n.linked || n.open_count > 0) return;
        release_storage(n.base, n.base + n.size);
        nodes_.erase(id);
    }

    const std::map<std::string, std::uint64_t>& names() const { return names_; }
    // on_rename changes the map through this. A name must keep pointing to an id that has a node,
    // because on_readdir uses the node without checking.
    std::map<std::string, std::uint64_t>& names() { return names_; }
    const Settings& settings() const { return s_; }

    // Checks run in order: space first, then the point of vanishing, then the address limits, and
    // only then is anything stored. A write refused by a limit therefore leaves the flash and the
    // file unchanged. The caller must have checked vanished() before.
    int write(Node& n, const char* data, std::size_t length, std::uint64_t offset) {
        if (length == 0) return 0;
        std::uint64_t count = length;
        const std::uint64_t end = offset + count;
        if (end > n.size) {
            // Only bytes past the current end need new space. With a 4096-byte file and no room
            // left, 8192 bytes at offset 0 give growth 4096 and cut 4096, so the first 4096 bytes
            // are still written over the old ones. The same room with an append makes cut equal to
            // count, hence ENOSPC.
            const std::uint64_t growth = end - n.size;
            const std::uint64_t room = free_bytes();
            // Like a full filesystem: a short write, then ENOSPC.
            if (growth > room) {
                const std::uint64_t cut = growth - room;
                if (cut >= count) return -ENOSPC;
                count -= cut;
            }
        }
        // Cuts the write so that written_ lands exactly on the limit: the last write before the
        // stick vanishes is a short one, and the operation after it sees vanished(). The
        // subtraction cannot wrap, since vanished() was false on entry.
        if (s_.vanish_after) count = std::min(count, *s_.vanish_after - written_);
        // Flash that takes nothing past a point: the write fails there, the rest stays readable.
        if (s_.fail_writes_after && n.base + offset + count > *s_.fail_writes_after) return -EIO;
        // A failing card that answers "no space" with most of its space still free.
        if (s_.refuse_writes_after && n.base + offset + count > *s_.refuse_writes_after) return -ENOSPC;
        // Cheap flash that gives up by turning its file system read-only.
        if (s_.read_only_after && n.base + offset + count > *s_.read_only_after) read_only_ = true;
        if (read_only_) return -EROFS;
        if (count == 0) return -EIO;
        throttle(count);
        store(n.base + offset, data, count);
        // Counts what the stick accepted, including bytes that drop mode throws away and
        // overwrites that do not grow a file.
        written_ += count;
        n.size = std::max(n.size, offset + count);
        n.mtime = n.ctime = now();
        return static_cast<int>(count);
    }

    int read(Node& n, char* out, std::size_t length, std::uint64_t offset) {
        // Reading at or past the end gives 0, which means end of file; it also keeps the
        // subtraction below from wrapping.
        if (offset >= n.size) return 0;
        const std::uint64_t count = std::min<std::uint64_t>(length, n.size - offset);
        const std::uint64_t address = n.base + offset;
        // The whole request fails: a short read would make the kernel shrink the file.
        if (s_.fail_reads_after && address + count > *s_.fail_reads_after) return -EIO;
        // Two half-open ranges overlap when each starts before the other ends. With a bad block at
        // 1048576, a read of 4096 bytes at 1044480 stops just short and succeeds; 8192 bytes there
        // reach into it and fail.
        if (s_.bad_block_at && address < *s_.bad_block_at + kTestBlock && *s_.bad_block_at < address + count)
            return -EIO;
        throttle(count);
        load(address, out, count);
        // Works on the caller's buffer after loading, so reading the same place again shows the
        // same flipped bit and the flash keeps the right one.
        if (s_.mode == Mode::flip) flip_bits(address, out, count);
        n.atime = now();
        return static_cast<int>(count);
    }

  private:
    // A slow stick: each transfer takes its share of a second at the set rate, one after the
    // other, as a device's own bandwidth would make it.
    void throttle(std::uint64_t bytes) {
        if (s_.rate == 0) return;
        const auto now = std::chrono::steady_clock::now();
        // Starting from the later of the two times queues transfers back to back, and idle time is
        // not saved up for a later burst. At 1 MiB a second, 65536 bytes add 62.5 ms.
        busy_until_ =
            std::max(busy_until_, now) + std::chrono::nanoseconds(bytes * 1'000'000'000ULL / s_.rate);
        std::this_thread::sleep_until(busy_until_);
    }

    // Where the furthest file other than `except` ends; 0 on an empty stick.
    std::uint64_t next_free_address(std::uint64_t except) const {
        // With files at [0, 10M) and [10M, 15M), deleting the first still puts the next file at
        // 15M; deleting both starts again at 0. A deleted file that is still open counts, as its
        // bytes can still be read.
        std::uint64_t end = 0;
        for (auto& [id, n] : nodes_) {
            if (id != except) end = std::max(end, n.base + n.size);
        }
        return end;
    }

    // Only a genuine stick really frees space; a counterfeit's flash keeps its stale bytes.
    void release_storage(std::uint64_t from, std::uint64_t to) {
        // In wrap mode a device address is not a position in storage_, so discarding by it could
        // wipe bytes that belong to another file.
        if (s_.mode == Mode::genuine || s_.mode == Mode::flip) storage_.discard(from, to);
    }

    void store(std::uint64_t address, const char* data, std::uint64_t count) {
        switch (s_.mode) {
            case Mode::genuine:
            case Mode::flip:
                storage_.write(address, data, count);
                return;
            case Mode::wrap:
                // Goes round the flash in pieces, as one write may pass its end more than once.
                // With real at 12 MiB, 8192 bytes at 12 MiB minus 4096 put the first half at the
                // end of the flash and the second half at 0, over what was there.
                while (count > 0) {
                    const std::uint64_t at = address % s_.real;
                    const std::uint64_t n = std::min(count, s_.real - at);
                    storage_.write(at, data, n);
                    address += n;
                    data += n;
                    count -= n;
                }
                return;
            case Mode::drop:
                // A write across the border keeps its front part: 128 KiB starting 64 KiB below
                // real stores 64 KiB. The caller still reports full success.
                if (address < s_.real) storage_.write(address, data, std::min(count, s_.real - address));
                return;
        }
    }

    void load(std::uint64_t address, char* out, std::uint64_t count) const {
        switch (s_.mode) {
            case Mode::genuine:
            case Mode::flip:
                storage_.read(address, out, count);
                return;
            // Must split and map addresses just as store does, or data would not come back from
            // where it was put.
            case Mode::wrap:
                while (count > 0) {
                    const std::uint64_t at = address % s_.real;
                    const std::uint64_t n = std::min(count, s_.real - at);
                    storage_.read(at, out, n);
                    address += n;
                    out += n;
                    count -= n;
                }
                return;
            case Mode::drop: {
                // How much of the request lies below real: all, a front part or nothing. The rest
                // of the buffer must be zeroed, since it would otherwise hold whatever was in it.
                const std::uint64_t kept = address < s_.real ? std::min(count, s_.real - address) : 0;
                storage_.read(address, out, kept);
                std::memset(out + kept, 0, count - kept);
                return;
            }
        }
    }

    // Every flip_every-th 64 KiB block of the device (counting from 1) reads back with one bit
    // changed; the stored data stays intact.
    void flip_bits(std::uint64_t address, char* out, std::uint64_t count) const {
        const std::uint64_t every = s_.flip_every;
        for (std::uint64_t block = address / kTestBlock; block * kTestBlock < address + count; ++block) {
            // With flip_every at 100, blocks 99, 199 and so on are hit; at 1, all of them are.
            if (block % every != every - 1) continue;
            const std::uint64_t at = block * kTestBlock + kFlipOffset;
            // A read smaller than a block may miss the chosen byte. In block 99 that byte is at
            // 6520832, and only a read covering it sees the change.
            if (at >= address && at < address + count) out[at - address] ^= 0x01;
        }
    }

    Settings s_;
    std::chrono::steady_clock::time_point busy_until_{};
    std::uint64_t fail_creates_left_;
    // Total bytes accepted over the stick's life; deleting files does not lower it.
    std::uint64_t written_ = 0;
    bool read_only_ = false;
    // Ids are not reused, so an old handle cannot reach a newer file, and 0 is not a file's id.
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Node> nodes_;
    std::map<std::string, std::uint64_t> names_;
    Storage storage_;
};

// Works only inside a FUSE callback, where the context carries the pointer that main gave to
// fuse_main and on_init passed on.
Device& device() {
    return *static_cast<Device*>(fuse_get_context()->private_data);
}

// Names directly under the root; the filesystem is flat.
std::optional<std::string> name_of(const char* path) {
    if (path == nullptr || path[0] != '/' || path[1] == '\0') return std::nullopt;
    std::string name(path + 1);
    if (name.find('/') != std::string::npos) return std::nullopt;
    return name;
}

void fill_stat(const Node& n, struct stat* st) {
    *st = {};
    st->st_mode = S_IFREG | n.mode;
    st->st_nlink = n.linked ? 1 : 0;
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    st->st_size = static_cast<off_t>(n.size);
    st->st_blksize = static_cast<blksize_t>(kFsBlock);
    // st_blocks counts units of 512 bytes whatever st_blksize says, rounded up: 513 bytes give 2.
    st->st_blocks = static_cast<blkcnt_t>((n.size + 511) / 512);
    st->st_atim = n.atime;
    st->st_mtim = n.mtime;
    st->st_ctim = n.ctime;
}

void* on_init(fuse_conn_info*, fuse_config* cfg) {
    // No kernel-side caching of names or attributes: a vanished stick must fail at once.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    // Open files are reached by handle, so unlink can remove the name right away.
    cfg->hard_remove = 1;
    // Lets libfuse pass a null path for an open file. Handlers that can get one use the handle or
    // ignore the path.
    cfg->nullpath_ok = 1;
    // What init returns becomes the private data for later callbacks, so returning anything else
    // would lose the Device.
    return fuse_get_context()->private_data;
}

int on_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    if (fi == nullptr && path != nullptr && std::strcmp(path, "/") == 0) {
        *st = {};
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        st->st_uid = ::getuid();
        st->st_gid = ::getgid();
        return 0;
    }
    Node* n = d.node(path, fi);
    if (n == nullptr) return -ENOENT;
    fill_stat(*n, st);
    return 0;
}

// The root is the only directory, so the path (null for an open directory) is not needed.
int on_readdir(const char*, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*, fuse_readdir_flags) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    filler(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
    filler(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
    for (auto& [name, id] : d.names()) {
        struct stat st {};
        fill_stat(*d.node(id), &st);
        // Offset 0 tells libfuse that the whole listing comes in one call, so there is no position
        // to resume from.
        filler(buf, name.c_str(), &st, 0, fuse_fill_dir_flags{});
    }
    return 0;
}

int on_mkdir(const char*, mode_t) {
    return device().vanished() ? -EIO : -EPERM;
}

int on_rmdir(const char* path) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    return d.find(path) ? -ENOTDIR : -ENOENT;
}

int on_create(const char* path, mode_t mode, fuse_file_info* fi) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    auto name = name_of(path);
    if (!name) return -ENOENT;
    std::optional<std::uint64_t> id = d.find(path);
    // Tested before creation_fails, so a read-only stick does not use up the planned creation
    // failures.
    if (d.read_only()) return -EROFS;
    if (!id) {
        if (d.creation_fails()) return -EIO;
        id = d.create(*name, mode);
    } else if (fi->flags & O_TRUNC) {
        // Emptying also moves the file's base behind the other files, so it has to happen before
        // new data is written.
        if (int rc = d.resize(*id, 0); rc != 0) return rc;
    }
    fi->fh = *id;
    // Pairs with on_release; the count is what keeps the node alive if the name is unlinked while
    // the file is open.
    ++d.node(*id)->open_count;
    return 0;
}

int on_open(const char* path, fuse_file_info* fi) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    auto id = d.find(path);
    if (!id) return -ENOENT;
    if (fi->flags & O_TRUNC) {
        if (int rc = d.resize(*id, 0); rc != 0) return rc;
    }
    fi->fh = *id;
    ++d.node(*id)->open_count;
    return 0;
}

int on_read(const char*, char* out, size_t size, off_t offset, fuse_file_info* fi) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    Node* n = d.node(fi->fh);
    if (n == nullptr) return -EBADF;
    return d.read(*n, out, size, static_cast<std::uint64_t>(offset));
}

int on_write(const char*, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    Node* n = d.node(fi->fh);
    if (n == nullptr) return -EBADF;
    return d.write(*n, data, size, static_cast<std::uint64_t>(offset));
}

int on_truncate(const char* path, off_t size, fuse_file_info* fi) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    std::optional<std::uint64_t> id = fi != nullptr ? std::optional<std::uint64_t>(fi->fh) : d.find(path);
    if (!id || d.node(*id) == nullptr) return -ENOENT;
    if (d.read_only()) return -EROFS;
    // Must come before the cast, which would turn a negative size into a huge one.
    if (size < 0) return -EINVAL;
    return d.resize(*id, static_cast<std::uint64_t>(size));
}

int on_unlink(const char* path) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    auto name = name_of(path);
    if (!name || !d.find(path)) return -ENOENT;
    if (d.read_only()) return -EROFS;
    d.unlink(*name);
    return 0;
}

int on_rename(const char* from, const char* to, unsigned int flags) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    auto from_name = name_of(from);
    auto to_name = name_of(to);
    if (!from_name || !d.find(from)) return -ENOENT;
    if (!to_name) return -EPERM;
    if (flags & RENAME_EXCHANGE) return -EINVAL;
    if (d.find(to)) {
        if (flags & RENAME_NOREPLACE) return -EEXIST;
        // Without this, renaming a file to itself would unlink it as the target and lose its data.
        if (*from_name == *to_name) return 0;
        // The replaced file may still be open; its node then lives on without a name until it is
        // released.
        d.unlink(*to_name);
    }
    const std::uint64_t id = *d.find(from);
    d.names().erase(*from_name);
    // Only the name moves. Id and base stay, so open handles go on working and no data is copied.
    d.names()[*to_name] = id;
    return 0;
}

int on_statfs(const char*, struct statvfs* st) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    *st = {};
    st->f_bsize = kFsBlock;
    st->f_frsize = kFsBlock;
    // Both block counts round down to whole 4096-byte blocks.
    st->f_blocks = d.settings().advertised / kFsBlock;
    st->f_bfree = d.free_bytes() / kFsBlock;
    st->f_bavail = st->f_bfree;
    st->f_files = 1u << 20;
    st->f_ffree = st->f_files - d.names().size();
    st->f_favail = st->f_ffree;
    st->f_namemax = 255;
    return 0;
}

int on_flush(const char*, fuse_file_info*) {
    return device().vanished() ? -EIO : 0;
}

int on_fsync(const char*, int, fuse_file_info*) {
    return device().vanished() ? -EIO : 0;
}

int on_release(const char*, fuse_file_info* fi) {
    Device& d = device();
    // Does not ask whether the stick has vanished: a handle is closed even then, and the count has
    // to follow.
    if (Node* n = d.node(fi->fh); n != nullptr) {
        if (n->open_count > 0) --n->open_count;
        d.forget_if_unused(fi->fh);
    }
    return 0;
}

int on_utimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    Node* n = d.node(path, fi);
    if (n == nullptr) return -ENOENT;
    const timespec t = now();
    // The two special tv_nsec values stand for the current time and for leaving the field alone;
    // otherwise the given time is stored as it is.
    n->atime = tv[0].tv_nsec == UTIME_NOW ? t : tv[0].tv_nsec == UTIME_OMIT ? n->atime : tv[0];
    n->mtime = tv[1].tv_nsec == UTIME_NOW ? t : tv[1].tv_nsec == UTIME_OMIT ? n->mtime : tv[1];
    n->ctime = t;
    return 0;
}

int on_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    Device& d = device();
    if (d.vanished()) return -EIO;
    Node* n = d.node(path, fi);
    if (n == nullptr) return -ENOENT;
    n->mode = mode & 07777;
    return 0;
}

// Like a FAT stick: files belong to whoever mounted it.
int on_chown(const char*, uid_t, gid_t, fuse_file_info*) {
    return device().vanished() ? -EIO : 0;
}

int on_fallocate(const char*, int, off_t, off_t, fuse_file_info*) {
    // Space cannot be reserved in advance, so a file grows only through write and resize.
    return device().vanished() ? -EIO : -EOPNOTSUPP;
}

// Takes digits and at most one suffix letter: "64K" gives 64 shifted by 10, which is 65536. An
// empty text, a sign, other trailing characters or an overflow give nothing.
std::optional<std::uint64_t> parse_size(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
    int shift = 0;
    if (suffix == "K")
        shift = 10;
    else if (suffix == "M")
        shift = 20;
    else if (suffix == "G")
        shift = 30;
    else if (suffix == "T")
        shift = 40;
    else if (!suffix.empty())
        return std::nullopt;
    // Checks before shifting, as lost high bits would go unnoticed. With T the largest number
    // accepted is 16777215; 16777216T would be 2 to the 64th.
    if (shift > 0 && value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

constexpr const char* kUsage =
    "usage: fake_device MOUNTPOINT --advertised SIZE [--real SIZE] [--mode genuine|wrap|drop|flip]\n"
    "                   [--flip-every N] [--fail-creates N] [--fail-reads-after SIZE]\n"
    "                   [--bad-block-at SIZE]\n"
    "                   [--fail-writes-after SIZE] [--vanish-after SIZE] [--rate SIZE]\n"
    "  SIZE: bytes, or a number with K, M, G or T (powers of 1024)\n"
    "  --advertised      total capacity that statvfs reports\n"
    "  --real            bytes the flash really holds (wrap, drop; default: the advertised size)\n"
    "  --mode genuine    a working stick\n"
    "  --mode wrap       device address a is stored at a mod real: later data overwrites earlier\n"
    "  --mode drop       writes at device addresses from real on are lost; reads there give zeros\n"
    "  --mode flip       like genuine, but every Nth 64 KiB block (--flip-every, default 100)\n"
    "                    reads back with one bit flipped\n"
    "  --fail-creates N  the first N file creations fail with EIO\n"
    "  --fail-reads-after SIZE  reads reaching device addresses from SIZE on fail with EIO\n"
    "  --bad-block-at SIZE      reads touching the 64 KiB at device address SIZE fail with EIO\n"
    "  --fail-writes-after SIZE writes reaching device addresses from SIZE on fail with EIO\n"
    "  --refuse-writes-after SIZE  writes reaching device addresses from SIZE on fail with ENOSPC,\n"
    "                              while statfs still shows the free space\n"
    "  --read-only-after SIZE   once a write reaches SIZE, every write and creation fails with EROFS\n"
    "  --vanish-after SIZE      once SIZE bytes are written, every operation fails with EIO\n"
    "  --rate SIZE       reads and writes move SIZE bytes a second at most, like a slow stick\n"
    "Runs in the foreground, single-threaded; unmount with fusermount3 -u MOUNTPOINT.\n";

// Returns nothing for bad input and also for --help; main prints the usage in both cases. A
// repeated option overrides the earlier one.
std::optional<Settings> parse_arguments(int argc, char** argv) {
    Settings s;
    bool have_advertised = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") return std::nullopt;
        if (!arg.starts_with("--")) {
            if (!s.mountpoint.empty()) return std::nullopt;
            s.mountpoint = argv[i];
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "fake_device: %s needs a value\n", argv[i]);
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        // Parsed before the option is known, but a failure is reported only after --mode was
        // handled, because its value is a word. From here on argv[i] is the value and argv[i - 1]
        // the option.
        auto size = parse_size(value);
        if (arg == "--mode") {
            if (value == "genuine")
                s.mode = Mode::genuine;
            else if (value == "wrap")
                s.mode = Mode::wrap;
            else if (value == "drop")
                s.mode = Mode::drop;
            else if (value == "flip")
                s.mode = Mode::flip;
            else {
                std::fprintf(stderr, "fake_device: unknown mode %s\n", argv[i]);
                return std::nullopt;
            }
            continue;
        }
        if (!size) {
            std::fprintf(stderr, "fake_device: bad number for %s: %s\n", argv[i - 1], argv[i]);
            return std::nullopt;
        }
        if (arg == "--advertised") {
            s.advertised = *size;
            have_advertised = true;
        } else if (arg == "--real") {
            s.real = *size;
        } else if (arg == "--flip-every") {
            s.flip_every = *size;
        } else if (arg == "--fail-creates") {
            s.fail_creates = *size;
        } else if (arg == "--fail-reads-after") {
            s.fail_reads_after = *size;
        } else if (arg == "--bad-block-at") {
            s.bad_block_at = *size;
        } else if (arg == "--fail-writes-after") {
            s.fail_writes_after = *size;
        } else if (arg == "--refuse-writes-after") {
            s.refuse_writes_after = *size;
        } else if (arg == "--read-only-after") {
            s.read_only_after = *size;
        } else if (arg == "--vanish-after") {
            s.vanish_after = *size;
        } else if (arg == "--rate") {
            s.rate = *size;
        } else {
            std::fprintf(stderr, "fake_device: unknown option %s\n", argv[i - 1]);
            return std::nullopt;
        }
    }
    if (s.mountpoint.empty() || !have_advertised || s.advertised < kFsBlock) {
        std::fprintf(stderr, "fake_device: a mount point and --advertised of at least 4K are needed\n");
        return std::nullopt;
    }
    // Done after the loop because --real and --advertised may come in either order. It also keeps
    // real from being 0, which wrap mode divides by.
    if (s.real == 0) s.real = s.advertised;
    if ((s.mode == Mode::genuine || s.mode == Mode::flip) && s.real < s.advertised) {
        std::fprintf(stderr, "fake_device: --real below --advertised needs --mode wrap or drop\n");
        return std::nullopt;
    }
    // flip_bits takes a remainder by this number, so 0 would be a division by zero.
    if (s.flip_every == 0) {
        std::fprintf(stderr, "fake_device: --flip-every must be at least 1\n");
        return std::nullopt;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    auto settings = parse_arguments(argc, argv);
    if (!settings) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Operations left null here are handled by libfuse itself.
    fuse_operations ops{};
    ops.init = on_init;
    ops.getattr = on_getattr;
    ops.readdir = on_readdir;
    ops.mkdir = on_mkdir;
    ops.rmdir = on_rmdir;
    ops.create = on_create;
    ops.open = on_open;
    ops.read = on_read;
    ops.write = on_write;
    ops.truncate = on_truncate;
    ops.unlink = on_unlink;
    ops.rename = on_rename;
    ops.statfs = on_statfs;
    ops.flush = on_flush;
    ops.fsync = on_fsync;
    ops.release = on_release;
    ops.utimens = on_utimens;
    ops.chmod = on_chmod;
    ops.chown = on_chown;
    ops.fallocate = on_fallocate;
    // flock and POSIX locks stay with the kernel (local locks), which never blocks on us.

    Device dev(*settings);
    // fuse_main wants writable char pointers, and fuse_argv only borrows these strings, so they
    // must stay alive and unchanged until it returns.
    std::string program = argv[0];
    std::string mountpoint = settings->mountpoint;
    // -s is required, not a preference: Device has no locks, and a throttled transfer is meant to
    // hold up the others. -f keeps the process in the foreground.
    std::string foreground = "-f", single = "-s", dash_o = "-o";
    std::string mount_options = "fsname=fake_device,subtype=fake_device";
    std::vector<char*> fuse_argv = {program.data(), mountpoint.data(), foreground.data(),
                                    single.data(),  dash_o.data(),     mount_options.data()};
    // Runs until the file system is unmounted. dev lives on this stack frame, so the callbacks may
    // use it for that whole time, and the result becomes the exit status.
    return fuse_main(static_cast<int>(fuse_argv.size()), fuse_argv.data(), &ops, &dev);
}
