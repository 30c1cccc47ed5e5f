// The shared library object: the one connection to a "library.db" of this process, its prepared
// statements, the per-table item operations and the undo log.
#pragma once

#include <om/import/cache.h>
#include <om/library/library.h>

#include "library/statement.h"

#include <kvlib/core/uuid.h>

#include <SQLiteCpp/Database.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace OM {

// Why a file cannot serve as the library now; what() names the file and what was done about it.
// retry: another program holds it locked, so trying again later may succeed.
class LibraryUnavailable : public std::runtime_error {
public:
  LibraryUnavailable(const std::string& message, bool retry) : std::runtime_error(message), m_retry(retry) {}
  bool retry() const noexcept { return m_retry; }

private:
  bool m_retry;
};

// An SQLite file that is not a library of this product; what() says why.
class ForeignDatabase : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The value "PRAGMA application_id" holds in the libraries this product writes.
inline constexpr std::int32_t libraryApplicationId = 0x4F6D6C62;

// Creates or opens the file and brings its schema up to date (tables, views, the FILE column of
// containers, the temporary undo log with its triggers, the built-in vocabulary), waiting at
// most waitMs for another connection's lock; later statements wait up to 60 s. Before anything
// is written the file must read as ours (our application id, or our tables), else
// ForeignDatabase; a view or index of ours that the file holds with another definition is
// replaced, and a table of ours without the columns we use makes the file foreign. WAL mode is
// set (where the file system allows it) only once the schema stands. SQLite errors pass on.
// note, when given, receives what was replaced (also logged), naming the file.
SQLite::Database openDatabase(const KVLib::FS::Filename& file, int waitMs = 1000, std::string* note = nullptr);
// The views the table models read: "<singular>_LIST" over the item table, and "CATGORY_LIST".
std::string listViewSql(const std::string& table, const std::string& singular);
std::string categoryListViewSql();
std::int64_t getMetaInfo(SQLite::Database& db, const std::string& name);
void setMetaInfo(SQLite::Database& db, const std::string& name, std::int64_t value);
// Writes the built-in categories, subcategory links and aliases; no transaction of its own.
// Sets "rescan" when something changed and the library holds items.
void syncKeywords(SQLite::Database& db, bool changesMade);

class Library::Impl : public Import::Cache::Entry,
                      public KVLib::Notifications<>,
                      public Library::PresetOperations<KVLib::VFS::ItemRef>,
                      public std::enable_shared_from_this<Library::Impl> {
public:
  // An UNDOSTATE record: the connection that logged a range, and the range.
  struct UndoRecord {
    KVLib::UUID owner;
    std::int64_t end = 0;
    std::int64_t start = 0;
    friend bool operator==(const UndoRecord&, const UndoRecord&) = default;
  };
  struct Range {
    std::int64_t start = 0;  // exclusive
    std::int64_t end = 0;    // inclusive
  };

  class Operations;
  class ParentOperations;
  // The browsable library ("lib" URLs).
  class LibraryItem;
  class RootItem;
  class CategoryItem;
  class PresetItem;
  class VFSProvider;

  // Throws SQLite::Exception when the file cannot be opened or brought up to date.
  explicit Impl(const KVLib::FS::Filename& file);
  ~Impl() override;

  // The one live object of the file in this process, opened on first use whatever lies at the
  // name (see Library::open); LibraryUnavailable when there is none to be had.
  static std::shared_ptr<Impl> find(const KVLib::FS::Filename& file);
  // What the opening that made this object did besides opening (a damaged file set aside),
  // handed out once; empty otherwise.
  std::string takeOpeningNote();
  void setOpeningNote(std::string note) { m_openingNote = std::move(note); }

  // How the loader tells an item's kind by its URL; unset, the table that records the URL says.
  using KindDetector = std::function<std::optional<int>(const KVLib::URL&)>;
  static void setKindDetector(KindDetector detector);
  std::optional<int> detectKind(const KVLib::URL& url);

  // Held for each whole operation; recursive, so operations may call each other.
  std::recursive_mutex& mutex() noexcept { return m_mutex; }
  SQLite::Database& database() noexcept { return m_db; }
  const KVLib::UUID& owner() const noexcept { return m_owner; }

  Operations& operationsOf(const std::string& table);
  Operations& operationsOfKind(int kind);

  // The vocabulary.
  std::vector<std::string> categoryNames();
  std::vector<std::string> aliases(const std::string& category);
  std::vector<std::string> parentCategories(const std::string& category);
  void defineCategory(const std::string& name, const std::vector<std::string>& parents,
                      const std::vector<std::string>& aliases);
  void deleteCategories(const std::vector<std::string>& names);
  void resetCategories(bool removeUserEntries);

  void clear();
  std::optional<KVLib::URL> findSample(const std::string& ownerUrl, const std::string& fileName);
  const std::string& containerFile(std::int64_t container);
  bool needsRescan();

  // Browsable items.
  void remove(const std::vector<KVLib::VFS::ItemRef>& items) override;
  // A listener's removal by its id, beside the items'.
  using KVLib::Notifications<>::remove;
  void tagCategories(const std::vector<KVLib::VFS::ItemRef>& items, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove, bool propagate) override;
  std::vector<std::string> categories(const std::vector<KVLib::VFS::ItemRef>& items) override;
  std::vector<KVLib::URL> urls(const std::vector<KVLib::VFS::ItemRef>& items) override;
  std::vector<KVLib::URL> containers(const std::vector<KVLib::VFS::ItemRef>& items) override;
  std::vector<int> kinds(const std::vector<KVLib::VFS::ItemRef>& items) override;
  bool contains(const std::vector<KVLib::VFS::ItemRef>& items);

  // The undo log.
  std::int64_t lastUndoSequence(bool atEnd);
  UndoRecord undoState(std::int32_t slot);
  void writeUndoState(std::int32_t slot, const UndoRecord& record);
  void deleteLogRange(Range range);
  // Replays a range (direction 1 undo, 2 redo) after checking it is the newest of its slot;
  // returns the range the replay logged.
  Range applyUndoLog(std::int32_t direction, Range range, const UndoRecord& saved);

  Statement& stmt(std::size_t index) { return *m_statements.at(index); }

  // The root or category item of a "lib" URL of this file; std::invalid_argument
  // "No such category: " and the name for a category path that names none.
  KVLib::VFS::ItemRef itemForURL(const KVLib::URL& url);
  // The "lib" URL of the root: this file's URL with the scheme "lib".
  KVLib::URL rootURL() const;
  const KVLib::FS::Filename& file() const noexcept { return m_file; }
  // Indexing (see Library::add).
  void scanRoots(Library::Loader& loader, std::deque<KVLib::URL> queue, ProcessCallbacks& callbacks, bool recategorise);
  void rescanAll(Library::Loader& loader, ProcessCallbacks& callbacks);
  void removeContainers(const std::vector<KVLib::URL>& containers);

  // The tables of the library tab; each call makes the view it reads when missing.
  Library::ItemModel presetModel(const std::string& table, const std::string& singular);
  Library::CategoryModel categoryModel();

  // Whether the item is one of this library's own items; its row id then.
  bool isOwnItem(const KVLib::VFS::Item& item, std::int64_t& row) const;

private:
  std::vector<std::pair<std::int64_t, int>> itemIds(const std::vector<KVLib::VFS::ItemRef>& items);

  std::recursive_mutex m_mutex;
  KVLib::FS::Filename m_file;
  KVLib::UUID m_owner;
  std::string m_openingNote;  // before the connection, whose opening may write it
  SQLite::Database m_db;
  std::vector<std::unique_ptr<Statement>> m_statements;
  std::unordered_map<std::int64_t, std::string> m_containerFiles;
  std::unique_ptr<ParentOperations> m_presets;
  std::unique_ptr<ParentOperations> m_matrices;
  std::unique_ptr<Operations> m_samples;
  std::unordered_map<std::string, Operations*> m_byTable;
  std::unordered_map<int, Operations*> m_byKind;
};

// The statements of the library object, by their place in m_statements.
enum LibraryStatement : std::size_t {
  containerUrlOf = 0, categoryRowOf, subcategoriesOf, topLevelCategories, uncategorisedItems, itemsOfCategory,
  allCategoryNames, aliasesOf, parentsOf, localUrls, samplesOfPreset, samplesOfMatrix, sequenceAtStart,
  sequenceAtEnd, logOfRange, deleteLog, readUndoState, writeUndoStateStmt, statementCount
};

// Pages (counts true: row counts) read by a model of the library so far.
int libraryModelReads(const KVUi::TableModel& model, bool counts);

class Library::Impl::Operations : public Library::PresetOperations<std::int64_t> {
public:
  using ChildLookup = std::function<std::vector<std::int64_t>(const std::vector<std::int64_t>&)>;
  Operations(Impl& library, const std::string& table, std::string singular, ChildLookup children = {});

  void remove(const std::vector<std::int64_t>& ids) override;
  void tagCategories(const std::vector<std::int64_t>& ids, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove, bool propagate) override;
  std::vector<std::string> categories(const std::vector<std::int64_t>& ids) override;
  std::vector<KVLib::URL> urls(const std::vector<std::int64_t>& ids) override;
  std::vector<KVLib::URL> containers(const std::vector<std::int64_t>& ids) override;
  std::vector<int> kinds(const std::vector<std::int64_t>& ids) override;

  // Inside the caller's transaction.
  void removeRows(const std::vector<std::int64_t>& ids);
  void applyTags(const std::vector<std::int64_t>& ids, const std::vector<std::string>& add,
                 const std::vector<std::string>& remove, bool propagate);
  std::optional<std::int64_t> rowOf(const std::string& url);

  const std::string& table() const noexcept { return m_table; }
  const std::string& singular() const noexcept { return m_singular; }

protected:
  Impl& m_library;
  const std::string& m_table;
  std::string m_singular;
  ChildLookup m_children;
  Statement m_tag;
  Statement m_untag;
  Statement m_urlOf;
  Statement m_rowOf;
};

class Library::Impl::ParentOperations : public Library::Impl::Operations {
public:
  ParentOperations(Impl& library, const std::string& table, std::string singular, ChildLookup children);
  std::vector<std::int64_t> samplesOf(const std::vector<std::int64_t>& ids) { return m_children(ids); }
  std::optional<KVLib::URL> findSample(const std::string& ownerUrl, const std::string& fileName);

private:
  Statement m_finder;
};

} // namespace OM
