#pragma once
// One Reporter call in transit from the worker thread to the window.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/fraud_analysis.hpp"
#include "core/region_map.hpp"
#include "core/reporter.hpp"
#include "core/run_outcome.hpp"
#include "gui/banner_text.hpp"

namespace brindlecap {

namespace events {

struct Info {
    std::string text;
    bool operator==(const Info&) const = default;
};
struct Warning {
    std::string text;
    bool operator==(const Warning&) const = default;
};
struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
};
struct Success {
    std::string text;
    bool operator==(const Success&) const = default;
};
struct Progress {
    std::string text;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    bool operator==(const Progress&) const = default;
};
struct ProgressDone {
    std::string text;
    bool operator==(const ProgressDone&) const = default;
};
struct Step {
    std::string text;
    bool operator==(const Step&) const = default;
};
struct Phase {
    brindlecap::Phase phase = brindlecap::Phase::Writing;
    bool operator==(const Phase&) const = default;
};
struct GlobalProgress {
    std::uint8_t percent = 0;
    bool operator==(const GlobalProgress&) const = default;
};
// Stamped when the worker sent it, so that speeds do not depend on when the window drew.
struct PhaseProgress {
    std::uint64_t done_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::chrono::steady_clock::time_point at{};
    bool operator==(const PhaseProgress&) const = default;
};
struct RegionMap {
    brindlecap::RegionMap map;
    bool operator==(const RegionMap&) const = default;
};

// Sent by the worker itself, after the engine returned: how the run ended, its verdict if a
// verification ran to its end, and the size the device announces (its filesystem's total).
struct RunEnded {
    RunEnd end = RunEnd::Completed;
    std::optional<VerificationStats> stats{};
    std::optional<std::uint64_t> claimed_bytes{};
    std::optional<brindlecap::Error> error{};  // why it failed, if it did
    std::string device{};                      // the device tested, as the banner names it
    std::optional<std::chrono::system_clock::time_point> finished_at{};
    // A probe's end as the banner shows it (its verdict, or why it did not run), and a name for
    // it in the window's item log, such as "verdict:wrap_around"; empty for a file test.
    std::optional<BannerText> banner{};
    std::string banner_id{};
    bool operator==(const RunEnded&) const = default;
};

}  // namespace events

// The alternatives follow the order of the Reporter's operations: the index of an event is
// the slot of the call that produced it. The worker's own RunEnded comes last.
using GuiEvent = std::variant<events::Info, events::Warning, events::Error, events::Success, events::Progress,
                              events::ProgressDone, events::Step, events::Phase, events::GlobalProgress,
                              events::PhaseProgress, events::RegionMap, events::RunEnded>;

}  // namespace brindlecap
