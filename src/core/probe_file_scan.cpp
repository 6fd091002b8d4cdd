// Which files on disk belong to the test file set.

#include <array>

#include "core/block_format.hpp"
#include "core/platform.hpp"
#include "core/probe_files.hpp"

namespace brindlecap {

bool is_test_file(const std::filesystem::path& path, bool empty_counts) {
    if (!platform::is_regular_file(path)) return false;
    auto file = platform::File::open_read(path);
    if (!file) return false;  // what we cannot read we cannot claim as ours
    const auto length = file->length();
    if (!length) return false;
    if (*length == 0) return empty_counts;
    if (*length < kBlockSize) return false;
    std::array<std::byte, kTagSize> tag{};
    const auto got = file->read_full(tag);
    if (!got || *got != tag.size()) return false;
    return decode_block_number(tag) < kTestBlockNumberLimit;
}

TestFileScan scan_test_files(const std::filesystem::path& base, ScanPurpose purpose) {
    TestFileScan scan;
    const bool empty_counts = purpose == ScanPurpose::Cleanup;
    if (platform::is_regular_file(base)) {
        (is_test_file(base, empty_counts) ? scan.files : scan.ignored).push_back(base);
    }
    for (std::uint64_t n = 1;; ++n) {
        auto name = test_file_name(base, n);
        if (!platform::is_regular_file(name)) break;
        // A counterfeit may hand back junk in a test file's first block; the verification must
        // read such a file rather than hide it. Only the cleanup spares files it cannot claim.
        if (purpose == ScanPurpose::Verify || is_test_file(name, empty_counts)) {
            scan.files.push_back(std::move(name));
        } else {
            scan.ignored.push_back(std::move(name));
        }
    }
    return scan;
}

}  // namespace brindlecap
