#pragma once
// What a run does with the test files: write and read them back, only write them (kept for a
// later verification), or only read back a set written before.

#include <cstdint>
#include <string_view>

namespace brindlecap {

enum class RunMode : std::uint8_t { WriteAndVerify = 0, WriteOnly = 1, VerifyOnly = 2 };

// The mode's name in the report ("write_verify", "write_only", "verify_only"): stored reports and
// scripts read these, so they never change.
constexpr std::string_view mode_id(RunMode mode) {
    switch (mode) {
        case RunMode::WriteOnly:
            return "write_only";
        case RunMode::VerifyOnly:
            return "verify_only";
        case RunMode::WriteAndVerify:
            break;
    }
    return "write_verify";
}

}  // namespace brindlecap
