#pragma once
// When the window draws its next frame. An idle window wakes every 500 ms (for the elapsed
// time of a run, and for events no wake-up announced); while input arrives it draws at most
// about 60 frames a second, and while only a run's figures change at most 10: nobody reads
// figures faster, and an unpaced loop would take a whole core away from the very test it shows.

#include <cstdint>

namespace brindlecap {

class FramePacer {
  public:
    static constexpr std::uint64_t kIdleIntervalMs = 500;
    static constexpr std::uint64_t kBusyIntervalMs = 16;
    static constexpr std::uint64_t kFiguresIntervalMs = 100;

    // Asks for at least `count` more frames at the busy pace: the toolkit settles hover, click
    // and menu changes over the frames that follow an input.
    void want_frames(int count) {
        if (count > pending_) pending_ = count;
    }

    // The frame just drawn applied a run's events: one more frame, at the figures' pace, shows
    // whatever arrives meanwhile.
    void want_figures_frame() { figures_due_ = true; }

    // A frame was drawn at `now_ms`.
    void frame_drawn(std::uint64_t now_ms) {
        last_frame_ms_ = now_ms;
        if (pending_ > 0) --pending_;
        figures_due_ = false;
    }

    // How long to wait for input, at `now_ms`, before the next frame is due (0: draw now).
    std::uint64_t wait_ms(std::uint64_t now_ms) const {
        const std::uint64_t interval = pending_ > 0   ? kBusyIntervalMs
                                       : figures_due_ ? kFiguresIntervalMs
                                                      : kIdleIntervalMs;
        const std::uint64_t due = last_frame_ms_ + interval;
        return due > now_ms ? due - now_ms : 0;
    }

  private:
    std::uint64_t last_frame_ms_ = 0;
    int pending_ = 0;
    bool figures_due_ = false;
};

}  // namespace brindlecap
