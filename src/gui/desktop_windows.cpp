// The desktop's services through Win32: the shell opens links, and the window's thread is
// woken by a message posted to its window.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>

#include "gui/desktop.hpp"

namespace brindlecap::desktop {

namespace {

std::atomic<HWND> g_window{nullptr};

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

}  // namespace

void open_url(const std::string& url) {
    // Only web links: anything else would have the shell run a program.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return;
    ShellExecuteW(g_window.load(), L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void wake_window() {
    if (HWND window = g_window.load(); window != nullptr) PostMessageW(window, WM_NULL, 0, 0);
}

void set_window_handle(void* window) {
    g_window.store(static_cast<HWND>(window));
}

void* window_handle() {
    return g_window.load();
}

}  // namespace brindlecap::desktop
