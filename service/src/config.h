// The service's settings: each a command-line option and an environment
// variable (the option wins), with its default.
#pragma once

#include <cstdint>
#include <string>

namespace share {

struct Config {
  std::string listen = "127.0.0.1";
  int port = 8737;
  std::string tls_cert, tls_key;
  std::string db = "share.sqlite3";
  std::string postgres;
  std::string outbox = "outbox";
  std::string smtp_url, smtp_user, smtp_password;
  bool smtp_plain = false;
  std::string from = "share@quiltern.localhost";
  std::string allow_origin = "quiltern://app";
  bool trust_proxy = false;
  int threads = 16;
  int64_t code_ttl = 15 * 60;
  int code_tries = 5;
  int64_t token_days = 180;
  int64_t codes_per_address = 5;
  int64_t codes_per_client = 20;
  int64_t sends_per_token = 60;
  int64_t limit_window = 3600;
  int max_recipients = 20;
};

// Throws std::invalid_argument with a text for the user on a bad setting;
// answers false when only the help was asked for (and printed).
bool parse_config(int argc, char** argv, Config& config);

}  // namespace share
