#pragma once
// The unbounded channel that carries GuiEvents from any number of senders to the window.

#include <memory>
#include <vector>

#include "gui/gui_event.hpp"

namespace brindlecap {

namespace detail {
struct ChannelState;
}

// The sending half. Copies share one channel; sending never blocks and is safe from any thread.
class EventSender {
  public:
    // Queues `event` behind everything this sender sent before. Returns false, dropping the
    // event, when the receiving half is gone.
    bool send(GuiEvent event) const;

  private:
    friend class EventReceiver;
    explicit EventSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChannelState> state_;
};

// The receiving half: one per channel, used by one thread. Creating it creates the channel;
// destroying it makes every later send fail and frees what was still queued.
class EventReceiver {
  public:
    EventReceiver();
    ~EventReceiver();
    EventReceiver(const EventReceiver&) = delete;
    EventReceiver& operator=(const EventReceiver&) = delete;

    // A new sending half of this channel.
    EventSender make_sender() const;
    // Everything queued so far, in the order sent, without waiting; empty when nothing is queued.
    std::vector<GuiEvent> drain();

  private:
    std::shared_ptr<detail::ChannelState> state_;
};

}  // namespace brindlecap
