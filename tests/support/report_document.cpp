/*
 * Loads a JSON report and has a short Python script check it against the schema. Both Python uses
 * go through run_python, which hands the work to run_program. Tests should ask
 * schema_check_unavailable first, because without the module schema_violations returns an import
 * error as if it were a complaint.
 */
#include "support/report_document.hpp"

#include <fstream>

#include "support/run_program.hpp"

namespace brindlecap::testing {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Every format the schema names is checked too (date-time for the timestamps).
constexpr const char* kValidate = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
document = json.load(open(sys.argv[2]))
validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
problems = ["%s: %s" % ("/".join(map(str, e.absolute_path)), e.message) for e in validator.iter_errors(document)]
print("\n".join(problems))
sys.exit(1 if problems else 0)
)";

// Setting program keeps run_program from starting the built program instead.
ProgramResult run_python(std::vector<std::string> args) {
    ProgramRun run;
    run.program = kPython;
    run.args = std::move(args);
    run.timeout = std::chrono::seconds(60);
    return run_program(run);
}

}  // namespace

// A file that cannot be opened reads as empty input, which makes parse throw too.
nlohmann::json read_report(const std::filesystem::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

std::optional<std::string> schema_check_unavailable() {
    if (!std::filesystem::exists(kPython)) return "no /usr/bin/python3";
    if (run_python({"-c", "import jsonschema"}).exit_status != 0) {
        return "python3-jsonschema is not installed (scripts/install-deps test)";
    }
    return std::nullopt;
}

// After -c, the script sees the schema as argv[1] and the report as argv[2].
std::string schema_violations(const std::filesystem::path& file) {
    const auto result = run_python({"-c", kValidate, BRINDLECAP_REPORT_SCHEMA, file.string()});
    if (result.exit_status == 0) return "";
    // A Python crash explains itself on stderr, so both streams are returned. The fixed text
    // covers a silent end, such as a kill at the timeout, which would otherwise look like a valid
    // report.
    return result.out + result.err + (result.out.empty() && result.err.empty() ? "validator failed" : "");
}

}  // namespace brindlecap::testing
