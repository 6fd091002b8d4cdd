/*
 * Turns reporter calls into text lines and keeps them in the order in which they took the lock.
 * The calls that become text go through add, while region maps go to a field and a counter of
 * their own. One mutex guards all three, and the readers hand out copies, so a test can look while
 * another thread still reports.
 */
#include "support/recording_reporter.hpp"

#include <algorithm>

namespace brindlecap::testing {

void RecordingReporter::progress(std::uint64_t current, std::uint64_t total, std::string_view text) {
    add("progress: ", std::to_string(current) + "/" + std::to_string(total) + " " + std::string(text));
}

// A value outside these three would add no line.
void RecordingReporter::phase(Phase phase) {
    switch (phase) {
        case Phase::Writing:
            add("phase: ", "Writing");
            break;
        case Phase::Verifying:
            add("phase: ", "Verifying");
            break;
        case Phase::Done:
            add("phase: ", "Done");
            break;
    }
}

// to_string widens the byte to int, so 42 is written as "42" and not as the character with that
// code.
void RecordingReporter::global_progress(std::uint8_t percent) {
    add("global_progress: ", std::to_string(percent));
}

// The map and its counter change under one lock; each new map replaces the one before.
void RecordingReporter::region_map(const RegionMap& map) {
    std::lock_guard lock(mutex_);
    region_map_ = map;
    ++region_maps_;
}

std::optional<RegionMap> RecordingReporter::last_region_map() const {
    std::lock_guard lock(mutex_);
    return region_map_;
}

int RecordingReporter::region_map_count() const {
    std::lock_guard lock(mutex_);
    return region_maps_;
}

std::vector<std::string> RecordingReporter::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// The mutex is not recursive and lines() takes it, so this method must not hold it as well.
std::vector<std::string> RecordingReporter::messages() const {
    std::vector<std::string> out;
    for (auto& line : lines()) {
        // With the colon in the prefix, "progress_done: " lines are kept.
        if (line.starts_with("progress: ") || line.starts_with("global_progress: ")) continue;
        out.push_back(line);
    }
    return out;
}

// Searches one snapshot, so both iterators belong to the same vector even while lines are being
// added.
bool RecordingReporter::has(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

void RecordingReporter::add(std::string_view prefix, std::string_view text) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(prefix) + std::string(text));
}

}  // namespace brindlecap::testing
