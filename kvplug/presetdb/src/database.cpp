/*
 * Keeps the catalogue in sorted vectors and carries a change in it through to the lists a browser
 * shows. A library selection decides the offered categories, a changed offer clears the category
 * selection, and that starts a search whose positions become the found presets. Public operations
 * edit the tables first and then announce change steps, which an open batch gathers and runs once.
 * A search reads a copied snapshot: it is applied at once in a synchronous database, or runs on an
 * executor and is collected by the idle tick. Whatever edits the tables a snapshot copies must
 * mark it stale.
 */
#include <kvplug/presetdb/database.h>

#include <kvplug/core/executor.h>

#include <kvlib/log/logger.h>
#include <kvui/loop/idletask.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace KVPlug {

namespace {

KVLib::Logger& databaseLog() {
  static KVLib::Logger logger(typeid(Database));
  return logger;
}

// The texts of these three are part of the header's contract.
[[noreturn]] void noSuchTag() { throw std::out_of_range("no such tag"); }
[[noreturn]] void noSuchCategory() { throw std::out_of_range("no such category"); }
[[noreturn]] void notCatalogued() { throw std::out_of_range("flat_map::at key not found"); }

using Tags = std::vector<category_tag>;

// Letters in the C locale's lower case; with `cut`, only the text before a NUL.
std::string folded(std::string_view text, bool cut) {
  // find gives npos when there is no NUL; min turns that into the whole length.
  if (cut) text = text.substr(0, std::min(text.find('\0'), text.size()));
  std::string out(text);
  // The cast keeps bytes from 0x80 up non-negative, as std::tolower requires.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// a occurs in b, both folded: nothing occurs in an empty b, an empty a in every other.
bool occursIn(std::string_view a, std::string_view b) {
  if (b.empty()) return false;
  return a.empty() || b.find(a) != std::string_view::npos;
}

// A tab is no delimiter and stays inside its word.
bool isDelimiter(char c) { return c == ' ' || c == '\n'; }

// The first word runs from position 0 (empty when the text starts with a delimiter); each
// further one starts after the delimiters that ended the one before.
std::vector<std::string_view> wordsOf(std::string_view text) {
  // These are views into the caller's text, which must outlive them. " pad  bass" gives an empty
  // word, "pad" and "bass"; "bass " gives "bass" alone; an empty text gives one empty word, so the
  // search tests for an empty text first.
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < text.size() && !isDelimiter(text[end])) ++end;
    words.push_back(text.substr(start, end - start));
    while (end < text.size() && isDelimiter(text[end])) ++end;
    if (end >= text.size()) break;
    start = end;
  }
  return words;
}

bool anyWordOccurs(const std::vector<std::string_view>& words, std::string_view in) {
  for (auto w : words)
    if (occursIn(w, in)) return true;
  return false;
}

// Keeps a tag list ascending without repeats, which binary_search, includes and the comparison of
// sets rely on.
void insertSorted(Tags& tags, category_tag t) {
  auto it = std::lower_bound(tags.begin(), tags.end(), t);
  if (it == tags.end() || *it != t) tags.insert(it, t);
}

bool containsTag(const Tags& tags, category_tag t) { return std::binary_search(tags.begin(), tags.end(), t); }

// What a search reads, copied from the catalogue: the search never touches the live tables.
struct Snapshot {
  // Names as the UI shows them, and folded for the comparisons.
  struct Category {
    std::string folded;
    category_tag tag;
  };
  struct Entry {
    // Kept unfolded so that a rename shows when it is compared with the preset's present name.
    std::string name;
    std::string folded;
    category_tag library;
    category_tag set;
  };
  std::vector<Category> categories;
  std::vector<Database::CategorySet> sets;
  std::vector<Entry> presets;
};

struct Request {
  // Ascending; empty lets presets of any library through.
  Tags libraries;
  // Ascending. All asks for every one of them, Any for one, and Names ignores them.
  Tags categories;
  std::string text;
  std::uint32_t asynchronous = 0;
  Database::Match match = Database::Match::All;
};

// Returns ascending positions in s.presets, which are the table's positions when the snapshot was
// taken. The request is taken by value because categories found by the text join its filter. Its
// tag lists must still be ascending after the hooks.
std::vector<std::size_t> runSearch(const Snapshot& s, Request r) {
  const std::string text = folded(r.text, false);
  const auto words = wordsOf(text);
  // Under All, a word that hits a category narrows the filter: two words naming Bass and Pad ask
  // for both categories. An empty text must skip this, as its one empty word occurs in every
  // non-empty name.
  if (!text.empty())
    for (const auto& c : s.categories)
      if (anyWordOccurs(words, c.folded)) insertSorted(r.categories, c.tag);
  std::vector<std::size_t> result;
  // Nothing passes All without a category or a text (a browse refresh with no category).
  if (text.empty() && r.categories.empty() && r.match == Database::Match::All) return result;
  // A guess at the number of hits: 100,000 presets get room for 25,000.
  if (s.presets.size() / 4 > 0) result.reserve(s.presets.size() / 4);
  for (std::size_t i = 0; i < s.presets.size(); ++i) {
    const Snapshot::Entry& e = s.presets[i];
    // The sets are ordered by their contents, so a tag needs a linear search.
    const auto set = std::find_if(s.sets.begin(), s.sets.end(), [&](const auto& cs) { return cs.tag == e.set; });
    if (set == s.sets.end()) noSuchTag();
    bool accept = false;
    // The whole text within the preset name wins over library, category and match mode.
    if (!text.empty() && occursIn(text, e.folded)) {
      accept = true;
    } else if (r.libraries.empty() || containsTag(r.libraries, e.library)) {
      const Tags& have = set->categories;
      bool categoryPass = false;
      if (r.match == Database::Match::All) {
        // Both lists ascend, as includes needs. Filter {2, 5} accepts a preset with {2, 3, 5} and
        // turns down {2, 3}; an empty filter accepts none, though includes alone would say yes.
        categoryPass = !r.categories.empty() && std::includes(have.begin(), have.end(), r.categories.begin(), r.categories.end());
      } else if (r.match == Database::Match::Any) {
        // Here an empty filter passes instead, so a request without text or categories returns
        // each preset of the chosen libraries.
        categoryPass = r.categories.empty() ||
                       std::any_of(r.categories.begin(), r.categories.end(), [&](category_tag t) { return containsTag(have, t); });
      }
      // Where the categories did not accept, a text still can: outside All, one of its words in
      // the preset name is enough. Names gets here with categoryPass still false, so without a
      // text it finds nothing.
      if (categoryPass) accept = true;
      else if (text.empty()) accept = false;
      else if (r.match == Database::Match::All) accept = occursIn(text, e.folded);
      else accept = anyWordOccurs(words, e.folded);
    }
    if (accept) result.push_back(i);
  }
  return result;
}

// The outcome of one background search, handed from the worker to the UI thread.
struct Outcome {
  // Until this reads true, result and error belong to the worker.
  std::atomic<bool> done{false};
  std::vector<std::size_t> result;
  std::exception_ptr error;
};

// In this default order two presets with equal location text count as the same entry.
bool lessByLocation(const Database::PresetRef& a, const Database::PresetRef& b) { return a->url().text() < b->url().text(); }

} // namespace

class Database::Impl : public KVUi::IdleTask {
public:
  struct LibraryEntry {
    LibraryRef library;
    category_tag tag;
  };
  struct CategoryEntry {
    std::string name;
    category_tag tag;
  };
  struct PresetEntry {
    PresetRef preset;
    category_tag library;
    category_tag set;
  };

  // Marks the change steps while open and runs them once, outermost, when closed.
  struct Batch {
    // Nested batches form a chain through outer; the innermost open one takes the marks.
    explicit Batch(Impl& db) : db(db), outer(db.batch) { db.batch = this; }
    // The steps run hooks and listeners that may throw, and an exception leaving a destructor
    // without noexcept(false) ends the program.
    ~Batch() noexcept(false) {
      // Restored first, so a change that a listener announces during run() takes effect at once
      // instead of marking a batch that is closing.
      db.batch = outer;
      if (outer) {
        outer->libraries |= libraries;
        outer->categories |= categories;
        outer->presets |= presets;
        return;
      }
      // An exception leaving the operation still runs what it marked, unless that throws too.
      if (std::uncaught_exceptions() > unwinding) {
        // A second exception leaving a destructor during unwinding would terminate the program.
        try {
          run();
        } catch (...) {
        }
        return;
      }
      run();
    }
    // Presets come last, so that the found list is rebuilt from the positions the earlier steps
    // left.
    void run() {
      if (libraries) db.librariesChangedNow();
      if (categories) db.categoriesChangedNow();
      if (presets) db.presetsChangedNow();
    }
    Impl& db;
    Batch* outer;
    // The count at opening tells a failed operation from a batch opened while another exception
    // unwinds: opened at 1 and closed at 1 is a normal close, opened at 0 and closed at 1 is not.
    int unwinding = std::uncaught_exceptions();
    bool libraries = false, categories = false, presets = false;
  };

  // The lists are given the addresses of sibling vectors, which are therefore declared before
  // them, and the listeners capture this: an Impl must stay at its address.
  Impl(int asynchronous, PresetLess libraryLess, PresetLess presetLess, CategoryLess categoryLess)
      : asynchronous(std::uint32_t(asynchronous)), libraryLess(libraryLess ? std::move(libraryLess) : lessByLocation),
        presetLess(presetLess ? std::move(presetLess) : lessByLocation),
        categoryLess(categoryLess ? std::move(categoryLess) : [](const std::string& a, const std::string& b) { return a < b; }),
        available(&categories, false), categoryList(&offeredNames, true), results(&table, false), presetList(&found, false),
        libraryList(&libraryRefs, false) {
    // The database's own listeners come first: the browser's bind after construction.
    keep.emplace_back(libraryList.listeners().bind([this](LibraryList&) { libraryListChanged(); }));
    // Positions in the category selection refer to the old offer, so it is cleared; its
    // notification then starts the refresh bound below.
    keep.emplace_back(available.listeners().bind([this](auto&) {
      categoryList.clear();
      categoryList.notify();
    }));
    keep.emplace_back(categoryList.listeners().bind([this](CategoryList&) { refresh(); }));
    // The found presets are replaced as a whole, so a selection among them would point at others
    // and is cleared too.
    keep.emplace_back(results.listeners().bind([this](auto&) {
      rebuildFound();
      presetList.rebind(&found);
      presetList.clear();
      presetList.notify();
    }));
  }

  ~Impl() override {
    // The tick stops first, so no result is taken during teardown. The worker's task holds its own
    // outcome and snapshot and no pointer to this object.
    stopIdle();
    pending.reset();
    executor.reset();  // waits for a running search
  }

  // ---- identifiers and tables

  template <typename Taken>
  static category_tag newTag(category_tag& counter, Taken taken) {
    // The counters start at 0, so the first tag is 1, and 0 remains what a CategorySet holds
    // before it gets one.
    category_tag candidate = ++counter;
    while (taken(candidate)) ++candidate;
    return candidate;
  }
  bool anySet(category_tag t) const {
    return std::any_of(sets.begin(), sets.end(), [&](const CategorySet& s) { return s.tag == t; });
  }

  // The reference may end with the next insertion into sets, so callers that go on to create a set
  // copy its tags first.
  const CategorySet& setByTag(category_tag tag) const {
    for (const auto& s : sets)
      if (s.tag == tag) return s;
    noSuchTag();
  }
  const CategoryEntry& categoryByTag(category_tag tag) const {
    for (const auto& c : categories)
      if (c.tag == tag) return c;
    noSuchTag();
  }
  const LibraryEntry& libraryByTag(category_tag tag) const {
    for (const auto& l : libs)
      if (l.tag == tag) return l;
    noSuchTag();
  }
  category_tag categoryTagOf(const std::string& name) const {
    // Equality means that neither name is less than the other: with a categoryLess that ignores
    // case, "pad" finds "Pad".
    auto it = std::lower_bound(categories.begin(), categories.end(), name,
                               [&](const CategoryEntry& e, const std::string& n) { return categoryLess(e.name, n); });
    if (it == categories.end() || categoryLess(name, it->name)) noSuchCategory();
    return it->tag;
  }
  category_tag libraryTagOf(const LibraryRef& library) const {
    auto it = std::lower_bound(libs.begin(), libs.end(), library,
                               [&](const LibraryEntry& e, const LibraryRef& l) { return libraryLess(e.library, l); });
    if (it == libs.end() || libraryLess(library, it->library)) noSuchCategory();
    return it->tag;
  }
  // Gives the place where p is or belongs, not whether it is there: the caller must still check
  // for the end and that p is not less than the entry found.
  std::vector<PresetEntry>::iterator presetPosition(const PresetRef& p) {
    // Bulk loads come in table order: one comparison finds their place at the end.
    if (table.empty() || presetLess(table.back().preset, p)) return table.end();
    return std::lower_bound(table.begin(), table.end(), p,
                            [&](const PresetEntry& e, const PresetRef& x) { return presetLess(e.preset, x); });
  }
  PresetEntry& entryOf(const PresetRef& p) {
    auto it = presetPosition(p);
    if (it == table.end() || presetLess(p, it->preset)) notCatalogued();
    return *it;
  }
  // The lookup writes nothing; the cast spares a second copy of it.
  const PresetEntry& entryOf(const PresetRef& p) const { return const_cast<Impl*>(this)->entryOf(p); }

  category_tag findOrAddCategory(const std::string& name) {
    auto it = std::lower_bound(categories.begin(), categories.end(), name,
                               [&](const CategoryEntry& e, const std::string& n) { return categoryLess(e.name, n); });
    if (it != categories.end() && !categoryLess(name, it->name)) return it->tag;
    const category_tag tag = newTag(categoryCounter, [&](category_tag t) {
      return std::any_of(categories.begin(), categories.end(), [&](const CategoryEntry& c) { return c.tag == t; });
    });
    // This moves later categories up by one, so positions held by the available list are out of
    // date until the caller announces the change.
    categories.insert(it, {name, tag});
    stale = true;
    return tag;
  }

  // Equal contents share one tag. The tags must be ascending: {1, 4} is found before {2}, while
  // the same pair given as {4, 1} would miss it and become a second set.
  category_tag findOrCreateSet(const Tags& tags) {
    auto it = std::lower_bound(sets.begin(), sets.end(), tags, [](const CategorySet& s, const Tags& t) {
      return std::lexicographical_compare(s.categories.begin(), s.categories.end(), t.begin(), t.end());
    });
    if (it != sets.end() && it->categories == tags) return it->tag;
    const category_tag tag = newTag(setCounter, [&](category_tag t) { return anySet(t); });
    sets.insert(it, {tags, tag});
    stale = true;
    return tag;
  }

  // ---- change steps

  void librariesChanged() {
    if (batch) batch->libraries = true;
    else librariesChangedNow();
  }
  void categoriesChanged() {
    if (batch) batch->categories = true;
    else categoriesChangedNow();
  }
  void presetsChanged() {
    if (batch) batch->presets = true;
    else presetsChangedNow();
  }

  void librariesChangedNow() {
    libraryRefs.clear();
    for (const auto& l : libs) libraryRefs.push_back(l.library);
    // The notification reaches libraryListChanged, which does the category step; returning keeps
    // that from running twice.
    if (libraryList.rebind(&libraryRefs)) {
      libraryList.notify();
      return;
    }
    refreshUnlessAvailableChanged();
  }
  void categoriesChangedNow() { refreshUnlessAvailableChanged(); }
  void presetsChangedNow() {
    if (results.rebind(&table)) results.notify();
    // Done even without a notification, because after an insertion or removal the same positions
    // can hold other presets.
    rebuildFound();
    if (presetList.rebind(&found)) presetList.notify();
  }

  void libraryListChanged() { refreshUnlessAvailableChanged(); }

  // Recomputes the categories the selected libraries offer; when they are the same and not
  // none, the browse result is refreshed (a change resets the category selection, which does).
  void refreshUnlessAvailableChanged() {
    // Becomes the union over the selected libraries: offers {1, 3} and {2, 3} give {1, 2, 3}.
    Tags offered;
    for (std::size_t i : libraryList.indices()) {
      if (i >= libs.size()) continue;
      const auto it = offeredBy.find(libs[i].tag);
      if (it == offeredBy.end()) continue;
      for (category_tag t : it->second) insertSorted(offered, t);
    }
    available.rebind(&categories);
    std::vector<std::string> names;
    for (const auto& c : categories)
      if (containsTag(offered, c.tag)) names.push_back(c.name);
    const bool namesChanged = names != offeredNames;
    // Replaced before the selection changes, since the listeners depend on it: categoryList is
    // bound to it and refresh looks names up in it.
    offeredNames = std::move(names);
    const std::size_t changes = available.selectIf([&](const CategoryEntry& c) { return containsTag(offered, c.tag); });
    if (changes == 0 && namesChanged) {
      // The same positions now name other categories: announce it as a change.
      available.notify();
      return;
    }
    if (changes == 0 && !available.empty()) refresh();
  }

  void rebuildFound() {
    // The positions come in ascending order, so the found presets keep the table's order.
    found.clear();
    for (std::size_t i : results.indices())
      if (i < table.size()) found.push_back(table[i].preset);
  }

  // ---- search

  // Made again when the catalogue changed since the last one, or a preset was renamed (a
  // running search keeps the one it was given).
  // Names matter only to a request with a text.
  std::shared_ptr<const Snapshot> currentSnapshot(bool names) {
    bool same = snapshot && !stale && snapshot->presets.size() == table.size();
    // A preset can be renamed from outside without marking the snapshot stale, hence this
    // comparison; a browse refresh reads no preset names and skips the pass over the table.
    for (std::size_t i = 0; names && same && i < table.size(); ++i)
      same = snapshot->presets[i].name == table[i].preset->name();
    if (same) return snapshot;
    auto s = std::make_shared<Snapshot>();
    s->categories.reserve(categories.size());
    for (const auto& c : categories) s->categories.push_back({folded(c.name, true), c.tag});
    s->sets = sets;
    s->presets.reserve(table.size());
    for (const auto& e : table) {
      const std::string& name = e.preset->name();
      s->presets.push_back({name, folded(name, true), e.library, e.set});
    }
    snapshot = std::move(s);
    // Cleared after the copy is complete: if building it throws, the next search builds it again.
    stale = false;
    return snapshot;
  }

  void refresh() {
    Request r;
    for (std::size_t i : libraryList.indices())
      if (i < libs.size()) insertSorted(r.libraries, libs[i].tag);
    // Category positions index offeredNames, not the categories table, so the way to the tag is
    // through the name. With nothing selected the filter stays empty, and All then finds nothing.
    if (const std::size_t c = categoryList.first(); c != CategoryList::none && c < offeredNames.size())
      r.categories.push_back(categoryTagOf(offeredNames[c]));
    r.asynchronous = asynchronous;
    r.match = Match::All;
    run(std::move(r));
  }

  void run(Request r) {
    // Hooks see browse refreshes too, whose text is empty.
    for (auto& hook : hooks) hook(r.libraries, r.categories, r.text);
    if (r.asynchronous == 0) {
      // The text is tested after the hooks, as one of them may have supplied it.
      const std::shared_ptr<const Snapshot> snap = currentSnapshot(!r.text.empty());
      apply(runSearch(*snap, std::move(r)));
      return;
    }
    if (running) {
      pending = std::move(r);  // a request pending before is dropped unrun
      return;
    }
    // Made at the first background search, so a synchronous database has no executor.
    if (!executor) executor = OfflineExecutorFactory::makeDefault(OfflineExecutorFactory::Queueing);
    auto outcome = std::make_shared<Outcome>();
    std::shared_ptr<const Snapshot> snap = currentSnapshot(!r.text.empty());
    executor->post([outcome, snap = std::move(snap), req = std::move(r)]() mutable {
      try {
        outcome->result = runSearch(*snap, std::move(req));
      } catch (...) {
        outcome->error = std::current_exception();
      }
      // Written last; the release pairs with the acquire in idle() and makes the finished result
      // or error visible there.
      outcome->done.store(true, std::memory_order_release);
    });
    // Set after post: if that throws, running stays empty and later requests are not left waiting
    // as pending.
    running = std::move(outcome);
    startIdle();
  }

  void apply(const std::vector<std::size_t>& result) {
    // A copy, since the next two lines alter the selection. Equal positions send no notification,
    // so repeating a search does not clear the preset selection through the listener.
    const std::set<std::size_t> before = results.indices();
    results.rebind(&table);
    results.selectRange(result, true);
    if (results.indices() != before) results.notify();
  }

  void idle() override {
    try {
      if (!running) {
        stopIdle();
        return;
      }
      if (!running->done.load(std::memory_order_acquire)) return;
      // The tick is stopped and running emptied before the result is applied, because a listener
      // may start another search, which must find the slot free and start the tick again.
      stopIdle();
      std::shared_ptr<Outcome> outcome = std::move(running);
      running.reset();
      if (outcome->error) {
        databaseLog().log(KVLib::Logger::ERROR, "Preset search failed: {}", outcome->error);
      } else {
        apply(outcome->result);
      }
      if (pending) {
        Request next = std::move(*pending);
        // Emptied before run, which can store a new pending request.
        pending.reset();
        run(std::move(next));
      }
    } catch (...) {
      // Nothing of a search reaches the host's event loop.
      try {
        databaseLog().log(KVLib::Logger::ERROR, "Preset search failed: {}", std::current_exception());
      } catch (...) {
      }
    }
  }

  // ---- state

  std::uint32_t asynchronous;
  // The comparisons also decide identity. They must be strict weak orders, and what they read must
  // not change for an entry already in a table, or the binary searches miss it.
  PresetLess libraryLess, presetLess;
  CategoryLess categoryLess;

  std::vector<LibraryEntry> libs;
  // Ordered by categoryLess. Entries are not erased, even when no library offers them any more, so
  // a tag held in a set still resolves.
  std::vector<CategoryEntry> categories;
  // Ordered by contents, not by tag; entries stay for the life of the database.
  std::vector<CategorySet> sets;
  std::vector<PresetEntry> table;
  // Ascending tags per library. An offered category need not be carried by a preset.
  std::unordered_map<category_tag, Tags> offeredBy;
  category_tag libraryCounter = 0, categoryCounter = 0, setCounter = 0;
  std::vector<SearchHook> hooks;
  Batch* batch = nullptr;

  std::vector<LibraryRef> libraryRefs;
  // What the positions in categoryList refer to, in the order of the categories table.
  std::vector<std::string> offeredNames;
  std::vector<PresetRef> found;
  KVLib::notifier_selection_set<std::vector<CategoryEntry>> available;
  CategoryList categoryList;
  KVLib::notifier_selection_set<std::vector<PresetEntry>> results;
  PresetList presetList;
  LibraryList libraryList;
  // Declared after the lists, so the bindings are released before the lists are destroyed.
  std::vector<KVLib::NotificationBinder::Handle> keep;

  std::shared_ptr<const Snapshot> snapshot;
  bool stale = true;  // the catalogue changed since the snapshot was made
  std::unique_ptr<OfflineExecutor> executor;
  // Set from posting until the tick takes the outcome, even if the worker has finished.
  std::shared_ptr<Outcome> running;
  std::optional<Request> pending;
};

// ---- Database

Database::Database(int asynchronous, PresetLess libraryLess, PresetLess presetLess, CategoryLess categoryLess)
    : m_impl(std::make_unique<Impl>(asynchronous, std::move(libraryLess), std::move(presetLess), std::move(categoryLess))) {}

Database::~Database() = default;

category_tag Database::addLibrary(const LibraryRef& library) {
  Impl& d = *m_impl;
  auto it = std::lower_bound(d.libs.begin(), d.libs.end(), library,
                             [&](const Impl::LibraryEntry& e, const LibraryRef& l) { return d.libraryLess(e.library, l); });
  category_tag tag;
  if (it != d.libs.end() && !d.libraryLess(library, it->library)) {
    tag = it->tag;
  } else {
    tag = Impl::newTag(d.libraryCounter, [&](category_tag t) {
      return std::any_of(d.libs.begin(), d.libs.end(), [&](const auto& l) { return l.tag == t; });
    });
    d.libs.insert(it, {library, tag});
  }
  // Leaves the offer of a library already known as it is.
  d.offeredBy.try_emplace(tag);
  d.librariesChanged();
  return tag;
}

void Database::removeLibrary(category_tag library) {
  Impl& d = *m_impl;
  const auto lib = std::find_if(d.libs.begin(), d.libs.end(), [&](const auto& l) { return l.tag == library; });
  // Checked before the first edit, so an unknown tag changes nothing.
  if (lib == d.libs.end()) noSuchTag();
  std::erase_if(d.table, [&](const Impl::PresetEntry& e) { return e.library == library; });
  d.stale = true;
  d.offeredBy.erase(library);
  d.libs.erase(lib);
  // Opened once the tables are edited; both steps run when it closes, on a catalogue that no
  // longer mentions the library.
  Impl::Batch batch(d);
  d.librariesChanged();
  d.presetsChanged();
}

void Database::removeLibrary(const LibraryRef& library) { removeLibrary(m_impl->libraryTagOf(library)); }

Database::LibraryRef Database::library(category_tag tag) const { return m_impl->libraryByTag(tag).library; }

category_tag Database::libraryTag(const LibraryRef& library) const { return m_impl->libraryTagOf(library); }

category_tag Database::addCategory(const std::string& name) {
  const category_tag tag = m_impl->findOrAddCategory(name);
  m_impl->categoriesChanged();
  return tag;
}

category_tag Database::addCategory(const std::string& name, category_tag library) {
  const category_tag tag = m_impl->findOrAddCategory(name);
  // at, unlike [], throws std::out_of_range for an unknown library instead of adding an entry for
  // it.
  insertSorted(m_impl->offeredBy.at(library), tag);
  m_impl->categoriesChanged();
  return tag;
}

void Database::removeCategory(category_tag library, category_tag category) {
  Impl& d = *m_impl;
  if (isCategoryUsed(library, category))
    throw std::invalid_argument("Category \"" + d.categoryByTag(category).name + "\"in use");
  Tags& offered = d.offeredBy.at(library);
  const auto it = std::lower_bound(offered.begin(), offered.end(), category);
  // This library's offer shrinks; the category itself stays in the catalogue and in the offers of
  // other libraries.
  if (it != offered.end() && *it == category) offered.erase(it);
  d.categoriesChanged();
}

void Database::removeCategory(const LibraryRef& library, const std::string& name) {
  removeCategory(m_impl->libraryTagOf(library), m_impl->categoryTagOf(name));
}

bool Database::isCategoryUsed(category_tag library, category_tag category) const {
  const Impl& d = *m_impl;
  // Collecting the sets first spares a set lookup per preset: if sets 1 and 3 contain the
  // category, a preset of the library with either tag counts.
  Tags withIt;
  for (const auto& s : d.sets)
    if (containsTag(s.categories, category)) insertSorted(withIt, s.tag);
  return std::any_of(d.table.begin(), d.table.end(),
                     [&](const Impl::PresetEntry& e) { return e.library == library && containsTag(withIt, e.set); });
}

bool Database::isCategoryUsed(const LibraryRef& library, const std::string& name) const {
  return isCategoryUsed(m_impl->libraryTagOf(library), m_impl->categoryTagOf(name));
}

bool Database::isCategoryUsed(category_tag category) const {
  const Impl& d = *m_impl;
  Tags withIt;
  for (const auto& s : d.sets)
    if (containsTag(s.categories, category)) insertSorted(withIt, s.tag);
  return std::any_of(d.table.begin(), d.table.end(), [&](const Impl::PresetEntry& e) { return containsTag(withIt, e.set); });
}

category_tag Database::categorySet(const std::vector<std::string>& names) {
  Impl& d = *m_impl;
  // However many names there are, the change step runs once, when this closes.
  Impl::Batch batch(d);
  Tags tags;
  for (const auto& n : names) {
    // Order and repeats vanish here: Pad, Bass, Pad gives the same set as Bass, Pad. No names give
    // the empty set.
    insertSorted(tags, d.findOrAddCategory(n));
    d.categoriesChanged();
  }
  return d.findOrCreateSet(tags);
}

Database::PresetRef Database::add(category_tag library, category_tag set, PresetRef preset) {
  Impl& d = *m_impl;
  // An unknown set throws here, before anything has changed.
  const CategorySet& cs = d.setByTag(set);
  Tags& offered = d.offeredBy[library];
  for (category_tag t : cs.categories) insertSorted(offered, t);
  auto it = d.presetPosition(preset);
  // A preset already catalogued keeps the library and set it has.
  if (it == d.table.end() || d.presetLess(preset, it->preset)) {
    d.table.insert(it, {preset, library, set});
    d.stale = true;
  }
  Impl::Batch batch(d);
  d.categoriesChanged();
  d.presetsChanged();
  return preset;
}

Database::PresetRef Database::add(const LibraryRef& library, const std::vector<std::string>& categories, PresetRef preset) {
  // The three calls below mark this batch, so the lists are refreshed once, at the end.
  Impl::Batch batch(*m_impl);
  const category_tag lib = addLibrary(library);
  const category_tag set = categorySet(categories);
  return add(lib, set, std::move(preset));
}

void Database::remove(const PresetRef& preset) {
  Impl& d = *m_impl;
  auto it = d.presetPosition(preset);
  if (it != d.table.end() && !d.presetLess(preset, it->preset)) {
    d.table.erase(it);
    d.stale = true;
  }
  // Erasing shifts later presets down: position 1, which held B, now holds C. The search may yield
  // the same positions as before and announce nothing, so found is rebuilt regardless.
  d.refresh();
  d.rebuildFound();
  if (d.presetList.rebind(&d.found)) d.presetList.notify();
  d.presetsChanged();
}

category_tag Database::libraryOf(const PresetRef& preset) const { return m_impl->entryOf(preset).library; }

const Database::CategorySet& Database::categorySetOf(const PresetRef& preset) const {
  return m_impl->setByTag(m_impl->entryOf(preset).set);
}

std::vector<std::string> Database::categoryNames(const CategorySet& set) const {
  std::vector<std::string> names;
  for (category_tag t : set.categories) names.push_back(m_impl->categoryByTag(t).name);
  return names;
}

std::vector<std::string> Database::categoryNames(const PresetRef& preset) const { return categoryNames(categorySetOf(preset)); }

bool Database::hasCategory(const PresetRef& preset, category_tag category) const {
  return containsTag(categorySetOf(preset).categories, category);
}

bool Database::hasCategory(const PresetRef& preset, const std::string& name) const {
  // Looked up first, so that an uncatalogued preset is reported ahead of an unknown name.
  const CategorySet& set = categorySetOf(preset);
  return containsTag(set.categories, m_impl->categoryTagOf(name));
}

void Database::addCategory(const PresetRef& preset, category_tag category) {
  Impl::PresetEntry& e = m_impl->entryOf(preset);
  // A copy, because other presets may share the set and because creating a new one can move it in
  // memory. Adding 3 to {2, 5} leads this preset to the set {2, 3, 5} and leaves the others where
  // they are.
  Tags tags = m_impl->setByTag(e.set).categories;
  insertSorted(tags, category);
  e.set = m_impl->findOrCreateSet(tags);
  // Needed even if the set existed already: the snapshot holds the preset's former set tag.
  m_impl->stale = true;
}

void Database::addCategory(const PresetRef& preset, const std::string& name) {
  // Called for its exception alone, which must come before that of an unknown name.
  m_impl->entryOf(preset);
  addCategory(preset, m_impl->categoryTagOf(name));
}

void Database::removeCategory(const PresetRef& preset, category_tag category) {
  Impl::PresetEntry& e = m_impl->entryOf(preset);
  Tags tags = m_impl->setByTag(e.set).categories;
  // An absent category leaves the tags as they are, and the same set is found again; taking the
  // last one leads to the empty set.
  std::erase(tags, category);
  e.set = m_impl->findOrCreateSet(tags);
  m_impl->stale = true;
}

void Database::removeCategory(const PresetRef& preset, const std::string& name) {
  m_impl->entryOf(preset);
  removeCategory(preset, m_impl->categoryTagOf(name));
}

std::vector<Database::PresetRef> Database::presetsOf(category_tag library) const {
  const auto& table = m_impl->table;
  std::vector<PresetRef> out;
  // Counting first lets the copy below allocate once.
  out.reserve(std::size_t(std::count_if(table.begin(), table.end(), [&](const auto& e) { return e.library == library; })));
  for (const auto& e : table)
    if (e.library == library) out.push_back(e.preset);
  return out;
}

std::vector<Database::PresetRef> Database::presetsOf(const LibraryRef& library) const {
  return presetsOf(m_impl->libraryTagOf(library));
}

bool Database::hasPresets(category_tag library) const {
  return std::any_of(m_impl->table.begin(), m_impl->table.end(), [&](const auto& e) { return e.library == library; });
}

std::vector<Database::PresetRef> Database::allPresets() const {
  std::vector<PresetRef> out;
  out.reserve(m_impl->table.size());
  for (const auto& e : m_impl->table) out.push_back(e.preset);
  return out;
}

std::size_t Database::presetCount() const noexcept { return m_impl->table.size(); }

void Database::reserve(std::size_t n) {
  m_impl->table.reserve(n);
  // 100,000 presets give room for 5,000 categories; 100 would give 5 and get 10.
  m_impl->categories.reserve(std::max<std::size_t>(n / 20, 10));
}

std::size_t Database::categoryCapacity() const noexcept { return m_impl->categories.capacity(); }

void Database::addSearchHook(SearchHook hook) { m_impl->hooks.push_back(std::move(hook)); }

Database::LibraryList& Database::libraries() noexcept { return m_impl->libraryList; }
Database::CategoryList& Database::categories() noexcept { return m_impl->categoryList; }
Database::PresetList& Database::presets() noexcept { return m_impl->presetList; }

void Database::selectLibrary(category_tag library) {
  Impl& d = *m_impl;
  d.libraryList.clear();
  d.libraryList.notify();
  // Looked up after the notification, since a listener may have changed the libraries and with
  // them the position. An unknown tag therefore throws with no library selected.
  const auto it = std::find_if(d.libs.begin(), d.libs.end(), [&](const auto& l) { return l.tag == library; });
  if (it == d.libs.end()) noSuchTag();
  if (d.libraryList.select(std::size_t(it - d.libs.begin()), true)) d.libraryList.notify();
}

void Database::selectCategory(category_tag category) {
  Impl& d = *m_impl;
  d.categoryList.clear();
  d.categoryList.notify();
  const std::string& name = d.categoryByTag(category).name;
  // A category that the selected libraries do not offer has no position here and leaves the
  // selection cleared.
  const auto it = std::find(d.offeredNames.begin(), d.offeredNames.end(), name);
  if (it == d.offeredNames.end()) return;
  if (d.categoryList.select(std::size_t(it - d.offeredNames.begin()), true)) d.categoryList.notify();
}

void Database::reveal(const PresetRef& preset) {
  Impl& d = *m_impl;
  const Impl::PresetEntry& entry = d.entryOf(preset);
  // This and the offer are copies, because selecting the library runs listeners that may change
  // the catalogue before they are used.
  const CategorySet set = d.setByTag(entry.set);
  const Tags offered = d.offeredBy.at(entry.library);
  const auto lib = std::find_if(d.libs.begin(), d.libs.end(), [&](const auto& l) { return l.tag == entry.library; });
  if (lib == d.libs.end()) noSuchTag();
  if (d.libraryList.select(std::size_t(lib - d.libs.begin()), true)) d.libraryList.notify();

  std::optional<category_tag> chosen;
  if (offered.size() == 1) {
    if (containsTag(set.categories, offered.front())) chosen = offered.front();
  } else {
    // Tags ascend, so the lowest shared one is taken: a preset with {2, 5, 7} in a library
    // offering {5, 7} gets 5.
    for (category_tag t : set.categories)
      if (containsTag(offered, t)) {
        chosen = t;
        break;
      }
  }
  // No category of the preset is offered by its library: the library alone is selected.
  if (!chosen) return;
  const std::string& name = d.categoryByTag(*chosen).name;
  const auto it = std::find(d.offeredNames.begin(), d.offeredNames.end(), name);
  if (it == d.offeredNames.end()) noSuchTag();
  if (d.categoryList.select(std::size_t(it - d.offeredNames.begin()), true)) d.categoryList.notify();

  // The category selection above asked for a new result; a preset not in the found list, as while
  // a background search still runs, selects none.
  const auto pos = std::find(d.found.begin(), d.found.end(), preset);
  const std::size_t at = pos == d.found.end() ? PresetList::none : std::size_t(pos - d.found.begin());
  if (d.presetList.select(at, true)) d.presetList.notify();
}

void Database::search(const std::string& text, Match match) {
  // Libraries and categories stay empty, so a text search looks beyond the browse selections
  // unless a hook adds some.
  Request r;
  r.text = text;
  r.asynchronous = m_impl->asynchronous;
  r.match = match;
  m_impl->run(std::move(r));
}

bool Database::searching() const noexcept { return bool(m_impl->running); }

} // namespace KVPlug
