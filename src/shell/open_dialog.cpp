/*
 * Reads the options of an open-dialog call and shows GTK's native file chooser for them. Showing
 * returns at once; the answer callback waits in a heap object tied to the dialog's "response"
 * signal. The response handler takes that object back, collects the chosen paths, releases the
 * dialog and then calls the callback.
 */
#include "shell/open_dialog.h"

#include <cctype>
#include <filesystem>
#include <memory>

#include <gtk/gtk.h>

namespace velmora::shell {

namespace {

// The folder test comes first because `exists` is true for folders too. A path that does not exist
// still opens its parent folder: "/home/a/new.txt" opens "/home/a" if that is a folder. The
// `error` overloads report failures without throwing, and a failed test just falls through to the
// next.
void apply_default_path(GtkFileChooser* chooser, std::string const& default_path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path const path(default_path);
    if (fs::is_directory(path, error)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    if (fs::exists(path, error)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
        return;
    }
    if (fs::is_directory(path.parent_path(), error))
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
}

void add_filters(GtkFileChooser* chooser, std::vector<DialogFilter> const& filters)
{
    for (auto const& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (auto const& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        // The chooser takes over the new filter's floating reference, so it is not released here.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

nlohmann::ordered_json chosen_paths(GtkFileChooser* chooser, bool multiple)
{
    auto paths = nlohmann::ordered_json::array();
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next)
        paths.push_back(static_cast<char const*>(item->data));
    // GTK hands over both the list and its strings; the JSON array holds copies by now, so both
    // are freed.
    g_slist_free_full(names, g_free);
    if (multiple)
        return paths;
    return paths.empty() ? nlohmann::ordered_json() : paths.front();
}

// Carries what the response handler needs through the signal's untyped data pointer.
struct PendingDialog {
    bool multiple = false;
    std::function<void(api::CommandAnswer)> answer;
};

// Takes ownership of the pending state, so it may run only once per dialog. The paths are read
// before the dialog is destroyed. Any response other than accept leaves `result` null.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    nlohmann::ordered_json result;
    if (response == GTK_RESPONSE_ACCEPT)
        result = chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple);
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
    pending->answer(std::move(result));
}

} // namespace

core::AppResult<std::vector<DialogFilter>> OpenDialogOptions::read_filters(infra::json::Value const& value)
{
    if (value.is_null())
        return std::vector<DialogFilter> {};
    auto const* items = value.as_array();
    if (!items)
        return core::app_error("invalid type: filters must be a list");
    std::vector<DialogFilter> filters;
    // The first filter that fails to read ends the call with its error; no partial list is
    // returned.
    for (auto const& item : *items)
        filters.push_back(TRY(infra::json::read_record<DialogFilter>(item)));
    return filters;
}

core::AppResult<OpenDialogOptions> parse_open_dialog_options(std::string_view body)
{
    if (body.empty())
        return OpenDialogOptions {};
    return infra::json::decode_text(body, infra::json::read_record<OpenDialogOptions>);
}

std::string extension_pattern(std::string_view extension)
{
    if (extension == "*")
        return "*";
    std::string pattern = "*.";
    for (char const character : extension) {
        // The ctype functions need a value in unsigned char range, and a plain char may be
        // negative. Digits and non-ASCII bytes are copied unchanged, so "mp4" gives "*.[mM][pP]4".
        auto const byte = static_cast<unsigned char>(character);
        if (std::isalpha(byte) && byte < 0x80) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else {
            pattern += character;
        }
    }
    return pattern;
}

void show_open_dialog(_GtkWindow* parent, OpenDialogOptions const& options, std::function<void(api::CommandAnswer)> answer)
{
    auto const action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The caller owns this reference; the response handler drops it, so the dialog outlives this
    // function.
    GtkFileChooserNative* dialog
        = gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr, parent, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    add_filters(chooser, options.filters);
    if (options.default_path)
        apply_default_path(chooser, *options.default_path);

    auto* pending = new PendingDialog {options.multiple, std::move(answer)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace velmora::shell
