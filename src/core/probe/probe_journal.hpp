#pragma once
// The journal of a probe: every block the probe will overwrite, saved on the local disk with
// the identity of the device before the first write, so that the device gets every byte back
// after a crash, a kill or a pulled stick. Appended in batches, each flushed to the disk (fsync)
// before the probe writes what it covers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace brindlecap::probe {

// What tells one device from another; the node's path is only where it was seen last.
struct DeviceIdentity {
    std::string device;  // such as /dev/sdb
    std::string serial, model;
    std::uint64_t size = 0;
    std::uint32_t block_size = 0;
    bool same_device(const DeviceIdentity& other) const {
        return serial == other.serial && model == other.model && size == other.size &&
               block_size == other.block_size;
    }
};

struct SavedBlocks {
    std::uint64_t address = 0;
    std::vector<std::byte> original;
};

class Journal {
  public:
    [[nodiscard]] static Result<Journal> create(const std::filesystem::path& path,
                                                const DeviceIdentity& identity);
    // Adds a range the probe is about to overwrite; on the disk after the next commit.
    [[nodiscard]] Result<void> save(std::uint64_t address, std::span<const std::byte> original);
    // Flushes what was saved to the disk; only then may the device be written.
    [[nodiscard]] Result<void> commit();
    const std::filesystem::path& path() const { return path_; }

  private:
    Journal(std::filesystem::path path, platform::File file)
        : path_(std::move(path)), file_(std::move(file)) {}
    std::filesystem::path path_;
    platform::File file_;
};

struct JournalContents {
    DeviceIdentity identity;
    std::vector<SavedBlocks> saved;  // in the order saved; a torn last record is left out
};
[[nodiscard]] Result<JournalContents> load_journal(const std::filesystem::path& path);

// Where journals are kept: $BRINDLECAP_PROBE_JOURNAL_DIR, else /var/lib/brindlecap/probe for
// root, else $XDG_STATE_HOME (or ~/.local/state)/brindlecap/probe. Created when missing.
[[nodiscard]] Result<std::filesystem::path> journal_directory();
// The journal's name for a device: one per device identity.
std::filesystem::path journal_path(const std::filesystem::path& directory, const DeviceIdentity& identity);

}  // namespace brindlecap::probe
