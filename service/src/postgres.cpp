// PostgreSQL through libpq: a small pool of connections, one per request
// under way, so requests on several threads don't queue on one socket.
#include <libpq-fe.h>

#include <mutex>
#include <stdexcept>

#include "database.h"

namespace share {

namespace {

struct FinishConn {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ClearResult {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Conn = std::unique_ptr<PGconn, FinishConn>;

// These are the type OIDs of PostgreSQL's text and int8, passed for each parameter so $n
// placeholders get a definite type.
constexpr unsigned kTextOid = 25;
constexpr unsigned kInt8Oid = 20;

class Postgres final : public Database {
 public:
  // One connection is opened at once, so a bad conninfo throws at startup; it then waits in the
  // pool for the first request.
  explicit Postgres(std::string conninfo) : conninfo_(std::move(conninfo)) { put(connect()); }

  std::vector<Row> run(std::string_view sql, const std::vector<Value>& params) override {
    Conn conn = take();
    std::vector<std::string> texts;
    std::vector<unsigned> types;
    for (const Value& v : params) {
      bool number = std::holds_alternative<int64_t>(v);
      texts.push_back(number ? std::to_string(std::get<int64_t>(v)) : std::get<std::string>(v));
      types.push_back(number ? kInt8Oid : kTextOid);
    }
    std::vector<const char*> values;
    for (const auto& t : texts) values.push_back(t.c_str());
    // Null lengths and formats send every parameter as text, which is why numbers travel as
    // decimal strings. The final 0 asks for text results.
    std::unique_ptr<PGresult, ClearResult> result(PQexecParams(conn.get(), std::string(sql).c_str(),
                                                               int(values.size()), types.data(),
                                                               values.data(), nullptr, nullptr, 0));
    auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string message = PQerrorMessage(conn.get());
      // A broken connection is dropped; a failed statement leaves it usable.
      if (PQstatus(conn.get()) == CONNECTION_OK) put(std::move(conn));
      // A connection that was not put back is closed by the Conn deleter as the exception unwinds.
      throw std::runtime_error("PostgreSQL: " + message);
    }
    std::vector<Row> rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
      Row row;
      for (int c = 0; c < PQnfields(result.get()); ++c)
        row.emplace_back(PQgetvalue(result.get(), r, c));
      rows.push_back(std::move(row));
    }
    put(std::move(conn));
    return rows;
  }

 private:
  Conn connect() {
    Conn conn(PQconnectdb(conninfo_.c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK)
      throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(conn.get()));
    return conn;
  }
  // Hands out the most recently returned idle connection, or opens a new one outside the lock so a
  // slow connect doesn't hold up other threads. The pool grows to the largest number of requests
  // under way at once and never shrinks.
  Conn take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Conn conn = std::move(idle_.back());
        idle_.pop_back();
        return conn;
      }
    }
    return connect();
  }
  void put(Conn conn) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(conn));
  }

  std::string conninfo_;
  std::mutex mutex_;
  std::vector<Conn> idle_;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const std::string& conninfo) {
  return std::make_unique<Postgres>(conninfo);
}

}  // namespace share
