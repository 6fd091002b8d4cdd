/*
 * Builds JSON pieces and rounds figures from arguments and constants alone, so callers may use
 * them in any order.
 */
#include "core/report_parts.hpp"

#include <cmath>

#include "core/version.hpp"
#include "platform/devices.hpp"

namespace brindlecap {

namespace {

template <typename T>
ReportJson or_null(const std::optional<T>& value) {
    return value ? ReportJson(*value) : ReportJson(nullptr);
}

}  // namespace

ReportJson tool_json() {
    return ReportJson{{"name", "Brindlecap"}, {"version", kVersion}};
}

// Halves go away from zero. For example, 12.3456 with 2 decimals is scaled to 1234.56, rounded to
// 1235 and returned as 12.35.
double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Details the system did not give become null, so the keys stay the same for each device.
ReportJson device_json(const platform::DeviceIdentity& device) {
    return ReportJson{{"vendor", or_null(device.vendor)},
                      {"model", or_null(device.model)},
                      {"serial", or_null(device.serial)},
                      {"size_bytes", or_null(device.size_bytes)},
                      {"removable", or_null(device.removable)},
                      {"bus", device.bus},
                      {"name", device.name}};
}

}  // namespace brindlecap
