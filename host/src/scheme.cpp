#include "scheme.h"

#include <libsoup/soup.h>

#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets.h"
#include "commands.h"
#include "dialogs.h"

namespace quiltern {

namespace {

// Hands a vector to GLib without copying: the GBytes frees it.
GBytesPtr bytes_of(std::vector<unsigned char>&& data) {
  auto owned = std::make_unique<std::vector<unsigned char>>(std::move(data));
  auto* raw = owned.get();
  return GBytesPtr(g_bytes_new_with_free_func(
      raw->data(), raw->size(),
      [](gpointer p) {
        std::unique_ptr<std::vector<unsigned char>>(static_cast<std::vector<unsigned char>*>(p));
      },
      owned.release()));
}

using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

void respond(WebKitURISchemeRequest* request, int status, std::vector<unsigned char>&& body,
             const std::string& content_type, const ExtraHeaders& extra = {}) {
  auto size = static_cast<gint64>(body.size());
  GBytesPtr bytes = bytes_of(std::move(body));
  auto stream = take(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = take(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  // Headers replace what set_content_type gave, so the type goes in both.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  // Nothing the app serves may be cached across builds of the program.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : extra)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void fail(WebKitURISchemeRequest* request, int status, const std::string& text) {
  respond(request, status, std::vector<unsigned char>(text.begin(), text.end()),
          "text/plain; charset=utf-8");
}

std::optional<std::vector<unsigned char>> read_body(WebKitURISchemeRequest* request) {
  auto stream = take(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return std::nullopt;
  std::vector<unsigned char> out;
  unsigned char chunk[1 << 16];
  for (;;) {
    ErrorSlot err;
    gssize n = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, err.out());
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

std::optional<std::string> header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool is_json_body(WebKitURISchemeRequest* request) {
  auto type = header(request, "Content-Type");
  return type && type->rfind("application/json", 0) == 0;
}

// A finished answer, made off the main thread and sent from it.
struct Answer {
  int status = 200;
  std::vector<unsigned char> body;
  std::string content_type = "application/json";
  ExtraHeaders headers;
};

Answer failure_answer(const Failure& failure) {
  return Answer{500,
                std::vector<unsigned char>(failure.text.begin(), failure.text.end()),
                "text/plain; charset=utf-8",
                {}};
}

// What a file was when read or written, for the page to compare before it saves in place. The
// time goes as a string: nanoseconds don't fit a JavaScript number.
std::string state_json(const DiskState& state) {
  nlohmann::json out{{"exists", state.exists}};
  if (state.exists) {
    out["size"] = state.size;
    out["mtime"] = std::to_string(state.mtime_ns);
    out["sha256"] = state.sha256;
    out["readOnly"] = state.read_only;
  }
  return out.dump();
}

// Runs `work` on a worker thread, so that a slow disk or a large file never freezes the window,
// and answers the request from the main thread, where WebKit wants it.
void answer_off_main(WebKitURISchemeRequest* request, std::function<Answer()> work) {
  struct Job {
    GObj<WebKitURISchemeRequest> request;
    std::function<Answer()> work;
    Answer answer;
  };
  auto job = std::make_unique<Job>(Job{retain(request), std::move(work), {}});
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* done = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        respond(done->request.get(), done->answer.status, std::move(done->answer.body),
                done->answer.content_type, done->answer.headers);
      },
      nullptr);
  g_task_set_task_data(task, job.release(),
                       [](gpointer data) { std::unique_ptr<Job>(static_cast<Job*>(data)); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* running = static_cast<Job*>(data);
    running->answer = running->work();
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
}

// The file's path: the header "path" (encoded like write_file's), else the JSON argument `path`.
Result<std::string> path_argument(WebKitURISchemeRequest* request) {
  if (auto encoded = header(request, "path")) return decode_path_header(*encoded);
  auto body = read_body(request);
  nlohmann::json args =
      body ? nlohmann::json::parse(body->begin(), body->end(), nullptr, false) : nlohmann::json();
  if (!args.is_object() || !args.contains("path")) return Failure{"missing argument `path`"};
  if (!args["path"].is_string()) return Failure{"argument `path` must be a string"};
  return args["path"].get<std::string>();
}

void host_read_file(WebKitURISchemeRequest* request) {
  auto path = path_argument(request);
  if (auto* failure = std::get_if<Failure>(&path)) return fail(request, 400, failure->text);
  answer_off_main(request, [path = std::get<std::string>(path)] {
    DiskState state;
    auto result = read_file(path, &state);
    if (auto* failure = std::get_if<Failure>(&result)) return failure_answer(*failure);
    return Answer{200,
                  std::move(std::get<std::vector<std::uint8_t>>(result)),
                  "application/octet-stream",
                  {{"disk-state", state_json(state)}}};
  });
}

// The file's state now (see DiskState), as JSON.
void host_file_state(WebKitURISchemeRequest* request) {
  auto path = path_argument(request);
  if (auto* failure = std::get_if<Failure>(&path)) return fail(request, 400, failure->text);
  answer_off_main(request, [path = std::get<std::string>(path)] {
    auto result = disk_state(path);
    if (auto* failure = std::get_if<Failure>(&result)) return failure_answer(*failure);
    std::string text = state_json(std::get<DiskState>(result));
    return Answer{
        200, std::vector<unsigned char>(text.begin(), text.end()), "application/json", {}};
  });
}

void host_write_file(WebKitURISchemeRequest* request) {
  auto body = read_body(request);
  // Named arguments sent as JSON are not the file's bytes; no body at all is an empty file.
  const bool raw = !is_json_body(request);
  answer_off_main(request, [path = header(request, "path"), raw,
                            bytes = body ? std::move(*body) : std::vector<unsigned char>()] {
    DiskState state;
    std::optional<std::span<const std::uint8_t>> content;
    if (raw) content = std::span<const std::uint8_t>(bytes);
    if (auto failure = write_file(path, content, &state)) return failure_answer(*failure);
    return Answer{
        200, {'n', 'u', 'l', 'l'}, "application/json", {{"disk-state", state_json(state)}}};
  });
}

// The print dialog for a finished PDF: raw body, the job's title in the header "title" (encoded
// like write_file's path). Answers when the print system has the job, {"printed": true}, or
// when the dialog is cancelled, {"printed": false}; a failure as the usual text.
void host_print(Shell& shell, WebKitURISchemeRequest* request) {
  auto body = read_body(request);
  if (is_json_body(request)) return fail(request, 500, "expected raw bytes");
  auto title_header = header(request, "title");
  if (!title_header) return fail(request, 500, "missing title");
  auto title = decode_text_header(*title_header, "title");
  if (auto* failure = std::get_if<Failure>(&title)) return fail(request, 500, failure->text);
  PrintDocument doc{body ? std::move(*body) : std::vector<unsigned char>(),
                    std::move(std::get<std::string>(title))};
  std::shared_ptr<WebKitURISchemeRequest> pending(retain(request).release(), GObjectUnref{});
  print_dialog(shell, std::move(doc), [pending](PrintOutcome outcome) {
    if (auto* failure = std::get_if<Failure>(&outcome))
      return fail(pending.get(), 500, failure->text);
    std::string answer = nlohmann::json{{"printed", std::get<bool>(outcome)}}.dump();
    respond(pending.get(), 200, std::vector<unsigned char>(answer.begin(), answer.end()),
            "application/json");
  });
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  bool post = method && std::strcmp(method, "POST") == 0;
  if (path.rfind("/host/", 0) == 0) {
    // Only the app's own page may read or write files.
    auto origin = header(request, "Origin");
    bool own = webkit_uri_scheme_request_get_web_view(request) == shell->view &&
               page_is_trusted(*shell) && (!origin || *origin == kOrigin);
    if (!own || !post) return fail(request, 403, "not allowed");
    if (path == "/host/read_file") return host_read_file(request);
    if (path == "/host/write_file") return host_write_file(request);
    if (path == "/host/file_state") return host_file_state(request);
    if (path == "/host/print") return host_print(*shell, request);
    return fail(request, 404, "unknown command");
  }
  if (path.empty() || path == "/") path = "/index.html";
  auto asset = load_asset(path);
  if (!asset) return fail(request, 404, "not found: " + path);
  respond(request, 200, std::move(asset->bytes), asset->content_type);
}

}  // namespace

void register_scheme(Shell& shell) {
  webkit_web_context_register_uri_scheme(shell.web_context.get(), kScheme, on_request, &shell,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(shell.web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace quiltern
