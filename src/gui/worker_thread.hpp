#pragma once
// What a worker thread (a run or a removal) must not receive.

namespace brindlecap {

// While alive, threads started by the calling thread start with the window's close signals
// blocked. Linux: SIGINT and SIGTERM close the window, through the window's thread; run on a
// worker instead, their handler could cut its file operations short (EINTR, as FUSE
// filesystems return). Windows: console events come on threads of their own; nothing to do.
class CloseSignalsBlocked {
  public:
    CloseSignalsBlocked();
    ~CloseSignalsBlocked();
    CloseSignalsBlocked(const CloseSignalsBlocked&) = delete;
    CloseSignalsBlocked& operator=(const CloseSignalsBlocked&) = delete;

  private:
    alignas(8) unsigned char previous_[128] = {};  // the caller's signal mask (a sigset_t on Linux)
};

}  // namespace brindlecap
