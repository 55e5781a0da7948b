// One SQL connection point with two back ends, SQLite (one file, the default)
// and PostgreSQL (shared by several instances). Statements are written once
// for both: parameters are $1, $2, … in order of first use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace share {

using Value = std::variant<std::string, int64_t>;
using Row = std::vector<std::string>;

class Database {
 public:
  virtual ~Database() = default;
  // Runs one statement; answers its rows with every column as text.
  // Safe to call from several threads at once.
  virtual std::vector<Row> run(std::string_view sql, const std::vector<Value>& params = {}) = 0;
};

std::unique_ptr<Database> open_sqlite(const std::string& path);
std::unique_ptr<Database> open_postgres(const std::string& conninfo);

}  // namespace share
