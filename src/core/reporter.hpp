#pragma once
// The one channel through which the engine tells the world what it does.

#include <cstdint>
#include <memory>
#include <string_view>

namespace brindlecap {

enum class Phase : std::uint8_t { Writing = 0, Verifying = 1, Done = 2 };

class RegionMap;

// Nine operations every reporter implements, then two that only the window draws (the others
// ignore them), in this order; the window's event variants follow the same order.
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

    // Bytes the current phase has written or read so far, of the bytes it means to handle:
    // first with 0 done as soon as the total is known, then as the work goes on. The window
    // draws its speed, time left and speed graph from it; the console's lines say enough.
    virtual void phase_progress(std::uint64_t /*done_bytes*/, std::uint64_t /*total_bytes*/) {}
    // What the verification found in each region of the written range, once, at the end of a
    // pass read to its end. The window draws it as a map of the device; the console ignores it.
    virtual void region_map(const RegionMap& /*map*/) {}
};

using ReporterPtr = std::shared_ptr<Reporter>;

}  // namespace brindlecap
