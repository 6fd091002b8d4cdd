#pragma once
// How much space the test may use on the filesystem that holds a path.

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"
#include "core/reporter.hpp"

namespace brindlecap {

enum class ApplyMargin { No, Yes };

// Picks the directory to examine (the path's directory when it names a file or has an
// extension), creates its missing parents, queries the filesystem and reports the figures.
// Returns the available bytes, or with ApplyMargin::Yes that share of them. Fails when a
// parent cannot be created or when the query fails (kind other, "statvfs failed").
Result<std::uint64_t> get_available_space(const std::filesystem::path& path, ApplyMargin apply_margin,
                                          double margin_percent, Reporter& reporter);

// The directory whose filesystem a path selects: an existing directory itself; otherwise its
// directory part ("." when it has none) when it names an existing regular file or its last
// component has an extension; otherwise the path itself.
std::filesystem::path target_directory_of(const std::filesystem::path& path);

}  // namespace brindlecap
