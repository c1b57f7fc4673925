// Starts the desktop window on a temporary database, drives its page the way
// the web UI does and prints what came back, one "PROBE_<STEP> <json>" line a
// step; then closes the window like a user would. Run under a virtual display.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "api/dispatcher.h"
#include "api/tasks.h"
#include "infra/app_log.h"
#include "infra/secret_store.h"
#include "shell/desktop_shell.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "support/whole_task_list.h"

// Last: Xlib defines macros (None, Bool) that clash with names above.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

using namespace velmora;
using Json = nlohmann::json;

// One limit for the whole run, armed in start(), not for each step. The polling steps' own limits
// have to fit inside it: about 20 seconds for the drop and 5 for the clipboard.
constexpr int kProbeTimeoutSeconds = 60;
// The check_app_release handler logs this text and call_page hands the same text to the page as
// logLine, so the page can pick its own line out of the other log events.
constexpr char const* kReleaseLogLine = "probe release check";
// The .invalid ending never resolves, and the page is loaded from a string with this as its base
// address, so no network is needed.
constexpr char const* kForeignPage = "http://foreign.invalid/";

// Calls the app's channels from its own page.
constexpr char const* kAppPageScript = R"js(
const call = async (name, args) => {
    const response = await fetch(`ipc://localhost/${name}`, {
        method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(args)});
    return {status: response.status, marker: response.headers.get("X-Velmora-Ipc"), body: await response.json()};
};
const logged = new Promise((resolve) => window.addEventListener("velmora:log", (event) => {
    if (event.detail.message === logLine)
        resolve(event.detail);
}));
const results = {};
results.release = await call("check_app_release", {});
results.echo = await call("get_task", {payload: {id: "t-1", note: "雪 \"quoted\" </script>"}});
results.version = await call("shell/app_version", {});
results.wrong_name = await call("Get_Task", {});
results.other_shell_call = await call("shell/set_title", {title: "x"});
results.session_saved = await call("shell/session_save", {record: {accessToken: "probe-token", nickname: "雪"}});
results.session_loaded = await call("shell/session_load", {});
results.session_cleared = await call("shell/session_clear", {});
results.session_after_clear = await call("shell/session_load", {});
// The whole task list comes streamed, in several pieces.
const listed = await fetch("ipc://localhost/list_tasks", {method: "POST", headers: {"Content-Type": "application/json"}, body: "{}"});
results.list = {status: listed.status, text: await listed.text()};
results.log = await Promise.race([logged, new Promise((resolve) => setTimeout(() => resolve(null), 5000))]);
const range = await fetch(textUrl, {headers: {Range: "bytes=2-5"}});
results.range = {status: range.status, body: await range.text()};
results.image = await new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve("loaded");
    image.onerror = () => resolve("refused");
    image.src = imageUrl;
});
// The router moves the page within its origin; commands keep answering there.
history.pushState(null, "", "/products/p1/workspace");
results.moved = {address: location.href, version: (await call("shell/app_version", {})).status};
history.replaceState(null, "", "/");
return JSON.stringify(results);
)js";

// The events collect on the window object, so they last only as long as this document: a reload
// before the last poll would lose them. The returned "null" is JSON text, because call_page parses
// whatever a script returns.
constexpr char const* kListenForDragsScript = R"js(
window.probeDragEvents = [];
for (const name of ["velmora:drag-enter", "velmora:drag-leave", "velmora:drag-drop"])
    window.addEventListener(name, (event) => window.probeDragEvents.push({type: name, detail: event.detail}));
return "null";
)js";
constexpr char const* kReadDragsScript = "return JSON.stringify(window.probeDragEvents);";

// Three open-dialog calls: the probe picks every file the first one lists
// (its filter shows text files only), one file in the second and cancels the
// third.
constexpr char const* kOpenDialogScript = R"js(
const open = async (options) => {
    const response = await fetch("ipc://localhost/shell/open_dialog", {
        method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(options)});
    return {status: response.status, body: await response.json()};
};
const several = await open({multiple: true, title: "Pick", defaultPath: mediaDir, filters: [{name: "Text", extensions: ["TXT"]}]});
const one = await open({defaultPath: mediaDir});
const cancelled = await open({directory: true});
return JSON.stringify({several, one, cancelled});
)js";

// The non-ASCII character makes the copy check cover encoding too: read_clipboard compares the
// bytes exactly.
constexpr char const* kMenuText = "menu probe 雪";
// Replacing the body leaves this text as the only thing Select All can pick. The marker is a plain
// window property, so it disappears with the document and shows later whether Reload really built
// a new one.
constexpr char const* kPrepareMenuScript = R"js(
document.body.textContent = menuText;
window.probeMarker = true;
return "null";
)js";
// After a reload the property is undefined, and the comparison turns that into a plain false.
constexpr char const* kReadMarkerScript = "return JSON.stringify(window.probeMarker === true);";

// The same channels from a page of another origin; the picture is one the
// app page never loaded, so no cache can answer for the scheme.
constexpr char const* kForeignPageScript = R"js(
await fetch("ipc://localhost/check_app_release", {method: "POST", mode: "no-cors", body: "{}"}).catch(() => null);
const image = await new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve("loaded");
    image.onerror = () => resolve("refused");
    image.src = unseenImageUrl;
});
return JSON.stringify({image});
)js";

// Tasks enough for several pages of the streamed list, with ties of creation times.
constexpr char const* kSeedTasks = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200)
INSERT INTO tasks (id, product_type, product_name, executor_type, status, input_json, created_at, updated_at)
SELECT printf('task-%04d', i), 'cloud.product_main_image', '夏季连衣裙 ' || i, 'cloud', 'success',
    '{"image":"/home/seller/products/Item-' || i || '.png","prompt":"white background"}', 1700000000000 + i / 3, 1700000000000
FROM n;
)sql";

// The step name is printed with an explicit length because a string_view need not end in a null.
// Invalid UTF-8 is replaced, as dump would otherwise throw, and the compact form keeps each value
// on one line. The flush gets the line out at once even when stdout is a pipe.
void print_line(std::string_view step, Json const& value)
{
    std::printf("PROBE_%.*s %s\n", int(step.size()), step.data(), value.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    std::fflush(stdout);
}

std::string asset_url(std::filesystem::path const& path)
{
    gchar* escaped = g_uri_escape_string(path.c_str(), nullptr, FALSE);
    std::string url = std::string("asset://localhost/") + escaped;
    g_free(escaped);
    return url;
}

// Visits the widget first and then its children, depth first. GTK hands out a new list of borrowed
// widgets, so only the list is freed.
void find_widgets(GtkWidget* widget, std::function<void(GtkWidget*)> const& visit)
{
    visit(widget);
    if (!GTK_IS_CONTAINER(widget))
        return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child; child = child->next)
        find_widgets(GTK_WIDGET(child->data), visit);
    g_list_free(children);
}

// Turns a menu into nested JSON in display order: a submenu becomes the "items" of its entry by
// recursion, and an entry without one has no "items" key.
Json menu_labels(GtkMenuShell* shell)
{
    Json labels = Json::array();
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* item = items; item; item = item->next) {
        // Tested first because a separator is also a menu item and would otherwise be reported as
        // an entry with a label.
        if (GTK_IS_SEPARATOR_MENU_ITEM(item->data)) {
            labels.push_back("-");
            continue;
        }
        Json entry = {{"label", gtk_menu_item_get_label(GTK_MENU_ITEM(item->data))}, {"name", gtk_widget_get_name(GTK_WIDGET(item->data))}};
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item->data)))
            entry["items"] = menu_labels(GTK_MENU_SHELL(submenu));
        labels.push_back(entry);
    }
    g_list_free(items);
    return labels;
}

// Runs the steps as a chain on the GTK thread: each one starts something asynchronous and its
// callback prints a result and starts the next. The order is window, app page, open dialogs, file
// drop, menu shortcuts, foreign page, close. Callbacks hold a bare pointer to the object, so it
// must outlive the main loop. There is one slot for a pending page call and one for a pending
// load, so two steps must never overlap.
class Probe {
public:
    Probe(std::filesystem::path const& media, std::vector<std::string> dropped_files, std::optional<std::string> screenshot,
        std::string whole_task_list)
        : m_whole_task_list(std::move(whole_task_list))
        , m_media(media)
        , m_dropped_files(std::move(dropped_files))
        , m_text_url(asset_url(media / "clip.txt"))
        , m_image_url(asset_url(media / "swatch.png"))
        , m_unseen_image_url(asset_url(media / "unseen.png"))
        , m_screenshot(std::move(screenshot))
    {
    }

    // Atomic because the command handler that raises it may run on another thread than the GTK one
    // that reads it.
    std::atomic<int> release_calls = 0;

    // Must run once the shell has built its window, since the window is looked up by its widget
    // name among the toplevels.
    void start()
    {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            if (std::string_view(gtk_widget_get_name(GTK_WIDGET(item->data))) == "main")
                m_window = GTK_WINDOW(item->data);
        }
        g_list_free(toplevels);
        if (!m_window)
            return fail("no window named main");
        // Also finds the web view; without it the load poll below would never pass.
        report_window();
        // Nothing removes this timer when the steps finish, so it stays quiet only if the main
        // loop ends first.
        g_timeout_add_seconds(
            kProbeTimeoutSeconds,
            [](gpointer data) -> gboolean {
                static_cast<Probe*>(data)->fail("timed out");
                return G_SOURCE_REMOVE;
            },
            this);
        when_loaded("app://localhost/", [this] { run_app_page(); });
    }

private:
    void report_window()
    {
        Json window;
        window["title"] = gtk_window_get_title(m_window);
        int width = 0;
        int height = 0;
        // The default size is what the shell asked for; the actual size could be changed by a
        // window manager.
        gtk_window_get_default_size(m_window, &width, &height);
        window["size"] = {width, height};
        // g_object_get writes through an untyped pointer, so the variable must be a gboolean,
        // which is an int. A C++ bool would be overrun. The conversion below makes the JSON say
        // true instead of 1.
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        window["dark"] = bool(dark);
        GtkWindowPosition position = GTK_WIN_POS_NONE;
        g_object_get(m_window, "window-position", &position, nullptr);
        window["centred"] = position == GTK_WIN_POS_CENTER;
        // One walk serves both the menu report and the search for the web view; should several
        // match, the last one found is kept.
        find_widgets(GTK_WIDGET(m_window), [&](GtkWidget* widget) {
            if (GTK_IS_MENU_BAR(widget))
                window["menu"] = menu_labels(GTK_MENU_SHELL(widget));
            if (WEBKIT_IS_WEB_VIEW(widget))
                m_view = WEBKIT_WEB_VIEW(widget);
        });
        print_line("WINDOW", window);
    }

    // Polls until the view shows a finished page starting with `prefix`.
    void when_loaded(std::string prefix, std::function<void()> next)
    {
        // A second call before the first has passed would overwrite both the prefix and the
        // callback.
        m_waiting_prefix = std::move(prefix);
        m_next = std::move(next);
        g_timeout_add(
            100,
            [](gpointer data) -> gboolean {
                auto* probe = static_cast<Probe*>(data);
                char const* uri = probe->m_view ? webkit_web_view_get_uri(probe->m_view) : nullptr;
                // The address can change before the page is ready, so both checks are needed. The
                // poll has no limit of its own; the overall timeout ends a page that never
                // arrives.
                if (!uri || webkit_web_view_is_loading(probe->m_view) || !std::string_view(uri).starts_with(probe->m_waiting_prefix))
                    return G_SOURCE_CONTINUE;
                // Moved out before the call, so a step that waits for another page can fill the
                // slot without destroying the function that is running.
                auto next = std::move(probe->m_next);
                next();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // Runs `body` as the body of an async function, which is why the scripts can use await and
    // return at top level. The entries below become its named variables. Each script must return
    // JSON text; `done` receives it parsed, while a script that throws ends in fail() and `done`
    // is not called.
    void call_page(char const* body, std::function<void(Json)> done)
    {
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "textUrl", "s", m_text_url.c_str());
        g_variant_dict_insert(&arguments, "imageUrl", "s", m_image_url.c_str());
        g_variant_dict_insert(&arguments, "unseenImageUrl", "s", m_unseen_image_url.c_str());
        g_variant_dict_insert(&arguments, "logLine", "s", kReleaseLogLine);
        g_variant_dict_insert(&arguments, "menuText", "s", kMenuText);
        g_variant_dict_insert(&arguments, "mediaDir", "s", m_media.c_str());
        m_page_done = std::move(done);
        // The length of -1 means the body ends at its null. No world name is given, so the script
        // shares the window object with the page itself.
        webkit_web_view_call_async_javascript_function(
            m_view, body, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto* probe = static_cast<Probe*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
                if (!value) {
                    std::string message = error->message;
                    g_error_free(error);
                    return probe->fail("page script failed: " + message);
                }
                gchar* text = jsc_value_to_string(value);
                // Exceptions are turned off because this runs inside a C callback: text that is
                // not JSON gives a discarded value instead.
                Json parsed = Json::parse(text, nullptr, false);
                g_free(text);
                g_object_unref(value);
                // Most steps start their next page call from inside `done`, and that call assigns
                // m_page_done. Without the move it would destroy the function still running.
                auto done = std::move(probe->m_page_done);
                done(std::move(parsed));
            },
            this);
    }

    void run_app_page()
    {
        call_page(kAppPageScript, [this](Json results) {
            // Copied out first, because the next line overwrites the entry it comes from. The
            // printed line then carries only the size and whether the pieces joined up byte for
            // byte to the list built in one go, not the text of 1200 tasks.
            auto const text = results["list"]["text"].get<std::string>();
            results["list"] = {{"status", results["list"]["status"]}, {"bytes", text.size()}, {"whole", text == m_whole_task_list}};
            print_line("PAGE", results);
            // The wait leaves the window time to paint before the screen is saved.
            if (m_screenshot)
                g_timeout_add(
                    1500,
                    [](gpointer data) -> gboolean {
                        // Taken before the first dialog opens, so none covers the window.
                        static_cast<Probe*>(data)->take_screenshot();
                        static_cast<Probe*>(data)->run_open_dialogs();
                        return G_SOURCE_REMOVE;
                    },
                    this);
            else
                run_open_dialogs();
        });
    }

    void run_open_dialogs()
    {
        // The timer works beside the script, whose promise settles only after all three dialogs
        // have been answered.
        g_timeout_add(
            300, [](gpointer data) -> gboolean { return static_cast<Probe*>(data)->answer_open_dialog(); }, this);
        call_page(kOpenDialogScript, [this](Json results) {
            print_line("DIALOG", results);
            run_file_drop();
        });
    }

    // Answers each file dialog as it shows: the first with all it lists, the
    // second with one file, the third with Cancel.
    gboolean answer_open_dialog()
    {
        GtkWidget* dialog = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            // Hidden choosers are passed over, so one that was answered but not yet destroyed does
            // not count as the next.
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                dialog = GTK_WIDGET(item->data);
        }
        g_list_free(toplevels);
        if (!dialog)
            return G_SOURCE_CONTINUE;
        // The dialog lists its folder in the background: select once it has,
        // answer a tick later.
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        // Counts only ticks with a dialog on screen. At 300 ms a tick, the first two leave time
        // for listing, the third selects and the fourth answers, about 1.2 seconds after the
        // dialog appears.
        ++m_dialog_ticks;
        if (m_dialog_ticks == 3 && m_dialogs_answered == 0)
            gtk_file_chooser_select_all(chooser);
        if (m_dialog_ticks == 3 && m_dialogs_answered == 1)
            gtk_file_chooser_select_filename(chooser, (m_media / "other.txt").c_str());
        if (m_dialog_ticks < 4)
            return G_SOURCE_CONTINUE;
        // Reset before the response, whose handlers run inside that call, so the next dialog
        // starts from zero.
        m_dialog_ticks = 0;
        // The comparison sees the count before it is raised: 0 and 1 accept, 2 cancels. The line
        // below sees 1, 2 and 3, so the timer stops after the third answer.
        gtk_dialog_response(GTK_DIALOG(dialog), m_dialogs_answered++ < 2 ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        return m_dialogs_answered < 3 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    // Another process drags the files onto the window with the real pointer.
    void run_file_drop()
    {
        call_page(kListenForDragsScript, [this](Json) {
            // This path names the running program itself, and the flag sends its main() into
            // run_drag_source. The file arguments borrow the strings' own buffers, which only have
            // to last until the spawn returns, and the list must end in a null pointer.
            std::vector<char*> argv {const_cast<char*>("/proc/self/exe"), const_cast<char*>("--drag-source")};
            for (auto& file : m_dropped_files)
                argv.push_back(file.data());
            argv.push_back(nullptr);
            GError* error = nullptr;
            if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
                std::string message = error->message;
                g_error_free(error);
                return fail("drag source did not start: " + message);
            }
            poll_drag_events();
        });
    }

    void poll_drag_events()
    {
        call_page(kReadDragsScript, [this](Json events) {
            // Enter and leave events alone do not end the wait. Reads are 200 ms apart and stop at
            // the 100th; the chain then goes on with whatever was collected, so a missing drop
            // shows in the printed events and not as a failure.
            bool const dropped = std::ranges::any_of(events, [](Json const& event) { return event["type"] == "velmora:drag-drop"; });
            if (!dropped && ++m_drag_polls < 100) {
                g_timeout_add(
                    200,
                    [](gpointer data) -> gboolean {
                        static_cast<Probe*>(data)->poll_drag_events();
                        return G_SOURCE_REMOVE;
                    },
                    this);
                return;
            }
            // The address tells whether the drop made the view navigate away from the app page.
            print_line("DROP", {{"events", events}, {"page", webkit_web_view_get_uri(m_view)}});
            run_menu_shortcuts();
        });
    }

    // Select All and Copy through their shortcuts, then Reload.
    void run_menu_shortcuts()
    {
        call_page(kPrepareMenuScript, [this](Json) {
            // The order matters: Copy takes the selection that Select All has just made.
            press_shortcut(GDK_KEY_a);
            press_shortcut(GDK_KEY_c);
            m_clipboard_polls = 0;
            read_clipboard();
        });
    }

    // Activates the window's accelerators directly instead of sending key events, so it does not
    // depend on keyboard focus.
    void press_shortcut(guint key) { gtk_accel_groups_activate(G_OBJECT(m_window), key, GDK_CONTROL_MASK); }

    // Copying goes through the web process: poll until the text arrives.
    void read_clipboard()
    {
        gtk_clipboard_request_text(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            [](GtkClipboard*, gchar const* text, gpointer data) {
                auto* probe = static_cast<Probe*>(data);
                // The text belongs to GTK and is valid only during this callback; passing it on
                // makes a std::string copy. It is null when the clipboard holds no text.
                if (text && std::string_view(text) == kMenuText)
                    return probe->reload_with_shortcut(text);
                // After 50 reads, about 5 seconds, the step goes on with what it has, so the
                // printed line shows the wrong or empty text.
                if (++probe->m_clipboard_polls >= 50)
                    return probe->reload_with_shortcut(text ? text : "");
                g_timeout_add(
                    100,
                    [](gpointer data) -> gboolean {
                        static_cast<Probe*>(data)->read_clipboard();
                        return G_SOURCE_REMOVE;
                    },
                    probe);
            },
            this);
    }

    void reload_with_shortcut(std::string copied)
    {
        m_copied = std::move(copied);
        // The plus turns the lambda into a plain function pointer, which G_CALLBACK needs.
        auto const on_load_changed = +[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
            auto* probe = static_cast<Probe*>(data);
            // The signal comes several times for one load; only the last stage has a document
            // ready for the marker script.
            if (event != WEBKIT_LOAD_FINISHED)
                return;
            // The foreign page is loaded next in the same view and would otherwise trigger this
            // handler again.
            g_signal_handler_disconnect(view, probe->m_reload_handler);
            probe->call_page(kReadMarkerScript, [probe](Json marker_kept) {
                // Compared with false and not just tested for truth, so a null or unreadable
                // answer does not count as a reload.
                print_line("MENU", {{"copied", probe->m_copied}, {"reloaded", marker_kept == false}});
                probe->run_foreign_page();
            });
        };
        // Connected before the shortcut so no stage is missed. when_loaded would not do here: the
        // old page has the same address and could pass before the reload begins.
        m_reload_handler = g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
        press_shortcut(GDK_KEY_r);
    }

    void run_foreign_page()
    {
        webkit_web_view_load_html(m_view, "<html><body>elsewhere</body></html>", kForeignPage);
        when_loaded(kForeignPage, [this] {
            call_page(kForeignPageScript, [this](Json results) {
                // The counter covers the whole run, including the app page's own call, so a
                // request from the foreign page that reached the handler would show as one more.
                results["release_calls"] = release_calls.load();
                print_line("FOREIGN", results);
                gtk_window_close(m_window);
            });
        });
    }

    void take_screenshot()
    {
        GdkWindow* root = gdk_get_default_root_window();
        // Captures the whole screen, not just the window. The result is null when the capture
        // fails, and then no file is written.
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
        if (shot) {
            gdk_pixbuf_save(shot, m_screenshot->c_str(), "png", nullptr, nullptr);
            g_object_unref(shot);
        }
    }

    // Ends the run early by closing the window. The exit code still comes from the shell, so the
    // printed line is what marks the failure.
    void fail(std::string const& reason)
    {
        print_line("FAILED", reason);
        if (m_window)
            gtk_window_close(m_window);
    }

    // The task list's text as the command built it whole.
    std::string m_whole_task_list;
    std::filesystem::path m_media;
    // Counts from 0 to 3 and also decides how the next dialog is treated.
    int m_dialogs_answered = 0;
    int m_dialog_ticks = 0;
    std::vector<std::string> m_dropped_files;
    int m_drag_polls = 0;
    int m_clipboard_polls = 0;
    std::string m_copied;
    gulong m_reload_handler = 0;
    std::string m_text_url;
    std::string m_image_url;
    std::string m_unseen_image_url;
    std::optional<std::string> m_screenshot;
    // This and the view are borrowed from GTK's widget tree; the probe neither references nor
    // frees them.
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    std::string m_waiting_prefix;
    std::function<void()> m_next;
    // Holds the callback of the one page call in flight and is emptied before that callback runs.
    std::function<void(Json)> m_page_done;
};

void write_test_image(std::filesystem::path const& path)
{
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
    // The colour is packed as red, green, blue and alpha; the alpha byte has no effect as the
    // image has no such channel.
    gdk_pixbuf_fill(image, 0x3366ccff);
    gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(image);
}

// The drag source: a small window in the screen's top left corner whose
// content XTest drags onto the middle of the screen, where the shell's
// window lies. Ends when the drag does.
constexpr int kDragStart = 30;
// Screen coordinates, x then y.
constexpr int kDragEnd[] = {800, 500};

// Runs in the helper process. Returns 3 without a display, and 0 both when the drag ends and when
// its time limit passes, so the code does not tell whether the drop arrived.
int run_drag_source(std::vector<std::string> const& files)
{
    if (!gtk_init_check(nullptr, nullptr))
        return 3;
    // Static so that the callback below can reach it: a lambda turned into a C function pointer
    // cannot capture.
    static std::vector<std::string> uris;
    for (auto const& file : files) {
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        uris.emplace_back(uri);
        g_free(uri);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A 60 by 60 window at the corner puts the point (30, 30) at its centre, where the pointer is
    // pressed.
    gtk_window_set_default_size(GTK_WINDOW(window), 2 * kDragStart, 2 * kDragStart);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(area);
    // GTK calls this only when the receiving side asks for the data. The list must end in a null,
    // and GTK copies it into the selection.
    g_signal_connect(area, "drag-data-get", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
        std::vector<gchar*> list;
        for (auto& uri : uris)
            list.push_back(uri.data());
        list.push_back(nullptr);
        gtk_selection_data_set_uris(data, list.data());
    }),
        nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*) { gtk_main_quit(); }), nullptr);
    gtk_widget_show_all(window);
    // Ends the helper if the drag never starts or never finishes, for then no drag-end signal
    // comes.
    g_timeout_add_seconds(
        30,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);

    // Press, then move in steps, then release: one step per tick, so GTK
    // sees each event on its own.
    static int step = 0;
    g_timeout_add(
        60,
        [](gpointer) -> gboolean {
            Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
            constexpr int kMoves = 12;
            // Step 0 places the pointer, 1 presses, 2 to 13 move and 14 releases: fifteen ticks of
            // 60 ms, about 0.9 seconds.
            if (step == 0) {
                XTestFakeMotionEvent(display, -1, kDragStart, kDragStart, 0);
            } else if (step == 1) {
                XTestFakeButtonEvent(display, 1, True, 0);
            } else if (step <= 1 + kMoves) {
                int const moved = step - 1;
                // Multiplying before dividing makes the last move land exactly on the target. The
                // first goes to x = 30 + 770 * 1 / 12 = 94 and y = 30 + 470 * 1 / 12 = 69, the
                // twelfth to (800, 500).
                XTestFakeMotionEvent(display, -1, kDragStart + (kDragEnd[0] - kDragStart) * moved / kMoves,
                    kDragStart + (kDragEnd[1] - kDragStart) * moved / kMoves, 0);
            } else {
                XTestFakeButtonEvent(display, 1, False, 0);
                XFlush(display);
                // Only the timer ends here; the main loop runs on until drag-end arrives, so the
                // data can still be handed over.
                return G_SOURCE_REMOVE;
            }
            // Xlib buffers requests, so without the flush an event could sit unsent and merge with
            // later steps.
            XFlush(display);
            ++step;
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    gtk_main();
    return 0;
}

enum class Mode { DriveThePage, Terminate };

int run_probe(Mode mode, std::optional<std::string> screenshot)
{
    testing::AppFixture fixture;
    auto const media = fixture.folder() / "media";
    testing::write_file(media / "clip.txt", "0123456789");
    testing::write_file(media / "other.txt", "other");
    std::vector<std::string> const dropped {(media / "drop \"one\" 雪.txt").string(), (media / "second.png").string()};
    for (auto const& file : dropped)
        testing::write_file(file, "dropped");
    write_test_image(media / "swatch.png");
    write_test_image(media / "unseen.png");
    infra::app_log::attach_log(fixture.folder() / "logs");
    // Must come before the expected list text is built below. Creation times use integer division,
    // so tasks 3, 4 and 5 all get the base time plus 1, which gives the ties.
    auto const seeded = fixture.state().task_service().repository().database().with_connection(
        [](infra::db::Connection& connection) { return connection.exec(kSeedTasks); });
    if (!seeded)
        throw std::runtime_error(seeded.error().message);

    // Declared before the registry and the dispatcher, so the handler that refers to it is
    // destroyed first.
    Probe probe(media, dropped, std::move(screenshot), testing::whole_task_list_text(fixture.state().task_service()));
    auto const main_thread = std::this_thread::get_id();
    api::CommandRegistry registry;
    // Replies with whether it ran on the main thread, so the printed page results show where
    // commands are executed.
    registry.add("check_app_release", [&](app::AppState const&, infra::json::Value const&) -> api::CommandAnswer {
        ++probe.release_calls;
        infra::app_log::info(infra::app_log::kTargetApp, "{}", kReleaseLogLine);
        return nlohmann::ordered_json {{"on_main_thread", std::this_thread::get_id() == main_thread}};
    });
    // Sends the argument straight back, so the page's quotes, markup and non-ASCII text can be
    // compared after the round trip.
    registry.add(
        "get_task", [](app::AppState const&, infra::json::Value const& argument) -> api::CommandAnswer { return argument.to_nlohmann(); });
    registry.add(
        "list_tasks", [](app::AppState const& state, infra::json::Value const&) { return api::to_reply(api::tasks::list_tasks(state)); });
    api::Dispatcher dispatcher(fixture.state(), std::make_shared<api::CommandExecutors>(2, 2), std::move(registry));

    // The hooks only count here; the last line prints the totals, so a hook that was skipped or
    // ran twice is visible.
    int built_calls = 0;
    int setup_calls = 0;
    int shutdown_calls = 0;
    shell::ShellEnvironment environment {
        .dispatcher = dispatcher,
        .on_built =
            [&] {
                ++built_calls;
                infra::app_log::go_live();
            },
        .on_setup =
            [&] {
                ++setup_calls;
                // Sent from inside setup and in place of start(), so no page step runs in this
                // mode.
                if (mode == Mode::Terminate)
                    kill(getpid(), SIGTERM);
                else
                    probe.start();
            },
        .shutdown_once = [&] { ++shutdown_calls; },
    };
    // A loopback address and a secrets folder inside the fixture, so the session steps do not
    // depend on an outside server or the user's own stored secrets.
    shell::ShellServices const services {
        .cloud_api_base_url = "http://127.0.0.1:9/api",
        .secret_store = infra::SecretStore::open(fixture.folder() / "secrets", infra::SecretBackend::File),
    };
    int const status = shell::run_desktop_shell(environment, services);
    print_line(
        "EXIT", {{"status", status}, {"built_calls", built_calls}, {"setup_calls", setup_calls}, {"shutdown_calls", shutdown_calls}});
    return status;
}

} // namespace

// Each option counts only with the exact number of arguments it needs; anything else falls through
// to the normal run. The exit code is the shell's status, 2 when the setup throws, or the helper's
// own code.
int main(int argc, char** argv)
{
    // "--screenshot <png>" saves the screen once the page answered;
    // "--terminate" ends the run with SIGTERM instead of closing the window;
    // "--drag-source <file>..." is the helper process of the drop step.
    std::optional<std::string> screenshot;
    auto mode = Mode::DriveThePage;
    if (argc == 3 && std::string_view(argv[1]) == "--screenshot")
        screenshot = argv[2];
    if (argc == 2 && std::string_view(argv[1]) == "--terminate")
        mode = Mode::Terminate;
    // Checked before run_probe, so the helper process never creates a database or a shell window
    // of its own.
    if (argc >= 2 && std::string_view(argv[1]) == "--drag-source")
        return run_drag_source(std::vector<std::string>(argv + 2, argv + argc));
    try {
        return run_probe(mode, std::move(screenshot));
    } catch (std::exception const& error) {
        std::fprintf(stderr, "probe failed: %s\n", error.what());
        return 2;
    }
}
