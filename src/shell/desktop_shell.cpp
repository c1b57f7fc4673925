/*
 * Hosts the page in a GTK window, answers its three custom URL schemes and runs the main loop
 * until the window closes or a signal arrives. Scheme requests come in on the main thread:
 * embedded assets are answered there at once, while file reads and IPC commands go to the
 * m_ipc_delivery pool and are answered through finish_scheme_request_later. The open dialog stays
 * on the main thread. Window and pool are shared by these paths, so run() takes them down in a
 * fixed order once the loop ends.
 */
#include "shell/desktop_shell.h"

#include <csignal>
#include <cstdio>
#include <exception>

#include <asio/post.hpp>
#include <fmt/format.h>
#include <glib-unix.h>

#include "infra/app_log.h"
#include "infra/percent_encoding.h"
#include "shell/app_context.h"
#include "shell/app_origin.h"
#include "shell/asset_protocol.h"
#include "shell/desktop_texts.h"
#include "shell/desktop_window.h"
#include "shell/embedded_assets.h"
#include "shell/ipc_channel.h"
#include "shell/ipc_routing.h"
#include "shell/open_dialog.h"
#include "shell/shell_texts.h"

namespace velmora::shell {

namespace {

namespace app_log = infra::app_log;

// Threads that deliver IPC calls and serve local files: synchronous commands
// run here, so no command can freeze the window.
constexpr std::size_t kIpcDeliveryThreads = 6;

// The page lives on app://localhost and calls ipc://localhost: every answer
// admits that one origin (WebKit sends no preflight to these schemes).
ShellResponse with_ipc_cors(ShellResponse response)
{
    response.headers.emplace_back(kHeaderAllowOrigin, kAppOrigin);
    response.headers.emplace_back(kHeaderExposeHeaders, kIpcErrorHeader);
    return response;
}

ShellResponse ipc_answer(api::CommandAnswer const& answer) { return with_ipc_cors(encode_answer(answer)); }

// Passed to route_ipc_call as a function, which lets the routing word a refusal without knowing
// this host's text.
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
    // WebKit only lends the request to the handler, so this reference keeps it alive until a pool
    // thread gets to the job.
    g_object_ref(request);
    asio::post(pool, [request, job = std::move(job)]() mutable {
        std::string failure;
        try {
            job(request);
            // Leaves before the fallback below, so a job that succeeded is not answered a second
            // time.
            return;
        } catch (std::exception const& error) {
            // Copied, because the exception and its text are gone once the catch block ends.
            failure = error.what();
        } catch (...) {
            failure = kUnknownFailure;
        }
        app_log::error(kTargetDesktopShell, fmt::runtime(kLogDeliveryFailed), failure);
        finish_scheme_request_later(request, refusal(500, failure));
    });
}

// Empty when the request has no view or the view has no URI yet. The result points into WebKit's
// string, so it is for immediate use, not for keeping.
std::string_view page_uri_of(SchemeRequest* request)
{
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    char const* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri ? std::string_view(uri) : std::string_view();
}

void set_dark_theme() { g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr); }

} // namespace

DesktopWindow::DesktopWindow(ShellEnvironment const& environment, ShellServices const& services)
    : m_environment(environment)
    , m_services(services)
    , m_ipc_delivery(kIpcDeliveryThreads)
{
}

DesktopWindow::~DesktopWindow()
{
    // stop() abandons jobs that have not started and join() waits for those running; join() alone
    // would work through the whole queue first. run() has normally done both already, and
    // repeating them has no effect.
    m_ipc_delivery.stop();
    m_ipc_delivery.join();
    if (m_web_context)
        g_object_unref(m_web_context);
}

// Kept apart from the constructor because attach_log_sink() calls weak_from_this(), which yields
// an empty pointer until a shared_ptr owns the object.
void DesktopWindow::build()
{
    set_dark_theme();
    m_web_context = webkit_web_context_new();
    // Has to precede the load at the end of build(), since the start page itself comes from one of
    // these schemes.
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

    // The context can be set only at construction, hence g_object_new with the property; a view on
    // the default context would not know the schemes registered above.
    auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, nullptr));
    // The pages are documents and 2D canvases: painted without compositing,
    // the web process keeps no GL surfaces or GPU raster workers (about 90 MB
    // less with a software GL).
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    m_web_views.push_back(web_view);

    GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(layout), build_menu_bar(accelerators), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(layout), GTK_WIDGET(web_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), layout);
    // The window holds its own reference to the group, so the one from creation is dropped.
    g_object_unref(accelerators);

    // Needs the view already in m_web_views, as it takes the first entry.
    attach_drop_handling();
    attach_log_sink();
    webkit_web_view_load_uri(web_view, std::string(kAppStartUrl).c_str());
}

void DesktopWindow::register_schemes()
{
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context);
    // Marked secure so that the page's calls to the other schemes are not treated as insecure
    // content, and CORS-enabled so that requests from one scheme to another are possible at all.
    for (char const* scheme : {kSchemeApp, kSchemeAsset, kSchemeIpc}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(m_web_context, kSchemeApp, on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_web_context, kSchemeAsset, on_asset_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_web_context, kSchemeIpc, on_ipc_request, this, nullptr);
}

void DesktopWindow::attach_log_sink()
{
    // The script text is built within the sink call; only its evaluation is posted, because WebKit
    // must be used on the main thread. The weak pointer drops records that arrive after the window
    // object is gone.
    app_log::set_web_view_sink([shell = weak_from_this()](app_log::Level level, std::string_view target, std::string_view message) {
        auto script = page_event_script(kEventLog, log_record_detail(level, target, message));
        post_to_main_thread([shell, script = std::move(script)] {
            if (auto alive = shell.lock())
                alive->run_page_script(script);
        });
    });
}

void DesktopWindow::show()
{
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

int DesktopWindow::run()
{
    // GLib dispatches these from the main loop rather than inside the signal handler, so the
    // callback may call GTK.
    for (int signal_number : {SIGTERM, SIGINT})
        m_signal_sources.push_back(g_unix_signal_add(signal_number, on_quit_signal, this));
    // Runs once the loop is turning. The id is kept so the source can be removed if the loop ends
    // first.
    m_setup_source = g_idle_add(on_setup_idle, this);

    gtk_main();

    // The loop can also end without a close request (a signal): the runtime
    // still stops exactly once.
    run_shutdown_once();
    // Detached before the window goes, so later log records are no longer turned into page
    // scripts.
    app_log::set_web_view_sink({});
    for (guint source : m_signal_sources)
        g_source_remove(source);
    // Zero once on_setup_idle has run; removing a source that no longer exists would make GLib log
    // a critical message.
    if (m_setup_source)
        g_source_remove(m_setup_source);
    // The emission hook belongs to the widget class, not to this view, and holds a plain pointer
    // to this object, so it would outlive the window if left in place.
    detach_drop_handling();
    m_ipc_delivery.stop();
    m_ipc_delivery.join();
    // Null when the user closed the window, because on_window_destroyed has cleared it; after a
    // signal the window still exists and is destroyed here.
    if (m_window)
        gtk_widget_destroy(m_window);
    return 0;
}

void DesktopWindow::on_app_request(WebKitURISchemeRequest* request, gpointer)
{
    finish_scheme_request(request, serve_embedded_asset(webkit_uri_scheme_request_get_path(request)));
}

void DesktopWindow::on_asset_request(WebKitURISchemeRequest* request, gpointer data)
{
    static_cast<DesktopWindow*>(data)->serve_asset(request);
}

void DesktopWindow::on_ipc_request(WebKitURISchemeRequest* request, gpointer data)
{
    static_cast<DesktopWindow*>(data)->serve_ipc(request);
}

void DesktopWindow::serve_asset(SchemeRequest* request)
{
    auto headers = scheme_request_headers(request);
    // Checked before the URL is looked at, so a foreign page gets the same 403 whether or not the
    // path is well formed.
    if (!is_request_from_app_page(page_uri_of(request), headers)) {
        finish_scheme_request(request, refusal(403, kRefusedOrigin));
        return;
    }
    // A view into the request's URI; the job below takes a std::string copy because it runs on
    // another thread after this handler has returned.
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

void DesktopWindow::serve_ipc(SchemeRequest* request)
{
    if (!is_request_from_app_page(page_uri_of(request), scheme_request_headers(request))) {
        finish_scheme_request(request, refusal(403, kRefusedOrigin));
        return;
    }
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != kIpcMethod) {
        // The caller has passed the origin check by now, so this refusal carries the CORS headers
        // and the page can read it.
        finish_scheme_request(request, with_ipc_cors(refusal(405, kRefusedMethod)));
        return;
    }
    // Drops one leading slash, so "/save" becomes the command "save". The lambda below copies the
    // name, as this view belongs to the request.
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.starts_with('/'))
        path.remove_prefix(1);
    read_scheme_request_body(request, [shell = weak_from_this(), request, command = std::string(path)](core::AppResult<std::string> body) {
        auto alive = shell.lock();
        if (!alive)
            return;
        if (!body) {
            app_log::error(kTargetDesktopShell, fmt::runtime(kLogIpcBodyUnreadable), command, body.error().message);
            // Sent in the form of a failed command, so the page handles an unreadable body like
            // any other command error.
            finish_scheme_request(request, ipc_answer(std::unexpected(body.error().message)));
            return;
        }
        alive->route_ipc(request, command, std::move(*body));
    });
}

// Decoding serves only the comparison with the dialog call, where "%3A" counts as ":"; a name that
// does not decode is compared as it stands. Routing receives the command still encoded.
void DesktopWindow::route_ipc(SchemeRequest* request, std::string const& command, std::string body)
{
    // The file dialog is bound to the window, so it is this host's own call.
    if (infra::percent_decode(command).value_or(command) == kShellCallOpenDialog) {
        show_dialog(request, body);
        return;
    }
    // The secure store may block: off the main loop, like the commands.
    deliver(m_ipc_delivery, request,
        [&dispatcher = m_environment.dispatcher, &services = m_services, command, body = std::move(body)](SchemeRequest* request) {
            // Runs on a pool thread. The captured references stay valid because the destructor
            // joins the pool before any member is destroyed.
            route_ipc_call(dispatcher, services, command, body, refused_shell_call,
                [request](ShellResponse response) { finish_scheme_request_later(request, with_ipc_cors(std::move(response))); });
        });
}

void DesktopWindow::show_dialog(SchemeRequest* request, std::string_view body)
{
    auto options = parse_open_dialog_options(body);
    if (!options) {
        auto text = fmt::format(fmt::runtime(kInvalidDialogOptions), options.error().message);
        finish_scheme_request(request, ipc_answer(std::unexpected(std::move(text))));
        return;
    }
    // The user answers long after this handler has returned, so the request needs its own
    // reference until then. The callback captures the request alone and does not depend on this
    // object.
    g_object_ref(request);
    show_open_dialog(
        GTK_WINDOW(m_window), *options, [request](api::CommandAnswer answer) { finish_scheme_request_later(request, ipc_answer(answer)); });
}

gboolean DesktopWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    // Shutdown runs while the window still exists; the call in run() after the loop then finds the
    // flag set and returns.
    static_cast<DesktopWindow*>(data)->run_shutdown_once();
    gtk_main_quit();
    // The close goes ahead.
    return FALSE;
}

// Reached both when the user closes the window and when run() destroys it. Clearing the pointers
// prevents a second destroy and turns the loops over m_web_views into no-ops.
void DesktopWindow::on_window_destroyed(GtkWidget*, gpointer data)
{
    auto* shell = static_cast<DesktopWindow*>(data);
    shell->m_window = nullptr;
    shell->m_web_views.clear();
}

gboolean DesktopWindow::on_quit_signal(gpointer)
{
    gtk_main_quit();
    // Keeping the source installed leaves its id valid for the g_source_remove in run().
    return G_SOURCE_CONTINUE;
}

gboolean DesktopWindow::on_setup_idle(gpointer data)
{
    auto* shell = static_cast<DesktopWindow*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so the id is cleared to stop run() from removing
    // it again.
    shell->m_setup_source = 0;
    set_dark_theme();
    shell->m_environment.on_setup();
    return G_SOURCE_REMOVE;
}

void DesktopWindow::run_shutdown_once()
{
    if (m_shutdown_done)
        return;
    // Set before the call, so a nested call made during shutdown returns at once. The flag is a
    // plain member, used from the main thread only.
    m_shutdown_done = true;
    m_environment.shutdown_once();
}

void DesktopWindow::dispatch_page_event(std::string_view name, nlohmann::json const& detail)
{
    run_page_script(page_event_script(name, detail));
}

void DesktopWindow::run_page_script(std::string const& script)
{
    // The script's result and any error it raises are discarded, since no completion callback is
    // passed. The length is given explicitly, and the script runs in the page's default world.
    for (WebKitWebView* view : m_web_views)
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

int run_desktop_shell(ShellEnvironment const& environment, ShellServices const& services)
{
    // Unlike gtk_init, this returns false when no display can be opened, which allows a message
    // and an exit code of our own.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fwrite(kNoDisplay.data(), 1, kNoDisplay.size(), stderr);
        return kExitNoDisplay;
    }
    // Shared ownership is required: the posted jobs and the log sink hold weak pointers to the
    // window.
    auto shell = std::make_shared<DesktopWindow>(environment, services);
    shell->build();
    // Called with the window complete but hidden and the loop not yet running; on_setup follows
    // from inside the loop.
    environment.on_built();
    shell->show();
    return shell->run();
}

} // namespace velmora::shell
