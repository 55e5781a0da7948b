/*
 * Runs a script in the web view that fires a cancelable "quiltern-<name>" CustomEvent, then tells
 * the optional callback whether a listener cancelled it. Pending carries the callback through
 * WebKit's asynchronous evaluation, and finished takes it back.
 */
#include "page_events.h"

#include <memory>

#include "commands.h"

namespace quiltern {

namespace {
struct Pending {
  std::function<void(bool)> done;
};

void finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  ErrorSlot err;
  auto value =
      take(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, err.out()));
  // dispatchEvent returns false only when a listener cancelled the event; an error or a
  // non-boolean result counts as not prevented.
  bool prevented =
      !err && value && jsc_value_is_boolean(value.get()) && !jsc_value_to_boolean(value.get());
  if (pending->done) pending->done(prevented);
}
}  // namespace

void send_page_event(Shell& shell, const std::string& name, const nlohmann::json& detail,
                     std::function<void(bool)> done) {
  // Without a view, done is never called.
  if (!shell.view) return;
  // The detail is JSON text, which is a valid JavaScript expression.
  std::string script = "window.dispatchEvent(new CustomEvent(" +
                       nlohmann::json("quiltern-" + name).dump() +
                       ", {cancelable: true, detail: " + json_for_page(detail) + "}))";
  auto pending = std::make_unique<Pending>(Pending{std::move(done)});
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      finished, pending.release());
}

}  // namespace quiltern
