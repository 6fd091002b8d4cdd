// The desktop's services through SDL, which the Linux window shell runs on.

#include <SDL.h>

#include "gui/desktop.hpp"

namespace brindlecap::desktop {

void open_url(const std::string& url) {
    SDL_OpenURL(url.c_str());
}

void wake_window() {
    // Thread-safe; it fails harmlessly when no window is open.
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    SDL_PushEvent(&event);
}

}  // namespace brindlecap::desktop
