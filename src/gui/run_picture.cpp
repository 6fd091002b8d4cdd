/*
 * Chooses the closing word of a run; a verdict outranks the RunEnd, so even Failed with a verdict
 * gives "Done".
 */
#include "gui/run_picture.hpp"

namespace brindlecap {

const char* end_word(RunEnd end, bool has_verdict) {
    if (has_verdict) return "Done";
    switch (end) {
        case RunEnd::Completed:
            return "Done";
        case RunEnd::Interrupted:
            return "Stopped";
        case RunEnd::Failed:
        case RunEnd::NothingTested:
            break;
    }
    return "Failed";
}

}  // namespace brindlecap
