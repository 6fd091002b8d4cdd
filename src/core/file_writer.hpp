#pragma once
// Writing one file of the write phase's set: opening it as this run's own, its blocks in batches
// with the space checks between them, and how a failed write ends it. The phase decides what
// each file holds and what follows its end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/clock.hpp"
#include "core/reporter.hpp"
#include "core/run_outcome.hpp"
#include "core/stop_flag.hpp"
#include "core/write_phase.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

namespace brindlecap::writing {

// Below this much free space each in-file check warns; below the second it ends the file as
// if the disk were full, before the filesystem itself refuses a write.
inline constexpr std::uint64_t kLowSpaceWarning = 0x640000;
inline constexpr std::uint64_t kLowSpaceLimit = 0xA0000;
inline constexpr auto kSpaceCheckInterval = std::chrono::seconds(10);
// Written blocks go to the device in windows of 8 MiB while the next are written.
inline constexpr std::uint64_t kBlocksPerWindow = 128;

// How the writing of one file ended.
enum class FileEnd {
    Complete,      // every block written, flushed and closed
    Interrupted,   // stopped before a batch; the short file stays
    DiskFull,      // the disk (or the in-file space check) ran out; its whole blocks stay
    DeviceFailed,  // a write failed with an I/O error; its whole blocks stay
    Failed,        // any other error; the file goes unless it was never ours
    Elsewhere,     // the file landed on another filesystem than the one under test
};

struct FileWrite {
    FileEnd end = FileEnd::Complete;
    std::uint64_t blocks = 0;      // blocks written to this file (kept, for DiskFull)
    std::optional<Error> error{};  // for Failed and DeviceFailed
};

// Whether a file cut short still holds whole blocks for the verification.
inline bool kept_blocks(const FileWrite& file) {
    return (file.end == FileEnd::DiskFull || file.end == FileEnd::DeviceFailed) && file.blocks > 0;
}

// One file of the set and where it stands in the phase.
struct FileJob {
    std::filesystem::path path;
    std::uint64_t blocks = 0;        // to write
    std::uint64_t first_block = 0;   // the set's number of its first block
    std::uint64_t bytes_before = 0;  // the phase's bytes written before this file
    std::uint64_t phase_bytes = 0;   // the phase's planned bytes
};

// The place under test, as the phase found it before the first file.
struct WriteTarget {
    std::filesystem::path directory;
    std::optional<std::uint64_t> device;  // its file system's device number, when known
};

class FileWriter {
  public:
    FileWriter(const WriteSettings& settings, WriteTarget target, std::uint64_t run_key, OwnedFiles& owned,
               Reporter& reporter, const StopFlag& interrupt, const ClockFn& now)
        : settings_(settings),
          target_(std::move(target)),
          run_key_(run_key),
          owned_(owned),
          reporter_(reporter),
          interrupt_(interrupt),
          now_(now) {}

    // Writes `job`'s file; see FileEnd for how it can end. Every file it opens joins the owned
    // list at once and leaves it only when this removes it (a failed file, or one cut short
    // before any whole block).
    FileWrite write(const FileJob& job);

  private:
    [[nodiscard]] Result<platform::File> open_own_file(const std::filesystem::path& path);
    FileWrite write_blocks(platform::File& file, const FileJob& job);
    FileWrite write_failure(const Error& error, std::uint64_t blocks_done, std::uint64_t bytes_in_file);
    void forget_current_file();
    bool space_nearly_gone();
    std::optional<std::uint64_t> free_space_left() const;

    const WriteSettings& settings_;
    WriteTarget target_;
    std::uint64_t run_key_;
    OwnedFiles& owned_;
    Reporter& reporter_;
    const StopFlag& interrupt_;
    const ClockFn& now_;
};

}  // namespace brindlecap::writing
