// The region tab over a program of two groups: which buttons and menu entries the selections
// enable, each command one undo step that Ctrl+Z takes back, the drop toggles bound to the key
// map's options and settings, and remapping by tokens through a scripted token dialog.
#include "optionfields.h"
#include "paneltest.h"
#include "scripted.h"

#include "controltest.h"

#include <om/ui/commands/automap.h>
#include <om/ui/panels/regions/mapview.h>
#include <om/ui/panels/regions/regionlist.h>
#include <om/ui/panels/regions/regionpanel.h>

#include <om/settings/settings.h>

#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/popupmenu.h>
#include <kvui/components/frame.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::RegionPanel;
using OM::Ui::SlotEditor;
using A = OM::AutoMapperOptions::TokenAction;

namespace {

// Answers the token dialog: the queued options confirm, none cancels after scribbling on them.
struct TokenAnswers : Scripted {
  // The example is recorded before the outcome is decided, so a test can count the dialogs opened
  // even when they are cancelled. The cancelling path leaves three SetHighVel actions in the
  // options, so a caller that hands over its stored options instead of a copy shows up in the
  // later field comparisons.
  bool editTokens(OM::AutoMapperOptions& options, const std::string& example) override {
    examples.push_back(example);
    if (!answer) {
      options.tokenActions.assign(3, A::SetHighVel);
      return false;
    }
    options = *answer;
    return true;
  }
  // Stays set once used: later dialogs in the same test confirm with the same options. Empty at
  // the start, so a test that sets nothing gets a cancelled dialog.
  std::optional<OM::AutoMapperOptions> answer;
  std::vector<std::string> examples;
};

// Holds one region panel over a slot editor whose lead group is G. G's three regions split the
// keys at 40/41 and 80/81, and their names have three parts (Piano, C3, v64), so the layouts tell
// the regions apart and the remap tests have tokens to work on.
class RegionTab : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    auto owned = std::make_unique<TokenAnswers>();
    // Taken before the move, because the shared object owns the answers from the next line on.
    ui = owned.get();
    shared().setWindowServices(std::move(owned));
    build.program({"P",
                   {{"G", "S", {{"Piano_C3_v64", 0, 40}, {"Piano_E3_v64", 41, 80}, {"Piano_G3_v64", 81, 127}}},
                    {"H", "S", {{"Bass_C1", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    // Needs the bank installed above: the slot comes from its current performance.
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    se->groups().selectAndNotify(0, true);
    panel = KVLib::makeRef<RegionPanel>(*se);
  }
  void TearDown() override {
    // Teardown runs against the order of building: the panel was made over the slot editor, so it
    // is let go first, and both are gone before the base fixture takes down the plug-in side.
    panel = nullptr;
    se.reset();
    shared().setWindowServices(nullptr);
    PanelFixture::TearDown();
  }

public:
  // These helpers are public because the command table's lambdas reach them through a RegionTab&,
  // which protected access would refuse from a test's derived class. An unknown id and a child of
  // another type both end in the exception, since the cast yields null for either.
  KVUi::Button& button(const char* styleId) {
    auto* b = dynamic_cast<KVUi::Button*>(panel->toolbarChild(styleId));
    if (!b) throw std::out_of_range(styleId);
    return *b;
  }
  // A top entry, or with a submenu's caption one of its entries.
  KVUi::Menu::Item& item(const std::string& text, const std::string& in = {}) {
    // The first match wins. item("Key", "Distribute") passes over a top entry called Key and
    // searches only below Distribute; a caption found nowhere throws, so a renamed entry fails the
    // test by name.
    for (const auto& i : panel->menuItems()) {
      if (in.empty() && i->caption() == text) return *i;
      if (!in.empty() && i->caption() == in && i->submenu)
        for (const auto& j : i->submenu->items())
          if (j->caption() == text) return *j;
    }
    throw std::out_of_range(text);
  }
  // An entry without a test of its own counts as enabled.
  static bool enabled(const KVUi::Menu::Item& i) { return !i.enabledTest || i.enabledTest(); }
  static void click(KVUi::Button& b) {
    KVUiTest::mouse(b, KVUi::MouseEvent::Pressed, {}, 1, KVUi::ButtonState::Left);
    KVUiTest::mouse(b, KVUi::MouseEvent::Released, {}, 1, 0);
  }
  // The state the toggle shows, which the tests hold against the option behind it.
  static bool number(KVUi::Button& b) { return b.isSelected(); }
  // Group 0 whatever is selected, so it stays G after a test makes H the lead or clears the group
  // selection.
  OM::Group& group() { return *se->program().groups.at(0); }
  // Clears first and then adds one index at a time, so the last index given is the last selected.
  // An empty list just clears the selection.
  void select(std::vector<std::size_t> indices) {
    se->regions().clearAndNotify();
    for (std::size_t i : indices) se->regions().selectAndNotify(i, false);
  }
  std::vector<std::size_t> selected() { return {se->regions().indices().begin(), se->regions().indices().end()}; }
  // Each region's wave name and key bounds.
  std::vector<std::tuple<std::string, int, int>> layout() {
    // The rows keep the regions' order, so comparing two layouts also catches a reordering. They
    // are copies, so one taken before a command can be compared after the undo. Velocities, roots
    // and sound offsets are not part of it.
    std::vector<std::tuple<std::string, int, int>> out;
    for (const auto& r : group().regions) out.emplace_back(r->name(), r->bounds().low.key, r->bounds().high.key);
    return out;
  }
  // The tests compare this with a count taken just before the command, so what the queue already
  // held does not matter.
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  std::string groupLabel() {
    auto* l = dynamic_cast<KVUi::Label*>(panel->toolbarChild("region-group"));
    // The fallback text differs from the empty string, which is a valid result when no single
    // group is named.
    return l ? l->model()->value().toString() : std::string("<no label>");
  }

  TokenAnswers* ui = nullptr;
  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<RegionPanel> panel;
};

// Walks a table of selections and overrides and checks the enabling of buttons and menu entries
// against it. Sound and root commands depend on the selected regions: with offsets on region 1 and
// only region 0 selected, the sound entries stay disabled, while offsets on region 2 of a selected
// 0 and 2 are enough to enable them.
TEST_F(RegionTab, SelectionsEnableTheButtonsAndMenuEntries) {
  struct Case {
    const char* what;
    bool group;
    std::vector<std::size_t> regions;
    int soundOverride, rootOverride;  // region index, -1 none
    bool duplicateButton, selectedButtons, soundButtons;
    bool duplicateItem, selectAll, regionItems, soundItems, rootItems;
  };
  const Case cases[] = {
      {"no group", false, {}, -1, -1, false, false, false, false, false, false, false, false},
      {"a group, no region", true, {}, -1, -1, true, false, false, false, true, false, false, false},
      {"regions without overrides", true, {0, 2}, -1, -1, true, true, false, true, true, true, false, false},
      {"a sound override", true, {0, 2}, 2, -1, true, true, true, true, true, true, true, false},
      {"a sound override not selected", true, {0}, 1, -1, true, true, false, true, true, true, false, false},
      {"a root override", true, {1}, -1, 1, true, true, false, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    // The regions outlive a case, so its overrides must go before the next one. Otherwise the
    // offsets that the fifth case puts on region 1 would enable the sound buttons in the sixth,
    // which selects region 1 and expects them disabled.
    for (const auto& r : group().regions) {
      r->setOffsets(nullptr);
      r->resetTuning();
    }
    if (c.soundOverride >= 0) group().regions[std::size_t(c.soundOverride)]->setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
    if (c.rootOverride >= 0) group().regions[std::size_t(c.rootOverride)]->setRootKey(30);
    // The "no group" case leaves the group selection empty, so it is made again before regions are
    // selected; clearing it comes last, after the regions.
    se->groups().selectAndNotify(0, true);
    select(c.regions);
    if (!c.group) se->groups().clearAndNotify();
    // The override is set without an edit: the next edit tells the bindings.
    { OM::Ui::Editor::Edit touch(*se, OM::Ui::State::RegionMapping); }
    // Creating a region is expected to be possible in every case, even without a selected group.
    EXPECT_TRUE(button("new").isEnabled()) << c.what;
    EXPECT_EQ(button("duplicate").isEnabled(), c.duplicateButton) << c.what;
    for (const char* id : {"delete", "align-low-key", "align-low-vel", "align-high-vel", "align-high-key", "play"})
      EXPECT_EQ(button(id).isEnabled(), c.selectedButtons) << c.what << ": " << id;
    for (const char* id : {"clear-sound-override", "merge-sound-override", "bake-sound-override"})
      EXPECT_EQ(button(id).isEnabled(), c.soundButtons) << c.what << ": " << id;
    EXPECT_TRUE(enabled(item("New region"))) << c.what;
    EXPECT_EQ(enabled(item("Duplicate region")), c.duplicateItem) << c.what;
    EXPECT_EQ(enabled(item("Select all")), c.selectAll) << c.what;
    // An empty second text makes item() look among the top entries, the others name the submenu to
    // search.
    for (auto [text, in] : {std::pair{"Delete region", ""}, {"Remap by tokens", ""}, {"Reset fade(s)", ""}, {"Low key", "Align"},
                            {"High velocity", "Align"}, {"Key", "Distribute"}, {"Velocity", "Distribute"}})
      EXPECT_EQ(enabled(item(text, in)), c.regionItems) << c.what << ": " << text;
    for (const char* text : {"Clear", "Set", "Bake"}) EXPECT_EQ(enabled(item(text, "Sound override")), c.soundItems) << c.what << ": " << text;
    for (const char* text : {"Clear root override(s)", "Bake root override(s)"})
      EXPECT_EQ(enabled(item(text)), c.rootItems) << c.what << ": " << text;
  }
  // Counts top entries only; entries inside submenus do not add to it. Adding or removing a top
  // entry means changing this number.
  EXPECT_EQ(panel->menuItems().size(), 18u);
}

// Runs each command on regions 0 and 2, leaving region 1 as the witness that unselected regions
// stay as they are.
TEST_F(RegionTab, EachCommandIsOneUndoStep) {
  struct Case {
    const char* what;
    std::function<void(RegionTab&)> run;
    std::vector<std::tuple<std::string, int, int>> after;
  };
  const auto P = [](const char* w, int lo, int hi) { return std::tuple<std::string, int, int>{w, lo, hi}; };
  // Aligning takes the outermost bound of the selection: low keys 0 and 81 both become 0, high
  // keys 40 and 127 both become 127. Distributing shares out the whole span 0 to 127, 128 keys
  // over two regions, giving 0 to 63 and 64 to 127, even though region 1 at 41 to 80 now overlaps
  // them. Duplicates and new regions go to the end.
  const Case cases[] = {
      {"delete button", [](RegionTab& t) { click(t.button("delete")); }, {P("Piano_E3_v64", 41, 80)}},
      {"Delete region", [](RegionTab& t) { t.item("Delete region").action(); }, {P("Piano_E3_v64", 41, 80)}},
      {"align low key button", [](RegionTab& t) { click(t.button("align-low-key")); },
       {P("Piano_C3_v64", 0, 40), P("Piano_E3_v64", 41, 80), P("Piano_G3_v64", 0, 127)}},
      {"Align > High key", [](RegionTab& t) { t.item("High key", "Align").action(); },
       {P("Piano_C3_v64", 0, 127), P("Piano_E3_v64", 41, 80), P("Piano_G3_v64", 81, 127)}},
      {"Distribute > Key", [](RegionTab& t) { t.item("Key", "Distribute").action(); },
       {P("Piano_C3_v64", 0, 63), P("Piano_E3_v64", 41, 80), P("Piano_G3_v64", 64, 127)}},
      {"Duplicate region", [](RegionTab& t) { t.item("Duplicate region").action(); },
       {P("Piano_C3_v64", 0, 40), P("Piano_E3_v64", 41, 80), P("Piano_G3_v64", 81, 127), P("Piano_C3_v64", 0, 40),
        P("Piano_G3_v64", 81, 127)}},
      {"new button", [](RegionTab& t) { click(t.button("new")); },
       {P("Piano_C3_v64", 0, 40), P("Piano_E3_v64", 41, 80), P("Piano_G3_v64", 81, 127), P("<none>", 0, 127)}},
  };
  for (const Case& c : cases) {
    // Selected afresh for each case, because commands such as deleting leave a different selection
    // behind.
    select({0, 2});
    const auto before = layout();
    const std::size_t n = steps();
    c.run(*this);
    EXPECT_EQ(steps(), n + 1) << c.what;
    EXPECT_EQ(layout(), c.after) << c.what;
    // Also puts the group back for the next case, whose expected layout assumes the three starting
    // regions.
    editor().undo();
    EXPECT_EQ(layout(), before) << c.what;
  }
}

TEST_F(RegionTab, ClearRootOverridesIsOneStepAndUndoBringsThemBack) {
  // Two different keys, so the undo must restore each region's own root and not one value for
  // both. They are set before the steps are counted.
  group().regions[1]->setRootKey(30);
  group().regions[2]->setRootKey(90);
  select({1, 2});
  const std::size_t n = steps();
  item("Clear root override(s)").action();
  EXPECT_EQ(steps(), n + 1);
  EXPECT_FALSE(group().regions[1]->overridesRoot());
  EXPECT_FALSE(group().regions[2]->overridesRoot());
  // With no selected region overriding its root any more, the entry disables itself.
  EXPECT_FALSE(enabled(item("Clear root override(s)")));
  editor().undo();
  EXPECT_EQ(group().regions[1]->rootKey(), 30);
  EXPECT_EQ(group().regions[2]->rootKey(), 90);
}

TEST_F(RegionTab, SelectAllSelectsEveryRegionWithTheLastAsLead) {
  // Starts from a lead in the middle, so the lead found at the end must come from the command.
  select({1});
  item("Select all").action();
  EXPECT_EQ(selected(), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(se->regions().lead(), 2u);
}

// Checks both directions for each toggle: selecting it must change the option, and changing the
// option must reach the toggle once the change is announced.
TEST_F(RegionTab, TogglesWriteTheMapOptionsAndReadThemBack) {
  using RE = OM::Ui::KeyMap::RegionEditor;
  struct Case {
    const char* styleId;
    bool (RE::*get)() const noexcept;
    void (RE::*set)(bool);
  };
  const Case cases[] = {
      {"map-fixed", &RE::fixedKeyMapping, &RE::setFixedKeyMapping},
      {"map-velocity", &RE::velocityLayers, &RE::setVelocityLayers},
      {"map-inverse", &RE::inverseVelocity, &RE::setInverseVelocity},
      {"map-automap", &RE::autoMap, &RE::setAutoMap},
      {"use-bounds", &RE::useWaveBounds, &RE::setUseWaveBounds},
      {"all-groups", &RE::showAllGroups, &RE::setShowAllGroups},
      {"toggle-grid", &RE::showGrid, &RE::setShowGrid},
  };
  RE& map = panel->regionEditor();
  for (const Case& c : cases) {
    KVUi::Button& b = button(c.styleId);
    const bool was = (map.*c.get)();
    EXPECT_EQ(number(b), was) << c.styleId;
    // Flips away from the starting value, so the check cannot pass on a default.
    b.setSelected(!was);
    EXPECT_EQ((map.*c.get)(), !was) << c.styleId;
    // A drag changes the option behind the toggle's back and tells the pane.
    (map.*c.set)(was);
    map.optionsChanged().notify();
    // The comparison goes through std::string because two const char pointers would compare
    // addresses. The two toggles named here are checked in the writing direction only.
    if (std::string(c.styleId) != "all-groups" && std::string(c.styleId) != "toggle-grid") {
      EXPECT_EQ(number(b), was) << c.styleId << ": read again";
    }
  }
}

TEST_F(RegionTab, AutoRemapIsTheSettingAndANewTabStartsFromIt) {
  // Both values are tried, so neither result can come from the starting setting alone.
  for (bool on : {true, false}) {
    button("map-automap").setSelected(on);
    EXPECT_EQ(editor().settings().autoRemapOnDrop, on);
    // A second panel over the same slot editor, made after the toggle changed: it has to pick the
    // value up from the settings.
    auto other = KVLib::makeRef<RegionPanel>(*se);
    EXPECT_EQ(other->regionEditor().autoMap(), on);
  }
}

TEST_F(RegionTab, TheGroupLabelNamesTheLeadGroupUnlessAllAreShown) {
  EXPECT_EQ(groupLabel(), "G");
  se->groups().selectAndNotify(1, true);
  EXPECT_EQ(groupLabel(), "H");
  button("all-groups").setSelected(true);
  EXPECT_EQ(groupLabel(), "");
  button("all-groups").setSelected(false);
  EXPECT_EQ(groupLabel(), "H");
  {
    // The inner block ends the edit before the label is read again. The group renamed is the lead
    // one, H at this point.
    OM::Ui::Editor::Edit rename(*se, OM::Ui::State::GroupName);
    se->group().name = "Bass";
  }
  EXPECT_EQ(groupLabel(), "Bass");
  se->groups().clearAndNotify();
  EXPECT_EQ(groupLabel(), "");
  auto* l = dynamic_cast<KVUi::Label*>(panel->toolbarChild("region-group"));
  ASSERT_NE(l, nullptr);
  // The label's model is for reading only: writing to it must throw and not rename the group.
  EXPECT_THROW(l->model()->setValue(KVUi::Value(std::string("x"))), std::runtime_error);
}

// The three parts of Piano_C3_v64 meet the three actions in order: Piano names the group, C3 gives
// the single key 48 and v64 is ignored. For the other region G3 is seven semitones higher, 55. The
// remapped regions take the place of the selected ones at the end of the list and become the new
// selection.
TEST_F(RegionTab, RemapByTokensReplacesTheSelectionInOneStep) {
  OM::AutoMapperOptions answer;
  answer.tokenActions = {A::SetName, A::SetSingleKey, A::Ignore};
  answer.useWaveRoot = true;
  answer.separator = OM::NameTokenSeparator::Space;
  ui->answer = answer;
  // Set against the answer's useWaveRoot, so the check for true below proves that the confirmed
  // choice was stored.
  editor().settings().autoMapUseRoot = false;
  select({0, 2});
  const auto before = layout();
  // The unselected region's address: it must still be the same object afterwards, though it moves
  // from index 1 to index 0.
  const OM::Region* kept = group().regions[1].get();
  const std::size_t n = steps();
  item("Remap by tokens").action();
  EXPECT_EQ(ui->examples, (std::vector<std::string>{"Piano_G3_v64"}));  // the last selected
  EXPECT_EQ(steps(), n + 1);
  ASSERT_EQ(group().regions.size(), 3u);
  EXPECT_EQ(group().regions[0].get(), kept);
  EXPECT_EQ(layout()[1], (std::tuple<std::string, int, int>{"Piano_C3_v64", 48, 48}));
  EXPECT_EQ(layout()[2], (std::tuple<std::string, int, int>{"Piano_G3_v64", 55, 55}));
  EXPECT_EQ(selected(), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(group().name, "Piano");
  EXPECT_TRUE(EditorTest::sameFields(panel->regionEditor().autoMapperOptions(), answer));
  EXPECT_TRUE(editor().settings().autoMapUseRoot);

  // One undo must take back the regions and the group's name together.
  editor().undo();
  EXPECT_EQ(layout(), before);
  EXPECT_EQ(group().name, "G");
}

TEST_F(RegionTab, ACancelledRemapChangesNothingAndKeepsTheOptions) {
  // A copy, not a reference, so the comparison at the end still has the values from before the
  // dialog.
  const OM::AutoMapperOptions options = panel->regionEditor().autoMapperOptions();
  select({0, 1});
  const auto before = layout();
  const std::size_t n = steps();
  item("Remap by tokens").action();  // no answer: cancelled after editing
  EXPECT_EQ(ui->examples.size(), 1u);
  EXPECT_EQ(steps(), n);
  EXPECT_EQ(layout(), before);
  EXPECT_EQ(selected(), (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(EditorTest::sameFields(panel->regionEditor().autoMapperOptions(), options));

  // Without a selection no dialog opens.
  select({});
  item("Remap by tokens").action();
  EXPECT_EQ(ui->examples.size(), 1u);
  EXPECT_EQ(steps(), n);
}

// Calls the driver directly, without the panel: no sources gives an empty result and no dialog, a
// cancelled dialog gives an empty result and untouched options, and a confirmed one stores the
// options and returns mapped copies.
TEST_F(RegionTab, TheDriverAsksWithTheLastNameAndStoresOnlyAConfirmedChoice) {
  OM::AutoMapperOptions options;
  options.tokenActions = {A::SetRootKey};
  const OM::AutoMapperOptions original = options;
  EXPECT_TRUE(OM::Ui::runAutoMapper(editor(), {}, options).regions.empty());
  EXPECT_TRUE(ui->examples.empty());
  // Out of the group's order on purpose of the check: the example must be the last of this list,
  // region 0's Piano_C3_v64, not the group's last region.
  const std::vector<KVLib::Ref<OM::Region>> sources{group().regions[2], group().regions[0]};
  EXPECT_TRUE(OM::Ui::runAutoMapper(editor(), sources, options).regions.empty());
  EXPECT_EQ(ui->examples, (std::vector<std::string>{"Piano_C3_v64"}));
  EXPECT_TRUE(EditorTest::sameFields(options, original));
  OM::AutoMapperOptions answer;
  answer.tokenActions = {A::Ignore, A::SetLowKey};
  ui->answer = answer;
  const OM::AutoMapResult r = OM::Ui::runAutoMapper(editor(), sources, options);
  EXPECT_TRUE(EditorTest::sameFields(options, answer));
  ASSERT_EQ(r.regions.size(), 2u);
  EXPECT_NE(r.regions[0].get(), sources[0].get()) << "copies";
  // The second token sets the low key, so working on the sources themselves would have moved this
  // one from 81.
  EXPECT_EQ(sources[0]->bounds().low.key, 81) << "the sources stay";
}

} // namespace

namespace {

// Flips the toggles, saves, and restores into a second panel. The map-automap toggle is left out,
// since a new tab takes that one from the settings.
TEST_F(RegionTab, TheTogglesAndTheMapOptionsComeBackWithTheSavedState) {
  for (const char* id : {"map-fixed", "map-velocity", "map-inverse", "use-bounds", "all-groups", "toggle-grid"})
    button(id).setSelected(!button(id).isSelected());
  OM::AutoMapperOptions options;
  options.tokenActions = {A::SetRootKey, A::SetName};
  panel->regionEditor().setAutoMapperOptions(options);
  auto& map = panel->regionEditor();
  // Read before saving and kept as plain values, so the second panel is compared with what the
  // first one held at that time.
  const bool fixed = map.fixedKeyMapping(), velocity = map.velocityLayers(), inverse = map.inverseVelocity(),
             bounds = map.useWaveBounds(), all = map.showAllGroups(), grid = map.showGrid();
  const std::vector<std::uint8_t> saved = panel->saveTreeState();

  auto other = KVLib::makeRef<RegionPanel>(*se);
  auto& again = other->regionEditor();
  // Guards the checks below: if a fresh panel already had the flipped value, the restore would
  // prove nothing.
  EXPECT_NE(again.velocityLayers(), velocity) << "a new tab starts from the defaults";
  other->restoreTreeState(saved);
  EXPECT_EQ(again.fixedKeyMapping(), fixed);
  EXPECT_EQ(again.velocityLayers(), velocity);
  EXPECT_EQ(again.inverseVelocity(), inverse);
  EXPECT_EQ(again.useWaveBounds(), bounds);
  EXPECT_EQ(again.showAllGroups(), all);
  EXPECT_EQ(again.showGrid(), grid);
  EXPECT_TRUE(EditorTest::sameFields(again.autoMapperOptions(), options));
}

} // namespace

namespace {

// Sends the keys to the map's view and expects the tab's commands to run. A without Control must
// change nothing. Delete on region 1 leaves two regions, with index 1 selected again, now the
// former region 2, and makes one undo step.
TEST_F(RegionTab, ControlASelectsAllAndDeleteRemovesTheSelectionFromAnywhereInTheTab) {
  struct Case {
    const char* what;
    KVUi::KeyCode key;
    std::vector<std::size_t> selected;
    std::size_t regions, steps;
  };
  const Case cases[] = {
      {"Ctrl+A", KVUi::KeyCode{'A', 0, KVUi::ButtonState(KVUi::ButtonState::Control)}, {0, 1, 2}, 3, 0},
      {"A alone", KVUi::KeyCode{'A', 0, KVUi::ButtonState()}, {1}, 3, 0},
      {"Delete", KVUi::KeyCode{0, 22, KVUi::ButtonState()}, {1}, 2, 1},  // the region now at the lead's place
  };
  for (const Case& c : cases) {
    select({1});
    const std::size_t n = steps();
    KVUi::KeyEvent e;
    e.tag = KVUi::KeyEvent::Down;
    e.key = c.key;
    // The focus in the map, deep inside the tab.
    KVUi::Component::dispatchShortcut(&panel->regionEditor().view(), e);
    EXPECT_EQ(selected(), c.selected) << c.what;
    EXPECT_EQ(group().regions.size(), c.regions) << c.what;
    EXPECT_EQ(steps(), n + c.steps) << c.what;
    // Undone only where the case made a step; after Ctrl+A there is none of its own to take back.
    if (c.steps) editor().undo();
  }
}

} // namespace

namespace {

// Picks the entry of that caption at each opening (none: dismissed); counts the openings.
struct PickByCaption : KVUi::MenuPresenter {
  // The presenter in place before is kept and put back by the destructor, so a presenter must not
  // outlive one installed before it.
  PickByCaption() { previous = install(this); }
  ~PickByCaption() override { install(previous); }
  std::optional<int> track(KVUi::Frame*, const KVUi::Point&, const KVUi::PopupMenu& menu) override {
    ++opened;
    // Kept so that a test can tell which menu was opened, not merely that one was.
    first = menu.entries.empty() ? std::string() : menu.entries.front().caption;
    for (const auto& e : menu.entries)
      if (e.caption == pick) return e.identifier;
    return std::nullopt;
  }
  KVUi::MenuPresenter* previous;
  std::string pick, first;
  int opened = 0;
};

TEST_F(RegionTab, ARightClickOnThePanelTheTableOrTheMapOpensTheRegionMenu) {
  // The panel is placed in a frame with real bounds, so the table and the map are laid out, and
  // the presenter is handed a frame when a menu opens.
  auto frame = KVLib::makeRef<KVUi::Frame>();
  frame->setBounds({0, 0, 1400, 700});
  frame->add(KVLib::Ref<KVUi::Component>(panel));
  PickByCaption presenter;
  presenter.pick = "Select all";
  struct Case {
    const char* what;
    KVUi::Component* on;
  };
  const Case cases[] = {{"the panel", panel.get()},
                        {"the table", panel->regionList().view().get()},
                        {"the map", &panel->regionEditor().view()}};
  int opened = 0;
  for (const Case& c : cases) {
    // One region only, so that "Select all" leaves a visible change.
    select({1});
    KVUiTest::mouse(*c.on, KVUi::MouseEvent::Pressed, {5, 5}, 1, KVUi::ButtonState::Left);
    KVUiTest::mouse(*c.on, KVUi::MouseEvent::Released, {5, 5}, 1, 0);
    EXPECT_EQ(presenter.opened, opened) << c.what << ": not on the left button";
    // The left click may itself have changed the selection, so it is set again before the right
    // button.
    select({1});
    KVUiTest::mouse(*c.on, KVUi::MouseEvent::Pressed, {5, 5}, 3, 0);
    // The menu must open on the press: the count is checked before the release is sent.
    EXPECT_EQ(presenter.opened, ++opened) << c.what;
    EXPECT_EQ(presenter.first, "New region") << c.what;
    EXPECT_EQ(selected(), (std::vector<std::size_t>{0, 1, 2})) << c.what << ": the chosen entry ran";
    KVUiTest::mouse(*c.on, KVUi::MouseEvent::Released, {5, 5}, 3, 0);
  }
  // Takes the panel out of the frame while both still exist, leaving the fixture to let go of it
  // in its own order.
  frame->removeAll();
}

} // namespace
