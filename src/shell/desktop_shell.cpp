#include "shell/desktop_shell.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "infra/app_log.h"
#include "shell/app_context.h"
#include "shell/app_origin.h"
#include "shell/asset_protocol.h"
#include "shell/desktop_texts.h"
#include "shell/embedded_assets.h"
#include "shell/ipc_channel.h"
#include "shell/ipc_routing.h"
#include "shell/open_dialog.h"
#include "shell/page_events.h"
#include "shell/percent_encoding.h"
#include "shell/shell_texts.h"
#include "shell/webkit_scheme_io.h"

namespace velmora::shell {

namespace {

namespace app_log = infra::app_log;

// Threads that deliver IPC calls and serve local files: synchronous commands
// run here, so no command can freeze the window.
constexpr std::size_t kIpcDeliveryThreads = 6;

constexpr char const* kUriListTarget = "text/uri-list";
constexpr char const* kEditingCommandKey = "velmora-editing-command";
constexpr char const* kDragMotionSignal = "drag-motion";
constexpr char const* kDropSignals[] = {kDragMotionSignal, "drag-leave", "drag-drop", "drag-data-received"};

// The page lives on app://localhost and calls ipc://localhost: every answer
// admits that one origin (WebKit sends no preflight to these schemes).
ShellResponse with_ipc_cors(ShellResponse response)
{
    response.headers.emplace_back(kHeaderAllowOrigin, kAppOrigin);
    response.headers.emplace_back(kHeaderExposeHeaders, kIpcErrorHeader);
    return response;
}

ShellResponse ipc_answer(api::CommandAnswer const& answer) { return with_ipc_cors(encode_answer(answer)); }

std::string refused_shell_call(std::string_view name) { return fmt::format(fmt::runtime(kRefusedShellCall), name); }

ShellResponse refusal(int status, std::string_view reason)
{
    ShellResponse response;
    response.status = status;
    response.headers.emplace_back(kHeaderContentType, kPlainTextType);
    response.body = reason;
    return response;
}

// Hands a request to the delivery threads. The job answers it with
// finish_scheme_request_later; should the job throw instead, the request is
// answered with 500 here rather than the exception ending the process.
template <class Job>
void deliver(asio::thread_pool& pool, SchemeRequest* request, Job job)
{
    g_object_ref(request);
    asio::post(pool, [request, job = std::move(job)]() mutable {
        std::string failure;
        try {
            job(request);
            return;
        } catch (std::exception const& error) {
            failure = error.what();
        } catch (...) {
            failure = kUnknownFailure;
        }
        app_log::error(kTargetDesktopShell, fmt::runtime(kLogDeliveryFailed), failure);
        finish_scheme_request_later(request, refusal(500, failure));
    });
}

std::string_view page_uri_of(SchemeRequest* request)
{
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    char const* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri ? std::string_view(uri) : std::string_view();
}

bool is_external_file_drag(GdkDragContext* context)
{
    // A drag that starts inside the page (a link, a picture) stays the page's own.
    if (gtk_drag_get_source_widget(context))
        return false;
    GdkAtom const uri_list = gdk_atom_intern_static_string(kUriListTarget);
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list)
            return true;
    }
    return false;
}

class DesktopShell : public std::enable_shared_from_this<DesktopShell> {
public:
    DesktopShell(ShellEnvironment const& environment, ShellServices const& services)
        : m_environment(environment)
        , m_services(services)
        , m_ipc_delivery(kIpcDeliveryThreads)
    {
    }

    ~DesktopShell()
    {
        m_ipc_delivery.stop();
        m_ipc_delivery.join();
        if (m_web_context)
            g_object_unref(m_web_context);
    }

    DesktopShell(DesktopShell const&) = delete;
    DesktopShell& operator=(DesktopShell const&) = delete;

    void build();
    void show();
    int run();

private:
    static void on_app_request(WebKitURISchemeRequest* request, gpointer data);
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer data);
    static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data);
    static gboolean on_delete_event(GtkWidget* window, GdkEvent* event, gpointer data);
    static void on_window_destroyed(GtkWidget* window, gpointer data);
    static void on_editing_item_activated(GtkMenuItem* item, gpointer data);
    static void on_menu_item_activated(GtkMenuItem* item, gpointer data);
    static gboolean on_quit_signal(gpointer data);
    static gboolean on_setup_idle(gpointer data);
    static gboolean on_drag_motion_emitted(GSignalInvocationHint* hint, guint count, GValue const* values, gpointer data);
    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data);
    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer data);
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data);
    static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
                                      guint info, guint time, gpointer data);

    void register_schemes();
    GtkWidget* build_menu_bar(GtkAccelGroup* accelerators);
    void add_editing_item(GtkWidget* menu, GtkAccelGroup* accelerators, char const* label, guint key, char const* command);
    void attach_drop_handling();
    void attach_log_sink();

    void serve_asset(SchemeRequest* request);
    void serve_ipc(SchemeRequest* request);
    void route_ipc(SchemeRequest* request, std::string const& command, std::string body);
    void show_dialog(SchemeRequest* request, std::string_view body);
    void on_menu_event(std::string_view id);
    void run_shutdown_once();
    void dispatch_page_event(std::string_view name, nlohmann::json const& detail);
    void run_page_script(std::string const& script);

    ShellEnvironment const& m_environment;
    ShellServices const& m_services;
    asio::thread_pool m_ipc_delivery;
    WebKitWebContext* m_web_context = nullptr;
    GtkWidget* m_window = nullptr;
    // Every web view of the application's windows; emptied as they go.
    std::vector<WebKitWebView*> m_web_views;
    std::vector<guint> m_signal_sources;
    guint m_setup_source = 0;
    bool m_shutdown_done = false;
    std::vector<gulong> m_webkit_drop_handlers;
    bool m_webkit_drop_blocked = false;
    gulong m_drag_motion_hook = 0;
    bool m_drag_inside = false;
    bool m_drop_pending = false;
    PagePoint m_drop_position;
};

void set_dark_theme()
{
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

void DesktopShell::build()
{
    set_dark_theme();
    m_web_context = webkit_web_context_new();
    register_schemes();

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(m_window, std::string(kMainWindowLabel).c_str());
    gtk_window_set_title(GTK_WINDOW(m_window), std::string(kMainWindowTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), kMainWindowWidth, kMainWindowHeight);
    gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_window_destroyed), this);

    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(m_window), accelerators);

    auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, nullptr));
    m_web_views.push_back(web_view);

    GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(layout), build_menu_bar(accelerators), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(layout), GTK_WIDGET(web_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), layout);
    g_object_unref(accelerators);

    attach_drop_handling();
    attach_log_sink();
    webkit_web_view_load_uri(web_view, std::string(kAppStartUrl).c_str());
}

void DesktopShell::register_schemes()
{
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context);
    for (char const* scheme : {kSchemeApp, kSchemeAsset, kSchemeIpc}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(m_web_context, kSchemeApp, on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_web_context, kSchemeAsset, on_asset_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_web_context, kSchemeIpc, on_ipc_request, this, nullptr);
}

GtkWidget* DesktopShell::build_menu_bar(GtkAccelGroup* accelerators)
{
    auto const stock_label = [](char const* label) { return g_dpgettext2(kGtkTranslationDomain, kGtkStockLabelContext, label); };

    GtkWidget* edit_menu = gtk_menu_new();
    add_editing_item(edit_menu, accelerators, stock_label(kLabelCut), GDK_KEY_x, WEBKIT_EDITING_COMMAND_CUT);
    add_editing_item(edit_menu, accelerators, stock_label(kLabelCopy), GDK_KEY_c, WEBKIT_EDITING_COMMAND_COPY);
    add_editing_item(edit_menu, accelerators, stock_label(kLabelPaste), GDK_KEY_v, WEBKIT_EDITING_COMMAND_PASTE);
    gtk_menu_shell_append(GTK_MENU_SHELL(edit_menu), gtk_separator_menu_item_new());
    add_editing_item(edit_menu, accelerators, stock_label(kLabelSelectAll), GDK_KEY_a, WEBKIT_EDITING_COMMAND_SELECT_ALL);

    GtkWidget* view_menu = gtk_menu_new();
    GtkWidget* reload = gtk_menu_item_new_with_label(std::string(kMenuReloadLabel).c_str());
    gtk_widget_set_name(reload, std::string(kMenuReloadId).c_str());
    gtk_widget_add_accelerator(reload, "activate", accelerators, GDK_KEY_r, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    g_signal_connect(reload, "activate", G_CALLBACK(on_menu_item_activated), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(view_menu), reload);

    GtkWidget* bar = gtk_menu_bar_new();
    for (auto [title, menu] : {std::pair {kMenuEdit, edit_menu}, std::pair {kMenuView, view_menu}}) {
        GtkWidget* item = gtk_menu_item_new_with_label(std::string(title).c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
    }
    return bar;
}

void DesktopShell::add_editing_item(GtkWidget* menu, GtkAccelGroup* accelerators, char const* label, guint key, char const* command)
{
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    g_object_set_data(G_OBJECT(item), kEditingCommandKey, const_cast<char*>(command));
    gtk_widget_add_accelerator(item, "activate", accelerators, key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    g_signal_connect(item, "activate", G_CALLBACK(on_editing_item_activated), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void DesktopShell::attach_drop_handling()
{
    GtkWidget* view = GTK_WIDGET(m_web_views.front());
    // WebKit connected its own drop handling when the view was built, so it
    // would see every drag first and claim it; instead it is blocked while a
    // file from outside is dragged over the view (decided before any handler
    // runs, on each motion).
    for (char const* signal : kDropSignals) {
        guint const signal_id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
        if (gulong handler = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, signal_id, 0, nullptr, nullptr, nullptr))
            m_webkit_drop_handlers.push_back(handler);
    }
    m_drag_motion_hook =
        g_signal_add_emission_hook(g_signal_lookup(kDragMotionSignal, GTK_TYPE_WIDGET), 0, on_drag_motion_emitted, this, nullptr);
    g_signal_connect(view, kDragMotionSignal, G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
}

void DesktopShell::attach_log_sink()
{
    app_log::set_web_view_sink([shell = weak_from_this()](app_log::Level level, std::string_view target, std::string_view message) {
        auto script = page_event_script(kEventLog, log_record_detail(level, target, message));
        post_to_main_thread([shell, script = std::move(script)] {
            if (auto alive = shell.lock())
                alive->run_page_script(script);
        });
    });
}

void DesktopShell::show()
{
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

int DesktopShell::run()
{
    for (int signal_number : {SIGTERM, SIGINT})
        m_signal_sources.push_back(g_unix_signal_add(signal_number, on_quit_signal, this));
    m_setup_source = g_idle_add(on_setup_idle, this);

    gtk_main();

    // The loop can also end without a close request (a signal): the runtime
    // still stops exactly once.
    run_shutdown_once();
    app_log::set_web_view_sink({});
    for (guint source : m_signal_sources)
        g_source_remove(source);
    if (m_setup_source)
        g_source_remove(m_setup_source);
    if (m_drag_motion_hook)
        g_signal_remove_emission_hook(g_signal_lookup(kDragMotionSignal, GTK_TYPE_WIDGET), m_drag_motion_hook);
    m_ipc_delivery.stop();
    m_ipc_delivery.join();
    if (m_window)
        gtk_widget_destroy(m_window);
    return 0;
}

void DesktopShell::on_app_request(WebKitURISchemeRequest* request, gpointer)
{
    finish_scheme_request(request, serve_embedded_asset(webkit_uri_scheme_request_get_path(request)));
}

void DesktopShell::on_asset_request(WebKitURISchemeRequest* request, gpointer data)
{
    static_cast<DesktopShell*>(data)->serve_asset(request);
}

void DesktopShell::on_ipc_request(WebKitURISchemeRequest* request, gpointer data)
{
    static_cast<DesktopShell*>(data)->serve_ipc(request);
}

void DesktopShell::serve_asset(SchemeRequest* request)
{
    auto headers = scheme_request_headers(request);
    if (!is_request_from_app_page(page_uri_of(request), headers)) {
        finish_scheme_request(request, refusal(403, kRefusedOrigin));
        return;
    }
    auto const encoded = asset_url_encoded_path(webkit_uri_scheme_request_get_uri(request));
    if (!encoded) {
        finish_scheme_request(request, refusal(404, kRefusedMissing));
        return;
    }
    // Reading a file can take long: it happens off the main thread.
    deliver(m_ipc_delivery, request, [encoded = std::string(*encoded), headers = std::move(headers)](SchemeRequest* request) {
        finish_scheme_request_later(request, serve_encoded_asset_path(encoded, headers));
    });
}

void DesktopShell::serve_ipc(SchemeRequest* request)
{
    if (!is_request_from_app_page(page_uri_of(request), scheme_request_headers(request))) {
        finish_scheme_request(request, refusal(403, kRefusedOrigin));
        return;
    }
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != kIpcMethod) {
        finish_scheme_request(request, with_ipc_cors(refusal(405, kRefusedMethod)));
        return;
    }
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.starts_with('/'))
        path.remove_prefix(1);
    read_scheme_request_body(request, [shell = weak_from_this(), request, command = std::string(path)](core::AppResult<std::string> body) {
        auto alive = shell.lock();
        if (!alive)
            return;
        if (!body) {
            app_log::error(kTargetDesktopShell, fmt::runtime(kLogIpcBodyUnreadable), command, body.error().message);
            finish_scheme_request(request, ipc_answer(std::unexpected(body.error().message)));
            return;
        }
        alive->route_ipc(request, command, std::move(*body));
    });
}

void DesktopShell::route_ipc(SchemeRequest* request, std::string const& command, std::string body)
{
    // The file dialog is bound to the window, so it is this host's own call.
    if (percent_decode(command).value_or(command) == kShellCallOpenDialog) {
        show_dialog(request, body);
        return;
    }
    // The secure store may block: off the main loop, like the commands.
    deliver(m_ipc_delivery, request,
            [&dispatcher = m_environment.dispatcher, &services = m_services, command, body = std::move(body)](SchemeRequest* request) {
                route_ipc_call(dispatcher, services, command, body, refused_shell_call, [request](ShellResponse response) {
                    finish_scheme_request_later(request, with_ipc_cors(std::move(response)));
                });
            });
}

void DesktopShell::show_dialog(SchemeRequest* request, std::string_view body)
{
    auto options = parse_open_dialog_options(body);
    if (!options) {
        auto text = fmt::format(fmt::runtime(kInvalidDialogOptions), options.error().message);
        finish_scheme_request(request, ipc_answer(std::unexpected(std::move(text))));
        return;
    }
    g_object_ref(request);
    show_open_dialog(GTK_WINDOW(m_window), *options,
                     [request](api::CommandAnswer answer) { finish_scheme_request_later(request, ipc_answer(answer)); });
}

gboolean DesktopShell::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<DesktopShell*>(data)->run_shutdown_once();
    gtk_main_quit();
    // The close goes ahead.
    return FALSE;
}

void DesktopShell::on_window_destroyed(GtkWidget*, gpointer data)
{
    auto* shell = static_cast<DesktopShell*>(data);
    shell->m_window = nullptr;
    shell->m_web_views.clear();
}

void DesktopShell::on_editing_item_activated(GtkMenuItem* item, gpointer data)
{
    auto const* command = static_cast<char const*>(g_object_get_data(G_OBJECT(item), kEditingCommandKey));
    for (WebKitWebView* view : static_cast<DesktopShell*>(data)->m_web_views)
        webkit_web_view_execute_editing_command(view, command);
}

void DesktopShell::on_menu_item_activated(GtkMenuItem* item, gpointer data)
{
    static_cast<DesktopShell*>(data)->on_menu_event(gtk_widget_get_name(GTK_WIDGET(item)));
}

void DesktopShell::on_menu_event(std::string_view id)
{
    if (id != kMenuReloadId)
        return;
    for (WebKitWebView* view : m_web_views)
        webkit_web_view_reload(view);
}

gboolean DesktopShell::on_quit_signal(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

gboolean DesktopShell::on_setup_idle(gpointer data)
{
    auto* shell = static_cast<DesktopShell*>(data);
    shell->m_setup_source = 0;
    set_dark_theme();
    shell->m_environment.on_setup();
    return G_SOURCE_REMOVE;
}

void DesktopShell::run_shutdown_once()
{
    if (m_shutdown_done)
        return;
    m_shutdown_done = true;
    m_environment.shutdown_once();
}

gboolean DesktopShell::on_drag_motion_emitted(GSignalInvocationHint*, guint count, GValue const* values, gpointer data)
{
    auto* shell = static_cast<DesktopShell*>(data);
    if (count < 2 || shell->m_web_views.empty() || g_value_get_object(&values[0]) != shell->m_web_views.front())
        return TRUE;
    bool const ours = is_external_file_drag(GDK_DRAG_CONTEXT(g_value_get_object(&values[1])));
    if (ours == shell->m_webkit_drop_blocked)
        return TRUE;
    shell->m_webkit_drop_blocked = ours;
    WebKitWebView* view = shell->m_web_views.front();
    for (gulong handler : shell->m_webkit_drop_handlers) {
        if (ours)
            g_signal_handler_block(view, handler);
        else
            g_signal_handler_unblock(view, handler);
    }
    // Keeps the hook.
    return TRUE;
}

gboolean DesktopShell::on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
{
    auto* shell = static_cast<DesktopShell*>(data);
    if (!shell->m_webkit_drop_blocked)
        return FALSE;
    if (!shell->m_drag_inside) {
        shell->m_drag_inside = true;
        shell->dispatch_page_event(kEventDragEnter, drag_position_detail({double(x), double(y)}));
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    // Claimed: with WebKit blocked a dropped file never turns into a navigation.
    return TRUE;
}

void DesktopShell::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data)
{
    auto* shell = static_cast<DesktopShell*>(data);
    if (!shell->m_drag_inside)
        return;
    shell->m_drag_inside = false;
    // GTK also leaves right before a drop; the drop handler runs before this
    // job, so a drop in progress suppresses the leave event.
    post_to_main_thread([alive = shell->weak_from_this()] {
        auto shell = alive.lock();
        if (shell && !shell->m_drop_pending && !shell->m_drag_inside)
            shell->dispatch_page_event(kEventDragLeave, nlohmann::json::object());
    });
}

gboolean DesktopShell::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
{
    auto* shell = static_cast<DesktopShell*>(data);
    if (!shell->m_webkit_drop_blocked)
        return FALSE;
    shell->m_drop_pending = true;
    shell->m_drop_position = {double(x), double(y)};
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
    return TRUE;
}

void DesktopShell::on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                                         guint time, gpointer data)
{
    auto* shell = static_cast<DesktopShell*>(data);
    if (!shell->m_drop_pending)
        return;
    shell->m_drop_pending = false;

    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = list; *uri; ++uri)
            uris.emplace_back(*uri);
        g_strfreev(list);
    }
    auto const paths = file_paths_from_uris(uris);
    shell->dispatch_page_event(kEventDragDrop, drag_drop_detail(paths, shell->m_drop_position));
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
}

void DesktopShell::dispatch_page_event(std::string_view name, nlohmann::json const& detail)
{
    run_page_script(page_event_script(name, detail));
}

void DesktopShell::run_page_script(std::string const& script)
{
    for (WebKitWebView* view : m_web_views)
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
}

} // namespace

int run_desktop_shell(ShellEnvironment const& environment, ShellServices const& services)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fwrite(kNoDisplay.data(), 1, kNoDisplay.size(), stderr);
        return kExitNoDisplay;
    }
    auto shell = std::make_shared<DesktopShell>(environment, services);
    shell->build();
    environment.on_built();
    shell->show();
    return shell->run();
}

} // namespace velmora::shell
