/*
 * Declares the window object that ties GTK and WebKit callbacks to the shell's environment and
 * services. C callbacks arrive at static members with an untyped data pointer, while the private
 * instance methods do the work on schemes, menus, drops and page events. Source, handler and hook
 * ids are kept as members, so that what was connected can be disconnected later.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/thread_pool.hpp>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "shell/page_events.h"
#include "shell/shell_calls.h"
#include "shell/shell_environment.h"
#include "shell/webkit_scheme_io.h"

namespace velmora::shell {

// The desktop window: one WebKit view under GTK, answering the custom schemes.
// Its file drops live in desktop_drop.cpp and its menu in desktop_menu.cpp.
class DesktopWindow : public std::enable_shared_from_this<DesktopWindow> {
public:
    // Both arguments are kept as references, so they must outlive the window.
    DesktopWindow(ShellEnvironment const& environment, ShellServices const& services);
    ~DesktopWindow();

    // A copy would hold the same widgets and handler ids as the original, and two objects would
    // then manage one set.
    DesktopWindow(DesktopWindow const&) = delete;
    DesktopWindow& operator=(DesktopWindow const&) = delete;

    void build();
    void show();
    int run();

private:
    // GTK and WebKit call plain function pointers, so these handlers are static and have no object
    // of their own; the last parameter is the only way to hand them one.
    static void on_app_request(WebKitURISchemeRequest* request, gpointer data);
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer data);
    static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data);
    // For delete-event, a TRUE result stops GTK's default handler, which would destroy the window.
    static gboolean on_delete_event(GtkWidget* window, GdkEvent* event, gpointer data);
    static void on_window_destroyed(GtkWidget* window, gpointer data);
    static void on_editing_item_activated(GtkMenuItem* item, gpointer data);
    static void on_menu_item_activated(GtkMenuItem* item, gpointer data);
    // As a GLib source callback, its result decides whether the source stays installed (TRUE) or
    // is removed (FALSE).
    static gboolean on_quit_signal(gpointer data);
    static gboolean on_setup_idle(gpointer data);
    // An emission hook sees the signal for every widget that emits it, not for one instance;
    // returning FALSE removes the hook.
    static gboolean on_drag_motion_emitted(GSignalInvocationHint* hint, guint count, GValue const* values, gpointer data);
    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data);
    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer data);
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data);
    static void on_drag_data_received(
        GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint info, guint time, gpointer data);

    void register_schemes();
    GtkWidget* build_menu_bar(GtkAccelGroup* accelerators);
    void add_editing_item(GtkWidget* menu, GtkAccelGroup* accelerators, char const* label, guint key, char const* command);
    void attach_drop_handling();
    void detach_drop_handling();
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
    // Members are destroyed in reverse order, so the pool is joined after the members below are
    // gone. A task still running then must not touch them.
    asio::thread_pool m_ipc_delivery;
    WebKitWebContext* m_web_context = nullptr;
    GtkWidget* m_window = nullptr;
    // Every web view of the application's windows; emptied as they go.
    std::vector<WebKitWebView*> m_web_views;
    std::vector<guint> m_signal_sources;
    // GLib source ids are above zero, so 0 can stand for no source; the hook id below follows the
    // same rule.
    guint m_setup_source = 0;
    bool m_shutdown_done = false;
    std::vector<gulong> m_webkit_drop_handlers;
    bool m_webkit_drop_blocked = false;
    gulong m_drag_motion_hook = 0;
    bool m_drag_inside = false;
    bool m_drop_pending = false;
    PagePoint m_drop_position;
};

} // namespace velmora::shell
