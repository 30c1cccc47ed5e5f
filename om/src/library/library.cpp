/*
 * Keeps presets, matrices and samples with their categories in an SQLite database, along with an
 * undo log that several instances can share. Library forwards to Impl, which turns items into
 * pairs of row and kind and hands them to the Operations object for that kind. An edit locks the
 * mutex, opens one immediate transaction, commits and then notifies, in that order. UndoState
 * notes the log position when it is built and, when destroyed, queues a MyAction for the rows
 * logged since. Undoing runs those rows backwards, and what that logs in turn becomes the redo
 * step.
 */
#include "library/libraryimpl.h"

#include <kvlib/log/logger.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <exception>
#include <stdexcept>
#include <unordered_set>

namespace OM {

namespace {

KVLib::Logger& logger() {
  static KVLib::Logger log("Library");
  return log;
}

// These names are spliced into SQL text and also serve as the keys of m_byTable, which is how
// applyTags reaches the sample operations.
const std::string presetsTable = "PRESETS";
const std::string matricesTable = "MATRICES";
const std::string samplesTable = "SAMPLES";

// Row ids as an SQL list: integers only, so the text is made by formatting them.
std::string idList(const std::vector<std::int64_t>& ids) {
  // {3, 7} gives "(3,7)". No ids give "()", which SQLite accepts after IN as a list that matches
  // nothing.
  std::string s = "(";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) s += ",";
    s += std::to_string(ids[i]);
  }
  return s + ")";
}

// "?,?,?" for n parameters.
std::string placeholders(std::size_t n, const char* each = "?") {
  // Two parameters with "UPPER(?)" give "UPPER(?),UPPER(?)". Zero gives an empty string, so
  // defineCategory leaves out the clause around it when a list is empty.
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ",";
    s += each;
  }
  return s;
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// expanded again.
std::string replaced(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}
// {0} is the singular, {1} the table: both constants of the code.
std::string format(const char* pattern, const std::string& singular, const std::string& table) {
  // For presets, "{0}_CATEGORIES" becomes "PRESET_CATEGORIES" and "SAMPLE_{1}" becomes
  // "SAMPLE_PRESETS".
  return replaced(replaced(pattern, "{0}", singular), "{1}", table);
}

// IMMEDIATE takes SQLite's write lock at the start. A busy database therefore shows up before any
// work is done, and what is read inside the transaction cannot be changed by another connection
// before the commit.
SQLite::Transaction immediate(SQLite::Database& db) {
  return SQLite::Transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
}

// Commits; a failure says what the system said (a full disk, a file that may grow no further).
void commit(SQLite::Transaction& tx, SQLite::Database& db) {
  try {
    tx.commit();
  } catch (const SQLite::Exception& e) {
    // Built while the caller's transaction still exists, so the handle is asked about this failure
    // before the transaction's destructor rolls back.
    throw databaseError(db.getHandle(), e.getErrorCode());
  }
}

// The constructor prepares these in array order, so the order must agree with the enumerators
// passed to stmt(). Inserting a text in the middle without its enumerator would shift the ones
// after it.
constexpr const char* statementTexts[statementCount] = {
    "SELECT URL FROM CONTAINERS WHERE rowid = ?",
    "SELECT rowid FROM CATEGORIES WHERE NAME = ?",
    "SELECT c.name, c.rowid FROM SUBCATEGORIES s JOIN CATEGORIES c on c.rowid = s.category WHERE s.PARENT = ?",
    "SELECT c.name, c.rowid FROM CATEGORIES c WHERE c.TOPLEVEL = 1",
    "SELECT ID, NAME, URL FROM FS_VIEW WHERE CATEGORY IS NULL ORDER BY NAME",
    "SELECT ID, NAME, URL FROM FS_VIEW WHERE CATEGORY = ? ORDER BY NAME",
    "SELECT NAME FROM CATEGORIES",
    "SELECT NAME FROM ALIASES WHERE CATEGORY = (SELECT rowid FROM CATEGORIES WHERE NAME = ?)",
    "SELECT c.NAME FROM CATEGORIES c JOIN SUBCATEGORIES sc ON c.rowid = sc.PARENT WHERE sc.CATEGORY = "
    "(SELECT rowid FROM CATEGORIES WHERE NAME = ?)",
    "SELECT URL FROM PRESETS WHERE URL LIKE 'file:%' UNION SELECT URL FROM SAMPLES WHERE URL LIKE 'file:%' "
    "UNION SELECT URL FROM MATRICES WHERE URL LIKE 'file:%' UNION SELECT c.URL FROM CONTAINERS c WHERE c.rowid IN "
    "(SELECT PARENT FROM PRESETS UNION SELECT PARENT FROM SAMPLES UNION SELECT PARENT FROM MATRICES)",
    "SELECT ps.SAMPLE FROM SAMPLE_PRESETS ps WHERE ps.PRESET = ?",
    "SELECT ps.SAMPLE FROM SAMPLE_MATRICES ps WHERE ps.MATRIX = ?",
    "SELECT coalesce(max(SEQ),0) FROM UNDOLOG",
    "SELECT coalesce(max(SEQ),0) FROM UNDOLOG",
    "SELECT SQL FROM UNDOLOG WHERE SEQ > ? AND SEQ <= ? ORDER BY SEQ DESC",
    "DELETE FROM UNDOLOG WHERE SEQ > ? AND SEQ <= ?",
    "SELECT START, END, OWNER FROM UNDOSTATE WHERE ID = ?",
    "INSERT OR REPLACE INTO UNDOSTATE(ID, START, END, OWNER) VALUES(?, ?, ?, ?)",
};

// Returns the first column of each row. The caller binds the parameters beforehand, so they are
// already in place when the Scope opens.
std::vector<std::string> texts(Library::Statement& s) {
  Library::Statement::Scope scope(s);
  std::vector<std::string> out;
  while (s.executeStep()) out.push_back(s.getText(0));
  return out;
}

// Runs the statement once per id and joins the results. A sample used by two of the parents is
// listed twice.
std::vector<std::int64_t> childRows(Library::Statement& s, const std::vector<std::int64_t>& ids) {
  std::vector<std::int64_t> out;
  for (auto id : ids) {
    Library::Statement::Scope scope(s);
    s.bind(id);
    while (s.executeStep()) out.push_back(s.getInt64(0));
  }
  return out;
}

// One detector for the whole process, shared by all open libraries and empty until setKindDetector
// is called. Being a local static, it is built on first use.
Library::Impl::KindDetector& kindDetector() {
  static Library::Impl::KindDetector detector;
  return detector;
}

} // namespace

// Operations

Library::Impl::Operations::Operations(Impl& library, const std::string& table, std::string singular,
                                      ChildLookup children)
    : m_library(library), m_table(table), m_singular(std::move(singular)), m_children(std::move(children)),
      m_tag(library.database().getHandle(),
            format("INSERT OR IGNORE INTO {0}_CATEGORIES({0}, CATEGORY)\n VALUES(?,\n"
                   " (SELECT rowid FROM CATEGORIES WHERE NAME = ?)\n)",
                   m_singular, table)),
      m_untag(library.database().getHandle(),
              format("DELETE FROM {0}_CATEGORIES WHERE\n {0} = ?\n AND\n"
                     " CATEGORY = (SELECT rowid FROM CATEGORIES WHERE NAME = ?)",
                     m_singular, table)),
      m_urlOf(library.database().getHandle(), format("SELECT URL FROM {1} WHERE rowid = ?", m_singular, table)),
      m_rowOf(library.database().getHandle(), format("SELECT rowid FROM {1} WHERE URL = ?", m_singular, table)) {}

// Takes no lock and opens no transaction, because SQLite does not nest BEGIN: the caller provides
// both and can then delete rows of several kinds in one step.
void Library::Impl::Operations::removeRows(const std::vector<std::int64_t>& ids) {
  m_library.database().exec("DELETE FROM " + m_table + " WHERE rowid IN " + idList(ids));
}

void Library::Impl::Operations::remove(const std::vector<std::int64_t>& ids) {
  std::lock_guard lock(m_library.mutex());
  auto tx = immediate(m_library.database());
  removeRows(ids);
  commit(tx, m_library.database());
  m_library.notify();
}

// Must run inside the caller's lock and transaction. Additions are made before removals for each
// id, so a name in both lists ends up removed.
void Library::Impl::Operations::applyTags(const std::vector<std::int64_t>& ids, const std::vector<std::string>& add,
                                          const std::vector<std::string>& remove, bool propagate) {
  for (auto id : ids) {
    for (const auto& name : add) {
      Statement::Scope scope(m_tag);
      m_tag.bind(id, name).exec();
    }
    for (const auto& name : remove) {
      Statement::Scope scope(m_untag);
      m_untag.bind(id, name).exec();
    }
  }
  // With propagate, the samples of the given presets or matrices get the same change: if preset 5
  // uses samples 7 and 8, both are tagged too. The nested call passes false, and the sample
  // operations have no child lookup, so it stops after one level.
  if (propagate && m_children) {
    const auto samples = m_children(ids);
    if (!samples.empty()) m_library.operationsOf(samplesTable).applyTags(samples, add, remove, false);
  }
}

void Library::Impl::Operations::tagCategories(const std::vector<std::int64_t>& ids,
                                              const std::vector<std::string>& add,
                                              const std::vector<std::string>& remove, bool propagate) {
  std::lock_guard lock(m_library.mutex());
  auto tx = immediate(m_library.database());
  applyTags(ids, add, remove, propagate);
  commit(tx, m_library.database());
  m_library.notify();
}

// DISTINCT merges categories shared by several ids, so the result is the union and does not tell
// which id has which category.
std::vector<std::string> Library::Impl::Operations::categories(const std::vector<std::int64_t>& ids) {
  std::lock_guard lock(m_library.mutex());
  Statement s(m_library.database().getHandle(), "SELECT DISTINCT NAME FROM CATEGORIES c JOIN " + m_singular +
                                                    "_CATEGORIES pc ON c.rowid = pc.CATEGORY WHERE pc." +
                                                    m_singular + " IN " + idList(ids));
  return texts(s);
}

std::vector<KVLib::URL> Library::Impl::Operations::urls(const std::vector<std::int64_t>& ids) {
  std::lock_guard lock(m_library.mutex());
  std::vector<std::string> found;
  // A single id uses the statement prepared in the constructor; other counts need a list in the
  // SQL text and so a new statement. That query returns rows in the database's order and skips ids
  // without a row, so results cannot be paired with ids by position.
  if (ids.size() == 1) {
    m_urlOf.reset();
    m_urlOf.bind(ids[0]);
    found = texts(m_urlOf);
  } else {
    Statement s(m_library.database().getHandle(), "SELECT URL FROM " + m_table + " WHERE rowid IN " + idList(ids));
    found = texts(s);
  }
  std::vector<KVLib::URL> out;
  for (auto& t : found) out.emplace_back(std::move(t));
  return out;
}

// Two rows with the same parent yield its URL once, because of DISTINCT. Rows without a matching
// container add nothing.
std::vector<KVLib::URL> Library::Impl::Operations::containers(const std::vector<std::int64_t>& ids) {
  std::lock_guard lock(m_library.mutex());
  Statement s(m_library.database().getHandle(), "SELECT DISTINCT c.URL FROM CONTAINERS c JOIN " + m_table +
                                                    " p ON p.PARENT = c.rowid WHERE p.rowid IN " + idList(ids));
  std::vector<KVLib::URL> out;
  for (auto& t : texts(s)) out.emplace_back(std::move(t));
  return out;
}

// Follows the order of urls(), not that of ids. One URL of unknown kind fails the whole call, with
// the URL as the message.
std::vector<int> Library::Impl::Operations::kinds(const std::vector<std::int64_t>& ids) {
  std::vector<int> out;
  for (const auto& url : urls(ids)) {
    const auto kind = m_library.detectKind(url);
    if (!kind) throw std::invalid_argument(url.text());
    out.push_back(*kind);
  }
  return out;
}

// Compares the URL text exactly, so the caller has to pass it in the form in which it was stored.
std::optional<std::int64_t> Library::Impl::Operations::rowOf(const std::string& url) {
  std::lock_guard lock(m_library.mutex());
  Statement::Scope scope(m_rowOf);
  m_rowOf.bind(url);
  if (!m_rowOf.executeStep()) return std::nullopt;
  return m_rowOf.getInt64(0);
}

Library::Impl::ParentOperations::ParentOperations(Impl& library, const std::string& table, std::string singular,
                                                  ChildLookup children)
    : Operations(library, table, std::move(singular), std::move(children)),
      // The last URL segment compared exactly: LIKE would take "_" and "%" of a file name as
      // wildcards and let "kick.wav" match "xkick.wav".
      m_finder(library.database().getHandle(),
               format("SELECT s.URL FROM SAMPLES s\n LEFT JOIN SAMPLE_{1} sp ON sp.SAMPLE = s.ROWID\n"
                      " LEFT JOIN {1} p ON sp.{0} = p.ROWID\n WHERE p.URL == ?1\n"
                      " AND length(s.URL) >= length(?2) AND substr(s.URL, length(s.URL) - length(?2) + 1) == ?2",
                      m_singular, table)) {}

std::optional<KVLib::URL> Library::Impl::ParentOperations::findSample(const std::string& ownerUrl,
                                                                      const std::string& fileName) {
  std::lock_guard lock(m_library.mutex());
  // Both separators count, so a path written on another platform is cut to its last part as well:
  // "kits\kick.wav" gives "kick.wav".
  const auto slash = fileName.find_last_of("/\\");
  const std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  // Encoded as sample URLs are.
  const std::string encoded = KVLib::URL::fromPath("/" + last).text();
  // The leading slash stays in the segment and ties the match to a whole file name: "/kick.wav"
  // fits a URL ending in "/kick.wav" but not one ending in "/xkick.wav".
  const std::string segment = encoded.substr(encoded.rfind('/'));
  Statement::Scope scope(m_finder);
  // The owner URL is ?1 and the segment ?2. For a sample URL of 21 characters and a segment of 9,
  // the comparison starts at character 13, as substr counts from 1 in SQL.
  m_finder.bind(ownerUrl, segment);
  if (!m_finder.executeStep()) return std::nullopt;
  return KVLib::URL(m_finder.getText(0));
}

// Impl

Library::Impl::Impl(const KVLib::FS::Filename& file)
    : m_file(file), m_owner(KVLib::UUID::create()), m_db(openDatabase(file, 1000, &m_openingNote)) {
  // Has to come before any use of stmt(). The child lookups below call it only when they run, not
  // while they are being set up.
  for (const char* text : statementTexts) m_statements.push_back(std::make_unique<Statement>(m_db.getHandle(), text));
  m_presets = std::make_unique<ParentOperations>(*this, presetsTable, "PRESET", [this](const auto& ids) {
    return childRows(stmt(samplesOfPreset), ids);
  });
  m_matrices = std::make_unique<ParentOperations>(*this, matricesTable, "MATRIX", [this](const auto& ids) {
    return childRows(stmt(samplesOfMatrix), ids);
  });
  // Given no child lookup, so tagging samples never propagates further.
  m_samples = std::make_unique<Operations>(*this, samplesTable, "SAMPLE");
  // Both maps hold plain pointers to the objects owned by the three members above and are valid
  // only as long as those live.
  m_byTable = {{presetsTable, m_presets.get()}, {matricesTable, m_matrices.get()}, {samplesTable, m_samples.get()}};
  m_byKind = {{programKind, m_presets.get()}, {matrixKind, m_matrices.get()}, {sampleKind, m_samples.get()}};
}

Library::Impl::~Impl() {
  // The destructor body runs before the members are destroyed, so the statements go while the
  // connection is still open. SQLite does not fully close a connection that has unfinalized
  // statements.
  m_samples.reset();
  m_matrices.reset();
  m_presets.reset();
  while (!m_statements.empty()) m_statements.pop_back();
}

void Library::Impl::setKindDetector(KindDetector detector) { kindDetector() = std::move(detector); }

std::optional<int> Library::Impl::detectKind(const KVLib::URL& url) {
  // An installed detector has the last word: if it finds no kind, the tables are not searched.
  // Without one, the first table holding the URL decides, so a URL stored both as preset and as
  // sample counts as a preset.
  if (const auto& d = kindDetector()) return d(url);
  for (int kind : {programKind, matrixKind, sampleKind})
    if (m_byKind.at(kind)->rowOf(url.text())) return kind;
  return std::nullopt;
}

// Throws for a table outside the three set up in the constructor; it never creates an entry, as
// operator[] would.
Library::Impl::Operations& Library::Impl::operationsOf(const std::string& table) {
  auto it = m_byTable.find(table);
  if (it == m_byTable.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
  return *it->second;
}

Library::Impl::Operations& Library::Impl::operationsOfKind(int kind) {
  auto it = m_byKind.find(kind);
  if (it == m_byKind.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
  return *it->second;
}

std::vector<std::string> Library::Impl::categoryNames() {
  std::lock_guard lock(m_mutex);
  return texts(stmt(allCategoryNames));
}

std::vector<std::string> Library::Impl::aliases(const std::string& category) {
  std::lock_guard lock(m_mutex);
  Statement& s = stmt(aliasesOf);
  // SQLite refuses to bind to a statement that is still being stepped, hence the reset first. The
  // Scope inside texts() opens only after the binding.
  s.reset();
  s.bind(category);
  return texts(s);
}

std::vector<std::string> Library::Impl::parentCategories(const std::string& category) {
  std::lock_guard lock(m_mutex);
  Statement& s = stmt(parentsOf);
  s.reset();
  // The name is compared as given, without the UPPER that defineCategory applies when it stores
  // one.
  s.bind(category);
  return texts(s);
}

// Makes the stored definition equal to the arguments: links and aliases not listed are deleted,
// listed ones are kept or added. With parents A and B stored and B and C passed, A is unlinked, B
// stays and C is linked. It all happens in one transaction, so a failure leaves the old
// definition.
void Library::Impl::defineCategory(const std::string& name, const std::vector<std::string>& parents,
                                   const std::vector<std::string>& aliases) {
  std::lock_guard lock(m_mutex);
  sqlite3* h = m_db.getHandle();
  const std::string self = "(SELECT rowid FROM CATEGORIES WHERE NAME = UPPER(?))";
  auto tx = immediate(m_db);
  {
    // A generation of -1 marks keywords whose definition was changed here; resetCategories later
    // finds them by that mark. This runs before the aliases are changed, while the subquery can
    // still see the old ones.
    std::string sql = "UPDATE KEYWORDS SET GENERATION = -1 WHERE NAME IN (UPPER(?), (SELECT NAME FROM ALIASES WHERE "
                      "CATEGORY = " + self + ")";
    if (!aliases.empty()) sql.append(",").append(placeholders(aliases.size(), "UPPER(?)"));
    sql += ")";
    Statement s(h, sql);
    int i = 0;
    s.bindOne(++i, name);
    // The name is bound twice because self carries a parameter of its own. Binding follows the
    // order of the question marks in the text: name, name, then the aliases.
    s.bindOne(++i, name);
    for (const auto& a : aliases) s.bindOne(++i, a);
    s.exec();
  }
  // Comes before the inserts below, which look up the category's rowid by name. An existing
  // category keeps its row.
  Statement(h, "INSERT OR IGNORE INTO CATEGORIES(NAME) VALUES(UPPER(?))").bind(name).exec();
  {
    // Without parents the NOT IN condition is dropped and all parent links of the category are
    // deleted.
    Statement s(h, "DELETE FROM SUBCATEGORIES WHERE CATEGORY = " + self +
                       (parents.empty() ? std::string()
                                        : " AND PARENT NOT IN (SELECT rowid FROM CATEGORIES WHERE NAME IN (" +
                                              placeholders(parents.size(), "UPPER(?)") + "))"));
    int i = 0;
    s.bindOne(++i, name);
    for (const auto& p : parents) s.bindOne(++i, p);
    s.exec();
  }
  {
    Statement s(h, "DELETE FROM ALIASES WHERE CATEGORY = " + self +
                       (aliases.empty() ? std::string()
                                        : " AND NAME NOT IN (" + placeholders(aliases.size(), "UPPER(?)") + ")"));
    int i = 0;
    s.bindOne(++i, name);
    for (const auto& a : aliases) s.bindOne(++i, a);
    s.exec();
  }
  {
    // Selecting from both tables yields a row only if both names exist, so a parent that is not a
    // category is skipped without an error.
    Statement s(h, "INSERT OR IGNORE INTO SUBCATEGORIES(CATEGORY, PARENT) SELECT c.rowid, p.rowid FROM CATEGORIES c, "
                   "CATEGORIES p WHERE c.NAME = UPPER(?) AND p.NAME = UPPER(?)");
    for (const auto& p : parents) {
      Statement::Scope scope(s);
      s.bind(name, p).exec();
    }
  }
  {
    Statement s(h, "INSERT OR IGNORE INTO ALIASES(NAME, CATEGORY) VALUES(UPPER(?), " + self + ")");
    for (const auto& a : aliases) {
      Statement::Scope scope(s);
      s.bind(a, name).exec();
    }
  }
  commit(tx, m_db);
  notify();
}

void Library::Impl::deleteCategories(const std::vector<std::string>& names) {
  // Nothing is locked or notified for an empty list.
  if (names.empty()) return;
  std::lock_guard lock(m_mutex);
  auto tx = immediate(m_db);
  Statement s(m_db.getHandle(), "DELETE FROM CATEGORIES WHERE NAME IN (" + placeholders(names.size(), "UPPER(?)") + ")");
  int i = 0;
  for (const auto& n : names) s.bindOne(++i, n);
  s.exec();
  commit(tx, m_db);
  notify();
}

void Library::Impl::resetCategories(bool removeUserEntries) {
  std::lock_guard lock(m_mutex);
  auto tx = immediate(m_db);
  // Adds up the deleted rows, so that syncKeywords is told whether anything was removed.
  int changes = 0;
  if (removeUserEntries) {
    // What is not in KEYWORDS counts as a user entry. This must run before the marked keywords are
    // deleted below, or changed built-in categories would be taken for user entries and lost.
    changes += m_db.exec("DELETE FROM ALIASES WHERE NAME NOT IN (SELECT NAME FROM KEYWORDS)");
    changes += m_db.exec("DELETE FROM CATEGORIES WHERE NAME NOT IN (SELECT NAME FROM KEYWORDS)");
  }
  // The links are deleted first because the subquery finds them through the marked keywords, which
  // the next statement removes.
  changes += m_db.exec(
      "DELETE FROM SUBCATEGORIES WHERE CATEGORY IN\n (SELECT rowid FROM CATEGORIES WHERE NAME IN\n"
      " (SELECT NAME FROM KEYWORDS WHERE GENERATION < 0)\n)");
  changes += m_db.exec("DELETE FROM KEYWORDS WHERE GENERATION < 0");
  syncKeywords(m_db, changes > 0);
  commit(tx, m_db);
  notify();
}

void Library::Impl::clear() {
  std::lock_guard lock(m_mutex);
  auto tx = immediate(m_db);
  // Categories, aliases and keywords stay. The undo log is emptied last, so that whatever the
  // deletions before it have logged goes as well.
  m_db.exec("DELETE FROM PRESETS;DELETE FROM SAMPLES;DELETE FROM MATRICES;DELETE FROM CONTAINERS;DELETE FROM UNDOLOG;");
  commit(tx, m_db);
  notify();
}

std::optional<KVLib::URL> Library::Impl::findSample(const std::string& ownerUrl, const std::string& fileName) {
  std::lock_guard lock(m_mutex);
  // Presets are searched first; a matrix is asked only if no preset with this URL has such a
  // sample.
  if (auto u = m_presets->findSample(ownerUrl, fileName)) return u;
  return m_matrices->findSample(ownerUrl, fileName);
}

// The path is looked up once per container and then served from the cache. The reference is used
// after the lock is released, so cached entries must not be erased while callers may hold one.
const std::string& Library::Impl::containerFile(std::int64_t container) {
  static const std::string none;
  std::lock_guard lock(m_mutex);
  if (auto it = m_containerFiles.find(container); it != m_containerFiles.end()) return it->second;
  Statement& s = stmt(containerUrlOf);
  Statement::Scope scope(s);
  s.bind(container);
  // An unknown container gives the shared empty string and is not cached, so a later call asks the
  // database again.
  if (!s.executeStep()) return none;
  const KVLib::URL url(s.getText(0));
  return m_containerFiles.emplace(container, KVLib::FS::Filename(url).str()).first->second;
}

bool Library::Impl::needsRescan() {
  std::lock_guard lock(m_mutex);
  return getMetaInfo(m_db, "rescan") != 0;
}

// Resolves all items or throws invalid_argument with the URL of the first that fails. The pairs
// keep the order of the items.
std::vector<std::pair<std::int64_t, int>> Library::Impl::itemIds(const std::vector<KVLib::VFS::ItemRef>& items) {
  std::vector<std::pair<std::int64_t, int>> out;
  for (const auto& item : items) {
    const KVLib::URL url = item->url();
    const auto kind = detectKind(url);
    if (!kind || *kind < programKind || *kind > sampleKind) throw std::invalid_argument(url.text());
    // An item of this library supplies its row id itself, which saves the query by URL.
    if (std::int64_t own = 0; isOwnItem(*item, own)) {
      out.emplace_back(own, *kind);
      continue;
    }
    const auto row = operationsOfKind(*kind).rowOf(url.text());
    if (!row) throw std::invalid_argument(url.text());
    out.emplace_back(*row, *kind);
  }
  return out;
}

void Library::Impl::remove(const std::vector<KVLib::VFS::ItemRef>& items) {
  std::lock_guard lock(m_mutex);
  // Resolved before the transaction starts, so an unknown item throws before anything is deleted.
  const auto ids = itemIds(items);
  auto tx = immediate(m_db);
  // Uses removeRows instead of remove, which would open a second transaction and notify once per
  // item.
  for (const auto& [row, kind] : ids) operationsOfKind(kind).removeRows({row});
  commit(tx, m_db);
  notify();
}

void Library::Impl::tagCategories(const std::vector<KVLib::VFS::ItemRef>& items, const std::vector<std::string>& add,
                                  const std::vector<std::string>& remove, bool propagate) {
  std::lock_guard lock(m_mutex);
  const auto ids = itemIds(items);
  auto tx = immediate(m_db);
  // One row per call, since items of different kinds may be mixed. A failure at any item rolls
  // back the tags of those before it.
  for (const auto& [row, kind] : ids) operationsOfKind(kind).applyTags({row}, add, remove, propagate);
  commit(tx, m_db);
  notify();
}

std::vector<std::string> Library::Impl::categories(const std::vector<KVLib::VFS::ItemRef>& items) {
  std::lock_guard lock(m_mutex);
  // The set merges names that several items share; the order of the result is unspecified.
  std::unordered_set<std::string> names;
  for (const auto& [row, kind] : itemIds(items))
    for (auto& n : operationsOfKind(kind).categories({row})) names.insert(std::move(n));
  return {names.begin(), names.end()};
}

std::vector<KVLib::URL> Library::Impl::urls(const std::vector<KVLib::VFS::ItemRef>& items) {
  std::vector<KVLib::URL> out;
  for (const auto& item : items) out.push_back(item->url());
  return out;
}

std::vector<KVLib::URL> Library::Impl::containers(const std::vector<KVLib::VFS::ItemRef>& items) {
  std::lock_guard lock(m_mutex);
  std::vector<KVLib::URL> out;
  for (const auto& [row, kind] : itemIds(items)) {
    auto found = operationsOfKind(kind).containers({row});
    // At most one container per item. Items without one are skipped, and two items from the same
    // container list it twice, so positions need not match those of the items.
    if (!found.empty()) out.push_back(std::move(found.front()));
  }
  return out;
}

std::vector<int> Library::Impl::kinds(const std::vector<KVLib::VFS::ItemRef>& items) {
  std::vector<int> out;
  for (const auto& item : items) {
    const KVLib::URL url = item->url();
    // Any kind the detector reports is accepted here, while itemIds admits only the range from
    // programKind to sampleKind.
    const auto kind = detectKind(url);
    if (!kind) throw std::invalid_argument(url.text());
    out.push_back(*kind);
  }
  return out;
}

// True only if all items resolve, and so also for an empty list. Any exception counts as false, a
// database error included.
bool Library::Impl::contains(const std::vector<KVLib::VFS::ItemRef>& items) {
  try {
    itemIds(items);
    return true;
  } catch (...) {
    return false;
  }
}

// The undo log

std::int64_t Library::Impl::lastUndoSequence(bool atEnd) {
  std::lock_guard lock(m_mutex);
  Statement& s = stmt(atEnd ? sequenceAtEnd : sequenceAtStart);
  Statement::Scope scope(s);
  // The result needs no check: max without GROUP BY always yields one row, and coalesce turns the
  // NULL of an empty log into 0.
  s.executeStep();
  return s.getInt64(0);
}

// A slot holds the record of the step that may be applied next: 1 for undo, 2 for redo. A slot
// never written reads as this instance's own, with an empty range.
Library::Impl::UndoRecord Library::Impl::undoState(std::int32_t slot) {
  std::lock_guard lock(m_mutex);
  Statement& s = stmt(readUndoState);
  Statement::Scope scope(s);
  s.bind(slot);
  if (!s.executeStep()) return {m_owner, 0, 0};
  // The record is ordered owner, end, start, while the query returns START, END, OWNER; hence the
  // column numbers 2, 1, 0.
  return {KVLib::UUID::parse(s.getText(2)), s.getInt64(1), s.getInt64(0)};
}

void Library::Impl::writeUndoState(std::int32_t slot, const UndoRecord& record) {
  std::lock_guard lock(m_mutex);
  Statement& s = stmt(writeUndoStateStmt);
  Statement::Scope scope(s);
  s.bind(slot, record.start, record.end, record.owner).exec();
}

// The start is excluded and the end included: {4, 7} deletes rows 5, 6 and 7. The mutex is locked
// again when applyUndoLog calls this, so it has to be recursive.
void Library::Impl::deleteLogRange(Range range) {
  std::lock_guard lock(m_mutex);
  Statement& s = stmt(deleteLog);
  Statement::Scope scope(s);
  s.bind(range.start, range.end).exec();
}

// Applies one step and returns the range of the step that reverses it. The check, the script and
// both slots share one transaction, so a failure leaves database and log as they were.
Library::Impl::Range Library::Impl::applyUndoLog(std::int32_t direction, Range range, const UndoRecord& saved) {
  std::lock_guard lock(m_mutex);
  auto tx = immediate(m_db);
  // The slot must still name this instance and exactly this range. If another instance has
  // recorded an edit since, its record is there instead and the step is refused.
  const UndoRecord current = undoState(direction);
  if (current != UndoRecord{m_owner, range.end, range.start})
    throw KVUi::Undo::AbortUndo("Library modified in other plug-in instance. Undo changes there first!");
  std::string script;
  {
    Statement& s = stmt(logOfRange);
    Statement::Scope scope(s);
    // The query returns the newest row first, so changes are taken back in the reverse of the
    // order in which they were made.
    s.bind(range.start, range.end);
    while (s.executeStep()) script += s.getText(0) + ";\n";
  }
  deleteLogRange(range);
  // Read after the old rows are gone and before the script runs; last is read after it. Between
  // the two lie just the rows the script has logged, which are the way back.
  const std::int64_t first = lastUndoSequence(false);
  m_db.exec(script);
  const std::int64_t last = lastUndoSequence(true);
  // The opposite slot now names the new rows, while the slot just used gets back the record that
  // was there before this step. After edits A and B, undoing B leaves A in slot 1 and the redo of
  // B in slot 2.
  writeUndoState(direction == 1 ? 2 : 1, {m_owner, last, first});
  writeUndoState(direction, saved);
  commit(tx, m_db);
  notify();
  return {first, last};
}

// Library

Library::Library(const KVLib::FS::Filename& folder)
    : m_impl(Impl::find(KVLib::FS::Filename::join(folder.str(), "library.db"))) {
  if (!m_impl) throw std::runtime_error("Not a library: " + folder.str());
}
Library::Library(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {
  // Tests the member, because the parameter has been moved from and is null by now.
  if (!m_impl) throw std::invalid_argument("Library without a database");
}

std::vector<std::string> Library::categoryNames() const { return m_impl->categoryNames(); }
std::vector<std::string> Library::aliases(const std::string& c) const { return m_impl->aliases(c); }
std::vector<std::string> Library::parentCategories(const std::string& c) const { return m_impl->parentCategories(c); }
void Library::defineCategory(const std::string& name, std::vector<std::string> parents, std::vector<std::string> aliases) {
  m_impl->defineCategory(name, parents, aliases);
}
void Library::deleteCategories(const std::vector<std::string>& names) { m_impl->deleteCategories(names); }
void Library::resetCategories(bool removeUserEntries) { m_impl->resetCategories(removeUserEntries); }
void Library::clear() { m_impl->clear(); }
std::optional<KVLib::URL> Library::findSample(const std::string& ownerUrl, const std::string& fileName) const {
  return m_impl->findSample(ownerUrl, fileName);
}
const std::string& Library::containerFile(std::int64_t container) const { return m_impl->containerFile(container); }
bool Library::needsRescan() const { return m_impl->needsRescan(); }
// The reference points into the shared Impl, so it must not be used after the last owner has let
// go of it.
Library::PresetOperations<KVLib::VFS::ItemRef>& Library::operations() const { return *m_impl; }
bool Library::contains(const std::vector<KVLib::VFS::ItemRef>& items) const { return m_impl->contains(items); }
KVLib::NotificationBinder& Library::notifications() const { return *m_impl; }

// Undo steps

namespace {

// One entry in the undo queue. The same object serves both directions: after each apply its range
// covers the rows for the opposite one.
class MyAction final : public KVUi::Undo::Action {
public:
  MyAction(std::shared_ptr<Library::Impl> library, Library::Impl::Range range, Library::Impl::UndoRecord saved)
      : m_library(std::move(library)), m_range(range), m_saved(std::move(saved)) {}

  // The step's log rows go with it (trimmed, cleared, or dropped as a redo candidate).
  ~MyAction() override {
    // An exception must not leave a destructor, so a failed deletion is only logged.
    try {
      m_library->deleteLogRange(m_range);
    } catch (const std::exception& e) {
      logger().log(KVLib::Logger::WARN, "Undo log rows were not removed: {}", e.what());
    }
  }

  // The directions 1 and 2 are also the slot ids in UNDOSTATE.
  void undo() override { apply(1, "undo"); }
  void redo() override { apply(2, "redo"); }
  std::string name() const override { return "Library edit"; }
  void notify() {}
  void execute() { redo(); }
  bool isEmpty() const { return false; }

private:
  void apply(std::int32_t direction, const char* what) {
    try {
      // Held over both calls, so no other thread can change the slots between the read and the
      // update.
      std::lock_guard lock(m_library->mutex());
      // Read before applyUndoLog overwrites the opposite slot. It is the record to put back when
      // the step is later applied the other way.
      const auto other = m_library->undoState(direction == 1 ? 2 : 1);
      // If this throws, neither m_range nor m_saved has changed, and the step still describes the
      // database.
      m_range = m_library->applyUndoLog(direction, m_range, m_saved);
      m_saved = other;
    } catch (const SQLite::Exception&) {
      std::throw_with_nested(KVUi::Undo::AbortUndo(what));
    }
  }

  // Shared ownership keeps the database open for as long as a queue holds the step, since even the
  // destructor needs it.
  std::shared_ptr<Library::Impl> m_library;
  Library::Impl::Range m_range;
  Library::Impl::UndoRecord m_saved;
};

} // namespace

struct Library::UndoState::Impl {
  std::shared_ptr<Library::Impl> library;
  // Held by reference, so the queue must outlive the UndoState.
  KVUi::Undo::Queue& queue;
  std::int64_t start;
  int exceptions;

  ~Impl() {
    // More exceptions in flight than at construction mean this scope is being left by a throw, and
    // nothing is queued. Comparing counts keeps it working inside cleanup code during another
    // unwind: 1 at the start and 1 at the end still records.
    if (std::uncaught_exceptions() > exceptions) return;
    // No exception may leave: a failure (busy after the timeout, say) rolls back, is logged and
    // queues nothing.
    try {
      std::lock_guard lock(library->mutex());
      const std::int64_t end = library->lastUndoSequence(true);
      // No new log rows means nothing was edited, so no empty step is queued.
      if (end == start) return;
      // Declared outside the block so that it outlives the transaction. If the commit fails, the
      // rollback comes first, and only then does the action's destructor delete its log rows.
      std::unique_ptr<MyAction> action;
      {
        auto tx = immediate(library->database());
        // The previous record of the undo slot goes into the action, which puts it back when the
        // step is undone.
        const auto saved = library->undoState(1);
        action = std::make_unique<MyAction>(library, Library::Impl::Range{start, end}, saved);
        library->writeUndoState(1, {library->owner(), end, start});
        commit(tx, library->database());
      }
      // Done after the commit, since adding a step can drop redo steps whose destructors delete
      // log rows of their own.
      queue.add(std::move(action));
    } catch (const std::exception& e) {
      logger().log(KVLib::Logger::ERROR, "The library edit was not recorded for undo: {}", KVLib::exceptionString(e));
    }
  }
};

// The log position is read here, so the object has to be created before the edits it is to cover.
Library::UndoState::UndoState(Library& library, KVUi::Undo::Queue& queue)
    : m_impl(new Impl{library.impl(), queue, library.impl()->lastUndoSequence(false), std::uncaught_exceptions()}) {}

// Defaulted here, where Impl is a complete type. Destroying m_impl is what records the edit.
Library::UndoState::~UndoState() = default;

} // namespace OM
