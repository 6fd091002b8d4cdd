/*
 * Saves, finds and drops the JSON manifest of a kept test set, held in two copies. Saving
 * serialises once and writes the same text beside the test files and into the state folder;
 * loading puts both through one parser and picks a copy by device, run key and time. Both file
 * names derive from the base path, so saving, loading and forgetting must name the same base. A
 * manifest that cannot be read or parsed counts as absent.
 */
#include "core/kept_set.hpp"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/fast_random.hpp"
#include "core/probe_files.hpp"
#include "core/utf8.hpp"
#include "platform/devices.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace brindlecap {

namespace {

using Json = nlohmann::json;
// parse_kept_set turns away any other number, so raising it makes the manifests already saved
// unreadable.
constexpr int kManifestVersion = 1;
// 16 MiB, which leaves 1,024 bytes for each of those 16,384 entries.
constexpr std::uint64_t kLargestManifest = 16u << 20;  // a set of 16 TiB has 16,384 files

// A stable name for the state folder's copy: one per base path.
std::string state_name(const std::filesystem::path& resolved_base) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits of the hash.
    // A change to the seed or the mixing would orphan the copies already saved.
    for (const char c : resolved_base.string()) hash = mix64(hash ^ static_cast<unsigned char>(c));
    return fmt::format("kept-{:016x}.json", hash);
}

// Resolves the folder only, since nothing need exist at the base name itself. A relative path and
// a linked folder that lead to the same place thus give the same state name.
std::filesystem::path resolved(const std::filesystem::path& base) {
    const auto folder = test_file_name(base, 1).parent_path();
    const auto canonical = platform::canonical(folder.empty() ? "." : folder);
    return (canonical ? *canonical : folder) / base.filename();
}

std::optional<std::filesystem::path> state_copy(const std::filesystem::path& base) {
    const auto folder = platform::local_state_directory();
    if (!folder) return std::nullopt;
    return *folder / state_name(resolved(base));
}

// Stores just the four fields that same_device compares; a field the system did not give becomes
// null.
Json device_json(const platform::DeviceIdentity& device) {
    auto text = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); };
    return Json{{"vendor", text(device.vendor)},
                {"model", text(device.model)},
                {"serial", text(device.serial)},
                {"size_bytes", device.size_bytes ? Json(*device.size_bytes) : Json(nullptr)}};
}

// A null or wrongly typed field becomes empty, but a missing one throws, which parse_kept_set
// catches and treats as a failed parse.
platform::DeviceIdentity device_from(const Json& json) {
    auto text = [&](const char* field) -> std::optional<std::string> {
        if (!json.at(field).is_string()) return std::nullopt;
        return json.at(field).get<std::string>();
    };
    platform::DeviceIdentity device;
    device.vendor = text("vendor");
    device.model = text("model");
    device.serial = text("serial");
    if (json.at("size_bytes").is_number_unsigned())
        device.size_bytes = json.at("size_bytes").get<std::uint64_t>();
    return device;
}

// Whether a recorded device is the one at hand: what both name must agree.
bool same_device(const std::optional<platform::DeviceIdentity>& recorded,
                 const std::optional<platform::DeviceIdentity>& current) {
    // Two absent devices match; one absent does not. The same holds below for each field, so a
    // serial known on one side only is a mismatch.
    if (!recorded || !current) return !recorded && !current;
    return recorded->vendor == current->vendor && recorded->model == current->model &&
           recorded->serial == current->serial && recorded->size_bytes == current->size_bytes;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    auto file = platform::File::open_read(path);
    if (!file) return std::nullopt;
    const auto length = file->length();
    // Checked before the buffer is allocated, so a garbled length cannot ask for huge memory.
    if (!length || *length > kLargestManifest) return std::nullopt;
    std::string text(*length, '\0');
    const auto got = file->read_full(std::as_writable_bytes(std::span(text)));
    if (!got || *got != text.size()) return std::nullopt;
    return text;
}

std::optional<KeptSet> read_manifest(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    const auto text = read_small_file(*path);
    if (!text) return std::nullopt;
    return parse_kept_set(*text);
}

}  // namespace

std::filesystem::path kept_set_file(const std::filesystem::path& base) {
    // The first numbered name with "_1" and what follows replaced: testfile_1.dat -> testfile_kept.json.
    const auto first = test_file_name(base, 1);
    const std::string name = first.filename().string();
    const std::string second = test_file_name(base, 2).filename().string();
    // Ends at the first character where names 1 and 2 differ: testfile_1.dat and testfile_2.dat
    // agree on nine characters, "testfile_".
    std::size_t at = 0;
    while (at < name.size() && at < second.size() && name[at] == second[at]) ++at;
    return first.parent_path() / path_from_utf8(name.substr(0, at) + "kept.json");
}

std::string kept_set_json(const KeptSet& set) {
    Json files = Json::array();
    for (const auto& file : set.files) files.push_back(Json{{"name", file.name}, {"blocks", file.blocks}});
    const Json document{{"brindlecap_kept_set", kManifestVersion},
                        {"key", fmt::format("{:016x}", set.key)},
                        {"written_at", set.written_at},
                        {"base", set.base},
                        {"files", files},
                        {"device", set.device ? device_json(*set.device) : Json(nullptr)}};
    // The replace handler substitutes invalid UTF-8 in a name or device text, where the default
    // would throw.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<KeptSet> parse_kept_set(const std::string& text) {
    try {
        const Json json = Json::parse(text);
        if (json.at("brindlecap_kept_set").get<int>() != kManifestVersion) return std::nullopt;
        KeptSet set;
        const auto key = json.at("key").get<std::string>();
        std::size_t used = 0;
        set.key = std::stoull(key, &used, 16);
        // stoull stops at the first character that is not a hex digit, so "12zz" gives used = 2
        // against a size of 4 and is refused. A zero key is refused too.
        if (used != key.size() || set.key == 0) return std::nullopt;
        set.written_at = json.at("written_at").get<std::string>();
        set.base = json.at("base").get<std::string>();
        for (const auto& file : json.at("files")) {
            auto name = file.at("name").get<std::string>();
            // A name is a name in the set's folder: a garbled copy must not point anywhere else.
            if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
                return std::nullopt;
            set.files.push_back(
                KeptFile{.name = std::move(name), .blocks = file.at("blocks").get<std::uint64_t>()});
        }
        if (set.files.empty()) return std::nullopt;
        if (!json.at("device").is_null()) set.device = device_from(json.at("device"));
        return set;
    } catch (const std::exception&) {
        // Covers malformed JSON, missing or mistyped fields, and a key that stoull finds empty or
        // too large.
        return std::nullopt;
    }
}

void save_kept_set(const std::filesystem::path& base, const KeptSet& set, Reporter& reporter) {
    const std::string document = kept_set_json(set);
    const auto beside = kept_set_file(base);
    // A failure here does not return: the state folder's copy is still tried, and either one is
    // enough for load_kept_set.
    if (auto written = platform::replace_file_atomically(beside, document); !written) {
        reporter.warning(fmt::format("Could not record the kept test in {}: {}", beside.string(),
                                     written.error().message()));
    }
    const auto local = state_copy(base);
    if (!local) return;
    // The error is not examined, because a folder that could not be made shows up as a failed
    // write just below.
    std::error_code error;
    std::filesystem::create_directories(local->parent_path(), error);
    if (auto written = platform::replace_file_atomically(*local, document); !written) {
        reporter.warning(fmt::format("Could not record the kept test in {}: {}", local->string(),
                                     written.error().message()));
    }
}

// Results are dropped on purpose: a copy that was never written has nothing to remove.
void forget_kept_set(const std::filesystem::path& base) {
    (void)platform::remove_file(kept_set_file(base));
    if (const auto local = state_copy(base)) (void)platform::remove_file(*local);
}

std::optional<KeptSet> load_kept_set(const std::filesystem::path& base,
                                     const std::optional<platform::DeviceIdentity>& device) {
    auto local = read_manifest(state_copy(base));
    // The state name depends on the path alone, so two sticks mounted in turn at the same place
    // share it. Without this check one stick would be judged by the other's record.
    if (local && !same_device(local->device, device)) local.reset();
    auto beside = read_manifest(kept_set_file(base));
    // Equal keys mean the same run, and the state folder's copy is returned below. For different
    // keys the UTC ISO 8601 texts are compared as strings, which orders them by time as long as
    // they share one format; a tie goes to the state folder's copy.
    if (local && beside && local->key != beside->key) {
        // Two runs: the later one's files are on the device now.
        return beside->written_at > local->written_at ? beside : local;
    }
    return local ? local : beside;
}

}  // namespace brindlecap
