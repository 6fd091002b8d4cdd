#include "core/probe_files.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

// "/", and on Windows "\\" as well.
constexpr char kSeparators[] = {'/', static_cast<char>(std::filesystem::path::preferred_separator), '\0'};

std::string numbered_name(const std::filesystem::path& base, std::uint64_t n) {
    // On Linux the path's own bytes (a path need not be text); on Windows its UTF-8 form.
    const std::string text = base.string();

    // "dir/data/" names the same thing as "dir/data".
    std::string_view trimmed = text;
    while (!trimmed.empty() && std::string_view(kSeparators).find(trimmed.back()) != std::string_view::npos) {
        trimmed.remove_suffix(1);
    }

    const std::size_t slash = trimmed.find_last_of(kSeparators);
    const std::string_view dir =
        slash == std::string_view::npos ? std::string_view{} : trimmed.substr(0, slash + 1);
    const std::string_view name = trimmed.substr(dir.size());

    // No final component: a root, "..", "." or nothing at all. The number becomes a new
    // component inside it.
    if (name.empty() || name == "." || name == "..") {
        if (text.empty()) return fmt::format("_{}", n);
        if (trimmed.empty()) return fmt::format("{}_{}", text, n);  // "/" -> "/_1"
        return fmt::format("{}/_{}", trimmed, n);
    }

    // The extension follows the last dot, unless that dot starts the name (".hidden").
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return fmt::format("{}{}_{}", dir, utf8_lossy(name), n);
    }
    const std::string_view stem = name.substr(0, dot);
    const std::string_view extension = name.substr(dot + 1);
    if (extension.empty()) return fmt::format("{}{}_{}", dir, utf8_lossy(stem), n);  // "name." -> "name_1"
    return fmt::format("{}{}_{}.{}", dir, utf8_lossy(stem), n, extension);
}

}  // namespace

std::filesystem::path test_base_of(const std::filesystem::path& given) {
    if (!given.empty() && platform::is_directory(given)) return given / "testfile.dat";
    return given;
}

// The base is kept exactly as given (separators, "./" and all) except for its final component.
std::filesystem::path test_file_name(const std::filesystem::path& base, std::uint64_t n) {
    return path_from_utf8(numbered_name(base, n));
}

}  // namespace brindlecap
