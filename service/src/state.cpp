/*
 * Keeps confirmation codes, login tokens and rate counters in three tables, which the constructor
 * creates if absent, so every start can run against the same database. Addresses, codes, tokens
 * and bucket names go through sha256_hex with a different prefix for each role; only token rows
 * keep the plain address, which token_email returns. The statements use $n placeholders, ON
 * CONFLICT and RETURNING, syntax that both database backends accept. A code goes through put_code,
 * then check_code, which uses it up, then put_token and token_email.
 */
#include "state.h"

#include "crypto.h"

namespace share {

namespace {

std::string code_key(const std::string& email) { return sha256_hex("address:" + email); }
// The address is part of the hash, so one code given to two addresses hashes differently.
std::string code_hash(const std::string& email, const std::string& code) {
  return sha256_hex("code:" + email + ":" + code);
}
std::string token_hash(const std::string& token) { return sha256_hex("token:" + token); }

}  // namespace

State::State(Database& db) : db_(db) {
  db_.run(
      "CREATE TABLE IF NOT EXISTS share_codes (address_hash TEXT PRIMARY KEY, code_hash TEXT NOT "
      "NULL, expires BIGINT NOT NULL, tries INTEGER NOT NULL)");
  db_.run(
      "CREATE TABLE IF NOT EXISTS share_tokens (token_hash TEXT PRIMARY KEY, email TEXT NOT NULL, "
      "expires BIGINT NOT NULL)");
  db_.run(
      "CREATE TABLE IF NOT EXISTS share_limits (bucket TEXT PRIMARY KEY, window_start BIGINT NOT "
      "NULL, hits INTEGER NOT NULL)");
}

// A window restarts once its start is at or before now - window_s. With 3600 s and a start at
// 1000, a hit at 4599 adds one, while a hit at 4600 resets hits to 1 and the start to 4600.
int64_t State::hit(const std::string& bucket, int64_t now, int64_t window_s) {
  auto rows = db_.run(
      "INSERT INTO share_limits (bucket, window_start, hits) VALUES ($1, $2, 1) "
      "ON CONFLICT (bucket) DO UPDATE SET "
      "hits = CASE WHEN share_limits.window_start <= $3 THEN 1 ELSE share_limits.hits + 1 END, "
      "window_start = CASE WHEN share_limits.window_start <= $3 THEN $2 "
      "ELSE share_limits.window_start END "
      "RETURNING hits",
      {sha256_hex(bucket), now, now - window_s});
  return rows.empty() ? 1 : std::stoll(rows[0][0]);
}

void State::put_code(const std::string& email, const std::string& code, int64_t expires) {
  db_.run(
      "INSERT INTO share_codes (address_hash, code_hash, expires, tries) VALUES ($1, $2, $3, 0) "
      "ON CONFLICT (address_hash) DO UPDATE SET code_hash = $2, expires = $3, tries = 0",
      {code_key(email), code_hash(email, code), expires});
}

void State::drop_code(const std::string& email) {
  db_.run("DELETE FROM share_codes WHERE address_hash = $1", {code_key(email)});
}

State::CodeCheck State::check_code(const std::string& email, const std::string& code, int64_t now,
                                   int max_tries) {
  // The try is counted before the comparison, in one statement, so parallel
  // guesses can't share a try.
  auto rows = db_.run(
      "UPDATE share_codes SET tries = tries + 1 WHERE address_hash = $1 "
      "RETURNING code_hash, expires, tries",
      {code_key(email)});
  if (rows.empty()) return {Check::kMissing};
  const std::string& stored = rows[0][0];
  int64_t expires = std::stoll(rows[0][1]);
  int tries = std::stoi(rows[0][2]);
  // Expiry is checked before the try count; either way the row is dropped, so the next check
  // answers kMissing.
  if (expires <= now) {
    drop_code(email);
    return {Check::kExpired};
  }
  if (tries > max_tries) {
    drop_code(email);
    return {Check::kTooManyTries};
  }
  if (!same_secret(stored, code_hash(email, code))) {
    // With max_tries 5, the fifth wrong try drops the row and leaves 0 tries.
    if (tries == max_tries) drop_code(email);
    return {Check::kWrong, max_tries - tries};
  }
  // Only the request that deletes the row may use the code.
  auto taken = db_.run(
      "DELETE FROM share_codes WHERE address_hash = $1 AND code_hash = $2 RETURNING expires",
      {code_key(email), stored});
  // The delete also matches the stored hash, so a code replaced by put_code in between yields no
  // row and kMissing.
  return {taken.empty() ? Check::kMissing : Check::kRight};
}

void State::put_token(const std::string& token, const std::string& email, int64_t expires) {
  db_.run("INSERT INTO share_tokens (token_hash, email, expires) VALUES ($1, $2, $3)",
          {token_hash(token), email, expires});
}

std::optional<std::string> State::token_email(const std::string& token, int64_t now) {
  // Expired tokens are only skipped here, not deleted.
  auto rows = db_.run("SELECT email FROM share_tokens WHERE token_hash = $1 AND expires > $2",
                      {token_hash(token), now});
  if (rows.empty()) return std::nullopt;
  return rows[0][0];
}

}  // namespace share
