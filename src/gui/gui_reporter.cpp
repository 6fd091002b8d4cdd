/*
 * Turns each report call into an event that owns its data and sends it through sender_, for
 * apply_event to change the window's state on the window's own thread.
 */
#include "gui/gui_reporter.hpp"

#include <chrono>
#include <string>

#include "core/region_map.hpp"

namespace brindlecap {

// A failed send means the window has closed; the report is lost on purpose.

void GuiReporter::info(std::string_view text) {
    // The view may point at text that ends with the call, so the event takes its own copy.
    sender_.send(events::Info{std::string(text)});
}

void GuiReporter::warning(std::string_view text) {
    sender_.send(events::Warning{std::string(text)});
}

void GuiReporter::error(std::string_view text) {
    sender_.send(events::Error{std::string(text)});
}

void GuiReporter::success(std::string_view text) {
    sender_.send(events::Success{std::string(text)});
}

void GuiReporter::progress(std::uint64_t current, std::uint64_t total, std::string_view text) {
    // The event takes the text first, then the counts; swapped counts would still compile, and 3
    // of 4 would show as a full bar.
    sender_.send(events::Progress{std::string(text), current, total});
}

void GuiReporter::progress_done(std::string_view text) {
    sender_.send(events::ProgressDone{std::string(text)});
}

void GuiReporter::step(std::string_view text) {
    sender_.send(events::Step{std::string(text)});
}

void GuiReporter::phase(Phase phase) {
    sender_.send(events::Phase{phase});
}

void GuiReporter::global_progress(std::uint8_t percent) {
    sender_.send(events::GlobalProgress{percent});
}

void GuiReporter::phase_progress(std::uint64_t done_bytes, std::uint64_t total_bytes) {
    sender_.send(events::PhaseProgress{done_bytes, total_bytes, std::chrono::steady_clock::now()});
}

void GuiReporter::region_map(const RegionMap& map) {
    // Copies the map, as the caller keeps the original; apply_event moves the copy into the
    // picture.
    sender_.send(events::RegionMap{map});
}

}  // namespace brindlecap
