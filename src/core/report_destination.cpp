#include "core/report_destination.hpp"

#include <string>

#include <fmt/format.h>

#include "core/fast_random.hpp"
#include "core/probe_files.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows before ELOOP

// The path with every symbolic link at its end followed; a dangling link gives the path it
// points to, where the report is then created.
[[nodiscard]] Result<std::filesystem::path> follow_links(std::filesystem::path path) {
    for (int followed = 0; followed < kMaxLinks; ++followed) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
        const auto target = std::filesystem::read_symlink(path, error);
        if (error) return fail_errno(error.value());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return fail(ErrorKind::Other, "too many levels of symbolic links");
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto first = platform::canonical(folder_of(a));
    const auto second = platform::canonical(folder_of(b));
    return first && second && *first == *second;
}

// Whether `name` is the name of numbered file n of the set for some n >= 1: the first
// numbered name with its number replaced by any other.
bool is_numbered_name(const std::string& name, const std::filesystem::path& base) {
    const std::string first = test_file_name(base, 1).filename().string();
    const std::string second = test_file_name(base, 2).filename().string();
    std::size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
    if (at >= first.size()) return false;
    const std::string prefix = first.substr(0, at);
    const std::string suffix = first.substr(at + 1);
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (number.front() == '0') return false;
    return number.find_first_not_of("0123456789") == std::string::npos;
}

// The base path itself when it holds test data (verify-only reads it), or any numbered name.
bool names_a_test_file(const std::filesystem::path& path, const std::filesystem::path& base) {
    if (same_folder(path, test_file_name(base, 1)) && is_numbered_name(path.filename().string(), base))
        return true;
    const auto report = platform::identity_of(path);
    const auto at_base = platform::identity_of(base);
    return report && at_base && *report == *at_base && is_test_file(base);
}

// Creates and removes a file in the report's folder: what a report needs there, tried now.
[[nodiscard]] Result<void> try_folder(const std::filesystem::path& folder) {
    const auto probe = folder / fmt::format(".brindlecap-{:016x}", os_random_nonzero());
    auto file = platform::File::create_new(probe);
    if (!file) return std::unexpected(file.error());
    (void)file->close();
    return platform::remove_file(probe);
}

}  // namespace

[[nodiscard]] Result<ReportDestination> check_report_destination(const std::filesystem::path& requested,
                                                                 const std::filesystem::path& test_base) {
    // The kernel follows every link here, /dev/stdout's /proc/self/fd/1 included.
    switch (platform::node_kind(requested)) {
        case platform::NodeKind::CharacterDevice:
        case platform::NodeKind::Fifo:
            return ReportDestination{.path = requested, .in_place = true};
        case platform::NodeKind::Directory:
            return fail(ErrorKind::IsADirectory, "it is a directory");
        case platform::NodeKind::Socket:
            return fail(ErrorKind::Other, "it is a socket");
        case platform::NodeKind::BlockDevice:
            return fail(ErrorKind::Other, "it is a block device");
        case platform::NodeKind::Other:
            return fail(ErrorKind::Other, "it is not a regular file");
        case platform::NodeKind::Regular:
        case platform::NodeKind::Missing:
            break;
    }
    // A file is replaced by renaming a new one over it: over the link's target, not the link.
    const auto path = follow_links(requested);
    if (!path) return std::unexpected(path.error());
    if (names_a_test_file(*path, test_base)) return fail(ErrorKind::Other, "it is one of the test files");
    if (auto tried = try_folder(folder_of(*path)); !tried) return std::unexpected(tried.error());
    return ReportDestination{.path = *path, .in_place = false};
}

[[nodiscard]] Result<void> write_report_document(const ReportDestination& destination,
                                                 std::string_view document, const OwnedFiles& own_files) {
    if (destination.in_place) return platform::write_to_existing_node(destination.path, document);
    if (const auto now_there = platform::identity_of(destination.path)) {
        for (const auto& file : own_files) {
            if (file.identity == *now_there) return fail(ErrorKind::Other, "it is one of the test files");
        }
    }
    return platform::replace_file_atomically(destination.path, document);
}

}  // namespace brindlecap
