// Indexing: walking locations, loading files without their sample data, and recording their
// items with containers, categories and sample links.
#include "library/libraryimpl.h"

#include <kvlib/log/logger.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace OM {

namespace {

using KVLib::URL;
using Statement = Library::Statement;

// Walks locations through a queue, has the loader read each loadable file and records its items,
// samples, links and categories in SQLite. scanRoots holds the library's mutex and one transaction
// around a Run; inside it each file has a savepoint, so a bad file is undone and reported while a
// failing database ends everything. The Run shares its keywords and the set of visited URLs
// between files. An item's categories come from its own name, else from its samples, else from the
// file's name where there is such a fallback. A Keyword is a category name or alias with the ids
// classify weighs against those already found.
struct Keyword {
  std::string name;
  std::int64_t id = 0;
  bool topLevel = false;
  bool alias = false;
  std::vector<std::int64_t> ancestors;
  std::vector<std::int64_t> excludedBy;
};

// topLevel tells that a top-level keyword has matched; merging keeps it set if either side had it.
// The set absorbs ids found twice.
struct Categories {
  std::set<std::int64_t> ids;
  bool topLevel = false;
  bool empty() const noexcept { return ids.empty(); }
  void merge(const Categories& o) {
    ids.insert(o.ids.begin(), o.ids.end());
    topLevel = topLevel || o.topLevel;
  }
};

// "3,7" gives 3 and 7, an empty text gives no ids. Text that is not a number makes stoll throw.
std::vector<std::int64_t> idsOf(const std::string& list) {
  std::vector<std::int64_t> out;
  std::istringstream in(list);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(std::stoll(part));
  return out;
}

// Longer names first; a name contained in another is passed over once the longer one matched.
// Containment is tested literally (instr), not with LIKE, so "_" and "%" in names are letters.
constexpr const char* keywordQuery =
    "WITH RECURSIVE\n parent_cat(c, p) AS (\n SELECT CATEGORY, PARENT FROM SUBCATEGORIES\n UNION\n"
    " SELECT CATEGORY, parent_cat.p FROM SUBCATEGORIES s JOIN parent_cat ON s.PARENT = parent_cat.c\n )\n"
    "SELECT q.*, GROUP_CONCAT(xc.ID) AS IFNORE_IF FROM\n"
    "(SELECT c.NAME, c.rowid AS ID, c.TOPLEVEL, 0 AS ALIAS, GROUP_CONCAT(pc.p) AS PARENTS FROM CATEGORIES c "
    "LEFT JOIN parent_cat pc ON c.rowid = pc.c GROUP BY c.rowid\n UNION\n"
    " SELECT a.NAME, a.CATEGORY AS ID, c.TOPLEVEL, 1, GROUP_CONCAT(pc.p) FROM ALIASES a JOIN CATEGORIES c ON "
    "c.rowid = a.CATEGORY LEFT JOIN parent_cat pc ON a.CATEGORY = pc.c GROUP BY a.rowid\n ) q\n LEFT JOIN\n"
    " (SELECT rowid AS ID, NAME FROM CATEGORIES UNION SELECT CATEGORY AS ID, NAME FROM ALIASES) xc\n"
    " ON xc.ID != q.ID AND xc.NAME != q.NAME and instr(xc.NAME, q.NAME) > 0\n"
    " GROUP BY q.NAME\n ORDER BY length(q.NAME) DESC, q.NAME";

// Needs the keywords longest first, as keywordQuery sorts them. With "BASS DRUM" and "BASS" as
// unrelated categories, "Bass Drum 01" matches the longer one first; its id is then among the
// excludedBy of "BASS", which is passed over. Only the item's name is put in upper case, so a
// keyword holding lower-case letters would not match.
Categories classify(const std::vector<Keyword>& keywords, const std::string& name) {
  std::string upper = name;
  // The cast matters for bytes above 127: toupper has undefined behaviour for negative values
  // other than EOF.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  Categories out;
  auto has = [&](const std::vector<std::int64_t>& ids) {
    for (auto id : ids)
      if (out.ids.contains(id)) return true;
    return false;
  };
  for (const Keyword& k : keywords) {
    // The id may be there already through a longer alias or as an ancestor of an earlier match.
    if (out.ids.contains(k.id) || has(k.excludedBy)) continue;
    if (upper.find(k.name) == std::string::npos) continue;
    // Looked up before the keyword's own id goes in, so it speaks only of earlier matches.
    const bool ancestorPresent = has(k.ancestors);
    // Once a top-level category is found, an alias counts only beneath something already matched;
    // a category's proper name is not held to that.
    if (k.alias && out.topLevel && !ancestorPresent) continue;
    out.ids.insert(k.id);
    // The match that sets topLevel still brings its ancestors along, unless one is present. Later
    // matches add just their own id.
    if (!out.topLevel) {
      out.topLevel = k.topLevel;
      if (!ancestorPresent) out.ids.insert(k.ancestors.begin(), k.ancestors.end());
    }
  }
  return out;
}

std::string fileText(const URL& url) {
  if (url.scheme() == "file") return KVLib::FS::Filename(url).str();
  return URL::unescape(url.path());
}

// "/a/Kick 01.wav" gives "Kick 01" and "a.b.c" gives "a.b". A name whose only dot comes first,
// such as ".wav", stays whole.
std::string stemOf(const URL& url) {
  std::string path = URL::unescape(url.path());
  path = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (const auto dot = path.rfind('.'); dot != std::string::npos && dot > 0) path.resize(dot);
  return path;
}

// The statements of one run, for one item table.
struct TableStatements {
  // Table and column names cannot be bound as parameters, so they are joined into the text; Run
  // passes only fixed names. The insert finds PARENT by the container's URL, so the container has
  // to be recorded first, or PARENT becomes NULL.
  TableStatements(sqlite3* h, const std::string& table, const std::string& singular)
      : insert(h, "INSERT OR IGNORE INTO " + table + "(URL, NAME, PARENT) VALUES(?, ?, (SELECT rowid FROM CONTAINERS "
                  "WHERE URL = ?))"),
        link(h, "INSERT OR REPLACE INTO " + singular + "_CATEGORIES(" + singular + ", CATEGORY) VALUES((SELECT rowid "
                "FROM " + table + " WHERE URL = ?), ?)"),
        unlink(h, "DELETE FROM " + singular + "_CATEGORIES WHERE " + singular + " = (SELECT rowid FROM " + table +
                  " WHERE URL = ?)"),
        known(h, "SELECT rowid FROM " + table + " WHERE URL = ?") {}
  Statement insert, link, unlink, known;
};

class Run {
public:
  Run(Library::Impl& library, Library::Loader& loader, ProcessCallbacks& callbacks, bool recategorise)
      : m_db(library.database()), m_loader(loader), m_callbacks(callbacks), m_recategorise(recategorise),
        m_container(m_db.getHandle(),
                    "INSERT OR IGNORE INTO CONTAINERS(URL, FILE, PARENT) VALUES(?, ?, (SELECT rowid FROM CONTAINERS WHERE "
                    "URL = ?))"),
        m_presets(m_db.getHandle(), "PRESETS", "PRESET"), m_matrices(m_db.getHandle(), "MATRICES", "MATRIX"),
        m_samples(m_db.getHandle(), "SAMPLES", "SAMPLE"),
        // Only samples and items that are rows get a link: a sample passed over by a recategorising
        // run has none.
        m_samplePreset(m_db.getHandle(), "INSERT OR REPLACE INTO SAMPLE_PRESETS(SAMPLE, PRESET) SELECT s.rowid, p.rowid "
                                         "FROM SAMPLES s, PRESETS p WHERE s.URL = ? AND p.URL = ?"),
        m_sampleMatrix(m_db.getHandle(), "INSERT OR REPLACE INTO SAMPLE_MATRICES(SAMPLE, MATRIX) SELECT s.rowid, "
                                         "p.rowid FROM SAMPLES s, MATRICES p WHERE s.URL = ? AND p.URL = ?"),
        m_sampleCategories(m_db.getHandle(),
                           "SELECT CATEGORY FROM SAMPLE_CATEGORIES WHERE SAMPLE = (SELECT rowid FROM SAMPLES WHERE URL = ?)") {
    // The keywords are read once for the whole run. Columns 4 and 5 are the ancestors' ids and the
    // ids of other names that contain this one.
    Statement q(m_db.getHandle(), keywordQuery);
    m_keywords.reserve(200);
    while (q.executeStep())
      m_keywords.push_back({q.getText(0), q.getInt64(1), q.getInt64(2) != 0, q.getInt64(3) == 1, idsOf(q.getText(4)),
                            idsOf(q.getText(5))});
  }

  // Children go to the back of the queue, so a location's entries are handled after everything
  // already waiting.
  void run(std::deque<URL> queue) {
    while (!queue.empty()) {
      const URL url = std::move(queue.front());
      queue.pop_front();
      // The set also holds items and samples recorded so far: a sample file already recorded with
      // an instrument is not loaded again when the walk reaches it.
      if (m_visited.contains(url.text())) continue;
      m_callbacks.progress(url);  // AbortProcess here ends the run
      std::optional<int> kind;
      try {
        // If detection throws, kind stays empty and the URL is tried as a location to list.
        kind = m_loader.detectKind(url);
      } catch (const std::exception&) {
      }
      if (kind) {
        recordFile(url, *kind);
      } else {
        try {
          for (const auto& child : KVLib::VFS::Item::forURL(url)->children()) queue.push_back(child->url());
        } catch (const std::exception&) {
          // Neither a loadable file nor a listable location.
        }
      }
      m_callbacks.endStep();
    }
  }

  const std::vector<std::string>& failures() const noexcept { return m_failures; }

private:
  // One file inside a savepoint: a failure takes back what it had recorded.
  void recordFile(const URL& url, int kind) {
    // Starts the list afresh, so that forget takes back only what this file marks as visited.
    m_added.clear();
    exec("SAVEPOINT scanfile");
    try {
      URL container = url;
      Categories fallback;
      // Up to kind 1 the file itself is the container and its name supplies fallback categories.
      // Above that the folder is the container, and there is no fallback.
      if (kind <= 1) {
        fallback = fallbackOf(url);
      } else {
        std::string path = URL::unescape(url.path());
        // The closing slash is kept: "/a/b/lead.x" leaves "/a/b/".
        path.resize(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
        container = URL::fromPath(path);
      }
      // Comes before any item, because the inserts look up the container's row. Being inside the
      // savepoint, a newly added row goes again if the file fails.
      addContainer(container);
      const Library::Loader::Bank bank = m_loader.load(url, kind, m_callbacks);
      // Programs and matrices come before the loose waves, so a sample they use is recorded with
      // their categories to fall back on, and recordLooseWave then passes it over.
      for (const auto& p : bank.programs) recordItem(p, m_presets, m_samplePreset, container, fallback);
      for (const auto& m : bank.matrices) recordItem(m, m_matrices, m_sampleMatrix, container, fallback);
      for (const auto& w : bank.waves) recordLooseWave(w, container, fallback);
      exec("RELEASE scanfile");
    } catch (const AbortProcess&) {
      // The user's abort is not a failure of the file. It leaves scanRoots before the commit, so
      // the transaction takes back the whole run.
      throw;
    } catch (const SQLite::Exception& e) {
      // The database itself failed (a full disk, a file that may grow no further, a lock held
      // too long): no later file would fare better, and SQLite may have given the whole
      // transaction up, so the run ends with that cause rather than a failed savepoint's.
      if (databaseFailed(e.getErrorCode()) || sqlite3_get_autocommit(m_db.getHandle()))
        throw databaseError(m_db.getHandle(), e.getErrorCode());
      // Other SQL errors are put down to this file alone, and the run goes on with the next.
      forget(url, e.what());
    } catch (const std::system_error& e) {
      // Autocommit being on means that the surrounding transaction is gone, and the savepoint with
      // it; a rollback to it would fail and hide the cause.
      if (sqlite3_get_autocommit(m_db.getHandle()))
        throw SQLite::Exception("The library's transaction ended while " + url.text() + " was recorded", SQLITE_ABORT);
      // Nothing can be written any more (a full disk, a size limit, a read-only folder): every
      // later file would fail the same way, and the cause is the system's, not the file's.
      if (storageFull(e.code())) {
        exec("ROLLBACK TO scanfile");
        exec("RELEASE scanfile");
        // Thrown from within a handler, this is not caught by the handlers beside it and ends the
        // run.
        throw SQLite::Exception(url.text() + " could not be recorded (" + storageCause(e.code().value()) + ")",
                                SQLITE_FULL);
      }
      forget(url, e.what());
    } catch (const std::exception& e) {
      if (sqlite3_get_autocommit(m_db.getHandle()))
        throw SQLite::Exception("The library's transaction ended while " + url.text() + " was recorded", SQLITE_ABORT);
      forget(url, e.what());
    }
  }

  static bool storageFull(const std::error_code& code) {
    // The numbers are errno values only in these two categories; elsewhere the same number may
    // mean something different.
    if (code.category() != std::generic_category() && code.category() != std::system_category()) return false;
    const int e = code.value();
    return e == ENOSPC || e == EFBIG || e == EDQUOT || e == EROFS;
  }

  // What a file that failed had recorded goes; the file is named among the failures, with why.
  void forget(const URL& url, const std::string& why) {
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it, so
    // the next file can start its own.
    exec("ROLLBACK TO scanfile");
    exec("RELEASE scanfile");
    // The rows of these URLs were rolled back, so a later file using the same sample must be able
    // to record it anew.
    for (const auto& a : m_added) m_visited.erase(a);
    m_failures.push_back(why.empty() ? url.text() : url.text() + " (" + why + ")");
  }

  // With the system's cause where SQLite met one.
  void exec(const char* sql) {
    try {
      m_db.exec(sql);
    } catch (const SQLite::Exception& e) {
      throw databaseError(m_db.getHandle(), e.getErrorCode());
    }
  }

  // Picks out errors that would meet the next file too. The low byte is the primary code: 2067, a
  // broken UNIQUE constraint, becomes 19 and gives false, so only the file is given up.
  static bool databaseFailed(int code) {
    switch (code & 0xFF) {
    case SQLITE_FULL: case SQLITE_IOERR: case SQLITE_READONLY: case SQLITE_CORRUPT: case SQLITE_NOTADB:
    case SQLITE_CANTOPEN: case SQLITE_NOMEM: case SQLITE_BUSY: case SQLITE_LOCKED: case SQLITE_PERM:
    case SQLITE_INTERRUPT: case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
    }
  }

  Categories fallbackOf(const URL& url) {
    auto it = m_fallbacks.find(url.text());
    if (it == m_fallbacks.end()) it = m_fallbacks.emplace(url.text(), classify(m_keywords, stemOf(url))).first;
    return it->second;
  }

  void addContainer(const URL& container) {
    Statement::Scope scope(m_container);
    m_container.bind(container.text(), fileText(container), std::string()).exec();
  }

  bool known(TableStatements& t, const URL& url) {
    Statement::Scope scope(t.known);
    t.known.bind(url.text());
    return t.known.executeStep();
  }

  // Answers true the first time a URL is met. The copy in m_added lets forget unmark it if the
  // file fails.
  bool visit(const URL& url) {
    if (!m_visited.insert(url.text()).second) return false;
    m_added.push_back(url.text());
    return true;
  }

  // Old links go first, so the new categories replace them instead of adding to them. With no
  // categories the row ends up without links.
  void setLinks(TableStatements& t, const URL& url, const Categories& categories) {
    {
      Statement::Scope scope(t.unlink);
      t.unlink.bind(url.text()).exec();
    }
    for (auto id : categories.ids) {
      Statement::Scope scope(t.link);
      t.link.bind(url.text(), id).exec();
    }
  }

  void insertItem(TableStatements& t, const URL& url, const std::string& name, const URL& container) {
    Statement::Scope scope(t.insert);
    t.insert.bind(url.text(), name, container.text()).exec();
  }

  void recordItem(const Library::Loader::Item& item, TableStatements& t, Statement& sampleLink, const URL& container,
                  const Categories& fallback) {
    // Checked before visit, so an item that has no row is neither marked nor has its samples
    // looked at through it.
    if (m_recategorise && !known(t, item.url)) return;
    if (!visit(item.url)) return;
    m_callbacks.progress(item.url);
    insertItem(t, item.url, item.name, container);
    Categories a = classify(m_keywords, item.name);
    Categories s;
    for (const auto& w : item.waves) {
      // Categories flow both ways: a sample without a keyword of its own takes the item's, and s
      // gathers what the samples bring for an item whose name says nothing.
      s.merge(recordSample(w, a, container));
      Statement::Scope scope(sampleLink);
      // The link is selected from existing rows, so it has to follow both the item's insert and
      // recordSample.
      sampleLink.bind(w.url.text(), item.url.text()).exec();
    }
    // An item "Init" with a sample "Kick 01" gets the categories of "Kick 01"; only when the
    // samples give none either does the file's name count.
    if (a.empty()) a = s;
    if (a.empty()) a = fallback;
    setLinks(t, item.url, a);
    m_callbacks.endStep();
  }

  // The answer is meant for the item: a newly recorded sample gives only what its own name
  // matched, even if the fallback was stored for it.
  Categories recordSample(const Library::Loader::Wave& w, const Categories& fallback, const URL& container) {
    // A sample already met in this run is not written again; its stored categories are read back
    // and joined to the fallback.
    if (!visit(w.url)) {
      Categories out = fallback;
      Statement::Scope scope(m_sampleCategories);
      m_sampleCategories.bind(w.url.text());
      while (m_sampleCategories.executeStep()) out.ids.insert(m_sampleCategories.getInt64(0));
      return out;
    }
    if (m_recategorise && !known(m_samples, w.url)) return fallback;
    m_callbacks.progress(w.url);
    insertItem(m_samples, w.url, w.name, container);
    const Categories own = classify(m_keywords, w.name);
    setLinks(m_samples, w.url, own.empty() ? fallback : own);
    m_callbacks.endStep();
    return own;
  }

  void recordLooseWave(const Library::Loader::Wave& w, const URL& container, const Categories& fallback) {
    // Tested without marking, so a sample that the next line passes over does not count as
    // visited.
    if (m_visited.contains(w.url.text())) return;
    if (m_recategorise && !known(m_samples, w.url)) return;
    visit(w.url);
    m_callbacks.progress(w.url);
    insertItem(m_samples, w.url, w.name, container);
    const Categories own = classify(m_keywords, w.name);
    setLinks(m_samples, w.url, own.empty() ? fallback : own);
    m_callbacks.endStep();
  }

  SQLite::Database& m_db;
  Library::Loader& m_loader;
  ProcessCallbacks& m_callbacks;
  bool m_recategorise;
  std::vector<Keyword> m_keywords;
  Statement m_container;
  TableStatements m_presets, m_matrices, m_samples;
  Statement m_samplePreset, m_sampleMatrix, m_sampleCategories;
  std::unordered_set<std::string> m_visited;
  std::vector<std::string> m_added;  // visited by the current file
  std::unordered_map<std::string, Categories> m_fallbacks;
  std::vector<std::string> m_failures;
};

} // namespace

void Library::Impl::scanRoots(Library::Loader& loader, std::deque<KVLib::URL> queue, ProcessCallbacks& callbacks,
                              bool recategorise) {
  // Held through the whole run, loading included, so other work that needs this mutex waits until
  // indexing ends.
  std::lock_guard lock(m_mutex);
  std::vector<std::string> failures;
  {
    Run run(*this, loader, callbacks, recategorise);
    // IMMEDIATE asks for the write lock at once: another writer is met here, before any file has
    // been loaded.
    SQLite::Transaction tx(m_db, SQLite::TransactionBehavior::IMMEDIATE);
    // Each known item reached by the run gets its links anew. Because this is inside the
    // transaction, an abort brings the old links back.
    if (recategorise) m_db.exec("DELETE FROM PRESET_CATEGORIES;DELETE FROM SAMPLE_CATEGORIES;DELETE FROM MATRIX_CATEGORIES;");
    run.run(std::move(queue));
    if (recategorise) {
      // Cleared in the same transaction as the new links, so the mark goes only if they are
      // stored.
      setMetaInfo(m_db, "rescan", 0);
      m_db.exec("DELETE FROM UNDOLOG;");
    }
    try {
      tx.commit();
    } catch (const SQLite::Exception& e) {
      throw databaseError(m_db.getHandle(), e.getErrorCode());
    }
    // Copied out because the Run ends with this block, while the list is needed after it.
    failures = run.failures();
  }
  notify();
  // By now the other files are committed and notify has run, so this exception reports partial
  // success; the library may well have changed.
  if (!failures.empty()) {
    std::string text = "Failed to process the following: \n";
    for (const auto& f : failures) text += f + "\n";
    throw std::runtime_error(text);
  }
}

void Library::Impl::rescanAll(Library::Loader& loader, ProcessCallbacks& callbacks) {
  std::deque<KVLib::URL> queue;
  {
    // The lock ends with this block, before scanRoots takes the same mutex itself.
    std::lock_guard lock(m_mutex);
    Statement& s = stmt(localUrls);
    Statement::Scope scope(s);
    while (s.executeStep()) queue.emplace_back(s.getText(0));
  }
  scanRoots(loader, std::move(queue), callbacks, true);
}

void Library::Impl::removeContainers(const std::vector<KVLib::URL>& containers) {
  if (containers.empty()) return;
  std::lock_guard lock(m_mutex);
  std::string list;
  // Three containers give "?,?,?", one place for each URL bound below.
  for (std::size_t i = 0; i < containers.size(); ++i) list += i ? ",?" : "?";
  const std::string parents = "(SELECT rowid FROM CONTAINERS WHERE URL IN (" + list + "))";
  SQLite::Transaction tx(m_db, SQLite::TransactionBehavior::IMMEDIATE);
  // Each statement passed in must contain the list exactly once, since every URL is bound once,
  // counting from 1.
  auto run = [&](const std::string& sql) {
    Statement s(m_db.getHandle(), sql);
    int i = 0;
    for (const auto& c : containers) s.bindOne(++i, c.text());
    s.exec();
  };
  // Items go before their containers: the subquery finds them through the container rows, which
  // the next statement deletes.
  for (const char* table : {"PRESETS", "SAMPLES", "MATRICES"}) run(std::string("DELETE FROM ") + table + " WHERE PARENT IN " + parents);
  run("DELETE FROM CONTAINERS WHERE URL IN (" + list + ")");
  tx.commit();
  notify();
}

// Unlike a rescan, adding keeps the links of items it does not reach and also records ones that
// have no row yet.
void Library::add(Loader& loader, const std::vector<KVLib::URL>& urls, ProcessCallbacks& callbacks) {
  m_impl->scanRoots(loader, std::deque<KVLib::URL>(urls.begin(), urls.end()), callbacks, false);
}
void Library::rescanAll(Loader& loader, ProcessCallbacks& callbacks) { m_impl->rescanAll(loader, callbacks); }
void Library::removeContainers(const std::vector<KVLib::URL>& containers) { m_impl->removeContainers(containers); }

} // namespace OM
