// The system's file dialog (IFileOpenDialog / IFileSaveDialog), owned by the window, and the
// user's documents folder the report dialog starts in.

#include <windows.h>
// After windows.h, which they need.
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <system_error>

#include "gui/desktop.hpp"
#include "gui/folder_picker.hpp"

namespace brindlecap {

namespace {

// A COM interface pointer released when it goes out of scope.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    T** put() { return &pointer_; }
    T* operator->() const { return pointer_; }
    T* get() const { return pointer_; }

  private:
    T* pointer_ = nullptr;
};

// COM on the window's thread, started on first use (most runs never open a dialog) and for
// the apartment the shell's dialogs need.
bool com_ready() {
    static const bool ready = [] {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE;
    }();
    return ready;
}

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

// Opens the dialog in `folder` when it is a folder; otherwise the dialog chooses (This PC, or
// the last folder used).
void start_in(IFileDialog& dialog, const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    ComPtr<IShellItem> item;
    if (SUCCEEDED(SHCreateItemFromParsingName(absolute.c_str(), nullptr, IID_PPV_ARGS(item.put()))))
        dialog.SetFolder(item.get());
}

// Runs the dialog over the window and returns the file system path of its result.
std::optional<std::filesystem::path> show(IFileDialog& dialog) {
    if (FAILED(dialog.Show(static_cast<HWND>(desktop::window_handle())))) return std::nullopt;  // cancelled
    ComPtr<IShellItem> item;
    if (FAILED(dialog.GetResult(item.put()))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    std::filesystem::path chosen(path);
    CoTaskMemFree(path);
    return chosen;
}

// A folder the shell knows (Documents, the user's profile), or empty when it has none.
std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::filesystem::path folder;
    if (SUCCEEDED(result) && path != nullptr) folder = path;
    CoTaskMemFree(path);  // owed even on failure; a null pointer is allowed
    return folder;
}

}  // namespace

std::filesystem::path documents_folder() {
    if (auto documents = known_folder(FOLDERID_Documents); !documents.empty()) return documents;
    return known_folder(FOLDERID_Profile);
}

std::optional<std::filesystem::path> pick_folder(const std::filesystem::path& start) {
    if (!com_ready()) return std::nullopt;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(dialog.put()))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(wide(kFolderDialogTitle).c_str());
    start_in(*dialog.get(), start);
    return show(*dialog.get());
}

std::optional<std::filesystem::path> pick_save_path(const std::filesystem::path& folder,
                                                    const std::string& name) {
    if (!com_ready()) return std::nullopt;
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(dialog.put()))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // The dialog asks before replacing a file.
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT);
    dialog->SetTitle(wide(kReportDialogTitle).c_str());
    dialog->SetFileName(wide(name).c_str());
    start_in(*dialog.get(), folder);
    return show(*dialog.get());
}

}  // namespace brindlecap
