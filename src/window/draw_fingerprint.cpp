/*
 * Reduces a frame's draw data to 64 bits by feeding it, list by list, through a running hash that
 * depends on order. Buffers count by their contents and not their addresses, so a frame rebuilt
 * alike gives the same number. Compare values only within one run: textures and callbacks count by
 * their handles and addresses.
 */
#include "window/draw_fingerprint.hpp"

#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>

#include <imgui.h>

namespace brindlecap {

namespace {

class Fingerprint {
  public:
    void add_bytes(const void* bytes, std::size_t size) {
        mix(std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), size)));
        // The size goes in too, so even an empty buffer changes the state.
        mix(size);
    }
    // Hashes the object's raw bytes, so T should have no padding, whose bytes could differ between
    // equal values.
    template <typename T>
    void add(const T& value) {
        add_bytes(&value, sizeof value);
    }
    std::uint64_t value() const { return value_; }

  private:
    // Multiplying carries differences only towards the high bits; the shift brings them back down.
    void mix(std::uint64_t x) { value_ = (value_ ^ x) * 0x100000001B3ULL + (value_ >> 29); }
    std::uint64_t value_ = 0xCBF29CE484222325ULL;
};

}  // namespace

std::uint64_t draw_fingerprint(const ImDrawData& data) {
    Fingerprint fingerprint;
    fingerprint.add(data.DisplayPos);
    fingerprint.add(data.DisplaySize);
    fingerprint.add(data.FramebufferScale);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        fingerprint.add_bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.size_in_bytes()));
        fingerprint.add_bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.size_in_bytes()));
        for (const ImDrawCmd& command : list.CmdBuffer) {
            fingerprint.add(command.ClipRect);
            fingerprint.add(command.TextureId);
            fingerprint.add(command.VtxOffset);
            fingerprint.add(command.IdxOffset);
            fingerprint.add(command.ElemCount);
            fingerprint.add(command.UserCallback);
            fingerprint.add(command.UserCallbackData);
        }
    }
    return fingerprint.value();
}

}  // namespace brindlecap
