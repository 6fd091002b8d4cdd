#pragma once
// Reading a run's report and checking it against docs/report.schema.json with python3-jsonschema.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlecap::testing {

// The document at `file`; throws when it is not JSON.
nlohmann::json read_report(const std::filesystem::path& file);

// Why the schema cannot be checked here (no python3 with jsonschema), or nothing when it can.
std::optional<std::string> schema_check_unavailable();

// The validator's complaint about the document at `file`, or an empty string when it is valid.
std::string schema_violations(const std::filesystem::path& file);

}  // namespace brindlecap::testing
