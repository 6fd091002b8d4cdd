#pragma once
// The cache a FUSE file system on a block device reads through: the block device's own page
// cache, which evicting a file's pages leaves full.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace brindlecap {

// Called once for a cache that could not be emptied: what it is (a mount point or a block
// device), the file system's type and why.
using CacheKept = std::function<void(const std::string& what, const std::string& filesystem, const Error&)>;

// Writes out and drops the page cache of every block device under the FUSE file systems that
// hold `files` (each file system once), so that what is read next comes from the device. Other
// file systems read the device directly once the files are evicted: nothing to do for them.
void flush_fuse_devices(const std::vector<std::filesystem::path>& files, const CacheKept& kept);

// Whether `path` lies on a file system served through FUSE.
bool served_through_fuse(const std::filesystem::path& path);

}  // namespace brindlecap
