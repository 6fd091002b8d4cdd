#pragma once
// File > Save report…: the document of the last run, as --report writes it in the console.

#include <chrono>
#include <filesystem>
#include <string>

#include "gui/gui_app.hpp"

namespace brindlecap {

// True when there is a finished run to save: one was started and it has reported its end.
bool can_save_report(const GuiApp& app);

// The name the save dialog suggests: "brindlecap-report-Kingston-DataTraveler-2026-12-14.json"
// (the device's name as letters, digits and dashes; left out when empty; the local date).
std::string suggested_report_name(const std::string& device, std::chrono::system_clock::time_point at);

// The folder the save dialog starts in: the user's documents, unless that lies inside the
// folder tested (the device's mount point), where the temporary folder (/tmp) is suggested instead.
std::filesystem::path suggested_report_folder(const std::filesystem::path& documents,
                                              const std::filesystem::path& tested_folder);

// Asks where to save (in the documents folder, under a name with the device and the date), writes the last
// run's report there whole or not at all, and says so in the console: "Report written to {}" or "Could not
// write the report to {}: {}". Does nothing when the user cancels or no run can be saved.
void save_report(GuiApp& app);

}  // namespace brindlecap
