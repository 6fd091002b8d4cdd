// Which files on disk belong to the test file set.

#include <array>

#include "core/block_format.hpp"
#include "core/probe_files.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

bool starts_like_a_test_file(const platform::File& file, std::uint64_t length) {
    if (length < kBlockSize) return false;
    std::array<std::byte, kTagSize> tag{};
    const auto got = file.read_at(0, tag);
    if (!got || *got != tag.size()) return false;
    return decode_block_number(tag) < kTestBlockNumberLimit;
}

}  // namespace

bool is_test_file(const std::filesystem::path& path) {
    if (!platform::is_regular_file(path)) return false;
    auto file = platform::File::open_read(path);
    if (!file) return false;  // what we cannot read we cannot claim as ours
    const auto length = file->length();
    return length && starts_like_a_test_file(*file, *length);
}

bool is_test_file(const platform::File& file) {
    const auto status = file.status();
    if (!status || !status->regular || status->links != 1) return false;
    return starts_like_a_test_file(file, status->size);
}

TestFileScan scan_test_files(const std::filesystem::path& base, ScanPurpose purpose) {
    TestFileScan scan;
    if (platform::is_regular_file(base)) (is_test_file(base) ? scan.files : scan.ignored).push_back(base);
    for (std::uint64_t n = 1;; ++n) {
        auto name = test_file_name(base, n);
        if (!platform::is_regular_file(name)) break;
        // A counterfeit may hand back junk in a test file's first block; the verification must
        // read such a file rather than hide it. Only the cleanup spares files it cannot claim.
        if (purpose == ScanPurpose::Verify || is_test_file(name)) {
            scan.files.push_back(std::move(name));
        } else {
            scan.ignored.push_back(std::move(name));
        }
    }
    return scan;
}

std::uint64_t reusable_test_bytes(const std::filesystem::path& base) {
    std::uint64_t total = 0;
    for (std::uint64_t n = 1;; ++n) {
        const auto name = test_file_name(base, n);
        if (!is_test_file(name)) break;
        // Only a file with one name frees its space when the run truncates it.
        const auto file = platform::File::open_read(name);
        const auto status =
            file ? file->status() : Result<platform::File::Status>(std::unexpected(file.error()));
        if (!status || status->links != 1) break;
        total += status->size;
    }
    return total;
}

std::vector<std::filesystem::path> leftover_test_files(const std::filesystem::path& base,
                                                       std::uint64_t first) {
    std::vector<std::filesystem::path> found;
    for (std::uint64_t n = first;; ++n) {
        auto name = test_file_name(base, n);
        if (!platform::is_regular_file(name)) break;
        if (is_test_file(name)) found.push_back(std::move(name));
    }
    return found;
}

}  // namespace brindlecap
