/*
 * Turns files dragged from other programs onto the web view into "drag" page events of kind enter,
 * over, leave and drop. shell.drag keeps state between GTK's signals: whether the drag has
 * entered, whether a drop is under way, a queued leave, the position and the paths. The first
 * motion asks for the URI list, and on_data sends "enter" with the paths; later motions send
 * "over". A drop asks for the data again and on_data sends "drop", then finishes and resets. A
 * leave waits for an idle turn, so the leave GTK reports before a drop is cancelled.
 */
#include "drops.h"

#include "commands.h"
#include "page_events.h"

namespace quiltern {

using nlohmann::json;

void deliver_drag(Shell& shell, const json& event) {
  // Missing coordinates become null and a missing kind becomes an empty string, so the event
  // always carries these three keys.
  json detail = {{"kind", event.value("kind", "")},
                 {"x", event.contains("x") ? event["x"] : json(nullptr)},
                 {"y", event.contains("y") ? event["y"] : json(nullptr)}};
  if (event.contains("paths")) {
    // A test's paths stand for the bytes a real drop would carry.
    detail["paths"] = event["paths"];
    for (auto& path : detail["paths"])
      if (path.is_string()) path = path_from_bridge(path.get<std::string>());
  }
  send_page_event(shell, "drag", detail);
}

namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// Drags that start inside the page (selected text, an image) stay WebKit's.
bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  // A source widget is found only when the drag began in this program, so such drags are left to
  // WebKit.
  if (gtk_drag_get_source_widget(context)) return false;
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next)
    if (GDK_POINTER_TO_ATOM(l->data) == uri_list()) return true;
  (void)widget;
  return false;
}

json paths_json(const std::vector<std::string>& paths) {
  json list = json::array();
  for (const auto& p : paths) list.push_back(p);
  return list;
}

void send(Shell& shell, const char* kind, bool with_paths) {
  json event = {{"kind", kind}, {"x", shell.drag.x}, {"y", shell.drag.y}};
  if (with_paths) event["paths"] = paths_json(shell.drag.paths);
  deliver_drag(shell, event);
}

void reset(Shell& shell) {
  // Removing the idle first keeps a leave queued for an earlier drag from firing after the state
  // is cleared.
  if (shell.drag.pending_leave) g_source_remove(shell.drag.pending_leave);
  shell.drag = DragState{};
}

void set_position(Shell& shell, GtkWidget* widget, int x, int y) {
  // Stored in device pixels: at scale 2, (100, 50) becomes (200, 100).
  int scale = gtk_widget_get_scale_factor(widget);
  shell.drag.x = x * scale;
  shell.drag.y = y * scale;
}

// The pointer is (still) over the view: a leave reported just before no
// longer counts.
void still_over(Shell& shell, GtkWidget* widget, int x, int y) {
  if (shell.drag.pending_leave) {
    g_source_remove(shell.drag.pending_leave);
    shell.drag.pending_leave = 0;
  }
  set_position(shell, widget, x, y);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!is_file_drag(widget, context)) return FALSE;
  still_over(shell, widget, x, y);
  if (!shell.drag.entered) {
    shell.drag.entered = true;
    gtk_drag_get_data(widget, context, uri_list(), time);  // "enter" goes out with the paths
  } else {
    send(shell, "over", false);
  }
  // Only a copy is offered, so the source keeps its files.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK reports a leave right before every drop, so a leave waits for the
// main loop to turn over before it counts.
void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // At most one leave is queued, and only for a file drag that has already entered.
  if (!is_file_drag(widget, context) || !shell.drag.entered || shell.drag.pending_leave) return;
  shell.drag.pending_leave = g_idle_add(
      +[](gpointer d) -> gboolean {
        auto& s = *static_cast<Shell*>(d);
        s.drag.pending_leave = 0;
        // on_drop normally cancels this idle through still_over; the dropping check covers a leave
        // that still runs.
        if (!s.drag.dropping) {
          send(s, "leave", false);
          reset(s);
        }
        return G_SOURCE_REMOVE;
      },
      &shell);
  // Stopping the emission keeps the view's other drag-leave handlers from seeing this leave.
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                 gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!is_file_drag(widget, context)) return FALSE;
  // Set before the data request so that on_data sends "drop" rather than "enter".
  shell.drag.dropping = true;
  still_over(shell, widget, x, y);
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
             guint, guint time, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!is_file_drag(widget, context)) return;
  // Stopped so the view's own drag-data-received handlers don't also act on these files.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  shell.drag.paths.clear();
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    // URIs that g_filename_from_uri can't turn into a local path are left out of the list.
    for (gchar** u = uris; *u; ++u)
      if (GChars path{g_filename_from_uri(*u, nullptr, nullptr)})
        shell.drag.paths.push_back(path.get());
    g_strfreev(uris);
  }
  if (shell.drag.dropping) {
    send(shell, "drop", true);
    // Reports success without asking the source to delete its data, then clears the state for the
    // next drag.
    gtk_drag_finish(context, TRUE, FALSE, time);
    reset(shell);
  } else {
    send(shell, "enter", true);
  }
}

}  // namespace

void connect_drops(Shell& shell) {
  GtkWidget* view = GTK_WIDGET(shell.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &shell);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &shell);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &shell);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &shell);
}

}  // namespace quiltern
