/*
 * Wraps one SQLite prepared statement through its life: prepared by the constructor, given values
 * by position, stepped, read, reset for reuse and finalized by the destructor. Both executeStep()
 * and exec() run through step(), which keeps the two flags that the rest relies on: one says a row
 * can be read, the other that the statement has finished. Column reads need the row flag, and a
 * finished statement has to be reset before it can step again. Failing result codes become
 * exceptions, except in step(), which returns them.
 */
#include "library/statement.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace OM {

Library::Statement::Statement(sqlite3* db, std::string_view sql) : m_db(db) {
  const int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &m_stmt, nullptr);
  // The destructor does not run for a constructor that throws, but SQLite sets the handle to null
  // when preparing fails, so nothing is left to finalize.
  if (rc != SQLITE_OK) throw databaseError(db, rc);
  m_columns = sqlite3_column_count(m_stmt);
}

Library::Statement::~Statement() { sqlite3_finalize(m_stmt); }

void Library::Statement::check(int rc) const {
  if (rc != SQLITE_OK) throw databaseError(m_db, rc);
}

void Library::Statement::bindOne(int index, std::int32_t value) { check(sqlite3_bind_int(m_stmt, index, value)); }
void Library::Statement::bindOne(int index, std::int64_t value) {
  check(sqlite3_bind_int64(m_stmt, index, sqlite3_int64(value)));
}
// SQLITE_TRANSIENT makes SQLite copy the text during the call. The UUID overload depends on this,
// as its string is a temporary that is gone once the bind returns.
void Library::Statement::bindOne(int index, std::string_view value) {
  check(sqlite3_bind_text(m_stmt, index, value.data(), int(value.size()), SQLITE_TRANSIENT));
}
void Library::Statement::bindNull(int index) { check(sqlite3_bind_null(m_stmt, index)); }

int Library::Statement::step() {
  // sqlite3_step() on a finished statement can reset it and run it again, so a second exec() would
  // repeat its change. The flag stops that until reset().
  if (m_done) return SQLITE_MISUSE;
  const int rc = sqlite3_step(m_stmt);
  m_hasRow = rc == SQLITE_ROW;
  if (rc == SQLITE_DONE) m_done = true;
  return rc;
}

bool Library::Statement::executeStep() {
  const int rc = step();
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return m_hasRow;
  // A code the connection also reports has a message there; any other, such as the MISUSE from
  // step(), gets a fixed text.
  if (rc == sqlite3_errcode(m_db)) throw databaseError(m_db, rc);
  throw SQLite::Exception("Statement needs to be reseted", rc);
}

int Library::Statement::exec() {
  const int rc = step();
  if (rc == SQLITE_DONE) return sqlite3_changes(m_db);
  if (rc == SQLITE_ROW) throw SQLite::Exception("exec() does not expect results. Use executeStep.");
  if (rc == sqlite3_errcode(m_db)) throw databaseError(m_db, rc);
  throw SQLite::Exception("Statement needs to be reseted", rc);
}

void Library::Statement::reset() {
  // sqlite3_reset() returns the error of a failed last step, so check() may throw here. Clearing
  // the flags first leaves them right in that case too.
  m_done = false;
  m_hasRow = false;
  check(sqlite3_reset(m_stmt));
}

void Library::Statement::checkColumn(int column) const {
  if (!m_hasRow) throw SQLite::Exception("No row to get a column from. executeStep() was not called, or returned false.");
  if (column < 0 || column >= m_columns) throw SQLite::Exception("Column index out of range.");
}

std::int64_t Library::Statement::getInt64(int column) const {
  checkColumn(column);
  return sqlite3_column_int64(m_stmt, column);
}

std::string Library::Statement::getText(int column) const {
  checkColumn(column);
  // The text is fetched before its size, because fetching may convert the value to UTF-8 and
  // change its byte count. NULL gives an empty string, so only isNull() tells the two apart.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  const int size = sqlite3_column_bytes(m_stmt, column);
  return text ? std::string(text, std::size_t(size)) : std::string();
}

bool Library::Statement::isNull(int column) const {
  checkColumn(column);
  return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Library::Statement::Scope::~Scope() {
  // The statement's own error was reported by the step; only the reuse matters here.
  statement.m_done = false;
  statement.m_hasRow = false;
  sqlite3_reset(statement.m_stmt);
}

} // namespace OM
