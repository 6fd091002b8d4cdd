/*
 * Keeps the bytes a probe is about to overwrite in an append-only file, and reads them back for a
 * restore. The file holds a magic line, one line of JSON with the device's identity, then binary
 * records of address, length, data and hash. Creating a journal makes its header durable; after
 * that, saved records count as kept only once a commit has succeeded. The loader walks the same
 * layout, so writer and reader must change together.
 */
#include "core/probe/probe_journal.hpp"

#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace brindlecap::probe {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "BRINDLECAP PROBE JOURNAL 1\n";

// Mixes in the address as well as the data, so that a record with intact bytes but an altered
// address does not pass as good.
std::uint64_t record_hash(std::uint64_t address, std::span<const std::byte> data) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ address;
    for (std::byte b : data) h = (h ^ static_cast<std::uint64_t>(b)) * 0x100000001b3ull;
    return h;
}

// Views the caller's variable without copying it, so that variable must outlive the span. The
// bytes are in the machine's own order, which the loader's memcpy expects too.
std::span<const std::byte> as_bytes_of(const std::uint64_t& value) {
    return {reinterpret_cast<const std::byte*>(&value), sizeof value};
}

std::string header_line(const DeviceIdentity& id) {
    const nlohmann::json header = {{"device", id.device},
                                   {"serial", id.serial},
                                   {"model", id.model},
                                   {"size", id.size},
                                   {"block_size", id.block_size}};
    // Without an indent, dump() gives a single line and escapes newlines inside strings, so the
    // newline added here is the first one after the magic and marks the header's end.
    return header.dump() + "\n";
}

[[nodiscard]] Result<DeviceIdentity> parse_header(const std::string& line) {
    // A missing key makes at() throw and a wrong type makes get() throw; both come under the
    // exception caught below, as does text that is not JSON.
    try {
        const auto header = nlohmann::json::parse(line);
        return DeviceIdentity{.device = header.at("device").get<std::string>(),
                              .serial = header.at("serial").get<std::string>(),
                              .model = header.at("model").get<std::string>(),
                              .size = header.at("size").get<std::uint64_t>(),
                              .block_size = header.at("block_size").get<std::uint32_t>()};
    } catch (const nlohmann::json::exception&) {
        return fail(ErrorKind::InvalidData, "the journal's header is not readable");
    }
}

}  // namespace

[[nodiscard]] Result<Journal> Journal::create(const fs::path& path, const DeviceIdentity& identity) {
    auto file = platform::File::create_new(path);
    if (!file) return std::unexpected(file.error());
    const std::string head = std::string(kMagic) + header_line(identity);
    if (auto w = file->write_all(std::as_bytes(std::span(head))); !w) return std::unexpected(w.error());
    Journal journal(path, std::move(*file));
    // Flushes the header before anyone gets the journal; the directory flush that follows covers
    // the file's name.
    if (auto c = journal.commit(); !c) return std::unexpected(c.error());
    // A journal that a power cut takes away with its name would leave the device unrestorable.
    if (auto d = platform::sync_directory(path.parent_path()); !d) return std::unexpected(d.error());
    return journal;
}

// Writes a record 24 bytes longer than its data, so 4096 saved bytes take 4120. The four parts are
// written one after another, so a crash can leave the last record cut at any point, which
// load_journal allows for.
[[nodiscard]] Result<void> Journal::save(std::uint64_t address, std::span<const std::byte> original) {
    const std::uint64_t length = original.size();
    const std::uint64_t hash = record_hash(address, original);
    for (auto part : {as_bytes_of(address), as_bytes_of(length), original, as_bytes_of(hash)}) {
        if (auto w = file_.write_all(part); !w) return w;
    }
    return {};
}

[[nodiscard]] Result<void> Journal::commit() {
    return file_.sync_data();
}

[[nodiscard]] Result<JournalContents> load_journal(const fs::path& path) {
    auto file = platform::File::open_read(path);
    if (!file) return std::unexpected(file.error());
    auto length = file->length();
    if (!length) return std::unexpected(length.error());
    std::vector<std::byte> all(*length);
    if (auto r = file->read_full(all); !r) return std::unexpected(r.error());
    const std::string_view text(reinterpret_cast<const char*>(all.data()), all.size());
    // The search starts past the magic because that ends in a newline of its own.
    const std::size_t end_of_header = text.find('\n', kMagic.size());
    if (!text.starts_with(kMagic) || end_of_header == std::string_view::npos) {
        return fail(ErrorKind::InvalidData, fmt::format("{} is not a probe journal", path.string()));
    }
    auto identity = parse_header(std::string(text.substr(kMagic.size(), end_of_header - kMagic.size())));
    if (!identity) return std::unexpected(identity.error());
    JournalContents contents{.identity = *identity, .saved = {}};
    std::size_t at = end_of_header + 1;
    // A tail under 16 bytes cannot hold an address and a length, and ends the walk without an
    // error.
    while (at + 16 <= all.size()) {
        std::uint64_t address = 0, size = 0, hash = 0;
        std::memcpy(&address, all.data() + at, 8);
        std::memcpy(&size, all.data() + at + 8, 8);
        // The size is compared alone first because a garbage length near the 64-bit limit would
        // wrap the sum and slip through. A record at byte 200 with 512 bytes of data needs a file
        // of at least 736 bytes.
        if (size > all.size() || at + 24 + size > all.size()) break;  // torn by a crash: never written
        const std::span<const std::byte> data(all.data() + at + 16, size);
        std::memcpy(&hash, all.data() + at + 16 + size, 8);
        // Unlike a cut-off tail, a record of full length with a wrong hash fails the whole load,
        // so the caller gets no partial contents.
        if (hash != record_hash(address, data)) {
            return fail(ErrorKind::InvalidData, fmt::format("{} is damaged at byte {}", path.string(), at));
        }
        contents.saved.push_back({address, {data.begin(), data.end()}});
        at += 24 + size;
    }
    return contents;
}

[[nodiscard]] Result<fs::path> journal_directory() {
    fs::path dir;
    // The first source that applies wins, and a variable that is set but empty counts as unset.
    // Administrator rights are tested ahead of the user's own folders, so a run under sudo uses
    // the system folder even if HOME still points to the user's.
    if (auto chosen = platform::environment("BRINDLECAP_PROBE_JOURNAL_DIR"); chosen && !chosen->empty()) {
        dir = *chosen;
    } else if (platform::is_administrator()) {
        dir = "/var/lib/brindlecap/probe";
    } else if (auto state = platform::environment("XDG_STATE_HOME"); state && !state->empty()) {
        dir = fs::path(*state) / "brindlecap" / "probe";
    } else if (auto home = platform::environment("HOME"); home && !home->empty()) {
        dir = fs::path(*home) / ".local" / "state" / "brindlecap" / "probe";
    } else {
        return fail(ErrorKind::NotFound, "no folder for the probe's journal (HOME is not set)");
    }
    std::error_code ec;
    // This overload reports through ec instead of throwing, and a folder that already exists is
    // not an error.
    fs::create_directories(dir, ec);
    if (ec) return fail(ErrorKind::Other, fmt::format("cannot create {}: {}", dir.string(), ec.message()));
    return dir;
}

// For /dev/sdb the name is probe-sdb-, 16 hex digits and .journal. The separators keep serial AB
// with model C apart from serial A with model BC, and the unsigned cast stops characters above 127
// from being sign-extended into the hash.
fs::path journal_path(const fs::path& directory, const DeviceIdentity& identity) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : identity.serial + "|" + identity.model + "|" + std::to_string(identity.size))
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    const std::string name = fs::path(identity.device).filename().string();
    return directory / fmt::format("probe-{}-{:016x}.journal", name, h);
}

}  // namespace brindlecap::probe
