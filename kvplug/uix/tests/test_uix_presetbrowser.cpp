// The preset bar over a real folder, driven through its drop-down's models and its buttons:
// selection applies, the buttons follow it, typing a name saves one preset, code-set values pass
// by, the change source and the enabled predicate, the modified mark, and a failing delete.
#include <kvplug/uix/presetbrowser.h>

#include <kvlib/log/logger.h>
#include <kvui/graphics/d2dsupport.h>

#include "../../tests/presetfolder.h"
#include "fonttest.h"  // the leak checker's fontconfig rule

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using KVPlug::Uix::PresetBrowser;
using KVPlug::Uix::PresetsWrapper;
using KVTest::Level;
using KVTest::names;

namespace {

// A wrapper whose removal fails, as one whose file cannot be deleted does.
struct FailingRemove : PresetsWrapper {
  using PresetsWrapper::PresetsWrapper;
  // Throws before anything is removed, so the row and its file are both still there when the bar
  // handles the error.
  void removePreset(std::size_t, std::optional<std::any>) override { throw std::runtime_error("read-only folder"); }
};

// The fixture plays the panel: the bar reads and writes `settings` through callbacks that capture
// `this`, and each test checks what reached `applied`, the store and the folder.
class Bar : public KVTest::PresetFolder {
protected:
  static void SetUpTestSuite() { anchor = new KVUi::UiResourceAchor; }
  static void TearDownTestSuite() {
    delete anchor;
    anchor = nullptr;
  }
  static inline KVUi::UiResourceAchor* anchor = nullptr;

  // The panel's settings are one Level; `fromPreset` is the preset they came from.
  void build(std::shared_ptr<PresetsWrapper> w = nullptr, bool withEnabled = false) {
    // Without a wrapper passed in, the folder is opened here, so a test has to put its presets
    // before it calls build().
    wrapper = w ? std::move(w) : std::make_shared<PresetsWrapper>(open());
    auto actions = KVPlug::Uix::presetActions<Level>(
        wrapper, [this] { return std::any(settings); },
        [this](const Level& l) {
          // Loading a preset overwrites the settings, and the log lets a test tell a load from a
          // selection that loaded nothing.
          settings = l;
          applied.push_back(l.value);
        },
        [this]() -> const Level& { return settings; });
    if (withEnabled) actions.enabled = [this] { return enabled; };
    // Read at each call, so a test can move `fromPreset` after building; the bar takes notice once
    // `changes` notifies.
    actions.current = [this] { return fromPreset; };
    bar = KVLib::makeRef<PresetBrowser>(wrapper, wrapper->listModel(), std::move(actions), &changes, 0);
  }
  // Flips the state instead of setting it to true, so a press is a change whatever state the
  // button was in.
  static void press(KVUi::Button& b) { b.setSelected(!b.isSelected()); }
  bool buttonsEnabled() const { return bar->saveButton().isEnabled() && bar->deleteButton().isEnabled(); }
  // Not the negation of buttonsEnabled(): with one button on and the other off both return false,
  // so a half-updated bar fails either check.
  bool buttonsDisabled() const { return !bar->saveButton().isEnabled() && !bar->deleteButton().isEnabled(); }
  // What the user types into the drop-down's field, committed.
  void type(const std::string& text) {
    // The focus comes first because the drop-down's editor is fetched right after it. A failed
    // ASSERT leaves only this helper, not the calling test.
    bar->dropdown().focusGained();
    auto* field = dynamic_cast<KVUi::TextField*>(bar->dropdown().editor());
    ASSERT_NE(field, nullptr);
    field->model()->setValue(KVUi::Value(text));
  }
  // Has the cell editor set itself up for the row, then reads the mark off its field. NoRow gets
  // an empty value, since the model has no such row to read.
  bool marked(std::uint64_t row) {
    const KVUi::Value v = row == KVUi::NoRow ? KVUi::Value() : wrapper->listModel()->valueAt(row);
    bar->cellEditor().cellComponent(bar->dropdown(), v, row, false);
    return bar->cellEditor().field().modified();
  }

  Level settings{0};
  std::vector<int> applied;
  bool enabled = true;
  // Not owned; it has to point into the store that the wrapper lists.
  const KVPlug::Preset* fromPreset = nullptr;
  KVLib::Notifications<> changes;
  std::shared_ptr<PresetsWrapper> wrapper;
  // Declared last and so destroyed first, while `changes` and the settings its callbacks use still
  // exist.
  KVLib::Ref<PresetBrowser> bar;
};

} // namespace

TEST_F(Bar, IsBuiltAsThePanelsExpect) {
  build();
  const auto& kids = bar->children();
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids[0].get(), &bar->dropdown());
  const std::pair<const KVUi::Component*, const char*> ids[] = {
      {&bar->dropdown(), "preset-select"}, {&bar->createButton(), "preset-new"},
      {&bar->saveButton(), "preset-save"}, {&bar->deleteButton(), "preset-erase"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kids[i].get(), ids[i].first);
    EXPECT_EQ(ids[i].first->idName().text(), ids[i].second);
  }
  const auto classes = bar->classNames();
  EXPECT_NE(std::find(classes.begin(), classes.end(), "preset-browser"), classes.end());
  const auto icon = bar->deleteButton().classNames();
  EXPECT_NE(std::find(icon.begin(), icon.end(), "mi-delete"), icon.end());
  EXPECT_TRUE(buttonsDisabled());  // an empty store
}

TEST_F(Bar, ChoosingARowAppliesItAndEnablesTheButtons) {
  put("a", 1), put("b", 2);
  build();
  EXPECT_TRUE(buttonsDisabled());
  bar->selection().select(1, KVUi::ListSelectionModel::Replace);
  // The listing order is not fixed, so the expected level is derived from the name found in row 1:
  // 1 for "a", 2 for "b".
  const int second = wrapper->preset(1)->name() == "a" ? 1 : 2;  // the folder's listing order
  EXPECT_EQ(applied, (std::vector<int>{second}));
  EXPECT_TRUE(buttonsEnabled());
  bar->selection().clear();
  EXPECT_TRUE(buttonsDisabled());
  EXPECT_EQ(applied, (std::vector<int>{second}));
}

TEST_F(Bar, StartsOnThePresetTheSettingsCameFrom) {
  put("a", 1), put("b", 2);
  // The store is opened here, not in build(), because `fromPreset` must be a preset of the same
  // store the wrapper shows.
  KVPlug::Presets& store = open();
  fromPreset = store.items()[1].get();
  build(std::make_shared<PresetsWrapper>(store));
  EXPECT_EQ(bar->selection().lead(), 1u);
  EXPECT_TRUE(applied.empty());  // nothing loaded by building
  EXPECT_TRUE(buttonsEnabled());
  // The settings leave that preset: the selection goes.
  fromPreset = nullptr;
  // Assigning the pointer alone tells the bar nothing; the notification makes it ask for the
  // current preset again.
  changes.notify();
  EXPECT_TRUE(bar->selection().isEmpty());
  EXPECT_TRUE(buttonsDisabled());
}

TEST_F(Bar, CreateSaveAndDeleteButtons) {
  put("a", 1);
  build();
  settings = Level{7};
  press(bar->createButton());
  ASSERT_EQ(names(wrapper->presets()), (std::vector<std::string>{"a", "New Preset"}));
  EXPECT_EQ(bar->selection().lead(), 1u);
  // The new preset took the settings' 7 and was selected, and that selection applied the 7 once.
  EXPECT_EQ(applied, (std::vector<int>{7}));
  EXPECT_TRUE(marked(1));  // not saved yet
  EXPECT_EQ(files(), (std::vector<std::string>{"a.preset"}));

  settings = Level{8};
  press(bar->saveButton());
  EXPECT_EQ(levelIn("New Preset.preset"), 8);
  EXPECT_FALSE(marked(1));
  settings = Level{9};
  // The preset was saved with 8 and the settings now hold 9.
  EXPECT_TRUE(marked(1));   // the selected row differs from the settings
  EXPECT_TRUE(marked(0));   // never loaded
  EXPECT_FALSE(marked(KVUi::NoRow));

  // Row 1 is still selected, so "New Preset" goes together with its file.
  press(bar->deleteButton());
  EXPECT_EQ(names(wrapper->presets()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"a.preset"}));
}

TEST_F(Bar, TypedTextSavesOnePreset) {
  struct Case {
    const char* what;
    int select;  // -1: no row selected
    std::string text;
    std::vector<std::string> names;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"a new name", -1, "Bass", {"a", "Bass"}, {"Bass.preset", "a.preset"}},
      {"empty text", -1, "", {"a"}, {"a.preset"}},
      {"over the selected row", 0, "Lead", {"Lead"}, {"Lead.preset"}},
  };
  for (const Case& c : cases) {
    // The cases share one folder, so each starts by emptying what the last one left.
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
    put("a", 1);
    applied.clear();
    build();
    if (c.select >= 0) bar->selection().select(std::uint64_t(c.select), KVUi::ListSelectionModel::Replace);
    // Set after the selection, which loads "a" and would overwrite the 5 with 1.
    settings = Level{5};
    type(c.text);
    EXPECT_EQ(names(wrapper->presets()), c.names) << c.what;
    EXPECT_EQ(files(), c.files) << c.what;
    if (!c.text.empty()) {
      // The saved preset ends up selected: row 1 for "Bass", appended after "a", and row 0 for
      // "Lead", which replaced "a".
      EXPECT_EQ(bar->selection().lead(), std::uint64_t(c.names.size() - 1)) << c.what;
      EXPECT_EQ(levelIn(c.text + ".preset"), 5) << c.what;
    }
  }
}

TEST_F(Bar, ValuesSetByCodePassBy) {
  put("a", 1);
  build();
  // These go straight to the model, not through the drop-down's editor as type() does: NoRow
  // creates nothing, and row 0 is renamed in memory while its file keeps the old name.
  wrapper->listModel()->setValue(KVUi::Value(std::string("Code")), KVUi::NoRow);
  wrapper->listModel()->setValue(KVUi::Value(std::string("Renamed")), 0);
  EXPECT_EQ(names(wrapper->presets()), (std::vector<std::string>{"Renamed"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"a.preset"}));
  EXPECT_TRUE(bar->selection().isEmpty());
}

TEST_F(Bar, TheEnabledPredicateFollowsTheChangeSource) {
  put("a", 1);
  build(nullptr, true);
  // Without a selection, save and delete would stay disabled and the last loop would fail even
  // with the predicate true.
  bar->selection().select(0, KVUi::ListSelectionModel::Replace);
  enabled = false;
  changes.notify();
  for (const auto& c : bar->children()) EXPECT_FALSE(c->isEnabled());
  enabled = true;
  changes.notify();
  for (const auto& c : bar->children()) EXPECT_TRUE(c->isEnabled());
}

TEST_F(Bar, AFailingDeleteIsLoggedAndTheBarKeepsWorking) {
  put("a", 1), put("b", 2);
  auto w = std::make_shared<FailingRemove>(open());
  build(w);
  std::vector<std::pair<int, std::string>> logged;
  KVLib::Logger& log = KVPlug::presetsLogger();
  const int level = log.level();
  // Lets the warning through whatever level the logger had before.
  log.setLevel(KVLib::Logger::WARN);
  KVUi::Event::Registration reg(log.records().bind(
      [&](const KVLib::Logger::Record& r) { logged.emplace_back(r.level, *r.text); }));
  bar->selection().select(1, KVUi::ListSelectionModel::Replace);
  EXPECT_NO_THROW(press(bar->deleteButton()));
  // Restored before the ASSERT below, which would leave the test early and keep the changed level
  // for later tests.
  log.setLevel(level);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].first, KVLib::Logger::WARN);
  EXPECT_NE(logged[0].second.find("read-only folder"), std::string::npos) << logged[0].second;
  // Still working.
  bar->selection().select(0, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(applied.size(), 2u);
  // Rows 1 and 0 were each loaded once, so the levels add up to 1 + 2 in either listing order.
  EXPECT_EQ(applied[0] + applied[1], 3);
}

TEST_F(Bar, PanelsFormOverAPayloadType) {
  put("a", 3);
  wrapper = std::make_shared<PresetsWrapper>(open());
  Level mine{0};
  // This constructor takes the callbacks directly; the empty predicate and the null change source
  // stand for a panel that has neither.
  bar = KVLib::makeRef<PresetBrowser>(
      wrapper, [&] { return std::any(mine); }, [&](const Level& l) { mine = l; }, [&]() -> const Level& { return mine; },
      std::function<bool()>(), nullptr, 12);
  bar->selection().select(0, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(mine.value, 3);
  // A payload of another type.
  wrapper->preset(0)->setValue(std::any(std::string("not a level")));
  // Cleared so that selecting row 0 again is a change and loads the replaced payload.
  bar->selection().clear();
  // Unlike the failed delete, which is logged, a payload of the wrong type throws out to whoever
  // made the selection.
  EXPECT_THROW(bar->selection().select(0, KVUi::ListSelectionModel::Replace), std::bad_any_cast);
}
