#pragma once
// What the window shows of a run beyond its log: the live figures and speed graph, the map of
// the device after the verification, the verdict, and how the run ended.

#include <cstdint>
#include <optional>
#include <string>

#include "core/fraud_analysis.hpp"
#include "core/region_map.hpp"
#include "core/run_outcome.hpp"
#include "gui/gui_event.hpp"
#include "gui/run_figures.hpp"

namespace brindlecap {

// The answer of a verification, as the banner shows it.
struct Verdict {
    FraudLevel level = FraudLevel::TotalFraud;
    std::uint64_t tested_bytes = 0;                // blocks read and blocks never written
    std::uint64_t intact_bytes = 0;                // surviving blocks
    std::optional<std::uint64_t> estimated_bytes;  // the engine's estimate of the real capacity
    std::optional<std::uint64_t> claimed_bytes;    // what the device announces
    bool operator==(const Verdict&) const = default;
};

Verdict make_verdict(const VerificationStats& stats, std::optional<std::uint64_t> claimed_bytes);

// For a genuine device "all 4.3 GB tested came back intact, of the 2,000 GB it claims";
// otherwise "about 16 GB of the 2,000 GB it claims": the engine's estimate of the real
// capacity, or else what came back intact. Without a claimed size, "of the 4.3 GB tested".
std::string capacity_line(const Verdict& verdict);

// "2,000 GB" from 10 GB on, "16.4 GB" from 1 GB, "512 MB" (2^20 bytes) below.
std::string format_capacity(std::uint64_t bytes);

struct RunPicture {
    RunFigures figures;
    std::optional<RegionMap> map;
    std::optional<Verdict> verdict;
    std::optional<RunEnd> end;  // set when the worker has ended
};

// The word the bars and the operation title show once the run has ended: "Done", "Stopped"
// or "Failed". A verification that ran to its end is Done even when its verdict failed the run.
const char* end_word(RunEnd end, bool has_verdict);

}  // namespace brindlecap
