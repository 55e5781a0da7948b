/*
 * Turns environment variables and command-line options into a Config. One table drives both
 * sources and the help text: each entry names an option, its environment variable, a help line and
 * a setter that parses raw text into the matching Config field. parse_config applies every
 * environment variable first and the arguments afterwards, so an option overrides the same setting
 * from the environment, and a repeated option keeps its last value. An unknown option or a bad
 * value ends parsing with std::invalid_argument.
 */
#include "config.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace share {

namespace {

// One row of the settings table; the same setter receives the raw text from the environment and
// from the command line.
struct Setting {
  const char* option;  // without the leading "--"
  const char* env;
  const char* help;
  bool flag;  // takes no value
  // Parses the text and stores it in its field, throwing std::invalid_argument when the text
  // doesn't fit.
  std::function<void(Config&, const std::string&)> set;
};

// Accepts only text that std::stoll consumes to its end and that isn't negative: "90" gives 90,
// while "9x" and "-1" reach the throw below, and "" gets there through the exception stoll raises.
int64_t number(const std::string& name, const std::string& text) {
  try {
    size_t used = 0;
    long long v = std::stoll(text, &used);
    if (used == text.size() && v >= 0) return v;
  } catch (const std::exception&) {
  }
  throw std::invalid_argument("--" + name + " wants a whole number, not \"" + text + "\"");
}

// Only the first line is kept, so a trailing newline in the file is not part of the password; an
// empty file gives an empty password.
std::string read_secret_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::invalid_argument("can't read the SMTP password file " + path);
  std::string line;
  std::getline(in, line);
  return line;
}

#define NUMBER(field) [](Config& c, const std::string& v) { c.field = number(#field, v); }
#define TEXT(field) [](Config& c, const std::string& v) { c.field = v; }

// Built once on first use; entries are listed in help in this order. Setters storing an int cast
// the parsed 64-bit value, and threads is raised to at least 1, so "0" gives one thread.
const std::vector<Setting>& settings() {
  static const std::vector<Setting> kSettings = {
      {"listen", "QUILTERN_SHARE_LISTEN", "address to listen on (127.0.0.1)", false, TEXT(listen)},
      {"port", "QUILTERN_SHARE_PORT", "port (8737; 0 picks a free one)", false,
       [](Config& c, const std::string& v) { c.port = int(number("port", v)); }},
      {"tls-cert", "QUILTERN_SHARE_TLS_CERT", "serve HTTPS with this certificate (PEM)", false,
       TEXT(tls_cert)},
      {"tls-key", "QUILTERN_SHARE_TLS_KEY", "and this private key (PEM)", false, TEXT(tls_key)},
      {"db", "QUILTERN_SHARE_DB", "SQLite file for the state (share.sqlite3)", false, TEXT(db)},
      {"postgres", "QUILTERN_SHARE_POSTGRES", "PostgreSQL connection string; replaces --db", false,
       TEXT(postgres)},
      {"outbox", "QUILTERN_SHARE_OUTBOX", "folder for .eml files when no relay is set (outbox)",
       false, TEXT(outbox)},
      {"smtp-url", "QUILTERN_SHARE_SMTP_URL", "relay, smtp://host:587 or smtps://host:465", false,
       TEXT(smtp_url)},
      {"smtp-plain", "QUILTERN_SHARE_SMTP_PLAIN", "allow a relay without STARTTLS", true,
       [](Config& c, const std::string& v) { c.smtp_plain = v != "0"; }},
      {"smtp-user", "QUILTERN_SHARE_SMTP_USER", "relay login", false, TEXT(smtp_user)},
      {"smtp-password-file", "QUILTERN_SHARE_SMTP_PASSWORD_FILE",
       "file whose first line is the relay password (or QUILTERN_SHARE_SMTP_PASSWORD)", false,
       [](Config& c, const std::string& v) { c.smtp_password = read_secret_file(v); }},
      {"from", "QUILTERN_SHARE_FROM", "the service's own sender address", false, TEXT(from)},
      {"allow-origin", "QUILTERN_SHARE_ALLOW_ORIGIN", "web origin allowed to call (quiltern://app)",
       false, TEXT(allow_origin)},
      {"trust-proxy", "QUILTERN_SHARE_TRUST_PROXY",
       "take the client address from X-Forwarded-For of a loopback peer", true,
       [](Config& c, const std::string& v) { c.trust_proxy = v != "0"; }},
      {"threads", "QUILTERN_SHARE_THREADS", "requests handled at once (16)", false,
       [](Config& c, const std::string& v) { c.threads = std::max(1, int(number("threads", v))); }},
      {"code-ttl", "QUILTERN_SHARE_CODE_TTL", "seconds a code stays valid (900)", false,
       NUMBER(code_ttl)},
      {"code-tries", "QUILTERN_SHARE_CODE_TRIES", "tries per code (5)", false,
       [](Config& c, const std::string& v) { c.code_tries = int(number("code-tries", v)); }},
      {"token-days", "QUILTERN_SHARE_TOKEN_DAYS", "days a token stays valid (180)", false,
       NUMBER(token_days)},
      {"codes-per-address", "QUILTERN_SHARE_CODES_PER_ADDRESS", "codes per address per window (5)",
       false, NUMBER(codes_per_address)},
      {"codes-per-client", "QUILTERN_SHARE_CODES_PER_CLIENT",
       "codes per client address per window (20)", false, NUMBER(codes_per_client)},
      {"sends-per-token", "QUILTERN_SHARE_SENDS_PER_TOKEN", "sendings per token per window (60)",
       false, NUMBER(sends_per_token)},
      {"limit-window", "QUILTERN_SHARE_LIMIT_WINDOW", "seconds of a rate-limit window (3600)",
       false, NUMBER(limit_window)},
      {"max-recipients", "QUILTERN_SHARE_MAX_RECIPIENTS", "recipients per message (20)", false,
       [](Config& c, const std::string& v) {
         c.max_recipients = int(number("max-recipients", v));
       }},
  };
  return kSettings;
}

#undef NUMBER
#undef TEXT

void print_help() {
  std::printf(
      "quiltern-share: the share service\n\nOptions (each also an environment variable):\n");
  for (const auto& s : settings()) std::printf("  --%-20s %-36s %s\n", s.option, s.env, s.help);
}

}  // namespace

bool parse_config(int argc, char** argv, Config& config) {
  // Environment first, so any setting also given as an option is overwritten later.
  for (const auto& s : settings())
    if (const char* v = std::getenv(s.env)) s.set(config, v);
  // Read after the loop, so a password set directly in the environment replaces one read through
  // QUILTERN_SHARE_SMTP_PASSWORD_FILE; a --smtp-password-file option still replaces both.
  if (const char* pw = std::getenv("QUILTERN_SHARE_SMTP_PASSWORD")) config.smtp_password = pw;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Stops before later arguments are looked at; settings from earlier arguments are already
    // applied to config.
    if (arg == "--help" || arg == "-h") {
      print_help();
      return false;
    }
    std::string value;
    bool has_value = false;
    // Splits at the first '=', so "--from=a=b" sets from to "a=b", and "--db=" gives an explicitly
    // empty value.
    if (auto eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    const Setting* match = nullptr;
    for (const auto& s : settings())
      if (arg == std::string("--") + s.option) match = &s;
    if (!match) throw std::invalid_argument("unknown option " + arg + " (see --help)");
    // A flag never takes the next argument: "--trust-proxy" alone passes "1", while
    // "--trust-proxy=0" passes "0", which the setters read as off.
    if (match->flag) {
      match->set(config, has_value ? value : "1");
      continue;
    }
    // Without '=', the next argument is the value even if it starts with "--"; an option that is
    // the last argument throws.
    if (!has_value) {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " wants a value");
      value = argv[++i];
    }
    match->set(config, value);
  }
  // Both empty means plain HTTP and exactly one set is refused; checked after all sources, so
  // either may come from the environment.
  if (config.tls_cert.empty() != config.tls_key.empty())
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  return true;
}

}  // namespace share
