// The token dialog without a window: a stand-in answers each pass in the user's place, changing
// the dialog's models as the user's clicks would.
#include "paneltest.h"

#include <om/ui/dialogs/modal.h>
#include <om/ui/dialogs/tokenmap.h>

#include <om/presets/presetstores.h>

#include <kvplug/uix/presetbrowser.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/menu.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <string>
#include <vector>

using namespace OM::Ui;
using AM = OM::AutoMapperOptions;
using MG = OM::MatrixGenOptions;
using AA = AM::TokenAction;
using MA = MG::TokenAction;

namespace {

// Answers every pass through one function and keeps what each pass showed.
struct Passes {
  using Answer = std::function<bool(KVUi::DialogFrame&, std::size_t pass)>;
  explicit Passes(Answer a) : answer(std::move(a)) {
    previous = setDialogStandIn([this](KVUi::DialogFrame& d, const std::string& title) {
      titles.push_back(title);
      classes = d.classNames();
      std::sort(classes.begin(), classes.end());
      selectors.push_back(selectorCount(d));
      return answer(d, titles.size() - 1);
    });
  }
  ~Passes() { setDialogStandIn(std::move(previous)); }
  static std::size_t selectorCount(KVUi::DialogFrame& d) {
    std::size_t n = 0;
    while (d.find(tokenSelectorFirst + int(n))) ++n;
    return n;
  }
  Answer answer;
  DialogStandIn previous;
  std::vector<std::string> titles;
  std::vector<std::string> classes;
  std::vector<std::size_t> selectors;
};

KVUi::Dropdown* selector(KVUi::DialogFrame& d, int token) {
  return dynamic_cast<KVUi::Dropdown*>(d.find(tokenSelectorFirst + token));
}
KVUi::Button* box(KVUi::DialogFrame& d, int row) { return dynamic_cast<KVUi::Button*>(d.find(tokenSwitchFirst + row)); }

template <class T> T* findIn(KVUi::Component& c) {
  if (auto* t = dynamic_cast<T*>(&c)) return t;
  for (const auto& child : c.children())
    if (T* t = findIn<T>(*child)) return t;
  return nullptr;
}

class TokenDialog : public EditorTest::WidgetFixture {
protected:
  template <class O> bool run(O& o, const std::string& name) {
    return run_token_dialog(editor(), o, nullptr, name, editor().presets().get<O>());
  }
  template <class O> void store(const O& o, const std::string& name) {
    auto& s = editor().presets().get<O>();
    s.insertPreset(s.size(), KVLib::FS::Filename((dir / (name + ".preset")).string()), std::any(o), name);
  }
};

} // namespace

TEST(TokenActions, GrowToTheTokensAndNeverShrink) {
  struct Case {
    const char* name;
    std::vector<AA> actions;
    std::size_t tokens;
    std::vector<AA> after;
  } cases[] = {
      {"Piano_C3_100", {AA::SetRootKey}, 3, {AA::SetRootKey, AA::Ignore, AA::Ignore}},
      {"Kick_1", {AA::SetName, AA::SetLowVel, AA::SetHighVel, AA::SetLowKey, AA::SetHighKey}, 2,
       {AA::SetName, AA::SetLowVel, AA::SetHighVel, AA::SetLowKey, AA::SetHighKey}},
      {"__ -", {AA::SetName}, 0, {AA::SetName}},
      {"", {}, 0, {}},
  };
  for (const Case& c : cases) {
    AM o;
    o.tokenActions = c.actions;
    EXPECT_EQ(fitTokenActions(o, c.name).size(), c.tokens) << c.name;
    EXPECT_EQ(o.tokenActions, c.after) << c.name;
  }
}

// A name that carries its note lands on it with the defaults: the first new position holding a
// note name of the keyboard sets the root, unless the known actions set one already.
TEST(TokenActions, TheFirstNewNoteNameSetsTheRoot) {
  struct Case {
    const char* name;
    bool detect;
    std::vector<AA> actions;
    std::vector<AA> after;
  } cases[] = {
      {"piano_C3", true, {}, {AA::Ignore, AA::SetRootKey}},
      {"Str_Db2_C4", true, {}, {AA::Ignore, AA::SetRootKey, AA::Ignore}},
      {"piano_C3", true, {AA::SetName}, {AA::SetName, AA::SetRootKey}},
      {"piano_C3", true, {AA::Ignore, AA::Ignore}, {AA::Ignore, AA::Ignore}},  // a known choice stays
      {"C3_Piano_x", true, {AA::Ignore, AA::SetSingleKey}, {AA::Ignore, AA::SetSingleKey, AA::Ignore}},
      {"piano_C3", false, {}, {AA::Ignore, AA::Ignore}},
      {"Pad101", true, {}, {AA::Ignore, AA::Ignore}},  // "d101" is no key
      {"lead_G9", true, {}, {AA::Ignore, AA::SetRootKey}},
      {"lead_A9", true, {}, {AA::Ignore, AA::Ignore}},  // above the keyboard
      {"low_C-1", true, {}, {AA::Ignore, AA::SetRootKey}},
  };
  for (const Case& c : cases) {
    AM o;
    o.detectMidiNoteNames = c.detect;
    o.tokenActions = c.actions;
    fitTokenActions(o, c.name);
    EXPECT_EQ(o.tokenActions, c.after) << c.name;
  }
  MG m;
  fitTokenActions(m, "piano_C3");
  EXPECT_EQ(m.tokenActions, (std::vector<MA>{MA::Ignore, MA::Ignore})) << "the matrix generator's actions start at Ignore";
}

TEST(TokenPresets, ApplyKeepsTheShownActionCountAndTellsANewCut) {
  struct Case {
    std::size_t presetActions;
    bool presetDetects;
    std::vector<MA> after;
    bool recut;
  } cases[] = {
      {7, true, {MA::Matrix, MA::XAxis, MA::YAxis, MA::Matrix}, false},
      {2, true, {MA::Matrix, MA::XAxis, MA::Ignore, MA::Ignore}, false},
      {4, false, {MA::Matrix, MA::XAxis, MA::YAxis, MA::Matrix}, true},
  };
  for (const Case& c : cases) {
    MG preset;
    for (std::size_t i = 0; i < c.presetActions; ++i) preset.tokenActions.push_back(MA(1 + i % 3));
    preset.detectMidiNoteNames = c.presetDetects;
    preset.separator = OM::NameTokenSeparator::Dash;
    MG o;
    o.tokenActions.assign(4, MA::Ignore);
    o.detectMidiNoteNames = true;
    EXPECT_EQ(applyTokenPreset(o, preset), c.recut) << c.presetActions;
    EXPECT_EQ(o.tokenActions, c.after) << c.presetActions;
    EXPECT_EQ(o.separator, OM::NameTokenSeparator::Dash);
  }
}

TEST(TokenPresets, OnlyTheDefiningFieldsMakeAPresetDiffer) {
  struct AmCase {
    std::function<void(AM&)> change;
    bool matches;
  } am[] = {
      {[](AM&) {}, true},
      {[](AM& o) { o.fillKeyRange = !o.fillKeyRange; }, true},
      {[](AM& o) { o.removeOverlaps = !o.removeOverlaps; }, true},
      {[](AM& o) { o.detectMidiNoteNames = !o.detectMidiNoteNames; }, true},
      {[](AM& o) { o.separator = OM::NameTokenSeparator::None; }, true},
      {[](AM& o) { o.useWaveRoot = !o.useWaveRoot; }, false},
      {[](AM& o) { o.tokenActions[1] = AA::SetName; }, false},
      {[](AM& o) { o.tokenActions.push_back(AA::Ignore); }, false},
  };
  for (std::size_t i = 0; i < std::size(am); ++i) {
    AM a;
    a.tokenActions = {AA::SetRootKey, AA::Ignore};
    AM b = a;
    am[i].change(b);
    EXPECT_EQ(a == b, am[i].matches) << i;  // what marks a selected preset modified
  }
  struct MgCase {
    std::function<void(MG&)> change;
    bool matches;
  } mg[] = {
      {[](MG& o) { o.separator = OM::NameTokenSeparator::Underscore; }, true},
      {[](MG& o) { o.useTemplateMatrix = !o.useTemplateMatrix; }, false},
      {[](MG& o) { o.detectMidiNoteNames = !o.detectMidiNoteNames; }, false},
      {[](MG& o) { o.tokenActions[0] = MA::YAxis; }, false},
  };
  for (std::size_t i = 0; i < std::size(mg); ++i) {
    MG a;
    a.tokenActions = {MA::Matrix};
    MG b = a;
    mg[i].change(b);
    EXPECT_EQ(a == b, mg[i].matches) << i;
  }
}

TEST_F(TokenDialog, ChoicesWriteAtOnceAndCancelLeavesThem) {
  AM o;
  o.tokenActions = {AA::SetName};
  Passes user([](KVUi::DialogFrame& d, std::size_t) {
    KVUi::Dropdown* s = selector(d, 1);
    EXPECT_NE(s, nullptr);
    if (s) s->selectionModel()->select(3, KVUi::ListSelectionModel::Replace);
    return false;
  });
  EXPECT_FALSE(run(o, "Piano_C3_100"));
  EXPECT_EQ(user.titles, std::vector<std::string>{"Token mapper"});
  EXPECT_EQ(user.classes, (std::vector<std::string>{"auto-map-dialog", "ui-dialog"}));
  EXPECT_EQ(user.selectors, std::vector<std::size_t>{3});
  EXPECT_EQ(o.tokenActions, (std::vector<AA>{AA::SetName, AA::SetLowKey, AA::Ignore}));
}

TEST_F(TokenDialog, MatrixSelectorsOfferTheMatrixActions) {
  MG o;
  Passes user([](KVUi::DialogFrame& d, std::size_t) {
    KVUi::Dropdown* s = selector(d, 0);
    EXPECT_NE(s, nullptr);
    if (!s) return false;
    EXPECT_EQ(s->model()->size(), 4u);
    s->selectionModel()->select(3, KVUi::ListSelectionModel::Replace);
    // Two switch rows only.
    EXPECT_NE(box(d, 1), nullptr);
    EXPECT_EQ(box(d, 2), nullptr);
    return true;
  });
  EXPECT_TRUE(run(o, "Strings_v2"));
  EXPECT_EQ(user.classes, (std::vector<std::string>{"auto-map-dialog", "ui-dialog"}));
  EXPECT_EQ(user.titles, std::vector<std::string>{"Token mapper"});
  EXPECT_EQ(o.tokenActions, (std::vector<MA>{MA::YAxis, MA::Ignore}));
}

TEST_F(TokenDialog, NoteNameSwitchCutsTheNameAgainKeepingTheEdits) {
  AM o;
  o.detectMidiNoteNames = true;
  o.removeOverlaps = true;
  Passes user([](KVUi::DialogFrame& d, std::size_t pass) {
    if (pass == 0) {
      if (KVUi::Button* overlaps = box(d, 3)) overlaps->setSelected(false);
      if (KVUi::Dropdown* s = selector(d, 2)) s->selectionModel()->select(7, KVUi::ListSelectionModel::Replace);
      KVUi::Button* notes = box(d, 1);
      EXPECT_NE(notes, nullptr);
      if (notes) notes->setSelected(false);
      // The pass's answer counts for nothing: the dialog comes again.
      return true;
    }
    return true;
  });
  EXPECT_TRUE(run(o, "PianoC3_soft"));
  EXPECT_EQ(user.selectors, (std::vector<std::size_t>{3, 2}));
  EXPECT_FALSE(o.detectMidiNoteNames);
  EXPECT_FALSE(o.removeOverlaps);
  // The note name's position came up as the root key and stays what the dialog showed.
  EXPECT_EQ(o.tokenActions, (std::vector<AA>{AA::Ignore, AA::SetRootKey, AA::SetName}));
}

TEST_F(TokenDialog, PresetsApplyInPlaceOrCutTheNameAgain) {
  struct Case {
    bool presetDetects;
    std::size_t passes;
  } cases[] = {{true, 1}, {false, 2}};
  for (const Case& c : cases) {
    AM stored;
    stored.tokenActions = {AA::SetRootKey, AA::SetLowVel, AA::SetHighVel, AA::SetName, AA::SetName};
    stored.detectMidiNoteNames = c.presetDetects;
    stored.removeOverlaps = false;
    store(stored, c.presetDetects ? "Notes" : "Plain");
    AM o;
    o.detectMidiNoteNames = true;
    o.removeOverlaps = true;
    std::vector<std::uint64_t> shown;
    bool boxShows = true;
    Passes user([&](KVUi::DialogFrame& d, std::size_t pass) {
      if (pass > 0) return false;
      auto* browser = findIn<KVPlug::Uix::PresetBrowser>(d);
      EXPECT_NE(browser, nullptr);
      if (!browser) return false;
      auto& s = editor().presets().get<AM>();
      browser->selection().select(s.size() - 1, KVUi::ListSelectionModel::Replace);
      for (int i = 0; selector(d, i); ++i) shown.push_back(selector(d, i)->selectionModel()->lead());
      if (KVUi::Button* overlaps = box(d, 3)) boxShows = overlaps->isSelected();
      return false;
    });
    EXPECT_FALSE(run(o, "Piano_C3_100"));
    EXPECT_EQ(user.titles.size(), c.passes) << c.presetDetects;
    // The three shown actions, in the selectors at once.
    EXPECT_EQ(shown, (std::vector<std::uint64_t>{1, 5, 6})) << c.presetDetects;
    EXPECT_FALSE(boxShows) << c.presetDetects;
    EXPECT_EQ(o.tokenActions, (std::vector<AA>{AA::SetRootKey, AA::SetLowVel, AA::SetHighVel}));
    EXPECT_EQ(o.detectMidiNoteNames, c.presetDetects);
  }
}
