#pragma once
// The record a run leaves with the test files it keeps, so that Verify Only later judges
// exactly that run: its files, its key, and the blocks it wrote to each. One copy lies beside
// the files; another in the user's local state folder, where a device that loses data cannot
// damage it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/reporter.hpp"
#include "platform/devices.hpp"

namespace brindlecap {

struct KeptFile {
    std::string name;          // the file's name in the set's folder
    std::uint64_t blocks = 0;  // whole blocks the run wrote to it
};

struct KeptSet {
    std::uint64_t key = 0;   // the run key of every block
    std::string written_at;  // UTC ISO 8601
    std::string base;        // the base path as the run resolved it
    std::vector<KeptFile> files;
    std::optional<platform::DeviceIdentity> device;  // empty when no block device holds the set
};

// The manifest's file beside the set for base path `base`: "testfile_kept.json" for
// "testfile.dat", in the folder of the numbered files.
std::filesystem::path kept_set_file(const std::filesystem::path& base);

// The manifest as a small JSON document, and back. Parsing fails (empty) on anything that is
// not a whole manifest, such as a copy a failing device garbled.
std::string kept_set_json(const KeptSet& set);
std::optional<KeptSet> parse_kept_set(const std::string& text);

// Writes both copies; a copy that cannot be written gets a warning and the run goes on.
void save_kept_set(const std::filesystem::path& base, const KeptSet& set, Reporter& reporter);
// Removes both copies of the manifest of `base`: the set it described is being replaced.
void forget_kept_set(const std::filesystem::path& base);
// The manifest of the set at `base` on the device `device` (empty when the target has no block
// device): the copy in the state folder when it describes this device, else the one beside the
// files; of two that differ, the later run's.
std::optional<KeptSet> load_kept_set(const std::filesystem::path& base,
                                     const std::optional<platform::DeviceIdentity>& device);

}  // namespace brindlecap
