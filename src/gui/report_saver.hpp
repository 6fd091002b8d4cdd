#pragma once
// File > Save report…: the document of the last run, as --report writes it in the console.

#include "gui/gui_app.hpp"

namespace brindlecap {

// True when there is a finished run to save: one was started and it has reported its end.
bool can_save_report(const GuiApp& app);

// Asks where to save (beside the test files, as brindlecap-report.json), writes the last run's
// report there whole or not at all, and says so in the console: "Report written to {}" or
// "Could not write the report to {}: {}". Does nothing when the user cancels or no run can be
// saved.
void save_report(GuiApp& app);

}  // namespace brindlecap
