#include <imgui.h>

#include <string>

#include "gui/item_probe.hpp"
#include "gui/theme.hpp"
#include "gui/views.hpp"

namespace brindlecap {

namespace {

constexpr float kPickerWidth = 250.0f;
constexpr const char* kNoDevice = "No removable device mounted";
constexpr const char* kChooseDevice = "Choose a device";

// The entry the window's choice stands for: a mounted one by the destination inside it, an
// unmounted disk by its node (it gives no destination).
bool is_chosen(const GuiApp& app, const RemovableDevice& device) {
    if (device.mount_point.empty())
        return !has_destination(app) && !app.probe_device.empty() && app.probe_device == device.node;
    return has_destination(app) && app.file_path.parent_path() == device.mount_point;
}

// What the closed drop-down shows: the device chosen, or what to do.
std::string picker_preview(const GuiApp& app) {
    const auto& devices = app.device_watch.devices();
    for (const RemovableDevice& device : devices) {
        if (is_chosen(app, device)) return device.label;
    }
    return devices.empty() ? kNoDevice : kChooseDevice;
}

// A mounted volume is the destination of a test and, through its disk, of a probe (which
// refuses it while it is mounted); a disk with nothing mounted can only be probed.
void choose(GuiApp& app, const RemovableDevice& device) {
    app.probe_device = device.node;
    app.file_path =
        device.mount_point.empty() ? std::filesystem::path() : device.mount_point / "testfile.dat";
}

}  // namespace

void draw_device_picker(GuiApp& app) {
    const std::string preview = picker_preview(app);
    ImGui::SetNextItemWidth(kPickerWidth);
    ImGui::PushStyleColor(ImGuiCol_Text, widget_text_colour());
    const bool open = ImGui::BeginCombo("##device", preview.c_str());
    ImGui::PopStyleColor();
    note_item("device");
    if (!open) return;
    const auto& devices = app.device_watch.devices();
    if (devices.empty()) {
        ImGui::TextDisabled("%s", kNoDevice);
        note_item("device:none");
    }
    for (const RemovableDevice& device : devices) {
        if (ImGui::Selectable(device.label.c_str(), is_chosen(app, device))) choose(app, device);
        note_item("device:" + (device.mount_point.empty() ? device.node : device.mount_point).string());
    }
    ImGui::EndCombo();
}

}  // namespace brindlecap
