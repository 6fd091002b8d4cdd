/*
 * Turns the way a run ended into a process exit status; Failed and NothingTested share status 1.
 */
#include "core/run_outcome.hpp"

namespace brindlecap {

int exit_status_of(const RunOutcome& outcome) {
    switch (outcome.end) {
        case RunEnd::Completed:
            return 0;
        case RunEnd::Interrupted:
            return 130;
        case RunEnd::Failed:
        case RunEnd::NothingTested:
            break;
    }
    return 1;
}

}  // namespace brindlecap
