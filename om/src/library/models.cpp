// The library tab's tables: pages of rows out of the list views, sorted and filtered by SQLite.
#include "library/libraryimpl.h"

#include <array>
#include <map>
#include <stdexcept>

namespace OM {

namespace {

struct Row {
  std::int64_t id = 0;
  std::array<std::string, 3> cells;
};

// Rows read per query. A page starts at the row asked for, not at a multiple of 100: asking for
// row 250 with nothing cached loads rows 250 to 349.
constexpr std::int64_t pageSize = 100;

// A search condition's test; its one parameter is the search text as a literal pattern.
constexpr const char* containsText = " LIKE '%' || ? || '%' ESCAPE '\\'";

// Selects the text query() builds. Each mode has its own parameters after the search patterns:
// limit and offset, none, one id, or the first and last row number.
enum Mode { page = 0, count = 1, positionOfId = 2, idsInRange = 3 };

// Search text as a LIKE pattern that finds it literally.
std::string likeLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The backslash is the ESCAPE character of containsText, so it must be escaped along with the
    // wildcards. The text 50%_a becomes 50\%\_a and matches only itself.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

// The state behind one table: search text, sort order, one page of rows and the row count. The
// table model, sorter and operations made for a table share one Cache, so a position means the
// same row to all three. A library notification drops the page and count and is passed on to this
// object's own listeners.
class Cache : public KVLib::Notifications<> {
public:
  Cache(std::shared_ptr<Library::Impl> library, std::string view, std::array<std::string, 3> shown,
        std::vector<std::string> searched)
      : m_library(std::move(library)), m_view(std::move(view)), m_shown(std::move(shown)),
        m_searched(std::move(searched)) {
    std::lock_guard lock(m_library->mutex());
    m_subscription = m_library->bind([this] {
      invalidate();
      notify();
    });
  }
  ~Cache() override {
    // The subscription ends first, so no notification reaches a half-destroyed cache. The
    // statements are dropped here, not by the member destructors, so that they are finalised on
    // the shared connection while the lock is held. The lock is released before m_library lets go
    // of the mutex's owner.
    std::lock_guard lock(m_library->mutex());
    m_subscription.reset();
    m_statements.clear();
  }

  const std::shared_ptr<Library::Impl>& library() const noexcept { return m_library; }

  // Returns a reference into the current page, so it lasts only until another page is loaded or
  // the cache is invalidated. TableModelBase::value() copies it at once.
  const std::string& cell(int column, std::int64_t row) {
    if (column < 0 || column > 2) throw std::out_of_range(std::to_string(column));
    if (row < 0 || row >= rowCount()) throw std::out_of_range(std::to_string(row));
    if (row < m_pageStart || row >= m_pageStart + std::int64_t(m_page.size())) {
      std::lock_guard lock(m_library->mutex());
      m_page.clear();
      m_pageStart = row;
      auto& s = prepared(page);
      Library::Statement::Scope scope(s);
      // The search patterns take the first parameters and i is the last one bound. With two
      // conditions the limit becomes parameter 3 and the offset 4; with no search they are 1 and
      // 2.
      int i = bindSearch(s);
      s.bindOne(++i, pageSize);
      s.bindOne(++i, row);
      ++pageReads;
      while (s.executeStep()) m_page.push_back({s.getInt64(0), {s.getText(1), s.getText(2), s.getText(3)}});
      // The count checked above may be a cached one, so the rows can be gone by now. An empty page
      // must not reach the index below.
      if (m_page.empty()) throw std::out_of_range(std::to_string(row));
    }
    return m_page[std::size_t(row - m_pageStart)].cells[std::size_t(column)];
  }

  std::int64_t rowCount() {
    // An optional rather than a zero, so that an empty table's count is remembered too and not
    // queried again.
    if (!m_count) {
      std::lock_guard lock(m_library->mutex());
      auto& s = prepared(count);
      Library::Statement::Scope scope(s);
      bindSearch(s);
      ++countReads;
      m_count = s.executeStep() ? s.getInt64(0) : 0;
    }
    return *m_count;
  }

  void setSearch(const std::string& text) {
    // Unchanged text keeps the page and count and tells no listener.
    if (text == m_search) return;
    m_search = text;
    invalidate();
    notify();
  }

  int order(int column) const {
    if (column < 0 || column > 2) throw std::out_of_range(std::to_string(column));
    return m_orders[std::size_t(column)];
  }
  // Makes column the first sort key and keeps earlier ones as tie breakers: sorting by 0 and then
  // by 2 leaves the keys {2, 0}. Order 0 takes the column out. The column is not checked here;
  // SorterT calls order() first, which throws for a bad one. No notification goes out, as SorterT
  // fires the sort events itself.
  void setOrder(int column, int order) {
    m_orders[std::size_t(column)] = order;
    // Removed before it is inserted again, so a column appears at most once in ORDER BY.
    std::erase(m_keys, column);
    if (order != 0) m_keys.insert(m_keys.begin(), column);
    invalidate();
  }
  int primary() const { return m_keys.empty() ? -1 : m_keys.front(); }

  std::int64_t positionOf(std::int64_t id) {
    std::lock_guard lock(m_library->mutex());
    auto& s = prepared(positionOfId);
    Library::Statement::Scope scope(s);
    int i = bindSearch(s);
    s.bindOne(++i, id);
    // row_number() counts from 1 while positions count from 0. An id that does not exist or that
    // the search filters out gives -1.
    return s.executeStep() ? s.getInt64(1) - 1 : -1;
  }

  // Ids of the positions, each run of consecutive ones read with one query.
  std::vector<std::int64_t> idsAt(const std::vector<std::uint64_t>& positions) {
    std::lock_guard lock(m_library->mutex());
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < positions.size();) {
      // The positions {4, 5, 6, 9} make two queries, for row numbers 5 to 7 and 10 to 10.
      // Positions past the end match nothing, so the result can be shorter than the input. The
      // position -1 wraps to row number 0, which no row has.
      std::size_t j = i;
      while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1) ++j;
      auto& s = prepared(idsInRange);
      Library::Statement::Scope scope(s);
      int n = bindSearch(s);
      s.bindOne(++n, std::int64_t(positions[i] + 1));
      s.bindOne(++n, std::int64_t(positions[j] + 1));
      while (s.executeStep()) ids.push_back(s.getInt64(0));
      i = j + 1;
    }
    return ids;
  }

  int pageReads = 0;
  int countReads = 0;

private:
  // The prepared statements stay: they are keyed by their SQL, so a new order or filter simply
  // selects another one.
  void invalidate() {
    m_page.clear();
    m_pageStart = 0;
    m_count.reset();
  }

  // Every ordering ends with the row id, so that pages and the position queries see one and the
  // same order, also among equal names and with no sort key at all: positions become ids that
  // operations act on.
  std::string ordering() const {
    std::string s = "ORDER BY ";
    bool descending = false;
    for (int key : m_keys) {
      // Overwritten on each pass, so after the loop it holds the direction of the last key.
      // Sorting by name descending gives "ORDER BY NAME COLLATE NOCASE DESC, ID DESC"; without
      // keys it is "ORDER BY ID".
      descending = m_orders[std::size_t(key)] == 2;
      s += m_shown[std::size_t(key)] + " COLLATE NOCASE";
      if (descending) s += " DESC";
      s += ", ";
    }
    // In the direction of the last key, so that an index of (name, id) serves a sort by name.
    return s + (descending ? "ID DESC" : "ID");
  }

  // Only the code's own view and column names reach the text; the search text is bound.
  std::string query(Mode mode) const {
    // The filter sits inside the numbered subquery in the position modes, so row numbers count
    // only matching rows and agree with the page offsets. Each condition must hold exactly one
    // parameter, because bindSearch() binds one pattern per condition.
    std::string filter;
    if (!m_search.empty()) {
      for (std::size_t i = 0; i < m_searched.size(); ++i)
        filter += (i ? " OR " : " WHERE ") + m_searched[i];
    }
    switch (mode) {
      // The star relies on the view's column order: cell() reads the id from column 0 and the
      // three shown texts from columns 1 to 3.
      case page: return "SELECT * FROM " + m_view + filter + " " + ordering() + " LIMIT ? OFFSET ?";
      case count: return "SELECT count(*) FROM " + m_view + filter;
      case positionOfId:
        return "SELECT * FROM (SELECT ID, row_number() OVER win AS IDX FROM " + m_view + filter + " WINDOW win AS (" +
               ordering() + " )) WHERE ID = ?";
      case idsInRange:
        return "SELECT * FROM (SELECT ID, row_number() OVER win AS IDX FROM " + m_view + filter + " WINDOW win AS (" +
               ordering() + " )) WHERE IDX >= ? AND IDX <= ?";
    }
    return {};
  }

  // Prepares each distinct SQL text once and keeps it. The search text is bound and not part of
  // the key, so typing another search reuses the statement. Callers hold the library's mutex.
  Library::Statement& prepared(Mode mode) {
    const std::string sql = query(mode);
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
      it = m_statements.emplace(sql, std::make_unique<Library::Statement>(m_library->database().getHandle(), sql)).first;
    return *it->second;
  }

  // Returns the number of parameters bound, from which the caller goes on counting. It must bind
  // nothing for an empty search, since query() then writes no conditions.
  int bindSearch(Library::Statement& s) const {
    int i = 0;
    if (m_search.empty()) return i;
    const std::string pattern = likeLiteral(m_search);
    for (std::size_t k = 0; k < m_searched.size(); ++k) s.bindOne(++i, pattern);
    return i;
  }

  std::shared_ptr<Library::Impl> m_library;
  std::string m_view;
  std::array<std::string, 3> m_shown;
  std::vector<std::string> m_searched;
  std::array<int, 3> m_orders{};
  // Columns with a non-zero order, the most recently sorted first.
  std::vector<int> m_keys;
  std::string m_search;
  std::int64_t m_pageStart = 0;
  std::vector<Row> m_page;
  std::optional<std::int64_t> m_count;
  std::map<std::string, std::unique_ptr<Library::Statement>> m_statements;
  KVLib::NotificationBinder::Handle m_subscription;
};

class TableModelBase final : public KVUi::TableModel {
public:
  TableModelBase(std::shared_ptr<Cache> cache, std::array<const char*, 3> titles)
      : m_cache(std::move(cache)), m_titles(titles) {
    // Reached when the library changes or the search text does; a new sort order arrives through
    // SorterT's events instead.
    m_subscription = m_cache->bind([this] { fireStructureChanged(-1, -1); });
  }
  std::string value(int column, std::int64_t row) override { return m_cache->cell(column, row); }
  std::int64_t rowCount() override { return m_cache->rowCount(); }
  int columnCount() const override { return 3; }
  std::string columnName(int column) const override {
    if (column < 0 || column > 2) throw std::out_of_range(std::to_string(column));
    return m_titles[std::size_t(column)];
  }
  const std::shared_ptr<Cache>& cache() const noexcept { return m_cache; }

private:
  std::shared_ptr<Cache> m_cache;
  std::array<const char*, 3> m_titles;
  // Declared after m_cache, so it is destroyed first and the callback cannot outlive the model it
  // points to.
  KVLib::NotificationBinder::Handle m_subscription;
};

// The cache already delivers rows in sorted order, so view and model rows are normally the same
// number. Only while the sort events are fired do the conversions use row ids: a listener can turn
// a row into its id at sortBegin, under the old order, and the id back into a row at sortEnd,
// under the new one.
class SorterT final : public KVUi::RowSorter {
public:
  explicit SorterT(std::shared_ptr<Cache> cache) : m_cache(std::move(cache)) {}
  void setSortOrder(int column, int order) override {
    if (order == m_cache->order(column)) return;
    m_changing = true;
    try {
      fire(sortBegin);
      m_cache->setOrder(column, order);
      fire(sortEnd);
    } catch (...) {
      // Also reset when a listener or the cache throws; otherwise later conversions would go on
      // returning ids in place of rows.
      m_changing = false;
      throw;
    }
    m_changing = false;
  }
  int sortOrder(int column) const override { return m_cache->order(column); }
  std::int64_t viewToModel(std::int64_t row) override {
    // While sorting, a row that does not exist gives no id, and at(0) throws std::out_of_range.
    return m_changing ? m_cache->idsAt({std::uint64_t(row)}).at(0) : row;
  }
  std::int64_t modelToView(std::int64_t index) override { return m_changing ? m_cache->positionOf(index) : index; }
  std::int64_t rowCount() override { return m_cache->rowCount(); }
  int primarySortColumn() const override { return m_cache->primary(); }

private:
  std::shared_ptr<Cache> m_cache;
  bool m_changing = false;
};

template <typename Base>
class SearchOf : public Base {
public:
  explicit SearchOf(std::shared_ptr<Cache> cache) : m_cache(std::move(cache)) {}
  void setSearchText(const std::string& text) override { m_cache->setSearch(text); }
  std::int64_t positionOf(std::int64_t id) override { return m_cache->positionOf(id); }
  std::int64_t idAt(std::int64_t position) override {
    // 0 means that there is no such row, both for a negative position and for one past the end.
    if (position < 0) return 0;
    const auto ids = m_cache->idsAt({std::uint64_t(position)});
    return ids.empty() ? 0 : ids.front();
  }

protected:
  std::shared_ptr<Cache> m_cache;
};

// Takes rows as positions in the current order and filter, turns them into ids through the shared
// cache, and hands those to the table's operations in the library.
class MyOps final : public SearchOf<Library::ModelSearchOps> {
public:
  MyOps(std::shared_ptr<Cache> cache, std::string table) : SearchOf(std::move(cache)), m_table(std::move(table)) {}

  void remove(const std::vector<std::uint64_t>& rows) override { ops().remove(m_cache->idsAt(rows)); }
  void tagCategories(const std::vector<std::uint64_t>& rows, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove, bool propagate) override {
    ops().tagCategories(m_cache->idsAt(rows), add, remove, propagate);
  }
  std::vector<std::string> categories(const std::vector<std::uint64_t>& rows) override {
    return ops().categories(m_cache->idsAt(rows));
  }
  std::vector<KVLib::URL> urls(const std::vector<std::uint64_t>& rows) override { return ops().urls(m_cache->idsAt(rows)); }
  std::vector<KVLib::URL> containers(const std::vector<std::uint64_t>& rows) override {
    return ops().containers(m_cache->idsAt(rows));
  }
  std::vector<int> kinds(const std::vector<std::uint64_t>& rows) override {
    // The table alone decides the kind, so nothing is read from the database. Unlike the methods
    // that go through idsAt(), this gives one entry for each row passed and throws for the index
    // -1.
    const int kind = m_table == "PRESETS" ? Library::programKind
                     : m_table == "SAMPLES" ? Library::sampleKind
                     : m_table == "MATRICES" ? Library::matrixKind
                                             : 0;
    std::vector<int> out;
    for (auto r : rows) {
      if (r == std::uint64_t(-1)) throw std::invalid_argument("Invalid index");
      out.push_back(kind);
    }
    return out;
  }

private:
  Library::Impl::Operations& ops() { return m_cache->library()->operationsOf(m_table); }
  std::string m_table;
};

class CategorySearch final : public SearchOf<Library::Search> {
public:
  using SearchOf::SearchOf;
};

} // namespace

Library::ItemModel Library::Impl::presetModel(const std::string& table, const std::string& singular) {
  // The singular name yields the other names as well: "PRESET" gives the view PRESET_LIST, the
  // link table PRESET_CATEGORIES and its column PRESET.
  const std::string view = singular + "_LIST";
  {
    std::lock_guard lock(m_mutex);
    // The view must exist before the cache prepares its first statement against it.
    m_db.exec(listViewSql(table, singular));
  }
  // Categories are searched through the links (one list of matching items, made once), not in
  // each row's joined text, which would be built for every row of the table.
  auto cache = std::make_shared<Cache>(
      shared_from_this(), view, std::array<std::string, 3>{"NAME", "CONTAINER", "CATEGORIES"},
      std::vector<std::string>{std::string("NAME") + containsText,
                               "ID IN (SELECT pc." + singular + " FROM " + singular +
                                   "_CATEGORIES pc JOIN CATEGORIES c ON c.rowid = pc.CATEGORY WHERE c.NAME" + containsText + ")"});
  return {std::make_shared<TableModelBase>(cache, std::array<const char*, 3>{"Name", "Parent", "Categories"}),
          std::make_shared<SorterT>(cache), std::make_shared<MyOps>(cache, table)};
}

Library::CategoryModel Library::Impl::categoryModel() {
  {
    std::lock_guard lock(m_mutex);
    m_db.exec(categoryListViewSql());
  }
  // The view name must match the one categoryListViewSql() creates, spelling included. All three
  // conditions test the view's own columns, so a search also finds a category by its parents or
  // aliases.
  auto cache = std::make_shared<Cache>(shared_from_this(), "CATGORY_LIST",
                                       std::array<std::string, 3>{"NAME", "PARENTS", "ALIASES"},
                                       std::vector<std::string>{std::string("NAME") + containsText,
                                                                std::string("PARENTS") + containsText,
                                                                std::string("ALIASES") + containsText});
  return {std::make_shared<TableModelBase>(cache, std::array<const char*, 3>{"Name", "Parent Categories", "Aliases"}),
          std::make_shared<SorterT>(cache), std::make_shared<CategorySearch>(cache)};
}

Library::ItemModel Library::programModel() const { return m_impl->presetModel("PRESETS", "PRESET"); }
Library::ItemModel Library::sampleModel() const { return m_impl->presetModel("SAMPLES", "SAMPLE"); }
Library::ItemModel Library::matrixModel() const { return m_impl->presetModel("MATRICES", "MATRIX"); }
Library::CategoryModel Library::categoryModel() const { return m_impl->categoryModel(); }

// How many pages and counts a model has read: a model's cache is reached through its table model.
int libraryModelReads(const KVUi::TableModel& model, bool counts) {
  // The reference cast throws std::bad_cast for a table model that was not made here.
  const auto& cache = dynamic_cast<const TableModelBase&>(model).cache();
  return counts ? cache->countReads : cache->pageReads;
}

} // namespace OM
