#pragma once
// One Reporter call in transit from the worker thread to the window.

#include <cstdint>
#include <string>
#include <variant>

#include "core/reporter.hpp"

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

}  // namespace events

// The alternatives follow the order of the Reporter's operations: the index of an event is
// the slot of the call that produced it.
using GuiEvent = std::variant<events::Info, events::Warning, events::Error, events::Success, events::Progress,
                              events::ProgressDone, events::Step, events::Phase, events::GlobalProgress>;

}  // namespace brindlecap
