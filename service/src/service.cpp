/*
 * Serves three POST calls: /verify/start mails a code to an address, /verify/finish trades the
 * right code for a token, and /send uses that token to mail a PDF from the confirmed address. Each
 * call is a Service method that returns JSON or throws a Refusal. The wrapper in install turns a
 * Refusal into its status and error text, and any other exception into a 500. Service holds
 * references to the config, State and Relay, so those must outlive the server. Around the calls,
 * install adds a timestamp before routing, CORS headers after it, an error handler for failures
 * that have no body, and a one-line request log.
 */
#include "service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>

#include "crypto.h"

namespace share {

namespace {

using json = nlohmann::json;

int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A failure the user reads, with its HTTP status.
struct Refusal {
  int status;
  std::string error;
};

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string client_of(const httplib::Request& req, const Config& config) {
  bool loopback = req.remote_addr == "127.0.0.1" || req.remote_addr == "::1" ||
                  req.remote_addr == "::ffff:127.0.0.1";
  if (config.trust_proxy && loopback && req.has_header("X-Forwarded-For")) {
    std::string chain = req.get_header_value("X-Forwarded-For");
    return trim(chain.substr(chain.rfind(',') + 1));
  }
  return req.remote_addr;
}

// The hit is counted before the comparison. So with max 5 the sixth request in a window is
// refused, and refused requests count too.
void limit(State& state, const std::string& bucket, int64_t max, const Config& config,
           const std::string& error) {
  if (state.hit(bucket, now_s(), config.limit_window) > max) throw Refusal{429, error};
}

struct Service {
  const Config& config;
  State& state;
  const Relay& relay;

  json field_object(const httplib::Request& req) {
    // With exceptions off, bad JSON parses to a discarded value, which is not an object and so
    // gives 400.
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) throw Refusal{400, "The request was not understood."};
    return body;
  }
  static std::string text_of(const json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : "";
  }

  json verify_start(const httplib::Request& req) {
    json body = field_object(req);
    std::string name = trim(text_of(body, "name"));
    std::string email = lower(trim(text_of(body, "email")));
    if (name.empty() || name.size() > 200)
      throw Refusal{400, "Type your name (recipients see it)."};
    if (!is_email(email)) throw Refusal{400, "Type your email address."};
    // The address bucket is counted before the client bucket, so a request refused by the client
    // limit has already used one of the address's hits.
    limit(state, "start-address:" + email, config.codes_per_address, config,
          "Too many codes were asked for this address. Try again in an hour.");
    limit(state, "start-client:" + client_of(req, config), config.codes_per_client, config,
          "Too many codes were asked for from here. Try again in an hour.");
    std::string code = random_code();
    state.put_code(email, code, now_s() + config.code_ttl);
    Mail mail;
    mail.from_name = "Quiltern";
    mail.from_address = config.from;
    mail.to = {email};
    mail.subject = "Your Quiltern code: " + code;
    // The minutes are whole and at least 1: a code_ttl of 600 says 10.
    mail.text = "Hello " + name + ",\n\nYour code to confirm this address in Quiltern is " + code +
                ".\nIt works for " + std::to_string(std::max<int64_t>(1, config.code_ttl / 60)) +
                " minutes.\n\nIf you didn't ask for it, you can ignore this email.\n";
    // If delivery fails, the code stays stored and the caller gets 502; asking again replaces it.
    send(mail);
    return {{"ok", true}};
  }

  json verify_finish(const httplib::Request& req) {
    json body = field_object(req);
    std::string email = lower(trim(text_of(body, "email")));
    std::string code = text_of(body, "code");
    if (!is_email(email)) throw Refusal{400, "Type your email address."};
    // Malformed codes are refused before check_code, so they use up no try.
    if (!std::regex_match(code, std::regex("[0-9]{6}")))
      throw Refusal{400, "Type the 6-digit code from the email."};
    auto check = state.check_code(email, code, now_s(), config.code_tries);
    switch (check.result) {
      // These send the program back to asking for a new code.
      case State::Check::kMissing:
        throw Refusal{401, "There is no code waiting for this address. Ask for a new one."};
      case State::Check::kExpired: throw Refusal{401, "The code has expired. Ask for a new one."};
      case State::Check::kTooManyTries:
        throw Refusal{401, "Too many wrong codes. Ask for a new one."};
      case State::Check::kWrong:
        // A tries_left of 0 means that was the last allowed try and check_code dropped the row.
        // With code_tries 5, the fourth wrong code says 1 try left and the fifth gets this 401.
        if (check.tries_left <= 0) throw Refusal{401, "Too many wrong codes. Ask for a new one."};
        throw Refusal{400, "That code isn't right. " + std::to_string(check.tries_left) +
                               (check.tries_left == 1 ? " try" : " tries") + " left."};
      case State::Check::kRight: break;
    }
    std::string token = random_token();
    // The lifetime is token_days converted to seconds, e.g. 30 days gives 2592000.
    state.put_token(token, email, now_s() + config.token_days * 86400);
    return {{"ok", true}, {"token", token}};
  }

  json send_pdf(const httplib::Request& req) {
    if (!req.is_multipart_form_data())
      throw Refusal{400, "The document must come as a multipart form."};
    auto field = [&](const char* key) {
      return req.has_file(key) ? req.get_file_value(key).content : std::string();
    };
    std::string token = field("token");
    auto owner = token.empty() ? std::nullopt : state.token_email(token, now_s());
    if (!owner) throw Refusal{401, "Please confirm your email address again."};
    limit(state, "send:" + sha256_hex(token), config.sends_per_token, config,
          "Too many emails sent in the last hour. Try again later.");

    std::string name = trim(field("name"));
    if (name.empty() || name.size() > 200)
      throw Refusal{400, "Type your name (recipients see it)."};
    std::vector<std::string> to;
    std::string list = field("to");
    size_t at = 0;
    while (at <= list.size()) {
      size_t comma = std::min(list.find(',', at), list.size());
      std::string address = lower(trim(list.substr(at, comma - at)));
      at = comma + 1;
      if (address.empty()) continue;
      if (!is_email(address))
        throw Refusal{
            400, "\xe2\x80\x9c" + address + "\xe2\x80\x9d doesn't look like an email address."};
      if (std::find(to.begin(), to.end(), address) == to.end()) to.push_back(address);
    }
    if (to.empty()) throw Refusal{400, "Add at least one recipient."};
    if (int(to.size()) > config.max_recipients)
      throw Refusal{400,
                    "At most " + std::to_string(config.max_recipients) + " recipients per email."};
    std::string subject = trim(field("subject"));
    std::string message = field("message");
    if (subject.size() > 500) throw Refusal{400, "The subject is too long."};
    if (message.size() > 100000) throw Refusal{400, "The message is too long."};
    if (!req.has_file("pdf")) throw Refusal{400, "The document is missing."};
    auto pdf = req.get_file_value("pdf");
    if (pdf.content.size() > kPdfMax)
      throw Refusal{413, "This PDF is larger than email can carry (25.0 MB)."};
    // find returns npos when there is no marker, and npos is above 1024. So a missing marker and
    // one past the first 1024 bytes are refused alike.
    if (pdf.content.find("%PDF-") > 1024) throw Refusal{400, "The attached file is not a PDF."};

    Mail mail;
    // From carries the sender's name with the service's own address. Replies go to the confirmed
    // address, which is also copied on the mail.
    mail.from_name = name;
    mail.from_address = config.from;
    mail.to = to;
    mail.cc = {*owner};
    mail.reply_to_name = name;
    mail.reply_to = *owner;
    std::string filename = attachment_name(pdf.filename);
    mail.subject = subject.empty() ? filename : subject;
    mail.text = message.empty() ? name + " sent you " + filename + " with Quiltern.\n" : message;
    mail.attachments.push_back({filename, "application/pdf", std::move(pdf.content)});
    send(mail);
    return {{"ok", true}};
  }

  // The last part of what the client called the file, and a .pdf name.
  static std::string attachment_name(const std::string& given) {
    // With no separator, find_last_of gives npos and npos + 1 is 0, so the whole name stays.
    std::string name = given.substr(given.find_last_of("/\\") + 1);
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](unsigned char c) { return c < 0x20 || c == 0x7f; }),
               name.end());
    name = trim(name);
    // Keeping the last 200 characters keeps an existing .pdf ending.
    if (name.size() > 200) name = name.substr(name.size() - 200);
    if (name.empty() || name == "." || name == "..") name = "document.pdf";
    // The ending is compared in lower case: "Report.PDF" stays, "scan" becomes "scan.pdf", and an
    // empty name becomes "document.pdf".
    if (lower(name).size() < 4 || lower(name).substr(name.size() - 4) != ".pdf") name += ".pdf";
    return name;
  }

  void send(const Mail& mail) {
    try {
      deliver(relay, mail);
    } catch (const std::exception& e) {
      // Only the log gets the relay's error text; the caller sees a fixed 502 message.
      std::fprintf(stderr, "mail not sent: %s\n", e.what());
      throw Refusal{502, "The email could not be sent. Try again later."};
    }
  }
};

// Start times of the requests under way, per worker thread, for the log.
thread_local std::chrono::steady_clock::time_point request_start;

void allow_origin(const httplib::Request& req, httplib::Response& res, const Config& config) {
  std::string origin = req.get_header_value("Origin");
  // Only an exact match of the configured origin is echoed. Vary: Origin keeps caches from reusing
  // an answer for a different origin.
  if (!origin.empty() && origin == config.allow_origin) {
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
  }
}

}  // namespace

bool is_email(const std::string& text) {
  // Printable ASCII only, and none of the characters that mean something in
  // an address header or an SMTP command.
  static const std::regex kEmail(
      R"([^@<>(),;:"\[\]\\]+@[^@<>(),;:"\[\]\\]+\.[^@<>(),;:"\[\]\\]{2,})");
  bool printable =
      std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
  return printable && text.size() <= 254 && std::regex_match(text, kEmail);
}

void install(httplib::Server& server, const Config& config, State& state, const Relay& relay) {
  // Each handler holds a copy of the shared_ptr, so the Service lives as long as the handlers.
  auto service = std::make_shared<Service>(Service{config, state, relay});
  auto route = [&server, service](const char* path,
                                  json (Service::*call)(const httplib::Request&)) {
    server.Post(path, [service, call](const httplib::Request& req, httplib::Response& res) {
      try {
        answer(res, 200, ((*service).*call)(req));
      } catch (const Refusal& r) {
        answer(res, r.status, {{"ok", false}, {"error", r.error}});
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s failed: %s\n", req.path.c_str(), e.what());
        answer(res, 500, {{"ok", false}, {"error", "The share service failed. Try again later."}});
      }
    });
  };
  route("/verify/start", &Service::verify_start);
  route("/verify/finish", &Service::verify_finish);
  route("/send", &Service::send_pdf);

  // A preflight for any path gets 204, allowing POST with a Content-Type header; browsers may
  // cache it for 600 seconds.
  server.Options(".*", [](const httplib::Request&, httplib::Response& res) {
    // The origin header itself comes from the post-routing handler, as for every answer.
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "POST");
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
    res.set_header("Access-Control-Max-Age", "600");
  });
  // The body limit is 26 MiB, which leaves room for a 25 MiB PDF and the form's other fields.
  server.set_payload_max_length(kPdfMax + kFormOverhead);
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    request_start = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_post_routing_handler([&config](const httplib::Request& req, httplib::Response& res) {
    allow_origin(req, res, config);
  });
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [&config](const httplib::Request& req, httplib::Response& res) {
        // Answers that already carry a body, such as the calls' JSON refusals, are left as they
        // are. Only bare failures, like an unknown path, get a JSON error here.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string error = res.status == 413 ? "This PDF is larger than email can carry (25.0 MB)."
                            : res.status == 404 ? "There is no such call."
                            : res.status == 400 ? "The request was not understood."
                                                : "The share service failed. Try again later.";
        // Error answers get the origin header here too, so the browser can read them.
        allow_origin(req, res, config);
        answer(res, res.status, {{"ok", false}, {"error", error}});
        return httplib::Server::HandlerResponse::Handled;
      }));
  // One line per request; the path is one of the fixed calls, so no code,
  // token or address reaches the log.
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // request_start was set by the pre-routing handler on this same worker thread.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - request_start)
                  .count();
    char when[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // The path is cut to 64 bytes and control bytes become '?', so each request stays one log
    // line.
    std::string path = req.path.size() > 64 ? req.path.substr(0, 64) : req.path;
    for (char& c : path)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    std::fprintf(stderr, "%s %s %s %d %lldms\n", when, req.method.c_str(), path.c_str(), res.status,
                 static_cast<long long>(ms));
  });
}

}  // namespace share
