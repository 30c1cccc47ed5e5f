// The sample library "library.db": an SQLite file indexing programs, samples and wave matrices
// by container and category, shared by every plug-in instance of every running host.
//
// In one process all instances that name the same file share one Library::Impl with one
// connection; a recursive mutex of the Impl is held for each whole operation, its transaction
// included, so editors and background work may call it from several threads. Between processes
// every write is one "BEGIN IMMEDIATE" transaction that waits up to 60 s for another writer; the
// file is put in WAL mode where the file system allows it, so readers never wait for a writer.
// Opening waits at most a second, and a plug-in instance starts whatever lies at the name (see
// Library::open and Library::Access).
//
// Every edit is logged (per connection) as the statements that undo it; an UndoState scope
// turns what was logged while it lived into one step of the editor's undo queue. A step is
// applied only while it is the newest one recorded for the file, else it is refused with
// "Library modified in other plug-in instance. Undo changes there first!".
//
// Errors of the database are SQLite::Exception (a std::runtime_error).
#pragma once

#include <om/io/process.h>

#include <kvlib/core/notifications.h>
#include <kvlib/fs/filename.h>
#include <kvlib/url/url.h>
#include <kvlib/vfs/item.h>
#include <kvui/table/model.h>
#include <kvui/undo/queue.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace OM {

class Library {
public:
  class Impl;
  class Statement;
  class UndoState;
  template <typename T>
  class PresetOperations;
  class Search;
  class ModelSearchOps;
  class Loader;

  // A table of the library tab: the model (paged out of a database view, 100 rows at a time),
  // its sorter (sorting done by SQLite) and the object that filters it by text and acts on rows.
  using ItemModel = std::tuple<std::shared_ptr<KVUi::TableModel>, std::shared_ptr<KVUi::RowSorter>,
                               std::shared_ptr<ModelSearchOps>>;
  using CategoryModel = std::tuple<std::shared_ptr<KVUi::TableModel>, std::shared_ptr<KVUi::RowSorter>,
                                   std::shared_ptr<Search>>;

  // Item kinds that the library indexes (the loader's kind numbers).
  static constexpr int programKind = 2, matrixKind = 3, sampleKind = 4;

  class Access;

  // What opening a folder's "library.db" came to: the library (or none), a text naming the file
  // and what was done when anything unusual was (empty otherwise), and, without a library,
  // whether trying again later may succeed (another program holds the file locked).
  struct Opening {
    std::shared_ptr<Library> library;
    std::string message;
    bool retry = false;
  };

  // The library of the file "library.db" in the folder (created when missing). Throws, naming
  // the file, when it cannot serve as one (see open).
  explicit Library(const KVLib::FS::Filename& folder);
  explicit Library(std::shared_ptr<Impl> impl);

  // Opens the folder's "library.db" whatever state it is in, never throwing. Missing: a new
  // library. Ours but damaged (not a database, cut short, malformed): renamed
  // "library.db.damaged-" and the time (UTC, YYYYMMDD-HHMMSS) with its journal files, and a new
  // library in its place. Another program's SQLite file, a folder, a FIFO or device, a file that
  // cannot be read, a folder where none can be made: left alone, no library. Locked by another
  // program: waited for at most a second, then no library and retry set. Nothing is written to
  // a file before it reads as ours. What was done is logged once, naming the file (a failure
  // only with report set); leftover temporary files of killed saves in the folder are
  // collected first.
  static Opening open(const KVLib::FS::Filename& folder, bool report = true);

  // Categories and their vocabulary. Names are stored upper-case; lookups take them as stored.
  std::vector<std::string> categoryNames() const;
  std::vector<std::string> aliases(const std::string& category) const;
  std::vector<std::string> parentCategories(const std::string& category) const;
  // Creates the category when missing and makes its parents and aliases exactly these.
  void defineCategory(const std::string& name, std::vector<std::string> parents, std::vector<std::string> aliases);
  void deleteCategories(const std::vector<std::string>& names);
  // Back to the built-in vocabulary; with removeUserEntries also without the user's own names.
  void resetCategories(bool removeUserEntries);

  // Indexing. Walks the URLs (folders breadth first), loads every file the loader knows and
  // records its programs, wave matrices and samples with their container, their categories (by
  // their names) and the samples they use, all in one transaction; a file that fails is left out
  // (its partial rows too) and named afterwards in std::runtime_error "Failed to process the
  // following: ". AbortProcess from a step rolls the whole run back and passes on.
  void add(Loader& loader, const std::vector<KVLib::URL>& urls, ProcessCallbacks& callbacks);
  // Indexes again every location the library knows, rebuilding the category links; clears the
  // "rescan" flag and the undo log.
  void rescanAll(Loader& loader, ProcessCallbacks& callbacks);
  // Forgets the containers and the items in them.
  void removeContainers(const std::vector<KVLib::URL>& containers);

  // Empties the item and container tables; earlier edits can no longer be undone.
  void clear();
  // A sample linked to the program or wave matrix at ownerUrl whose last URL segment is the
  // file's name, compared exactly (encoded as URLs are).
  std::optional<KVLib::URL> findSample(const std::string& ownerUrl, const std::string& fileName) const;
  // The local file name of a container ("" when there is no such row).
  const std::string& containerFile(std::int64_t container) const;
  bool needsRescan() const;

  ItemModel programModel() const;
  ItemModel sampleModel() const;
  ItemModel matrixModel() const;
  CategoryModel categoryModel() const;

  PresetOperations<KVLib::VFS::ItemRef>& operations() const;
  // Whether every item is one the library holds (false when that cannot be told).
  bool contains(const std::vector<KVLib::VFS::ItemRef>& items) const;
  // The browsable root ("Preset Library") of this file's "lib" URL.
  KVLib::VFS::ItemRef rootItem() const;
  KVLib::NotificationBinder& notifications() const;
  const std::shared_ptr<Impl>& impl() const noexcept { return m_impl; }

private:
  std::shared_ptr<Impl> m_impl;
};

// The library as a plug-in instance holds it. The start opens it with Library::open, so it
// never holds the host's thread for more than about a second; while another program's lock
// keeps it unavailable, a thread of this object tries again every retry interval until it opens,
// turns out unusable, or this object goes.
class Library::Access {
public:
  explicit Access(KVLib::FS::Filename folder, std::chrono::milliseconds retryInterval = std::chrono::seconds(2));
  // Stops the retries (waiting for one that is opening).
  ~Access();
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

  // None while unavailable. Safe from any thread.
  std::shared_ptr<Library> library() const;
  // Whether the background retries still run.
  bool retrying() const;
  // Waits until the library is available or the retries ended, at most timeout; answers
  // whether it is available.
  bool waitForLibrary(std::chrono::milliseconds timeout) const;

private:
  struct State;
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

// The item operations over handles of type T: row ids of one table, browsable items, or rows of
// a table model. Each list holds at least one handle.
template <typename T>
class Library::PresetOperations {
public:
  virtual ~PresetOperations() = default;
  virtual void remove(const std::vector<T>& ids) = 0;
  virtual void tagCategories(const std::vector<T>& ids, const std::vector<std::string>& add,
                             const std::vector<std::string>& remove, bool propagate) = 0;
  virtual std::vector<std::string> categories(const std::vector<T>& ids) = 0;
  virtual std::vector<KVLib::URL> urls(const std::vector<T>& ids) = 0;
  virtual std::vector<KVLib::URL> containers(const std::vector<T>& ids) = 0;
  virtual std::vector<int> kinds(const std::vector<T>& ids) = 0;
};

// What indexing needs of the loader: the kind of a file (0 bank, 1 performance, 2 program,
// 3 wave matrix, 4 wave; nothing for what it cannot load) and the items of a loaded file, read
// without sample data. The plug-in's loader supplies its places and load options itself.
class Library::Loader {
public:
  struct Wave {
    KVLib::URL url;
    std::string name;
  };
  // A program or a wave matrix, with the waves of its mappings or cells (the none wave left out).
  struct Item {
    KVLib::URL url;
    std::string name;
    std::vector<Wave> waves;
  };
  struct Bank {
    std::vector<Item> programs;
    std::vector<Item> matrices;
    std::vector<Wave> waves;
  };

  virtual ~Loader() = default;
  virtual std::optional<int> detectKind(const KVLib::URL& url) = 0;
  // Throws when the file cannot be loaded.
  virtual Bank load(const KVLib::URL& url, int kind, ProcessCallbacks& callbacks) = 0;
};

// Filters a table model by text (the rows whose searched columns contain it, "%" and "_" taken
// literally) and maps between row positions and row ids.
class Library::Search {
public:
  virtual ~Search() = default;
  virtual void setSearchText(const std::string& text) = 0;
  // -1 when the id is not among the rows shown.
  virtual std::int64_t positionOf(std::int64_t id) = 0;
  // 0 when there is no row at the position.
  virtual std::int64_t idAt(std::int64_t position) = 0;
};

// The item operations on rows of an item table model, by their positions.
class Library::ModelSearchOps : public Library::PresetOperations<std::uint64_t>, public Library::Search {};

// One editor gesture's library edits as one undo step ("Library edit"). Recording happens when
// the scope ends, unless an exception is leaving it; a failure there is logged and queues
// nothing.
class Library::UndoState {
public:
  UndoState(Library& library, KVUi::Undo::Queue& queue);
  ~UndoState();
  UndoState(const UndoState&) = delete;
  UndoState& operator=(const UndoState&) = delete;

  struct Impl;

private:
  std::unique_ptr<Impl> m_impl;
};

} // namespace OM
