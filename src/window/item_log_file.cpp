#include "window/item_log_file.hpp"

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace brindlecap {

ItemLogFile::ItemLogFile() {
    const auto file = platform::environment("BRINDLECAP_ITEM_LOG");
    if (!file || file->empty()) return;
    // The variable's text is UTF-8 on both systems (UTF-16 on Windows, converted).
    file_ = std::filesystem::path(std::u8string(file->begin(), file->end()));
    set_item_log(&items_);
}

ItemLogFile::~ItemLogFile() {
    if (file_) set_item_log(nullptr);
}

void ItemLogFile::frame_started() {
    items_.clear();
}

void ItemLogFile::frame_drawn() {
    if (!file_) return;
    std::string text;
    for (const auto& [name, rect] : items_)
        text += fmt::format("{} {:.0f} {:.0f} {:.0f} {:.0f}\n", name, rect.min_x, rect.min_y, rect.max_x,
                            rect.max_y);
    if (text == written_) return;
    // Replaced whole, so that a reader never sees half a log.
    if (platform::replace_file_atomically(*file_, text)) written_ = std::move(text);
}

}  // namespace brindlecap
