/*
 * Both halves share one mutex-guarded state through shared_ptr, so a sender that outlives the
 * receiver still finds a valid lock and flag.
 */
#include "gui/event_channel.hpp"

#include <mutex>

namespace brindlecap {

namespace detail {
struct ChannelState {
    std::mutex mutex;
    std::vector<GuiEvent> queue;
    bool receiver_alive = true;
};
}  // namespace detail

bool EventSender::send(GuiEvent event) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;  // `event` is freed on return
    state_->queue.push_back(std::move(event));
    return true;
}

EventReceiver::EventReceiver() : state_(std::make_shared<detail::ChannelState>()) {}

EventReceiver::~EventReceiver() {
    // Declared before the lock, hence destroyed after it is released.
    std::vector<GuiEvent> dropped;  // freed outside the lock
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->queue);
}

EventSender EventReceiver::make_sender() const {
    return EventSender(state_);
}

std::vector<GuiEvent> EventReceiver::drain() {
    std::vector<GuiEvent> taken;
    std::lock_guard lock(state_->mutex);
    // The swap keeps the lock short: senders wait for a pointer exchange, not for events to be
    // copied.
    taken.swap(state_->queue);
    return taken;
}

}  // namespace brindlecap
