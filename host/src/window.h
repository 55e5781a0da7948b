// The one window, its web view, and what the shell keeps for them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "gobj.h"
#include "print.h"

namespace quiltern {

// Answers that an automated run gives in place of the native dialogs, and a
// record of the dialogs that were asked, so tests can check their wording.
struct DialogScript {
  std::deque<nlohmann::json> answers;
  nlohmann::json asked = nlohmann::json::array();
};

struct DragState {
  std::vector<std::string> paths;  // of the drag over the view, once known
  bool entered = false;
  bool dropping = false;
  guint pending_leave = 0;  // idle source that reports a leave unless a drop follows
  int x = 0, y = 0;
};

// The file the page says it shows, so that it can be opened again after the
// web view's process died and the page had to be loaded anew.
struct ShownFile {
  std::string path;
  bool dirty = false;  // it had changes not yet saved
};

// Why the page was loaded anew, told to the new page once.
struct Restart {
  std::string reason;
  std::optional<ShownFile> file;  // to open again
};

struct Shell {
  AppContext ctx;
  GObj<WebKitWebContext> web_context;
  GObj<WebKitUserContentManager> content;
  GtkWidget* window = nullptr;    // owned by GTK's list of toplevels
  WebKitWebView* view = nullptr;  // owned by the window
  DialogScript script;
  DragState drag;
  PrintChoices print_choices;  // the last print dialog's, offered again
  std::optional<ShownFile> shown;
  std::optional<Restart> restart;  // until the new page asks for it
  bool reopening = false;          // the new page has not shown the file again yet
};

// True for a URI of the app's own origin.
bool is_app_uri(const char* uri);
// True while the web view shows the app's own page, the only page allowed to
// reach the host.
bool page_is_trusted(const Shell& shell);

void run_shell(const AppContext& ctx);

// Asks the page whether the window may close, as the user's close request does.
void request_close(Shell& shell);

}  // namespace quiltern
