#pragma once
// What the kernel's page cache holds of a file.

#include <cstddef>
#include <filesystem>
#include <optional>

namespace brindlecap::testing {

// Pages of a file or block device that sit in the page cache; nullopt when it cannot be told.
std::optional<std::size_t> resident_pages(const std::filesystem::path& path);

}  // namespace brindlecap::testing
