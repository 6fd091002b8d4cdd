#pragma once
// How much space the test may use on the filesystem that holds a path.

#include <cstdint>
#include <filesystem>

#include "core/reporter.hpp"
#include "platform/error.hpp"

namespace brindlecap {

enum class ApplyMargin { No, Yes };

// Picks the directory to examine (the path's directory when it names an existing file or has an
// extension, otherwise the path itself, so that a missing folder is named as missing), queries
// the filesystem and reports the figures. Creates nothing. Returns the available bytes, or with
// ApplyMargin::Yes that share of them. Fails when the query fails (kind other, "statvfs failed: {dir}:
// {reason}").
[[nodiscard]] Result<std::uint64_t> get_available_space(const std::filesystem::path& path,
                                                        ApplyMargin apply_margin, double margin_percent,
                                                        Reporter& reporter);

// The directory whose filesystem a path selects: an existing directory itself; otherwise its
// directory part ("." when it has none) when it names an existing regular file, its last
// component has an extension, or that directory part exists; otherwise the path itself.
std::filesystem::path target_directory_of(const std::filesystem::path& path);

// The directory whose filesystem the run's base path selects: target_directory_of the path with
// its links resolved. A link whose target does not exist yet (a name on a stick, linked into the
// home folder) stands for its target: the run must not measure the disk that holds the link.
std::filesystem::path target_directory_of_base(const std::filesystem::path& base);

}  // namespace brindlecap
