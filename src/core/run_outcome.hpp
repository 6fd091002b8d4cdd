#pragma once
// What one run came to. The console's exit status, the window's verdict and reports read it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "core/fraud_analysis.hpp"
#include "core/platform.hpp"

namespace brindlecap {

// How the run ended.
enum class RunEnd {
    Completed,      // it ran to its end; `stats` holds the verdict unless verification was skipped
    Failed,         // it could not do its job: `error` says why
    Interrupted,    // the user stopped it; there is no verdict
    NothingTested,  // nothing was written and verified: `error` says why
};

// A file this run created or truncated, known by its device and inode so that the run reads
// and removes exactly its own files, whatever their content reads back as.
struct OwnedFile {
    std::filesystem::path path;
    platform::FileIdentity identity;
};
using OwnedFiles = std::vector<OwnedFile>;

struct RunOutcome {
    RunEnd end = RunEnd::Completed;
    std::optional<Error> error;              // for Failed and NothingTested
    std::optional<VerificationStats> stats;  // from a verification pass that ran to its end
    OwnedFiles files;                        // what the write phase created, in order
    std::uint64_t bytes_written = 0;
    std::uint64_t failed_files = 0;          // files that could not be written (skipped with force)
    std::vector<Error> problems;             // errors met on the way that did not end the run
};

}  // namespace brindlecap
