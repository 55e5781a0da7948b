/*
 * Connects page scripts to host commands. register_bridge injects a script into an isolated world
 * of the top frame; that script turns "quiltern-call" DOM events into posts to the "quiltern"
 * handler. on_message checks that the page is trusted, parses the request, looks up the command in
 * a static table and checks the arguments against that command's Param list, then moves a Reply
 * into the handler. Reply holds one reference to the WebKit reply, so each call settles exactly
 * once: through answer, through fail, or through the destructor's error.
 */
#include "bridge.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "commands.h"
#include "dialogs.h"
#include "drops.h"
#include "page_events.h"
#include "tokens.h"

namespace quiltern {

using nlohmann::json;

// Takes its own references to the reply and the context, so the Reply can outlive the signal
// handler that created it.
Reply::Reply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(retain(context)) {}

// The moved-from Reply is left with a null reply_, so its destructor sends no second answer.
Reply::Reply(Reply&& other) noexcept
    : reply_(std::exchange(other.reply_, nullptr)), context_(std::move(other.context_)) {}

Reply::~Reply() {
  if (reply_) {
    // An answer is owed to every call, or the page's promise never settles.
    webkit_script_message_reply_return_error_message(reply_, "the host dropped the request");
    webkit_script_message_reply_unref(reply_);
  }
}

// Serialises with json_for_page rather than dump, then has JSC parse that text in the page's
// context. The exchange leaves reply_ null, so any later answer, fail or destruction does nothing.
void Reply::answer(const json& value) {
  if (!reply_) return;
  std::string text = json_for_page(value);
  auto js = take(jsc_value_new_from_json(context_.get(), text.c_str()));
  webkit_script_message_reply_return_value(reply_, js.get());
  webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
}

// Same one-shot rule as answer: whichever of the two is called first settles the call.
void Reply::fail(const std::string& text) {
  if (!reply_) return;
  webkit_script_message_reply_return_error_message(reply_, text.c_str());
  webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
}

namespace {

// Any accepts every value, but check_args treats null as absent before the kind is checked.
enum class Kind { String, Bool, Object, Array, Any };
struct Param {
  const char* name;
  Kind kind;
  bool required;
};
using Handler = std::function<void(Shell&, const json& args, Reply reply)>;
// A command marked automation_only stays hidden unless ctx.automation is set; on_message then
// reports it as unknown.
struct Command {
  std::vector<Param> params;
  Handler run;
  bool automation_only = false;
};

bool has_kind(const json& v, Kind kind) {
  switch (kind) {
    case Kind::String: return v.is_string();
    case Kind::Bool: return v.is_boolean();
    case Kind::Object: return v.is_object();
    case Kind::Array: return v.is_array();
    case Kind::Any: return true;
  }
  // Reached only for a value outside the enum, which no kind accepts.
  return false;
}

// Supplies the tail of refusal texts, e.g. "argument `url` must be a string".
const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::String: return "a string";
    case Kind::Bool: return "true or false";
    case Kind::Object: return "an object";
    case Kind::Array: return "a list";
    case Kind::Any: return "a value";
  }
  return "a value";
}

// The bridge's own refusals, before a command runs.
std::optional<std::string> check_args(const Command& command, const json& args) {
  // Params are checked in their declared order and the first problem is reported. A null value
  // counts as missing, so {"url": null} gives "missing argument `url`". Keys that no Param names
  // are never checked.
  for (const Param& p : command.params) {
    bool present = args.contains(p.name) && !args[p.name].is_null();
    if (!present) {
      if (p.required) return std::string("missing argument `") + p.name + "`";
      continue;
    }
    if (!has_kind(args[p.name], p.kind))
      return std::string("argument `") + p.name + "` must be " + kind_name(p.kind);
  }
  return std::nullopt;
}

// A success answers null; a failure sends its text as the error.
void answer_failure(Reply& reply, const std::optional<Failure>& failure) {
  if (failure)
    reply.fail(failure->text);
  else
    reply.answer(nullptr);
}

// The table is built on the first call and keyed by command name; on_message looks it up twice per
// call.
const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table{
      {"initial_file",
       {{},
        [](Shell& s, const json&, Reply r) {
          // With no file argument the answer is null; an empty argument answers an empty string.
          auto path = initial_file(s.ctx.args);
          r.answer(path ? json(*path) : json(nullptr));
        }}},
      {"user_name", {{}, [](Shell&, const json&, Reply r) { r.answer(user_name()); }}},
      {"open_url",
       {{{"url", Kind::String, true}},
        [](Shell&, const json& a, Reply r) {
          // check_args has already ensured that url is a present string, so get<std::string>
          // cannot throw here.
          answer_failure(r, open_url(a["url"].get<std::string>(), launch_default_handler));
        }}},
      // Files travel as raw bytes on the app's scheme, never as JSON.
      {"write_file", {{}, [](Shell&, const json&, Reply r) { r.fail("expected raw bytes"); }}},
      {"set_title",
       {{{"title", Kind::String, true}},
        [](Shell& s, const json& a, Reply r) {
          // Without a window the title change is skipped, but the call still answers null.
          if (s.window)
            gtk_window_set_title(
                GTK_WINDOW(s.window),
                // A file name that is not UTF-8 shows readably, U+FFFD for its odd bytes.
                lossy_utf8(path_from_bridge(a["title"].get<std::string>())).c_str());
          r.answer(nullptr);
        }}},
      {"shown_file",
       {{{"path", Kind::String, false}, {"dirty", Kind::Bool, false}},
        [](Shell& s, const json& a, Reply r) {
          // A missing or non-string path clears the shown file. dirty counts only when it is
          // boolean true. Recording a file also clears reopening.
          if (a.contains("path") && a["path"].is_string()) {
            s.shown =
                ShownFile{a["path"].get<std::string>(),
                          a.contains("dirty") && a["dirty"].is_boolean() && a["dirty"].get<bool>()};
            s.reopening = false;
          } else {
            s.shown.reset();
          }
          r.answer(nullptr);
        }}},
      {"restarted",
       {{},
        [](Shell& s, const json&, Reply r) {
          // The restart record is handed out once, then reset. A restart with no file answers
          // {"reason": …, "path": null, "dirty": false}, and a second call answers null.
          if (!s.restart) return r.answer(nullptr);
          json answer = {{"reason", s.restart->reason}, {"path", nullptr}, {"dirty", false}};
          if (s.restart->file) {
            answer["path"] = s.restart->file->path;
            answer["dirty"] = s.restart->file->dirty;
          }
          s.restart.reset();
          r.answer(answer);
        }}},
      {"destroy_window",
       {{},
        [](Shell& s, const json&, Reply r) {
          // The answer goes out first, so the Reply has already released its reference when the
          // window is destroyed and its destructor sends nothing.
          r.answer(nullptr);
          if (s.window) gtk_widget_destroy(s.window);
        }}},
      {"dialog_open",
       {{{"multiple", Kind::Bool, false},
         {"directory", Kind::Bool, false},
         {"filters", Kind::Array, false}},
        [](Shell& s, const json& a, Reply r) { open_dialog(s, a, std::move(r)); }}},
      {"dialog_save",
       {{{"defaultPath", Kind::String, false}, {"filters", Kind::Array, false}},
        [](Shell& s, const json& a, Reply r) { save_dialog(s, a, std::move(r)); }}},
      {"dialog_ask",
       {{{"message", Kind::String, true},
         {"title", Kind::String, false},
         {"kind", Kind::String, false},
         {"okLabel", Kind::String, false},
         {"cancelLabel", Kind::String, false}},
        [](Shell& s, const json& a, Reply r) { ask_dialog(s, a, std::move(r)); }}},
      {"token_save",
       {{{"token", Kind::String, true}},
        [](Shell&, const json& a, Reply r) {
          token_save(a["token"].get<std::string>(), std::move(r));
        }}},
      {"token_read", {{}, [](Shell&, const json&, Reply r) { token_read(std::move(r)); }}},
      {"token_delete", {{}, [](Shell&, const json&, Reply r) { token_delete(std::move(r)); }}},
      {"share_service",
       {{}, [](Shell& s, const json&, Reply r) { r.answer(s.ctx.share_service); }}},
      // Automated runs only: what the native dialogs answer, what they asked,
      // the window manager's close request, and a file drag.
      {"test_dialog_script",
       {{{"answers", Kind::Array, true}},
        [](Shell& s, const json& a, Reply r) {
          // Each answer, of any JSON kind, is appended in order to the queue the native dialogs
          // read.
          for (const auto& answer : a["answers"]) s.script.answers.push_back(answer);
          r.answer(nullptr);
        },
        true}},
      {"test_dialog_log",
       {{}, [](Shell& s, const json&, Reply r) { r.answer(s.script.asked); }, true}},
      {"test_close",
       {{},
        [](Shell& s, const json&, Reply r) {
          // Same order as destroy_window: answer first, then ask the window to close.
          r.answer(nullptr);
          if (s.window) gtk_window_close(GTK_WINDOW(s.window));
        },
        true}},
      {"test_drag",
       {{{"kind", Kind::String, true}, {"paths", Kind::Array, false}},
        [](Shell& s, const json& a, Reply r) {
          deliver_drag(s, a);
          r.answer(nullptr);
        },
        true}},
  };
  return table;
}

// The Reply is built before any check, so every path below settles the page's promise.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw,
                    gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  Reply reply(raw, jsc_value_get_context(message));
  // An untrusted page is refused before its message is even parsed.
  if (!page_is_trusted(shell)) {
    reply.fail("not allowed");
    return TRUE;
  }
  GChars text(jsc_value_to_json(message, 0));
  json request = text ? json::parse(bridge_json(text.get()), nullptr, false) : json();
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    reply.fail("a host command needs a `cmd` name");
    return TRUE;
  }
  std::string name = request["cmd"].get<std::string>();
  // A missing or null args becomes an empty object, so commands without parameters need no args.
  json args =
      request.contains("args") && !request["args"].is_null() ? request["args"] : json::object();
  auto found = commands().find(name);
  // In normal runs an automation-only command gets the same refusal as a name that does not exist.
  if (found == commands().end() || (found->second.automation_only && !shell.ctx.automation)) {
    reply.fail("unknown command `" + name + "`");
    return TRUE;
  }
  // Arguments such as [1, 2] are refused here, since check_args only looks up named keys.
  if (!args.is_object()) {
    reply.fail("the arguments of `" + name + "` must be an object");
    return TRUE;
  }
  if (auto refusal = check_args(found->second, args)) {
    reply.fail(*refusal);
    return TRUE;
  }
  // The handler owns the Reply from here and may answer at once or keep it for later, as the
  // dialog and token commands do.
  found->second.run(shell, args, std::move(reply));
  return TRUE;
}

}  // namespace

namespace {

// The bridge lives in a script world of its own, set up in the app's top frame only: no other
// frame (a sandboxed or srcdoc frame, the print frame) has a handler to post to. The page's
// scripts reach it through DOM events, which all worlds of a frame share, carrying JSON text: a
// "quiltern-call" event that the bridge takes (it cancels the event), answered by a
// "quiltern-answer" event with the same id.
constexpr const char* kBridgeWorld = "quiltern-bridge";
// Every answer echoes the call's id. An undefined value becomes null, which keeps the value key in
// JSON.stringify's output. Rejections become message strings, and a call whose detail is not valid
// JSON is answered with a null id.
constexpr const char* kBridgeScript = R"js((() => {
  const answer = (reply) =>
    window.dispatchEvent(new CustomEvent("quiltern-answer", { detail: JSON.stringify(reply) }));
  window.addEventListener("quiltern-call", (event) => {
    if (typeof event.detail !== "string") return;
    event.preventDefault();
    let id = null;
    try {
      const call = JSON.parse(event.detail);
      id = call.id;
      window.webkit.messageHandlers.quiltern.postMessage({ cmd: call.cmd, args: call.args }).then(
        (value) => answer({ id, value: value === undefined ? null : value }),
        (error) => answer({ id, error: error instanceof Error ? error.message : String(error) }),
      );
    } catch (error) {
      answer({ id, error: String(error) });
    }
  });
})();)js";

}  // namespace

void register_bridge(Shell& shell) {
  webkit_user_content_manager_register_script_message_handler_with_reply(shell.content.get(),
                                                                         "quiltern", kBridgeWorld);
  g_signal_connect(shell.content.get(), "script-message-with-reply-received::quiltern",
                   G_CALLBACK(on_message), &shell);
  const std::string allowed = std::string(kOrigin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow_list, nullptr);
  webkit_user_content_manager_add_script(shell.content.get(), script);
  // Only this function's reference is dropped; the content manager keeps its own reference to the
  // script.
  webkit_user_script_unref(script);
}

}  // namespace quiltern
