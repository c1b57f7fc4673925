#include <string>
#include <vector>

#include "shell/desktop_texts.h"
#include "shell/desktop_window.h"
#include "shell/page_events.h"

// Files dragged in from outside reach the page as drag events, never as a
// navigation of the view.
namespace velmora::shell {

namespace {

constexpr char const* kUriListTarget = "text/uri-list";
constexpr char const* kDragMotionSignal = "drag-motion";
constexpr char const* kDropSignals[] = {kDragMotionSignal, "drag-leave", "drag-drop", "drag-data-received"};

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

} // namespace

void DesktopWindow::attach_drop_handling()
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
    m_drag_motion_hook
        = g_signal_add_emission_hook(g_signal_lookup(kDragMotionSignal, GTK_TYPE_WIDGET), 0, on_drag_motion_emitted, this, nullptr);
    g_signal_connect(view, kDragMotionSignal, G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
}

void DesktopWindow::detach_drop_handling()
{
    if (m_drag_motion_hook)
        g_signal_remove_emission_hook(g_signal_lookup(kDragMotionSignal, GTK_TYPE_WIDGET), m_drag_motion_hook);
}

gboolean DesktopWindow::on_drag_motion_emitted(GSignalInvocationHint*, guint count, GValue const* values, gpointer data)
{
    auto* shell = static_cast<DesktopWindow*>(data);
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

gboolean DesktopWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
{
    auto* shell = static_cast<DesktopWindow*>(data);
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

void DesktopWindow::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data)
{
    auto* shell = static_cast<DesktopWindow*>(data);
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

gboolean DesktopWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
{
    auto* shell = static_cast<DesktopWindow*>(data);
    if (!shell->m_webkit_drop_blocked)
        return FALSE;
    shell->m_drop_pending = true;
    shell->m_drop_position = {double(x), double(y)};
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
    return TRUE;
}

void DesktopWindow::on_drag_data_received(
    GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time, gpointer data)
{
    auto* shell = static_cast<DesktopWindow*>(data);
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

} // namespace velmora::shell
