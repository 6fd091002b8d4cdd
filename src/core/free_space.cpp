#include "core/free_space.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/units.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

// A last component with a '.' after its first character reads as a file name with an
// extension ("testfile.dat", "archive.", "a.b"), but ".hidden" and ".." do not.
bool has_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name != ".." && name.find('.', 1) != std::string::npos;
}

// available × margin%, truncated toward zero and kept inside the 64-bit range.
std::uint64_t apply_margin(std::uint64_t available, double clamped_margin) {
    const double safe = static_cast<double>(available) * (clamped_margin / 100.0);
    if (!(safe > 0.0)) return 0;
    // 2^64 is exactly representable; anything at or above it does not fit.
    if (safe >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(safe);
}

// The directory a free-space query examines: the path itself unless it names a file.
std::filesystem::path directory_to_measure(const std::filesystem::path& path) {
    if (platform::is_directory(path)) return path;
    if (platform::is_regular_file(path) || has_extension(path)) {
        auto parent = path.parent_path();
        return parent.empty() ? std::filesystem::path(".") : parent;
    }
    return path;
}

}  // namespace

std::filesystem::path target_directory_of(const std::filesystem::path& path) {
    // An existing directory is measured itself even when its name has a dot: a stick mounted
    // as /media/USB.STICK must not be measured (or sized for MAX) by the disk that holds /media.
    if (platform::is_directory(path)) return path;
    auto parent = path.parent_path();
    if (parent.empty()) parent = ".";
    // A file name, or a new name in an existing folder (/media/usb/testfile): the files go
    // into that folder, so that is the filesystem to measure.
    if (platform::is_regular_file(path) || has_extension(path) || platform::is_directory(parent))
        return parent;
    return path;
}

std::filesystem::path target_directory_of_base(const std::filesystem::path& base) {
    if (const auto canonical = platform::canonical(base)) return target_directory_of(*canonical);
    if (const auto target = platform::link_target(base)) return target_directory_of(*target);
    return target_directory_of(base);
}

[[nodiscard]] Result<std::uint64_t> get_available_space(const std::filesystem::path& path,
                                                        ApplyMargin apply_margin_flag, double margin_percent,
                                                        Reporter& reporter) {
    const auto canonical = platform::canonical(path);
    const auto dir = directory_to_measure(canonical ? *canonical : path);

    // Nothing is created here: measuring a missing folder fails and says which one.
    reporter.info(fmt::format("Checking space on filesystem containing: {}", dir.string()));
    const auto figures = platform::filesystem_space(dir);
    if (!figures) {
        const std::string failed = fmt::format("{} failed: {}: {}", platform::space_query_name(),
                                               dir.string(), figures.error().message());
        reporter.warning(failed);
        return fail(ErrorKind::Other, failed);
    }

    const std::uint64_t used = figures->total - std::min(figures->total, figures->total_free);
    reporter.info(fmt::format("Total: {:.2f} GB", to_gb(figures->total)));
    reporter.info(fmt::format("Used: {:.2f} GB", to_gb(used)));
    reporter.info(fmt::format("Available: {:.2f} GB", to_gb(figures->available)));
    if (apply_margin_flag == ApplyMargin::No) return figures->available;

    // A NaN margin compares false with everything; it is treated as no space at all.
    const double margin = std::isnan(margin_percent) ? 0.0 : std::clamp(margin_percent, 0.0, 100.0);
    const std::uint64_t safe = apply_margin(figures->available, margin);
    reporter.info(fmt::format("Safe available ({}%): {:.2f} GB", static_cast<int>(margin), to_gb(safe)));
    return safe;
}

}  // namespace brindlecap
