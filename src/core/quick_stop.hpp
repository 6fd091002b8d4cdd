#pragma once
// Quick mode's end of the writing: a spot check after each complete file, and the stop once a
// sample proved that the device loses what it is given.

#include <cstdint>

#include "core/reporter.hpp"
#include "core/run_outcome.hpp"
#include "core/stop_flag.hpp"

namespace brindlecap::writing {

class QuickStop {
  public:
    QuickStop(std::uint64_t run_key, Reporter& reporter, const StopFlag& interrupt)
        : run_key_(run_key), reporter_(reporter), interrupt_(interrupt) {}

    // After a complete file of `blocks_in_file` blocks numbered from `blocks_before`, with
    // `written` of the `planned` bytes written: whether the writing stops there (a stop request
    // during the check stops it too).
    bool ends_writing(const OwnedFiles& owned, std::uint64_t blocks_before, std::uint64_t blocks_in_file,
                      std::uint64_t written, std::uint64_t planned);
    // Whether it stopped the writing on a proof.
    bool stopped() const { return stopped_; }

  private:
    std::uint64_t run_key_;
    Reporter& reporter_;
    const StopFlag& interrupt_;
    std::uint64_t stop_at_ = 0;  // bytes: where the writing stops once a sample proved a loss
    bool stopped_ = false;
};

}  // namespace brindlecap::writing
