#pragma once
// Starting and stopping the run that the window drives.

#include "core/args.hpp"
#include "gui/gui_app.hpp"

namespace brindlecap {

// The settings of a run started from the window: the window's fields and mode; the files are
// removed at the end except in Write Only, nothing is forced, no colour, emoji allowed.
Args make_run_args(const GuiApp& app);

// Start: waits for the previous worker, discards its late events, resets the display, gives
// the run a new stop flag and starts one worker on a copy of the settings. Does nothing before a
// destination was chosen. Ends the program with "failed to spawn thread" when no thread can be
// started.
void start_run(GuiApp& app);

// File > Remove test files: starts a worker as Start does, which removes the test file set of
// the destination path and then reports Done. Does nothing while a run is in progress or
// before a destination was chosen.
void start_removal(GuiApp& app);

// Stop: requests the run's stop; the run ends when the engine reports Done.
void stop_run(GuiApp& app);

}  // namespace brindlecap
