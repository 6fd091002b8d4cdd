#pragma once
// When the window draws its next frame. An idle window wakes at most every 500 ms (the worker
// cannot wake it, so that is how its events show up); while input or events keep arriving it
// draws at most about 60 frames a second. An unpaced loop would take a whole core away from
// the very test it shows.

#include <cstdint>

namespace brindlecap {

class FramePacer {
public:
    static constexpr std::uint64_t kIdleIntervalMs = 500;
    static constexpr std::uint64_t kBusyIntervalMs = 16;

    // Asks for at least `count` more frames at the busy pace: the toolkit settles hover, click
    // and menu changes over the frames that follow an input.
    void want_frames(int count) {
        if (count > pending_) pending_ = count;
    }

    // A frame was drawn at `now_ms`.
    void frame_drawn(std::uint64_t now_ms) {
        last_frame_ms_ = now_ms;
        if (pending_ > 0) --pending_;
    }

    // How long to wait for input, at `now_ms`, before the next frame is due (0: draw now).
    std::uint64_t wait_ms(std::uint64_t now_ms) const {
        const std::uint64_t due = last_frame_ms_ + (pending_ > 0 ? kBusyIntervalMs : kIdleIntervalMs);
        return due > now_ms ? due - now_ms : 0;
    }

private:
    std::uint64_t last_frame_ms_ = 0;
    int pending_ = 0;
};

}  // namespace brindlecap
