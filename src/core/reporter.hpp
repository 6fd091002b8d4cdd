#pragma once
// The one channel through which the engine tells the world what it does.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace brindlecap {

enum class Phase : std::uint8_t { Writing = 0, Verifying = 1, Done = 2 };

// Nine operations, in this order; the window's event variants follow the same order.
// Implementations accept calls from whichever thread runs the test, copy what they keep,
// and never report failure to the engine.
class Reporter {
public:
    virtual ~Reporter() = default;

    virtual void info(std::string_view text) = 0;
    virtual void warning(std::string_view text) = 0;
    virtual void error(std::string_view text) = 0;
    virtual void success(std::string_view text) = 0;
    virtual void progress(std::uint64_t current, std::uint64_t total, std::string_view text) = 0;
    virtual void progress_done(std::string_view text) = 0;
    virtual void step(std::string_view text) = 0;
    virtual void phase(Phase phase) = 0;
    virtual void global_progress(std::uint8_t percent) = 0;
};

using ReporterPtr = std::shared_ptr<Reporter>;

// Set by Ctrl-C or the window's Stop; the engine only reads it, never clears it.
using InterruptFlag = std::shared_ptr<std::atomic<bool>>;

inline bool interrupted(const std::atomic<bool>& flag) { return flag.load(std::memory_order_relaxed); }

}  // namespace brindlecap
