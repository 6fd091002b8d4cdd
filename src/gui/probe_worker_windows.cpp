// The probe is not available on Windows yet: the window does not offer it.

#include "gui/probe_worker.hpp"

namespace brindlecap {

bool probe_available() {
    return false;
}

void start_probe(GuiApp& /*app*/) {}

void draw_probe_control(GuiApp& /*app*/) {}

std::optional<std::string> probe_report_document(const GuiApp& /*app*/) {
    return std::nullopt;
}

std::optional<BannerText> probe_banner(const probe::ProbeOutcome& /*outcome*/, std::string& /*id*/) {
    return std::nullopt;
}

}  // namespace brindlecap
