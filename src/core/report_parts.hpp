#pragma once
// The pieces that every JSON report of the program shares, whatever it reports on: the
// program's name and version, rounding, and the description of a block device.

#include <nlohmann/json.hpp>

#include "platform/devices.hpp"

namespace brindlecap {

using ReportJson = nlohmann::ordered_json;

// The version of the document's layout, its "schema" field.
inline constexpr int kReportSchema = 1;

// {"name": "Brindlecap", "version": ...}
ReportJson tool_json();

// Durations to the millisecond and speeds to the hundredth keep a document readable; the
// figures behind them are not that precise anyway.
double rounded(double value, int decimals);

// What sysfs says of the whole disk: vendor, model, serial, size, removable flag, bus and name.
ReportJson device_json(const platform::DeviceIdentity& device);

}  // namespace brindlecap
