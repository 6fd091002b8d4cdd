#include "gui/folder_picker.hpp"

#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <gtk/gtk.h>

namespace brindlecap {

namespace {

// GTK is started on first use only: most runs never open the dialog. Its locale set-up is
// turned off, so that starting it cannot change how numbers are printed in the window.
bool gtk_ready() {
    static const bool ready = [] {
        gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr) == TRUE;
    }();
    return ready;
}

// Lets GTK finish what it still has queued, such as unmapping the closed dialog; otherwise the
// dialog stays on screen until GTK runs again.
void flush_gtk_events() {
    while (gtk_events_pending() == TRUE) gtk_main_iteration_do(FALSE);
}

// The name of the user running the program. getpwuid_r, since the worker may be running: plain
// getpwuid returns a buffer shared by every thread.
std::optional<std::string> user_name() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_name);
}

// Where desktops mount removable devices for the user running the program.
std::optional<std::filesystem::path> media_folder() {
    std::vector<std::filesystem::path> candidates;
    if (const auto user = user_name()) {
        candidates.push_back(std::filesystem::path("/run/media") / *user);
        candidates.push_back(std::filesystem::path("/media") / *user);
    }
    candidates.emplace_back("/media");
    std::error_code error;
    for (const auto& folder : candidates) {
        if (std::filesystem::is_directory(folder, error)) return folder;
    }
    return std::nullopt;
}

// The dialog must open in a real folder: without one GTK shows "Recent", where a folder
// cannot be selected. With no destination yet it opens where devices are mounted.
std::filesystem::path starting_folder(const std::filesystem::path& start) {
    std::error_code error;
    if (!start.empty() && std::filesystem::is_directory(start, error))
        return std::filesystem::absolute(start, error);
    if (auto media = media_folder()) return *media;
    auto current = std::filesystem::current_path(error);
    return error ? std::filesystem::path("/") : current;
}

}  // namespace

std::optional<std::filesystem::path> pick_folder(const std::filesystem::path& start) {
    if (!gtk_ready()) return std::nullopt;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        kFolderDialogTitle, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_current_folder(chooser, starting_folder(start).c_str());

    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
    flush_gtk_events();
    return chosen;
}

std::filesystem::path documents_folder() {
    if (const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) return documents;
    if (const gchar* home = g_get_home_dir()) return home;
    return {};
}

std::optional<std::filesystem::path> pick_save_path(const std::filesystem::path& folder,
                                                    const std::string& name) {
    if (!gtk_ready()) return std::nullopt;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        kReportDialogTitle, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, starting_folder(folder).c_str());
    gtk_file_chooser_set_current_name(chooser, name.c_str());

    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(path);
            g_free(path);
        }
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
    flush_gtk_events();
    return chosen;
}

}  // namespace brindlecap
