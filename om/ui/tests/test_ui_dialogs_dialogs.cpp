// The slot editor's dialogs without a window: a stand-in answers in the user's place, changing
// the models of the dialog as built, as a user's clicks would.
#include "paneltest.h"

#include <om/ui/dialogs/modal.h>
#include <om/ui/dialogs/pitchshift.h>
#include <om/ui/dialogs/reorder.h>
#include <om/ui/dialogs/splicemap.h>

#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>

#include <kvplug/uix/presetbrowser.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace OM::Ui;
using OM::WaveSort;
using OM::WaveSorts;

namespace {

// Installs itself as the stand-in for its life and keeps what it saw.
struct StandIn {
  using Answer = std::function<bool(KVUi::DialogFrame&)>;
  explicit StandIn(Answer a) : answer(std::move(a)) {
    previous = setDialogStandIn([this](KVUi::DialogFrame& d, const std::string& title) {
      // Titles add up over the dialogs shown while classes hold just the latest one's, so the size
      // of titles tells how often a dialog appeared.
      titles.push_back(title);
      classes = d.classNames();
      // Sorted so that a test can compare against a fixed list whatever order classNames() yields.
      std::sort(classes.begin(), classes.end());
      return answer(d);
    });
  }
  ~StandIn() { setDialogStandIn(std::move(previous)); }
  Answer answer;
  DialogStandIn previous;
  std::vector<std::string> titles;
  std::vector<std::string> classes;
};

// Finds the menu of one sort level, 0 to 2, by its component id. A missing component and one of
// another type both give null from the cast, so either ends the test with an exception instead of
// a null access.
KVUi::Menu& levelMenu(KVUi::DialogFrame& d, std::size_t level) {
  auto* m = dynamic_cast<KVUi::Menu*>(d.find(ReorderDialog::menuIds[level]));
  if (!m) throw std::logic_error("no level menu");
  return *m;
}

// The reference does not keep the model alive: something besides the passed pointer, such as the
// menu the model came from, has to hold it while the result is used.
KVUi::NumberModel& numberOf(const std::shared_ptr<KVUi::ValueModel>& m) {
  auto* n = dynamic_cast<KVUi::NumberModel*>(m.get());
  if (!n) throw std::logic_error("not a number model");
  return *n;
}

// The enabled tests of one level's items, in value order.
std::vector<bool> enabledItems(KVUi::Menu& menu) {
  std::vector<bool> out;
  // An item without a test counts as enabled; the test is asked now, so the result reflects the
  // keys the other levels hold at this moment.
  for (const auto& item : menu.items()) out.push_back(!item->enabledTest || item->enabledTest());
  return out;
}

// Depth-first search that tries the component itself before its children and returns the first
// match, or null when the tree has none. The tree keeps ownership, so the pointer is good only
// while the dialog exists.
template <class T>
T* findIn(KVUi::Component& c) {
  if (auto* t = dynamic_cast<T*>(&c)) return t;
  for (const auto& child : c.children())
    if (T* t = findIn<T>(*child)) return t;
  return nullptr;
}

// Gives each test a slot editor on the first slot of a performance whose program uses three waves,
// A, B and C. The sort test relies on there being three of them.
class EditorDialogs : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    auto p = build.program({"P", {{"G", "S", {{"A", 0, 40}, {"B", 41, 80}, {"C", 81, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    // The slot editor is built on the current performance's first slot, so the bank has to be
    // installed before this line.
    slot = std::make_unique<SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots[0]);
    // Starts the tests with an empty undo history, whatever the set-up left there.
    editor().undoQueue().clear();
  }
  void TearDown() override {
    // The slot editor was built on the editor and the plugin's slot, so it goes before the base
    // fixture takes those down.
    slot.reset();
    Fixture::TearDown();
  }
  // Names in the order of the bank's wave list, which is what a sort changes.
  std::vector<std::string> waveNames() {
    std::vector<std::string> out;
    for (const auto& w : plugin->editedBank().waves) out.push_back(w->name());
    return out;
  }
  std::unique_ptr<SlotEditor> slot;
};

} // namespace

// Each row gives the three keys, the level whose menu is asked, and the expected state of the
// seven choices. A kind taken by another level is barred in both directions: with Root at level 0,
// level 1 loses Root (index 1) and Root inverse (index 4). With Peak inverse and RMS taken, level
// 2 loses indices 2, 3, 5 and 6. None stays available in each row, so several levels may be left
// empty.
TEST(SortLevels, ChoicesOfOneKindServeOneLevel) {
  using S = WaveSort;
  struct Case {
    std::array<S, 3> keys;
    std::size_t level;
    std::vector<bool> enabled;  // None, Root, Peak, RMS and their inverses
  } cases[] = {
      {{S::Root, S::None, S::None}, 1, {true, false, true, true, false, true, true}},
      {{S::Root, S::None, S::None}, 2, {true, false, true, true, false, true, true}},
      // A level's own value disables nothing of its own menu.
      {{S::Root, S::None, S::None}, 0, {true, true, true, true, true, true, true}},
      {{S::PeakInverse, S::RMS, S::None}, 2, {true, true, false, false, true, false, false}},
      {{S::PeakInverse, S::RMS, S::None}, 0, {true, true, true, false, true, true, false}},
      {{S::None, S::None, S::None}, 1, {true, true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    WaveSorts sorts;
    sorts.order = c.keys;
    std::vector<bool> got;
    // Asks in the order of WaveSortIndex::values, which the columns of the table have to follow.
    for (WaveSort s : OM::WaveSortIndex::values) got.push_back(sortChoiceEnabled(sorts, c.level, s));
    EXPECT_EQ(got, c.enabled) << "level " << c.level;
  }
}

// The model is bound to the second key of the caller's record, so a store shows up in sorts at
// once and the other levels must stay untouched. Numbers are positions in the choice list: 0 is
// None, 1 to 3 are Root, Peak and RMS, 4 to 6 their inverses.
TEST(SortLevels, ModelReadsAndWritesItsLevelOnly) {
  WaveSorts sorts;
  auto model = makeSortLevelModel(sorts.order[1]);
  EXPECT_EQ(model->minimum(), 0);
  EXPECT_EQ(model->maximum(), 6);
  EXPECT_EQ(model->defaultNumber(), 0);
  model->storeNumber(5);
  EXPECT_EQ(sorts.order[1], WaveSort::PeakInverse);
  EXPECT_EQ(sorts.order[0], WaveSort::None);
  EXPECT_EQ(model->number(), 5);
  EXPECT_EQ(model->value().toString(), "Peak (inverse)");
  EXPECT_EQ(model->valueOf(3).toString(), "RMS");
  // The same key can be stored by its caption instead of its number.
  model->store(KVUi::Value(std::string("Root (inverse)")));
  EXPECT_EQ(sorts.order[1], WaveSort::RootInverse);
  // Out of the list: an error, the level as it was.
  EXPECT_THROW(model->storeNumber(7), std::out_of_range);
  EXPECT_THROW((void)model->valueOf(7), std::out_of_range);
  EXPECT_THROW(model->store(KVUi::Value(std::string("Loudness"))), std::exception);
  // The failed stores above must not leave a half-made change: the key is still the one from the
  // last good store.
  EXPECT_EQ(sorts.order[1], WaveSort::RootInverse);
}

// Runs the dialog three times: accepted with new keys, cancelled after a change, and accepted with
// no key at all. An empty result means cancel, so a record of three None keys has to come back as
// a real value.
TEST_F(EditorDialogs, ReorderReturnsThePickedKeysOnOkOnly) {
  WaveSorts kept;
  kept.order = {WaveSort::Peak, WaveSort::None, WaveSort::None};
  {
    // The expectations in this callback run while the dialog is open, since runReorderDialog calls
    // it in place of waiting for a user.
    StandIn user([](KVUi::DialogFrame& d) {
      // The menus open on the given keys.
      EXPECT_EQ(numberOf(levelMenu(d, 0).model()).number(), 2);
      numberOf(levelMenu(d, 0).model()).storeNumber(1);  // Root
      numberOf(levelMenu(d, 2).model()).storeNumber(6);  // RMS (inverse)
      // Level 1 now sits between Root and RMS inverse, so both forms of Root (1 and 4) and of RMS
      // (3 and 6) are barred; None and the two Peak choices remain.
      EXPECT_EQ(enabledItems(levelMenu(d, 1)), (std::vector<bool>{true, false, true, false, false, true, false}));
      return true;
    });
    const auto got = runReorderDialog(*slot, kept);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->order, (std::array<WaveSort, 3>{WaveSort::Root, WaveSort::None, WaveSort::RMSInverse}));
    EXPECT_EQ(user.titles, std::vector<std::string>{"Wave re-ordering"});
    EXPECT_EQ(user.classes, (std::vector<std::string>{"reorder-dialog", "ui-dialog"}));
  }
  {
    StandIn user([](KVUi::DialogFrame& d) {
      numberOf(levelMenu(d, 0).model()).storeNumber(3);
      return false;  // Escape
    });
    EXPECT_FALSE(runReorderDialog(*slot, kept));
  }
  EXPECT_EQ(kept.order[0], WaveSort::Peak);  // never the caller's copy
  // All None is a valid answer.
  StandIn none([](KVUi::DialogFrame& d) {
    // Clears the one key that kept had set, which leaves three None keys, equal to a default
    // record.
    numberOf(levelMenu(d, 0).model()).storeNumber(0);
    return true;
  });
  EXPECT_EQ(runReorderDialog(*slot, kept), WaveSorts{});
}

// Picking a preset in the browser has to reach the menus' models at once, without Ok. The run then
// ends in a cancel, which must return nothing even though a preset was applied.
TEST_F(EditorDialogs, ReorderAppliesAPresetToItsMenus) {
  WaveSorts stored;
  stored.order = {WaveSort::RMS, WaveSort::RootInverse, WaveSort::None};
  auto& store = editor().presets().get<WaveSorts>();
  store.insertPreset(store.size(), KVLib::FS::Filename((dir / "Loud first.preset").string()), std::any(stored),
                     "Loud first");
  StandIn user([&](KVUi::DialogFrame& d) {
    auto* browser = findIn<KVPlug::Uix::PresetBrowser>(d);
    EXPECT_NE(browser, nullptr);
    // A lambda that returns bool cannot use ASSERT_NE, whose failure is a plain return, so the
    // null check is written out to stop before the pointer is used.
    if (!browser) return false;
    // Row 0 is the preset added above only as long as the store was empty before; the splice map
    // test below picks the last row instead.
    browser->selection().select(0, KVUi::ListSelectionModel::Replace);
    EXPECT_EQ(numberOf(levelMenu(d, 0).model()).number(), 3);
    EXPECT_EQ(numberOf(levelMenu(d, 1).model()).number(), 4);
    // Without a selected item the comparison sees an empty caption and fails, rather than reading
    // through null.
    EXPECT_EQ(levelMenu(d, 1).selectedItem() ? levelMenu(d, 1).selectedItem()->caption() : "", "Root (inverse)");
    return false;
  });
  EXPECT_FALSE(runReorderDialog(*slot, WaveSorts{}));
  // Shows that the callback ran; had no dialog opened, its expectations would have been skipped
  // unnoticed.
  EXPECT_EQ(user.titles.size(), 1u);
}

// Sorts three selected waves by root key, once cancelled and once accepted. The cancel must leave
// both the remembered keys and the wave order alone. On Ok the roots 64, 50 and 70 in descending
// order are 70, 64, 50, so the waves come out as old positions 2, 0, 1, and the keys used are kept
// for the next time.
TEST_F(EditorDialogs, SortByContentKeepsTheKeysOfASortThatRan) {
  auto& waves = plugin->editedBank().waves;
  const int roots[] = {64, 50, 70};
  for (std::size_t i = 0; i < 3; ++i) waves[i]->info().rootKey = std::uint8_t(roots[i]);
  const std::vector<std::string> before = waveNames();
  slot->waves().clear();
  // Counts 2, 1, 0: the test runs before the decrement, so the unsigned index ends the loop
  // without being used after it wraps.
  for (std::size_t i = 3; i-- > 0;) slot->waves().select(i, false);
  slot->waves().notify(true);
  WaveSorts kept;
  {
    StandIn cancel([](KVUi::DialogFrame& d) {
      numberOf(levelMenu(d, 0).model()).storeNumber(1);
      return false;
    });
    EXPECT_FALSE(sortByContent(*slot, kept));
  }
  EXPECT_EQ(kept, WaveSorts{});
  EXPECT_EQ(waveNames(), before);
  StandIn ok([](KVUi::DialogFrame& d) {
    numberOf(levelMenu(d, 0).model()).storeNumber(4);  // Root (inverse)
    return true;
  });
  EXPECT_TRUE(sortByContent(*slot, kept));
  EXPECT_EQ(kept.order[0], WaveSort::RootInverse);
  EXPECT_EQ(waveNames(), (std::vector<std::string>{before[2], before[0], before[1]}));
}

// An amount is semitones times 100 plus cents, with cents kept within -50 to 50, so the semitone
// shown is the nearest one. 1250 shows as 12 and 50, while 1251 is past the middle and shows as 13
// and -49, since 1300 - 49 = 1251. A tie stays on the side of zero: -250 is -2 and -50. Accepting
// without a change gives back the same amount, except for -12800, which is outside the range and
// becomes -12700.
TEST_F(EditorDialogs, PitchShiftSplitsTheAmountAndJoinsItOnOk) {
  struct Case {
    std::int32_t amount;
    int shownSemitones, shownCents;
    std::optional<std::pair<int, int>> set;  // what the user moves the sliders to
    std::int32_t result;
  } cases[] = {
      {0, 0, 0, std::nullopt, 0},
      {1250, 12, 50, std::nullopt, 1250},
      {1251, 13, -49, std::nullopt, 1251},
      {151, 2, -49, std::nullopt, 151},
      {-250, -2, -50, std::nullopt, -250},
      {0, 0, 0, std::pair{127, 50}, 12750},
      {0, 0, 0, std::pair{-127, -50}, -12750},
      // Beyond the bounds the sliders stop at them.
      {300, 3, 0, std::pair{200, -80}, 12700 - 50},
      // -128 semitones is no shift the dialog offers.
      {-12800, -127, 0, std::nullopt, -12700},
  };
  for (const Case& c : cases) {
    StandIn user([&](KVUi::DialogFrame& d) {
      auto& semis = dynamic_cast<KVUi::TextSlider&>(*d.find(PitchShiftDialog::semitonesId));
      auto& cents = dynamic_cast<KVUi::TextSlider&>(*d.find(PitchShiftDialog::centsId));
      EXPECT_EQ(semis.model()->number(), c.shownSemitones) << c.amount;
      EXPECT_EQ(cents.model()->number(), c.shownCents) << c.amount;
      if (c.set) {
        // setNumber limits what it is given: 200 becomes 127 and -80 becomes -50, which makes
        // 12650 in the fourth row from the top that moves nothing else but the sliders.
        semis.model()->setNumber(c.set->first);
        cents.model()->setNumber(c.set->second);
      }
      return true;
    });
    EXPECT_EQ(PitchShiftDialog::ask(*slot, c.amount), c.result) << c.amount;
    EXPECT_EQ(user.titles, std::vector<std::string>{"Wave pitch shift"});
    EXPECT_EQ(user.classes, (std::vector<std::string>{"pitchshift-dialog", "ui-dialog"}));
  }
}

// The user moves the semitones from 3 to 5 before cancelling. The dialog object must still report
// 310, and ask() must return nothing, which a caller can tell apart from an accepted shift of 0.
TEST_F(EditorDialogs, PitchShiftCancelKeepsTheAmount) {
  StandIn user([](KVUi::DialogFrame& d) {
    dynamic_cast<KVUi::TextSlider&>(*d.find(PitchShiftDialog::semitonesId)).model()->setNumber(5);
    return false;
  });
  PitchShiftDialog dialog(*slot, 310);
  EXPECT_FALSE(dialog.run(nullptr));
  EXPECT_EQ(dialog.amount(), 310);
  EXPECT_EQ(PitchShiftDialog::ask(*slot, 310), std::nullopt);
}

namespace {

using SMD = SpliceMapDialog;
using Options = OM::SpliceMapOptions;

// Sets a control as a click or a drag would: buttons on or off, sliders to a number.
void set(KVUi::DialogFrame& d, int id, std::int64_t n) {
  // An unknown id gives null, which fails both casts and reaches the throw, so a mistyped id
  // cannot pass as a change that had no effect.
  KVUi::Component* c = d.find(id);
  if (auto* b = dynamic_cast<KVUi::Button*>(c)) return b->model()->setValue(KVUi::Value(n != 0));
  if (auto* s = dynamic_cast<KVUi::TextSlider*>(c)) return s->model()->setNumber(n);
  throw std::logic_error("no control " + std::to_string(id));
}

// Reads a slider's value; an id that is absent or belongs to another kind of control throws, as in
// set().
std::int64_t number(KVUi::DialogFrame& d, int id) {
  auto* s = dynamic_cast<KVUi::TextSlider*>(d.find(id));
  if (!s) throw std::logic_error("no slider " + std::to_string(id));
  return s->model()->number();
}

bool enabled(KVUi::DialogFrame& d, int id) {
  KVUi::Component* c = d.find(id);
  if (!c) throw std::logic_error("no component " + std::to_string(id));
  return c->isEnabled();
}

} // namespace

// Picks a source and a result in each row and reads which controls that leaves usable. In these
// rows the matrix template goes with the Matrices result and the control keys with the two key
// switch results, while the threshold is off just for SelectedWaves. Cross-fade is on in the one
// row that also detects loops.
TEST_F(EditorDialogs, SpliceMapControlsFollowTheSourceAndResult) {
  using S = Options::Source;
  using R = Options::ResultType;
  struct Case {
    S source;
    R result;
    bool trim, loop;
    // Trim, map as range, wave template, threshold, matrix template, control keys, X source, cross-fade
    std::vector<bool> enabled;
  } cases[] = {
      {S::SelectedWaves, R::Matrices, false, false, {true, false, false, false, true, false, true, false}},
      {S::AllWaves, R::Matrices, true, false, {true, false, false, true, true, false, true, false}},
      // Slices disables Trim, whose tick stays as it was.
      {S::Slices, R::KeyswitchControl, true, true, {false, true, true, true, false, true, false, true}},
      {S::Split, R::KeyswitchRoundRobin, false, false, {false, true, true, true, false, true, true, false}},
  };
  for (const Case& c : cases) {
    std::vector<bool> got;
    StandIn user([&](KVUi::DialogFrame& d) {
      set(d, SMD::SourceFirst + int(c.source), 1);
      set(d, SMD::ResultFirst + int(c.result), 1);
      set(d, SMD::Trim, c.trim);
      set(d, SMD::DetectLoops, c.loop);
      // The ids are read in the order of the columns in the table above; a new control needs its
      // place in both.
      for (int id : {int(SMD::Trim), int(SMD::MapAsRange), int(SMD::WaveName), int(SMD::Threshold), int(SMD::MatrixName),
                     int(SMD::ControlLow), int(SMD::XSource), int(SMD::Crossfade)})
        got.push_back(enabled(d, id));
      // The two ends of the control key range are switched together, so the table lists just the
      // lower one.
      EXPECT_EQ(enabled(d, SMD::ControlLow), enabled(d, SMD::ControlHigh));
      return true;
    });
    const auto o = SMD::ask(editor(), Options{});
    ASSERT_TRUE(o);
    EXPECT_EQ(got, c.enabled) << int(c.source) << "/" << int(c.result);
    EXPECT_EQ(o->source, c.source);
    EXPECT_EQ(o->resultType, c.result);
    // Also holds for the Slices row, where Trim is disabled yet its tick still comes back as true.
    EXPECT_EQ(o->trim, c.trim);
    EXPECT_EQ(user.titles, std::vector<std::string>{"Splice mapper options"});
  }
}

// Out-of-range input is limited by each control's own bounds: 0 variations become 1, 0 levels are
// accepted, and a key of 200 becomes 127. Cancelling after a change returns nothing.
TEST_F(EditorDialogs, SpliceMapCountsAndCancel) {
  Options start;
  start.variations = 4;
  {
    StandIn user([](KVUi::DialogFrame& d) {
      EXPECT_EQ(number(d, SMD::Variations), 4);
      set(d, SMD::Variations, 0);
      set(d, SMD::Levels, 0);
      set(d, SMD::MappingLow, 200);
      return true;
    });
    const auto o = SMD::ask(editor(), start);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->variations, 1);  // never below one
    EXPECT_EQ(o->levels, 0);
    EXPECT_EQ(o->mapLo, 127);
  }
  StandIn cancel([](KVUi::DialogFrame& d) {
    set(d, SMD::Variations, 9);
    return false;
  });
  EXPECT_EQ(SMD::ask(editor(), start), std::nullopt);
}

// A preset replaces the record as a whole instead of merging with it: the caller's second name,
// "Mine", gives way to the one in the stored record, which the test left at its default.
TEST_F(EditorDialogs, SpliceMapPresetReplacesTheWholeRecord) {
  Options stored;
  stored.variations = 5;
  stored.source = Options::Source::Split;
  auto& store = editor().presets().get<Options>();
  store.insertPreset(store.size(), KVLib::FS::Filename((dir / "Five.preset").string()), std::any(stored), "Five");
  StandIn user([&](KVUi::DialogFrame& d) {
    set(d, SMD::MapAsRange, 1);
    auto* browser = findIn<KVPlug::Uix::PresetBrowser>(d);
    EXPECT_NE(browser, nullptr);
    if (!browser) return false;
    // The preset was inserted at the end of the store, so the last row is the right one even if
    // others come before it.
    browser->selection().select(store.size() - 1, KVUi::ListSelectionModel::Replace);
    // The controls show the preset at once, the enabled states with them.
    EXPECT_EQ(number(d, SMD::Variations), 5);
    // The preset's source is Split, one of the sources that use the threshold, so this shows that
    // the enabled states were worked out again.
    EXPECT_TRUE(enabled(d, SMD::Threshold));
    return true;
  });
  Options start;
  start.secondName = "Mine";
  const auto o = SMD::ask(editor(), start);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->variations, 5);
  EXPECT_FALSE(o->unstored);
  EXPECT_EQ(o->secondName, "{B}_{K}");
}

// The tooltips are looked up by enum value. Source(4) lies just past Split, the last of the four
// sources, and ResultType(-1) lies below the first result, so both ends of the check are covered.
TEST(SpliceMapTooltips, EveryValueHasOneAndOthersFail) {
  EXPECT_STREQ(SMD::sourceTooltip(Options::Source::Split), "Split the selected wave and map");
  EXPECT_STREQ(SMD::resultTooltip(Options::ResultType::KeyswitchControl), "Creates key switch using control keys");
  EXPECT_THROW(SMD::sourceTooltip(Options::Source(4)), std::out_of_range);
  EXPECT_THROW(SMD::resultTooltip(Options::ResultType(-1)), std::out_of_range);
}
