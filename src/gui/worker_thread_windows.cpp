#include "gui/worker_thread.hpp"

namespace brindlecap {

// Console control events reach the window through its own handler (window_messages_windows.cpp),
// on threads of their own: no worker ever runs them.
CloseSignalsBlocked::CloseSignalsBlocked() = default;
CloseSignalsBlocked::~CloseSignalsBlocked() = default;

}  // namespace brindlecap
