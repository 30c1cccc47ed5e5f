// One prepared statement of the library's connection: bound by position, stepped, reset and
// reused. Errors are SQLite::Exception with the connection's message.
#pragma once

#include <om/library/library.h>

#include <kvlib/core/uuid.h>

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace SQLite {
class Exception;
}

namespace OM {

// The SQLite exception of the connection's last error, with the cause where SQLite met an error
// of the operating system or of the file ("disk full", "file too large", "read-only").
SQLite::Exception databaseError(sqlite3* db, int rc);
// The words for an errno that stops writes ("disk full", "file too large", "read-only file
// system", "permission denied"); the system's text for any other.
std::string storageCause(int system);

class Library::Statement {
public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the values to the parameters 1, 2, ... in order.
  template <typename... A>
  Statement& bind(const A&... values) {
    int i = 0;
    (bindOne(++i, values), ...);
    return *this;
  }
  void bindOne(int index, std::int32_t value);
  void bindOne(int index, std::int64_t value);
  void bindOne(int index, std::string_view value);
  void bindOne(int index, const std::string& value) { bindOne(index, std::string_view(value)); }
  void bindOne(int index, const char* value) { bindOne(index, std::string_view(value)); }
  void bindOne(int index, const KVLib::UUID& value) { bindOne(index, value.toString()); }
  void bindNull(int index);

  // SQLite's result code; MISUSE (21) once done, without stepping.
  int step();
  // True with a row, false when done; throws for any other result.
  bool executeStep();
  // Runs a statement that returns no row; the connection's change count.
  int exec();
  void reset();

  std::int64_t getInt64(int column) const;
  std::string getText(int column) const;
  bool isNull(int column) const;
  int columnCount() const noexcept { return m_columns; }
  bool hasRow() const noexcept { return m_hasRow; }

  // Resets the statement when a query is left, also by an exception.
  struct Scope {
    explicit Scope(Statement& s) noexcept : statement(s) {}
    ~Scope();
    Statement& statement;
  };

private:
  void check(int rc) const;
  void checkColumn(int column) const;

  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
  std::int32_t m_columns = 0;
  bool m_done = false;
  bool m_hasRow = false;
};

} // namespace OM
