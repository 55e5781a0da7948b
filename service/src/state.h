// What the service remembers: codes asked for, tokens given, and rate
// counters. Codes and tokens are kept only as hashes; an address is the
// key of its code only as a hash too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database.h"

namespace share {

class State {
 public:
  explicit State(Database& db);

  // Counts one hit in a fixed window of `window_s` seconds; answers the hits
  // in the current window, this one included.
  int64_t hit(const std::string& bucket, int64_t now, int64_t window_s);

  // A new code for `email` replaces any earlier one.
  void put_code(const std::string& email, const std::string& code, int64_t expires);
  void drop_code(const std::string& email);

  enum class Check { kMissing, kExpired, kTooManyTries, kWrong, kRight };
  struct CodeCheck {
    Check result;
    int tries_left = 0;
  };
  // Counts a try for `email` and compares `code`; a right code is used up.
  CodeCheck check_code(const std::string& email, const std::string& code, int64_t now,
                       int max_tries);

  void put_token(const std::string& token, const std::string& email, int64_t expires);
  // The confirmed address a token stands for, while it is valid.
  std::optional<std::string> token_email(const std::string& token, int64_t now);

 private:
  Database& db_;
};

}  // namespace share
