#pragma once
// What the window shows of a run beyond its log: the live figures and speed graph, the map of
// the device after the verification, the verdict, and how the run ended.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/fraud_analysis.hpp"
#include "core/region_map.hpp"
#include "core/run_outcome.hpp"
#include "gui/banner_text.hpp"
#include "gui/gui_event.hpp"
#include "gui/run_figures.hpp"

namespace brindlecap {

struct RunPicture {
    RunFigures figures;
    std::optional<RegionMap> map;
    std::optional<Verdict> verdict;
    std::optional<BannerText> probe_banner;  // a probe's end, in place of a file test's verdict
    std::string banner_id;                   // its name in the item log
    std::optional<RunEnd> end;               // set when the worker has ended
    std::optional<Error> error;              // why the run failed, if it did
    std::filesystem::path destination;       // where the run went: another choice dims its result
    std::string device;                      // the device it tested and when it ended, for the banner
    std::optional<std::chrono::system_clock::time_point> finished_at;
};

// The word the bars and the operation title show once the run has ended: "Done", "Stopped"
// or "Failed". A verification that ran to its end is Done even when its verdict failed the run.
const char* end_word(RunEnd end, bool has_verdict);

}  // namespace brindlecap
