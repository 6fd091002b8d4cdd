#pragma once
// The one stop request of a run: raised by Ctrl-C (on the console's signal thread), by the
// window's Stop and by closing the window during a run; polled by the engine between batches and
// blocks, and never cleared by it.

#include <atomic>
#include <memory>

namespace brindlecap {

class StopFlag {
  public:
    StopFlag() = default;
    // Copies share one flag. There is no empty StopFlag: with the copy declared and no move, a
    // "moved-from" flag is a copy and still shares it.
    StopFlag(const StopFlag&) = default;
    StopFlag& operator=(const StopFlag&) = default;
    ~StopFlag() = default;

    // A lock-free atomic store: safe from any thread, a signal handler included.
    void request_stop() const noexcept { state_->store(true, std::memory_order_relaxed); }
    bool stop_requested() const noexcept { return state_->load(std::memory_order_relaxed); }

  private:
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::shared_ptr<std::atomic<bool>> state_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace brindlecap
