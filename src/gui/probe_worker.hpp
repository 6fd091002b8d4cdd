#pragma once
// Probe (fast): the block-level probe of the disk chosen in the drop-down, run on the worker as
// the console's --probe runs it, with the same refusals, journal and restore. Linux only for
// now (probe_worker_linux.cpp); on Windows the action is not offered.

#include <optional>
#include <string>

#include "core/probe/probe_types.hpp"
#include "gui/banner_text.hpp"
#include "gui/gui_app.hpp"

namespace brindlecap {

// Whether this build can probe a block device.
bool probe_available();

// Starts the probe of `app.probe_device` as Start starts a run (prepare_worker), with --force's
// reach when the window was started with it. Does nothing while a run goes on or when no disk
// was chosen.
void start_probe(GuiApp& app);

// The Probe (fast) button, beside Start: disabled until a disk is chosen and while a run goes on.
void draw_probe_control(GuiApp& app);

// The last probe's JSON report as --report writes it; nothing when the last run was not a
// probe or it has not ended. Call only after the worker was joined.
std::optional<std::string> probe_report_document(const GuiApp& app);

// The banner of a probe that ended: its verdict, or why it did not run or failed; nothing for
// a probe the user stopped. `id` receives the banner's name in the item log.
std::optional<BannerText> probe_banner(const probe::ProbeOutcome& outcome, std::string& id);

}  // namespace brindlecap
