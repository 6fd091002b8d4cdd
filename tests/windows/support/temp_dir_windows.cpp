// The temporary directories of the tests on Windows. There is no tmpfs to mount: the tests
// that need one skip with the reason.

#include <windows.h>

#include <stdexcept>
#include <string>

#include "support/temp_dir.hpp"

namespace brindlecap::testing {

namespace {

std::filesystem::path make_unique_dir(const wchar_t* prefix) {
    const auto base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = base / (std::wstring(prefix) + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot create a temporary directory");
}

}  // namespace

TempDir::TempDir() : path_(make_unique_dir(L"brindlecap-test-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::optional<Tmpfs> Tmpfs::mount(std::uint64_t, std::string& reason, bool, const std::string&) {
    reason = "Windows has no tmpfs to mount";
    return std::nullopt;
}

Tmpfs::Tmpfs(Tmpfs&& other) noexcept : dir_(std::move(other.dir_)) {
    other.dir_.clear();
}

Tmpfs::~Tmpfs() = default;

}  // namespace brindlecap::testing
