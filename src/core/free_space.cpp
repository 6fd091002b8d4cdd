#include "core/free_space.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/platform.hpp"

namespace brindlecap {

namespace {

constexpr double kBytesPerGb = 1e9;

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

}  // namespace

std::filesystem::path target_directory_of(const std::filesystem::path& path) {
    // An existing directory is measured itself even when its name has a dot: a stick mounted
    // as /media/USB.STICK must not be measured (or sized for MAX) by the disk that holds /media.
    if (platform::is_directory(path)) return path;
    if (platform::is_regular_file(path) || has_extension(path)) {
        auto parent = path.parent_path();
        return parent.empty() ? std::filesystem::path(".") : parent;
    }
    return path;
}

Result<std::uint64_t> get_available_space(const std::filesystem::path& path, ApplyMargin apply_margin_flag,
                                          double margin_percent, Reporter& reporter) {
    const auto canonical = platform::canonical(path);
    const auto dir = target_directory_of(canonical ? *canonical : path);

    // The directory itself is left for the test to create (or not); only its parents are made,
    // so that a query on a path inside a fresh folder measures the right filesystem.
    if (!platform::exists(dir) && !dir.parent_path().empty() && dir.parent_path() != dir) {
        auto made = platform::create_directories(dir.parent_path());
        if (!made) return std::unexpected(made.error());
    }

    reporter.info(fmt::format("Checking space on filesystem containing: {}", dir.string()));
    const auto figures = platform::filesystem_space(dir);
    if (!figures) {
        const std::string failed = fmt::format("{} failed", platform::space_query_name());
        reporter.warning(failed);
        return fail(ErrorKind::Other, failed);
    }

    const std::uint64_t used = figures->total - std::min(figures->total, figures->total_free);
    reporter.info(fmt::format("Total: {:.2f} GB", static_cast<double>(figures->total) / kBytesPerGb));
    reporter.info(fmt::format("Used: {:.2f} GB", static_cast<double>(used) / kBytesPerGb));
    reporter.info(fmt::format("Available: {:.2f} GB", static_cast<double>(figures->available) / kBytesPerGb));
    if (apply_margin_flag == ApplyMargin::No) return figures->available;

    // A NaN margin compares false with everything; it is treated as no space at all.
    const double margin = std::isnan(margin_percent) ? 0.0 : std::clamp(margin_percent, 0.0, 100.0);
    const std::uint64_t safe = apply_margin(figures->available, margin);
    reporter.info(fmt::format("Safe available ({}%): {:.2f} GB", static_cast<int>(margin),
                              static_cast<double>(safe) / kBytesPerGb));
    return safe;
}

}  // namespace brindlecap
