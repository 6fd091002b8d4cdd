#pragma once
// The Reporter of a run started from the window: every call becomes one GuiEvent.

#include "core/reporter.hpp"
#include "gui/event_channel.hpp"

namespace brindlecap {

// Copies each text into an event and sends it; formats nothing. When the window is gone the
// event is dropped silently and the engine carries on.
class GuiReporter final : public Reporter {
  public:
    explicit GuiReporter(EventSender sender) : sender_(std::move(sender)) {}

    void info(std::string_view text) override;
    void warning(std::string_view text) override;
    void error(std::string_view text) override;
    void success(std::string_view text) override;
    void progress(std::uint64_t current, std::uint64_t total, std::string_view text) override;
    void progress_done(std::string_view text) override;
    void step(std::string_view text) override;
    void phase(Phase phase) override;
    void global_progress(std::uint8_t percent) override;
    void phase_progress(std::uint64_t done_bytes, std::uint64_t total_bytes) override;
    void region_map(const RegionMap& map) override;

  private:
    EventSender sender_;
};

}  // namespace brindlecap
