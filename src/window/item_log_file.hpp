#pragma once
// The window's item log written to a file, for the tests that drive the window under Xvfb and
// Wine: they click each control where the window drew it, rather than at pixels copied from a
// screenshot, whatever the fonts offered.

#include <filesystem>
#include <optional>
#include <string>

#include "gui/item_probe.hpp"

namespace brindlecap {

// When BRINDLECAP_ITEM_LOG names a file, installs an item log and, after each frame whose
// items differ from the last written, replaces the file with one line per item:
// "NAME MIN_X MIN_Y MAX_X MAX_Y" in client-area pixels. Otherwise does nothing.
class ItemLogFile {
  public:
    ItemLogFile();
    ~ItemLogFile();
    ItemLogFile(const ItemLogFile&) = delete;
    ItemLogFile& operator=(const ItemLogFile&) = delete;

    // Called before a frame's drawing: the frame records its own items.
    void frame_started();
    // Called after a frame's drawing.
    void frame_drawn();

  private:
    std::optional<std::filesystem::path> file_;
    ItemLog items_;
    std::string written_;
};

}  // namespace brindlecap
