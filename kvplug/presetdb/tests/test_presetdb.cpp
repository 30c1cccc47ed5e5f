// The preset database: the catalogue's identifiers and errors, the browse lists' chain of
// selections, the word search as case tables, and the background search (its collapse of
// requests, and under ThreadSanitizer a catalogue that changes while it runs).
#include <kvplug/presetdb/database.h>

#include <kvui/loop/runloop.h>
#include <kvui/loop/timer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using KVPlug::Database;
using KVPlug::category_tag;
using Match = Database::Match;

namespace {

// Preset data without content: the defaulted comparison has no members to compare, so two values
// are equal, and reading or writing leaves the file alone. The tests therefore depend on names,
// libraries and categories rather than on stored values.
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
  void readPreset(const KVLib::IniFile&) {}
  void writePreset(KVLib::IniFile&) const {}
};

// A function-local static gives the presets and libraries made here the same adaptor, built on
// first use and alive until the program ends, so a reference kept to it stays valid.
const KVPlug::SimpleInitFileDataAdaptor<Nothing>& adaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<Nothing> a;
  return a;
}

// The tests read the name back from the path: preset("Warm") becomes /presets/Warm.preset and is
// expected to answer "Warm" to name().
Database::PresetRef preset(const std::string& name) {
  return KVLib::makeRef<KVPlug::Preset>(adaptor(), KVLib::URL::fromPath("/presets/" + name + ".preset"));
}
Database::LibraryRef library(const std::string& name) {
  return KVLib::makeRef<KVPlug::Library>(adaptor(), KVLib::URL::fromPath("/libraries/" + name + ".preset"));
}

// Turns an expected failure into a comparable string. A call that returns normally gives "(none)",
// so a missing exception shows up as a text mismatch. Something thrown that is not a
// std::exception passes through and fails the test.
std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(none)";
}

std::vector<std::string> names(const std::vector<Database::PresetRef>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p->name());
  return out;
}

// Reads the list as it stands now and does not wait, so with a background search settle() has to
// run first.
std::vector<std::string> shown(Database& db) { return names(*db.presets().container()); }

// The result of a search as the preset list shows it, once every background search is done.
void settle(Database& db) {
  // Time moves only by the steps below, so the result does not depend on the real clock. Each step
  // lets due timers run, and the yield gives the searching thread a chance to finish. The clock
  // stays manual afterwards.
  KVUi::RunLoop::instance().useManualClock();
  while (db.searching()) {
    KVUi::Timer::advanceClock(33);
    std::this_thread::yield();
  }
}

} // namespace

TEST(PresetDatabase, IdentifiersStartAtOneAndAreNotHandedOutAgain) {
  Database db;
  const auto a = library("A");
  EXPECT_EQ(db.addLibrary(a), 1u);
  EXPECT_EQ(db.addLibrary(a), 1u);
  EXPECT_EQ(db.addLibrary(library("B")), 2u);
  EXPECT_EQ(db.addCategory("Pad"), 1u);
  EXPECT_EQ(db.addCategory("Pad"), 1u);
  // A set is known by its members: the repeated "Pad" and the order of the names make no
  // difference, so {"Bass", "Pad"} gives the same identifier. Sets are numbered apart from
  // categories, hence 1 here although "Pad" already holds category 1.
  const category_tag set = db.categorySet({"Pad", "Bass", "Pad"});
  EXPECT_EQ(set, 1u);
  EXPECT_EQ(db.categorySet({"Bass", "Pad"}), set);
  // No categories at all is a set of its own with its own identifier, not a zero or an error.
  const category_tag empty = db.categorySet({});
  EXPECT_EQ(empty, 2u);
  EXPECT_EQ(db.categorySet({}), empty);

  const auto p = db.add(1, set, preset("Warm"));
  EXPECT_EQ(db.categoryNames(p), (std::vector<std::string>{"Pad", "Bass"}));  // by identifier
  // B held identifier 2. The library added next gets 3, so an identifier kept from before the
  // removal cannot come to mean another library.
  db.removeLibrary(2);
  EXPECT_EQ(db.addLibrary(library("C")), 3u);
  EXPECT_EQ(message([&] { db.removeLibrary(7); }), "no such tag");
  EXPECT_EQ(message([&] { db.library(7); }), "no such tag");
  // Looking up a library by reference fails with a different text than looking it up by
  // identifier.
  EXPECT_EQ(message([&] { db.libraryTag(library("Z")); }), "no such category");
}

TEST(PresetDatabase, CatalogueEdgeCases) {
  Database db;
  const auto lib = library("Factory");
  // Adding by reference and names enters the library and the category on the way, which is why
  // both can be looked up in the next line.
  const auto warm = db.add(lib, {"Pad"}, preset("Warm"));
  const category_tag libTag = db.libraryTag(lib), pad = db.addCategory("Pad");

  // Already catalogued: its entry stays, the new set's categories are still offered.
  const category_tag other = db.addLibrary(library("Other"));
  db.add(other, db.categorySet({"Lead"}), warm);
  EXPECT_EQ(db.libraryOf(warm), libTag);
  // Offered and used are different things: "Pad" is used in Factory through Warm, while "Lead" is
  // offered by Other although no preset there carries it.
  EXPECT_TRUE(db.isCategoryUsed(libTag, pad));
  EXPECT_FALSE(db.isCategoryUsed(other, db.addCategory("Lead")));

  EXPECT_EQ(message([&] { db.removeCategory(libTag, pad); }), "Category \"Pad\"in use");
  EXPECT_TRUE(db.hasCategory(warm, "Pad"));
  // Unlike "Pad" above, "Lead" is offered but unused here, so it may be removed without an
  // exception.
  db.removeCategory(other, db.addCategory("Lead"));
  // Set 99 was never handed out. The call fails before the preset is entered, so the count below
  // is still 1.
  EXPECT_EQ(message([&] { db.add(libTag, 99, preset("x")); }), "no such tag");
  EXPECT_EQ(db.presetCount(), 1u);

  // A library identifier without entry still catalogues the preset.
  db.add(42, db.categorySet({"Bass"}), preset("Orphan"));
  EXPECT_EQ(db.presetCount(), 2u);
  // The library list keeps Factory and Other only: identifier 42 owns a preset but gets no entry
  // of its own.
  EXPECT_EQ(db.libraries().container()->size(), 2u);
  EXPECT_TRUE(db.hasPresets(42));

  const auto stranger = preset("Stranger");
  // A preset that was never added makes these lookups throw instead of returning a default
  // identifier that could be taken for a real one.
  for (auto f : std::vector<std::function<void()>>{[&] { db.libraryOf(stranger); }, [&] { db.categorySetOf(stranger); },
                                                   [&] { db.hasCategory(stranger, pad); }})
    EXPECT_EQ(message(f), "flat_map::at key not found");
  int refreshes = 0;
  // Refresh requests pass through the search hooks, so a counting hook makes them visible without
  // looking at the lists.
  db.addSearchHook([&](auto&, auto&, auto&) { ++refreshes; });
  db.remove(stranger);  // nothing to remove, a refresh all the same
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(db.presetCount(), 2u);

  db.addCategory(warm, db.addCategory("Lead"));
  // The names come by identifier: "Pad" was entered first and "Lead" later, so "Pad" leads.
  EXPECT_EQ(db.categoryNames(warm), (std::vector<std::string>{"Pad", "Lead"}));
  db.removeCategory(warm, "Pad");
  EXPECT_EQ(db.categoryNames(warm), (std::vector<std::string>{"Lead"}));
  EXPECT_EQ(names(db.presetsOf(lib)), (std::vector<std::string>{"Warm"}));
}

TEST(PresetDatabase, ReserveSizesTheCategoryList) {
  // The expected capacities fit the square root of the preset count with a floor of ten: 100 gives
  // 10, 400 gives 20, and 0 still gives 10.
  for (auto [n, expected] : std::vector<std::pair<std::size_t, std::size_t>>{{100, 10}, {400, 20}, {0, 10}}) {
    Database db;
    db.reserve(n);
    EXPECT_EQ(db.categoryCapacity(), expected) << n;
  }
}

namespace {

// Two libraries: Factory offers Pad and Bass, User offers Lead.
struct Browse : ::testing::Test {
  Database db;
  Database::LibraryRef factory = library("Factory"), user = library("User");
  category_tag f = 0, u = 0;
  // The additions must come first: they enter the two libraries, and libraryTag throws for a
  // library it does not know.
  void SetUp() override {
    db.add(factory, {"Pad"}, preset("Warm Pad"));
    db.add(factory, {"Pad", "Bass"}, preset("Sub Pad"));
    db.add(factory, {"Bass"}, preset("Deep"));
    db.add(user, {"Lead"}, preset("Solo"));
    f = db.libraryTag(factory);
    u = db.libraryTag(user);
  }
  // Returns a copy, so a result stays comparable after a later selection changes the list.
  std::vector<std::string> offered() { return *db.categories().container(); }
};

} // namespace

TEST_F(Browse, ChoosingLibrariesAndACategoryFindsItsPresets) {
  EXPECT_TRUE(offered().empty());  // no library selected
  EXPECT_TRUE(shown(db).empty());
  db.selectLibrary(f);
  // The offered categories are sorted by name: "Bass" comes before "Pad" although "Pad" was
  // entered first.
  EXPECT_EQ(offered(), (std::vector<std::string>{"Bass", "Pad"}));
  EXPECT_TRUE(shown(db).empty());  // no category selected: a browse refresh finds nothing
  db.selectCategory(db.addCategory("Pad"));
  EXPECT_EQ(shown(db), (std::vector<std::string>{"Sub Pad", "Warm Pad"}));

  // A category no selected library offers leaves the list without selection.
  db.selectCategory(db.addCategory("Lead"));
  EXPECT_EQ(db.categories().first(), Database::CategoryList::none);
  EXPECT_TRUE(shown(db).empty());

  // The unknown identifier throws, yet the former selection is gone as well: no library is
  // selected and no category is offered afterwards.
  EXPECT_EQ(message([&] { db.selectLibrary(99); }), "no such tag");
  EXPECT_TRUE(db.libraries().empty());
  EXPECT_TRUE(offered().empty());
}

TEST_F(Browse, SameCategoriesRefreshWithoutTouchingTheCategorySelection) {
  const auto second = library("Second");
  db.add(second, {"Pad", "Bass"}, preset("Other Pad"));
  db.selectLibrary(f);
  db.selectCategory(db.addCategory("Pad"));
  int resets = 0;
  // Counts notifications of the category list. Zero at the end means that "Pad" stayed selected
  // without the list being reset.
  KVLib::NotificationBinder::Handle h = db.categories().listeners().bind([&](auto&) { ++resets; });
  const auto& libs = *db.libraries().container();
  // The list selects by position, not by identifier, so the position of Second has to be found
  // first.
  const std::size_t at = std::size_t(std::find(libs.begin(), libs.end(), second) - libs.begin());
  db.libraries().select(at, true);  // Second offers the same categories
  db.libraries().notify();
  EXPECT_EQ(resets, 0);
  // Second has replaced Factory in the selection, since "Warm Pad" and "Sub Pad" are no longer
  // shown, while the chosen category still filters.
  EXPECT_EQ(shown(db), (std::vector<std::string>{"Other Pad"}));
}

TEST_F(Browse, RevealSelectsLibraryCategoryAndPreset) {
  // All presets come sorted by name: Deep, Solo, Sub Pad, Warm Pad. Position 1 is thus Solo,
  // although it was added last.
  const auto solo = db.allPresets()[1];
  ASSERT_EQ(solo->name(), "Solo");
  db.reveal(solo);
  EXPECT_EQ(offered(), (std::vector<std::string>{"Lead"}));
  EXPECT_EQ(db.categories().first(), 0u);
  EXPECT_EQ(shown(db), (std::vector<std::string>{"Solo"}));
  EXPECT_EQ(db.presets().lead(), 0u);

  // No category of the preset is offered by its library: only the library is selected.
  const auto bare = db.add(u, db.categorySet({}), preset("Bare"));
  db.reveal(bare);
  EXPECT_EQ(db.libraries().size(), 1u);
  EXPECT_EQ(message([&] { db.reveal(preset("Nobody")); }), "flat_map::at key not found");
}

TEST_F(Browse, RemovingALibraryDropsItsPresets) {
  // The library is selected before it is removed, so the removal also has to cope with a current
  // selection.
  db.selectLibrary(u);
  db.removeLibrary(user);
  EXPECT_EQ(db.presetCount(), 3u);
  EXPECT_EQ(db.libraries().container()->size(), 1u);
  // The first removal forgot the reference, so a second one fails like a library that was never
  // added.
  EXPECT_EQ(message([&] { db.removeLibrary(user); }), "no such category");
}

TEST(PresetDatabaseSearch, WordsOfTheTextInCategoryAndPresetNames) {
  // With All, each word must occur in the preset's name or categories: "bass" finds Deep through
  // "Basses". With Names, one word in the preset's name is enough, so "pad lead" finds Lead and
  // Pad. The result for " x" fits an empty word before the space, which every name contains. With
  // Any, even "glass", which occurs nowhere, lists all six.
  struct Case {
    const char* text;
    Match match;
    std::vector<std::string> found;
  } cases[] = {
      {"bass", Match::All, {"Deep", "Slap BASS", "Sub"}},
      {"warm pad", Match::All, {"Warm Pad 2"}},
      {"pad", Match::All, {"Pad", "Sub", "Warm Pad 2"}},
      {"glass", Match::Any, {"Deep", "Lead", "Pad", "Slap BASS", "Sub", "Warm Pad 2"}},
      {"pad lead", Match::Names, {"Lead", "Pad", "Warm Pad 2"}},
      {" x", Match::Names, {"Deep", "Lead", "Pad", "Slap BASS", "Sub", "Warm Pad 2"}},
      {"nothing", Match::All, {}},
  };
  Database db;
  const auto lib = library("L");
  db.add(lib, {"Pads"}, preset("Pad"));
  db.add(lib, {"Pads", "Basses"}, preset("Sub"));
  db.add(lib, {"Basses"}, preset("Deep"));
  // Without a category this preset can be found only by its name, which shows that letter case is
  // ignored.
  db.add(lib, {}, preset("Slap BASS"));
  db.add(lib, {"Leads"}, preset("Lead"));
  db.add(lib, {"Warm"}, preset("Warm Pad 2"));
  for (const Case& c : cases) {
    db.search(c.text, c.match);  // synchronous: done when it returns
    EXPECT_EQ(shown(db), c.found) << "'" << c.text << "'";
  }
}

TEST(PresetDatabaseSearch, HooksSeeAndChangeEveryRequest) {
  Database db;
  db.add(library("L"), {"Pads"}, preset("Pad"));
  std::vector<std::string> texts;
  // The hook receives the text by reference and before the search uses it, so "swap" is recorded
  // but "pad" is searched.
  db.addSearchHook([&](auto&, auto&, std::string& text) {
    texts.push_back(text);
    if (text == "swap") text = "pad";
  });
  db.search("swap", Match::All);
  EXPECT_EQ(shown(db), std::vector<std::string>{"Pad"});
  // An empty function is accepted here and throws only when a request calls it. The first hook has
  // run by then, which is why "pad" is in the recorded texts.
  db.addSearchHook({});
  EXPECT_THROW(db.search("pad", Match::All), std::bad_function_call);
  EXPECT_EQ(texts, (std::vector<std::string>{"swap", "pad"}));
}

TEST(PresetDatabaseSearch, ThreeRequestsCollapseIntoTheFirstAndTheLast) {
  std::vector<std::vector<std::string>> seen;
  // The argument makes searches run in the background; the default-constructed databases above
  // search within the call.
  Database db(1);
  const auto lib = library("L");
  for (const char* n : {"Alpha", "Beta", "Gamma"}) db.add(lib, {"All"}, preset(n));
  // Lets whatever the additions started finish before the listener is bound, so that only the
  // three searches below are recorded.
  settle(db);
  KVLib::NotificationBinder::Handle h = db.presets().listeners().bind([&](auto&) { seen.push_back(shown(db)); });
  // The first request starts at once. The second waits for it and is replaced by the third, so
  // "beta" is never searched and two results arrive instead of three.
  db.search("alpha", Match::Names);
  db.search("beta", Match::Names);
  db.search("gamma", Match::Names);
  EXPECT_TRUE(shown(db).empty());  // nothing before the idle tick
  settle(db);
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"Alpha"}, {"Gamma"}}));
}

TEST(PresetDatabaseSearch, TheCatalogueMayChangeWhileASearchRuns) {
  Database db(1);
  const auto lib = library("L");
  // A large catalogue gives the first search time to overlap with the changes below.
  for (int i = 0; i < 2000; ++i) db.add(lib, {i % 2 ? "Odd" : "Even"}, preset("P" + std::to_string(i)));
  db.search("p1", Match::Names);
  // Added and removed while the first search reads its snapshot.
  for (int i = 0; i < 500; ++i) db.add(lib, {"New"}, preset("Q" + std::to_string(i)));
  // Takes all 2500 presets away, including the 500 whose names the next search would match.
  db.removeLibrary(db.libraryTag(lib));
  db.search("q", Match::Names);
  settle(db);
  EXPECT_TRUE(shown(db).empty());  // the last search found nothing: everything was removed
}

TEST(PresetDatabaseSearch, ARenamedPresetIsFoundUnderItsNewName) {
  Database db;
  const auto p = db.add(library("L"), {"Pads"}, preset("Old"));
  db.search("old", Match::Names);
  EXPECT_EQ(shown(db), std::vector<std::string>{"Old"});
  // The rename goes to the preset itself and the database is not told, so the second search has to
  // read the current name.
  p->setName("Fresh");
  db.search("fresh", Match::Names);
  EXPECT_EQ(shown(db), std::vector<std::string>{"Fresh"});
}

TEST(PresetDatabase, LibrariesWithoutCategoriesStartNoRefresh) {
  Database db;
  // Neither library offers a category, so choosing one after the other leaves the category list
  // empty both times.
  const category_tag a = db.addLibrary(library("A")), b = db.addLibrary(library("B"));
  db.add(a, db.categorySet({}), preset("Plain"));
  int refreshes = 0;
  // Bound after the preset is added, so that only the two selections can count.
  db.addSearchHook([&](auto&, auto&, auto&) { ++refreshes; });
  db.selectLibrary(a);
  db.selectLibrary(b);
  EXPECT_EQ(refreshes, 0);
  EXPECT_TRUE(db.categories().container()->empty());
}
