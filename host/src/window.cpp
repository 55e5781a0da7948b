#include "window.h"

#include <cstring>
#include <stdexcept>

#include "assets.h"
#include "bridge.h"
#include "drops.h"
#include "page_events.h"
#include "scheme.h"
#include "theme.h"

namespace quiltern {

bool is_app_uri(const char* uri) {
  if (!uri) return false;
  std::string prefix = std::string(kOrigin) + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

bool page_is_trusted(const Shell& shell) {
  return shell.view && is_app_uri(webkit_web_view_get_uri(shell.view));
}

namespace {

// The view never leaves the app's origin: links go out through open_url, and
// no frame may show anything else, so every frame that can reach the bridge
// runs the app's own code.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool allowed =
      is_app_uri(uri) ||
      (uri && (std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0));
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Reload and history would throw away the open document without asking.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  GList* items = webkit_context_menu_get_items(menu);
  std::vector<WebKitContextMenuItem*> drop;
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: drop.push_back(item); break;
      default: break;
    }
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu
}

// The web view's process died (the page, its engine and its memory with it):
// the page is loaded anew and opens the shown file again from disk, where it
// is as last saved. A file whose reopening kills the process again is not
// opened a third time.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  Restart restart;
  restart.reason = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                       ? "the window's web process ran out of memory"
                       : "the window's web process ended unexpectedly";
  if (!shell.reopening) restart.file = shell.shown;
  shell.reopening = restart.file.has_value();
  shell.shown.reset();
  shell.restart = std::move(restart);
  g_message("%s; loading the page again", shell.restart->reason.c_str());
  webkit_web_view_load_uri(view, kStartPage);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  request_close(*static_cast<Shell*>(data));
  return TRUE;  // the page decides
}

GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return GTK_WIDGET(static_cast<Shell*>(data)->view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// The icon is embedded like the page, so the program needs no installed files.
void set_icon(GtkWindow* window) {
  auto icon = load_asset("/icons/quiltern.png");
  if (!icon) return;
  auto loader = take(gdk_pixbuf_loader_new());
  if (gdk_pixbuf_loader_write(loader.get(), icon->bytes.data(), icon->bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr))
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()))
      gtk_window_set_icon(window, pixbuf);
}

void build_window(Shell& shell) {
  auto* manager =
      webkit_website_data_manager_new("base-data-directory", shell.ctx.data_dir.c_str(),
                                      "base-cache-directory", shell.ctx.cache_dir.c_str(), nullptr);
  shell.web_context = take(webkit_web_context_new_with_website_data_manager(manager));
  g_object_unref(manager);
  register_scheme(shell);
  if (shell.ctx.automation) {
    webkit_web_context_set_automation_allowed(shell.web_context.get(), TRUE);
    g_signal_connect(shell.web_context.get(), "automation-started",
                     G_CALLBACK(on_automation_started), &shell);
  }
  shell.content = take(webkit_user_content_manager_new());
  register_bridge(shell);

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            shell.web_context.get(), "user-content-manager",
                                            shell.content.get(), "is-controlled-by-automation",
                                            shell.ctx.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Canvases and text paint fast on the CPU, while compositing through a
  // software GL driver (virtual machines, remote desktops, Xvfb) makes every
  // scrolled frame slow. QUILTERN_GPU=1 leaves the choice to WebKit.
  if (!g_getenv("QUILTERN_GPU"))
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("QUILTERN_DEVTOOLS") != nullptr);
  // The page's console goes to standard output only when asked: there is no log file.
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, g_getenv("QUILTERN_CONSOLE") != nullptr);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), &shell);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   &shell);
  connect_drops(shell);

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(shell.window);
  gtk_window_set_title(win, shell.ctx.window.title.c_str());
  gtk_window_set_default_size(win, shell.ctx.window.width, shell.ctx.window.height);
  GdkGeometry hints{};
  hints.min_width = shell.ctx.window.min_width;
  hints.min_height = shell.ctx.window.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_icon(win);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete_event), &shell);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* s = static_cast<Shell*>(data);
                     s->window = nullptr;
                     s->view = nullptr;
                     gtk_main_quit();
                   }),
                   &shell);
  webkit_web_view_load_uri(shell.view, kStartPage);
  gtk_widget_show_all(shell.window);
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
}

}  // namespace

void request_close(Shell& shell) {
  // The page calls preventDefault() when it takes the decision; a page that
  // can't answer (it failed to load) must not keep the window open for ever.
  send_page_event(shell, "close", nlohmann::json::object(), [&shell](bool prevented) {
    if (!prevented && shell.window) gtk_widget_destroy(shell.window);
  });
}

void run_shell(const AppContext& ctx) {
  Shell shell;
  shell.ctx = ctx;
  g_set_prgname(kAppId);
  g_set_application_name(kProductName);
  ColorSchemeFollower theme;
  build_window(shell);
  gtk_main();
  if (shell.window) gtk_widget_destroy(shell.window);
}

}  // namespace quiltern
