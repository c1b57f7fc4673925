/*
 * Builds the menu bar placed above the web view and turns activated items into calls on the views.
 * Editing items carry their WebKit command as object data, so one handler covers them, while the
 * reload item is recognised by its widget name, which on_menu_item_activated hands to
 * on_menu_event. Both paths end in a loop over m_web_views, so an activation does nothing once the
 * window's destroy handler has emptied that list.
 */
#include <string>
#include <utility>

#include "shell/app_context.h"
#include "shell/desktop_texts.h"
#include "shell/desktop_window.h"

// The application menu: the standard editing items and a reload (Ctrl+R).
namespace velmora::shell {

namespace {

constexpr char const* kEditingCommandKey = "velmora-editing-command";

} // namespace

// Returns a floating widget that the caller packs into its layout. The shortcuts work only while
// the accelerator group is attached to the window, which build() does before calling this.
GtkWidget* DesktopWindow::build_menu_bar(GtkAccelGroup* accelerators)
{
    // Looks the label up in GTK's own catalogue; without a translation the label passed in comes
    // back.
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

void DesktopWindow::add_editing_item(GtkWidget* menu, GtkAccelGroup* accelerators, char const* label, guint key, char const* command)
{
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    // Only the pointer is stored, so the command has to outlive the item; WebKit's command macros
    // are string literals and do.
    g_object_set_data(G_OBJECT(item), kEditingCommandKey, const_cast<char*>(command));
    gtk_widget_add_accelerator(item, "activate", accelerators, key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    g_signal_connect(item, "activate", G_CALLBACK(on_editing_item_activated), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void DesktopWindow::on_editing_item_activated(GtkMenuItem* item, gpointer data)
{
    auto const* command = static_cast<char const*>(g_object_get_data(G_OBJECT(item), kEditingCommandKey));
    for (WebKitWebView* view : static_cast<DesktopWindow*>(data)->m_web_views)
        webkit_web_view_execute_editing_command(view, command);
}

void DesktopWindow::on_menu_item_activated(GtkMenuItem* item, gpointer data)
{
    static_cast<DesktopWindow*>(data)->on_menu_event(gtk_widget_get_name(GTK_WIDGET(item)));
}

void DesktopWindow::on_menu_event(std::string_view id)
{
    // Any other id is ignored, so a new item using this handler needs its own branch here.
    if (id != kMenuReloadId)
        return;
    for (WebKitWebView* view : m_web_views)
        webkit_web_view_reload(view);
}

} // namespace velmora::shell
