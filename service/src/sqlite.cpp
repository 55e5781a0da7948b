// SQLite: one connection, one statement at a time; other processes on the
// same file wait for the lock rather than fail.
#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

#include "database.h"

namespace share {

namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStmt {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

class Sqlite final : public Database {
 public:
  explicit Sqlite(const std::string& path) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle is kept even when opening fails, so fail() can read its error message and the
    // deleter can close it.
    db_.reset(db);
    if (rc != SQLITE_OK) fail("could not open " + path);
    // Waits up to 5000 ms for another connection's lock before a statement reports busy.
    sqlite3_busy_timeout(db, 5000);
    run("PRAGMA journal_mode=WAL", {});
  }

  std::vector<Row> run(std::string_view sql, const std::vector<Value>& params) override {
    // All threads share the one connection, so the lock covers preparing, binding and stepping of
    // the whole statement.
    std::lock_guard lock(mutex_);
    sqlite3_stmt* raw = nullptr;
    // The length is passed, so sql needn't end in NUL; only the first statement in it is prepared.
    if (sqlite3_prepare_v2(db_.get(), sql.data(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
      fail("prepare");
    std::unique_ptr<sqlite3_stmt, FinalizeStmt> stmt(raw);
    for (size_t i = 0; i < params.size(); ++i) {
      int at = int(i) + 1;
      // Parameters are bound by position from 1; SQLITE_TRANSIENT makes SQLite copy the text.
      int rc = std::holds_alternative<int64_t>(params[i])
                   ? sqlite3_bind_int64(raw, at, std::get<int64_t>(params[i]))
                   : sqlite3_bind_text(raw, at, std::get<std::string>(params[i]).c_str(), -1,
                                       SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) fail("bind");
    }
    std::vector<Row> rows;
    for (;;) {
      int rc = sqlite3_step(raw);
      // The statement is finalized by its deleter on this return and on any throw.
      if (rc == SQLITE_DONE) return rows;
      if (rc != SQLITE_ROW) fail("step");
      Row row;
      for (int c = 0; c < sqlite3_column_count(raw); ++c) {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
        // A NULL column comes back as an empty string.
        row.emplace_back(text ? text : "");
      }
      rows.push_back(std::move(row));
    }
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("SQLite: " + what + ": " + sqlite3_errmsg(db_.get()));
  }

  std::unique_ptr<sqlite3, CloseDb> db_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path) {
  return std::make_unique<Sqlite>(path);
}

}  // namespace share
