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

// What the closed drop-down shows: the device the destination is on, or what to do.
std::string picker_preview(const GuiApp& app) {
    const auto& devices = app.device_watch.devices();
    for (const RemovableDevice& device : devices) {
        if (has_destination(app) && app.file_path.parent_path() == device.mount_point) return device.label;
    }
    return devices.empty() ? kNoDevice : kChooseDevice;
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
        const bool chosen = has_destination(app) && app.file_path.parent_path() == device.mount_point;
        if (ImGui::Selectable(device.label.c_str(), chosen))
            app.file_path = device.mount_point / "testfile.dat";
        note_item("device:" + device.mount_point.string());
    }
    ImGui::EndCombo();
}

}  // namespace brindlecap
