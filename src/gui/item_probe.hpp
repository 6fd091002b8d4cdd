#pragma once
// Where the controls were drawn, for tests that click them in a headless frame. Drawing code
// names each control after drawing it; nothing is recorded unless a test installed a log.

#include <map>
#include <string>
#include <string_view>

namespace brindlecap {

struct ItemRect {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    float centre_x() const { return (min_x + max_x) / 2; }
    float centre_y() const { return (min_y + max_y) / 2; }
};

using ItemLog = std::map<std::string, ItemRect, std::less<>>;

// Installs `log` (or none) as the place where note_item records; the caller owns it.
void set_item_log(ItemLog* log);
// Records the rectangle of the item drawn last under `name`.
void note_item(std::string_view name);

}  // namespace brindlecap
