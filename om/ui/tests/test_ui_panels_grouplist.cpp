// The group list over the slot editor: cells in the columns' text forms, widget edits that read
// the lead group and write every selected group within the columns' bounds in one undo step, the
// solo rule, sorting (NaN, colour alpha, shapes), the sound column's entries, Delete, the repaint
// of name and colour edits, and the press-and-hold edit.
#include "miditest.h"
#include "paneltest.h"
#include "widgettest.h"

#include <om/ui/panels/grouplist/grouplist.h>
#include <om/ui/transfer/flavours.h>

#include <kvlib/log/logger.h>
#include <kvui/loop/timer.h>
#include <kvui/transfer/platform.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/colorswatch.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::GroupList;
using OM::Ui::SlotEditor;
using Model = GroupList::GroupModel;
using Muted = KVPlug::Soloable::Muted;

namespace {

// Fixture for the tests below: a slot editor on slot 0 of a freshly installed bank and a group
// list over it. The program has five groups, A to E, at rows 0 to 4. Only A has regions (wave w
// twice, v once), A and C share shape S1, B and E share S2, and D has none. Expected rows, names
// and counts in the tests all lean on this layout, so a change here moves them too.
class Groups : public PanelFixture {
protected:
  void SetUp() override {
    // The base fixture and make() come first, since editor() and plugin are used below. The waves
    // are built before the program whose regions name them.
    PanelFixture::SetUp();
    make();
    build.wave("w:8000");
    build.wave("v:8000");
    build.program({"P",
                   {{"A", "S1", {{"w", 0, 40}, {"v", 41, 80}, {"w", 81, 127}}},
                    {"B", "S2", {}},
                    {"C", "S1", {}},
                    {"D", "", {}},
                    {"E", "S2", {}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    list = KVLib::makeRef<GroupList>(*se);
  }
  // Tears down in reverse order of building: the list was built on *se, so it goes before the slot
  // editor, and both go before the base fixture. A test may already have dropped either one, as
  // clearing an empty pointer does nothing.
  void TearDown() override {
    list = nullptr;
    se.reset();
    PanelFixture::TearDown();
  }
  Model& model() { return *list->model(); }
  OM::Program::Groups& groups() { return se->program().groups; }
  // at() makes a wrong row throw std::out_of_range instead of reading past the end.
  OM::Group& group(std::size_t i) { return *groups().at(i); }
  // Selects the rows, the last one the lead.
  void select(std::vector<std::size_t> rows) {
    // Clearing first makes the result depend on the argument alone. An empty list therefore leaves
    // no group selected and no lead.
    se->groups().clearAndNotify();
    for (std::size_t r : rows) se->groups().selectAndNotify(r, false);
  }
  // Gives the value model behind a column's widget, whichever widget that is. The widgets expose
  // models of different types, so each kind is tried in turn and handed back as the common base. A
  // column whose widget fits none of the three throws std::logic_error.
  KVUi::ValueModel& widgetModel(std::uint64_t column) {
    KVUi::Component* c = model().columnList()[column].widget.get();
    if (auto* w = dynamic_cast<KVUi::HasValueModel<KVUi::ValueModel>*>(c)) return *w->model();
    if (auto* w = dynamic_cast<KVUi::HasValueModel<KVUi::NumberModel>*>(c)) return *w->model();
    if (auto* w = dynamic_cast<KVUi::HasValueModel<KVUi::ButtonModel>*>(c)) return *w->model();
    throw std::logic_error("no value widget");
  }
  KVUi::NumberModel& numberModel(std::uint64_t column) {
    // A reference cast, so asking for a column without a number model throws std::bad_cast rather
    // than giving a null.
    return dynamic_cast<KVUi::NumberModel&>(widgetModel(column));
  }
  // Begins or ends the edit if c is a W, and reports whether it was one. The result lets gesture()
  // stop at the first type that fits.
  template <class W> static bool gestureOn(KVUi::Component& c, bool begin) {
    auto* w = dynamic_cast<W*>(&c);
    if (w) begin ? w->beginEdit() : w->endEdit();
    return w != nullptr;
  }
  static void gesture(KVUi::Component& c, bool begin) {
    // The || chain runs gestureOn for one type after another until one returns true, so a widget
    // gets a single beginEdit or endEdit. A widget of some other type gets neither, with no error.
    gestureOn<KVUi::TextField>(c, begin) || gestureOn<KVUi::TextSlider>(c, begin) ||
        gestureOn<KVUi::Menu>(c, begin) || gestureOn<KVUi::Button>(c, begin) || gestureOn<KVUi::ColorSwatch>(c, begin);
  }
  // One gesture on a column's widget.
  void enter(std::uint64_t column, const KVUi::Value& v) {
    // The value is set between beginEdit and endEdit, as a user's edit would be. The undo tests
    // count on this bracket being one step.
    KVUi::Component& w = *model().columnList()[column].widget;
    gesture(w, true);
    try {
      widgetModel(column).setValue(v);
    } catch (...) {
      // A value that cannot be read makes setValue throw. The gesture is closed before the
      // exception goes on, so the next enter() on the same widget does not start inside an open
      // one.
      gesture(w, false);
      throw;
    }
    gesture(w, false);
  }
  // Text goes in as a string value even for number columns, so these calls exercise the columns'
  // own parsing and clamping.
  void enter(std::uint64_t column, const char* text) { enter(column, KVUi::Value(std::string(text))); }
  // A click on a switch cell of the lead row, as the table opens it: the press toggles it.
  void click(std::uint64_t column) {
    // Needs a selected group, because the cell is taken from the lead row.
    list->table().edit({column, std::uint64_t(se->groups().lead())});  // unsorted: view rows are model rows
    auto& button = dynamic_cast<KVUi::Button&>(*model().columnList()[column].widget);
    // edit() has already done the press, so only the release is left: pressed off, disarmed, then
    // the end of the edit.
    button.model()->pressed(false);
    button.model()->setArmed(false);
    button.endEdit();
  }
  std::string cell(std::uint64_t column, std::size_t row) { return model().valueAt({column, row}).toString(); }
  // Tests compare this count before and after an action and do not rely on its absolute value.
  std::size_t undoSteps() { return editor().undoQueue().undoActions().size(); }
  // Names in the order the table shows them: each view row is mapped to its model row before the
  // group is fetched.
  std::vector<std::string> viewNames() {
    std::vector<std::string> out;
    for (std::int64_t v = 0; v < model().rowCount(); ++v) out.push_back(group(std::size_t(model().viewToModel(v))).name);
    return out;
  }

  // Declared before list, so that member destruction, which runs backwards, also lets the list go
  // first.
  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<GroupList> list;
};

TEST_F(Groups, TwentyColumnsOverTheProgramsGroups) {
  ASSERT_EQ(model().rowCount(), 5);
  ASSERT_EQ(static_cast<KVUi::TableModel&>(model()).columnCount(), 20);
  const std::vector<std::string> titles = {"",     "",     "Name", "Vol",  "Pan", "Shift", "Tune",
                                           "Sound", "",    "Ks.Ct", "Mode", "Poly", "Engine", "Prio",
                                           "Chrd", "Chk",  "Cfd",  "Sc",   "Out", "Q"};
  // Three titles are empty, so a column cannot be identified by its title alone; position is what
  // is compared.
  for (std::uint64_t c = 0; c < 20; ++c) EXPECT_EQ(model().columnName(c), titles[c]) << c;
  // A fresh group as its cells show it.
  const std::vector<std::pair<std::uint64_t, std::string>> shown = {
      {Model::Mute, "false"}, {Model::Solo, "false"}, {Model::Name, "B"},      {Model::Vol, "0 dB"},
      {Model::Pan, "0%"},     {Model::Shift, "0"},    {Model::Tune, "0"},      {Model::Sound, "S2"},
      {Model::KsCt, "100"},   {Model::Mode, "Normal"}, {Model::Poly, "Poly"},  {Model::Engine, "Resample"},
      {Model::Prio, "Last"},  {Model::Chrd, "Note"},  {Model::Chk, "0"},       {Model::Cfd, "0"},
      {Model::Sc, "true"},    {Model::Out, "--"},     {Model::Q, "Default"}};
  // Row 1 is B, which has a shape but no regions and no edits, so what shows is the defaults.
  // Colour is the one column missing from the table above.
  for (const auto& [c, text] : shown) EXPECT_EQ(cell(c, 1), text) << c;
  EXPECT_EQ(cell(Model::Sound, 3), "<none>");
  // Row 5 and column 20 are each one past the end, the nearest indices that have to be refused.
  EXPECT_THROW(model().valueAt({Model::Name, 5}), std::out_of_range);
  EXPECT_THROW(model().isCellEditable({20, 0}), std::out_of_range);
}

TEST_F(Groups, WidgetsShowTheLeadAndWriteEverySelectedGroupWithinBounds) {
  // The cases run one after another on the same groups, each starting from what the last one left.
  // They pin down how each column reads text: Tune takes "010" as decimal 10 while Cfd takes it as
  // octal 8, and "0x10" as 16. Cfd reads "12abc" up to the first letter, and Poly reads "Mono\nx"
  // up to the line break. Numbers out of range are clamped, so Tune 99 becomes 50 and KsCt 5000
  // becomes 1200, and an empty text gives the default.
  struct Case {
    std::uint64_t column;
    std::string text;
    std::string shown;  // in every selected group's cell afterwards
  } cases[] = {{Model::Tune, "99", "50"},       {Model::Tune, "010", "10"},   {Model::Tune, "", "0"},
               {Model::Shift, "-200", "-127"},  {Model::Cfd, "0x10", "16"},   {Model::Cfd, "010", "8"},
               {Model::Cfd, "12abc", "12"},     {Model::KsCt, "5000", "1200"}, {Model::Chk, "300", "127"},
               {Model::Chk, "-5", "0"},         {Model::Vol, "-inf", "-inf dB"}, {Model::Vol, "12", "6 dB"},
               {Model::Vol, "", "0 dB"},        {Model::Poly, "Legato", "Legato"}, {Model::Poly, "Mono\nx", "Mono"},
               {Model::Q, "Sinc32", "Higher"},  {Model::Q, "", "Default"},    {Model::Mode, "Trigger", "Trigger"},
               {Model::Chrd, "Maj7", "Maj7"},   {Model::Engine, "Timeshift", "Timeshift"},
               {Model::Name, "same", "same"},   {Model::Sc, "0", "false"},    {Model::Mute, "true", "true"}};
  for (const Case& c : cases) {
    // Row 2 is selected last and so is the lead, although row 3 is higher. This keeps a mix-up of
    // lead and highest row from passing unnoticed.
    select({0, 3, 2});
    enter(c.column, c.text.c_str());
    for (std::size_t r : {0, 2, 3}) EXPECT_EQ(cell(c.column, r), c.shown) << c.text << " row " << r;
  }
  // Unselected rows keep their values.
  EXPECT_EQ(cell(Model::Tune, 1), "0");
  EXPECT_EQ(cell(Model::Name, 4), "E");
  // Row 0 was among the selected ones. Its gain is 1 again because the last Vol case, the empty
  // text, gives 0 dB.
  EXPECT_EQ(group(0).volume, 1.f);
  // The widget shows the lead's value.
  group(2).fine = 7;
  group(3).fine = -3;
  // The fields were written directly with no notification, so the widget's model must read the
  // lead when asked rather than keep a copy. It gives 7 from row 2, not -3 from row 3.
  EXPECT_EQ(widgetModel(Model::Tune).value().toString(), "7");
  select({});
  EXPECT_EQ(widgetModel(Model::Tune).value().toString(), "0");  // the default group
  enter(Model::Tune, "20");                                      // nobody selected: nothing written
  EXPECT_EQ(group(2).fine, 7);
}

// Two kinds of failure are told apart: text that is no number or switch value throws
// bad_lexical_cast, and text that names no choice throws invalid_argument with the text in its
// message. Choices are matched exactly, so a different case or a space at either end is enough to
// fail.
TEST_F(Groups, UnreadableTextFailsAndChangesNothing) {
  select({0, 1});
  struct Case {
    std::uint64_t column;
    std::string text;
    std::string message;  // empty: a bad_lexical_cast
  } cases[] = {{Model::Poly, "legato", "Could not match input: legato"},
               {Model::Poly, "Legato ", "Could not match input: Legato "},
               {Model::Poly, " Legato", "Could not match input:  Legato"},
               {Model::Q, "higher", "higher"},
               {Model::KsCt, "abc", ""},
               {Model::Mute, "TRUE", ""},
               {Model::Mute, "", ""},
               {Model::Colour, "notacolour", "notacolour"}};
  for (const Case& c : cases) {
    try {
      enter(c.column, c.text.c_str());
      ADD_FAILURE() << c.text << " was read";
    } catch (const KVLib::bad_lexical_cast&) {
      // Landing here with an expected message means that the column failed in the wrong way.
      EXPECT_TRUE(c.message.empty()) << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
  }
  // The int 3 reads through its text, which names no play mode.
  EXPECT_THROW(enter(Model::Mode, KVUi::Value(3)), std::invalid_argument);
  // Still the starting values, so none of the failed edits wrote anything, not even to the lead.
  EXPECT_EQ(group(0).polyMode, OMEngine::Layer::PolyMode::Poly);
  EXPECT_EQ(group(0).mute, Muted::False);
  EXPECT_EQ(group(1).playMode, OMEngine::Layer::PlayMode::Normal);
}

// The three groups start at different gains, 0.5 for A, 0.25 for C and 1 for D. An undo that gave
// them all the lead's old value would show up.
TEST_F(Groups, OneGestureIsOneUndoStepAndEqualToTheLeadWritesNothing) {
  group(0).volume = 0.5f;
  group(2).volume = 0.25f;
  select({0, 3, 2});
  const std::size_t steps = undoSteps();
  // In this view 50000 stands for gain 1, so 75000 is 1.5 and the 12500 further down is 0.25.
  enter(Model::Vol, KVUi::Value(std::int64_t(75000)));  // the integer view: gain 1.5
  for (std::size_t r : {0, 2, 3}) EXPECT_FLOAT_EQ(group(r).volume, 1.5f) << r;
  ASSERT_EQ(undoSteps(), steps + 1);
  // One undo gives each group its own earlier gain back, not a shared one.
  editor().undo();
  EXPECT_FLOAT_EQ(group(0).volume, 0.5f);
  EXPECT_FLOAT_EQ(group(2).volume, 0.25f);
  EXPECT_FLOAT_EQ(group(3).volume, 1.f);
  // The lead (row 2) holds 0.25: writing 0.25 again leaves the others as they are.
  enter(Model::Vol, KVUi::Value(std::int64_t(12500)));
  EXPECT_FLOAT_EQ(group(0).volume, 0.5f);
  EXPECT_FLOAT_EQ(group(3).volume, 1.f);
  // Renaming is one step of its own state.
  enter(Model::Name, "x");
  for (std::size_t r : {0, 2, 3}) EXPECT_EQ(group(r).name, "x");
  editor().undo();
  EXPECT_EQ(group(0).name, "A");
  EXPECT_EQ(group(3).name, "D");
}

// The integer views behind the widgets, and how far one step goes. Pan moves by 100 and Vol by
// 1000, while Mode and Chrd move to the neighbouring choice. A step that would leave the range
// stops at its end: Vol at 500 stepped down gives 0, not -500, and Mode stays at 4.
TEST_F(Groups, IntegerViewsAndSteps) {
  select({1});
  struct Case {
    std::uint64_t column;
    std::int64_t start;  // integer view before
    int steps;
    // What step() returns, already held within the column's range.
    std::int64_t reached;
  } cases[] = {{Model::Pan, 0, 1, 100},         {Model::Pan, 5000, 1, 5000},  {Model::Vol, 500, -1, 0},
               {Model::Vol, 50000, 1, 51000},   {Model::Mode, 0, 1, 1},       {Model::Mode, 4, 1, 4},
               {Model::Tune, 50, 1, 50},        {Model::Shift, -127, -1, -127}, {Model::Chrd, 10, -1, 9}};
  for (const Case& c : cases) {
    KVUi::NumberModel& m = numberModel(c.column);
    m.setNumber(c.start);
    EXPECT_EQ(m.number(), c.start) << c.column;
    EXPECT_EQ(m.step(c.steps), c.reached) << c.column;
  }
  numberModel(Model::Pan).setNumber(2500);
  // Pan maps 5000 to 1, so 2500 is 0.5.
  EXPECT_FLOAT_EQ(group(1).pan, 0.5f);
  EXPECT_EQ(numberModel(Model::Vol).maximum(), 100000);
  EXPECT_EQ(numberModel(Model::Pan).minimum(), -5000);
  EXPECT_EQ(numberModel(Model::Mode).maximum(), 4);
}

// The steps build on each other. Soloing A marks B, C and E as BySolo but leaves D's own True
// alone, and while B is still soloed, switching A's solo off silences A in turn. When the last
// solo goes, every BySolo returns to False and D is still True. Soloing D itself clears its user
// mute.
TEST_F(Groups, SoloSilencesTheOthersAndUserMutesStay) {
  group(3).mute = Muted::True;  // D, by the user
  struct Step {
    std::size_t row;
    // The state expected after the click, not an input: click() toggles whatever the group holds.
    bool solo;
    std::vector<Muted> mutes;  // A to E afterwards
  } steps[] = {
      {0, true, {Muted::False, Muted::BySolo, Muted::BySolo, Muted::True, Muted::BySolo}},
      {1, true, {Muted::False, Muted::False, Muted::BySolo, Muted::True, Muted::BySolo}},
      {0, false, {Muted::BySolo, Muted::False, Muted::BySolo, Muted::True, Muted::BySolo}},
      {1, false, {Muted::False, Muted::False, Muted::False, Muted::True, Muted::False}},
      {3, true, {Muted::BySolo, Muted::BySolo, Muted::BySolo, Muted::False, Muted::BySolo}},
  };
  for (const Step& s : steps) {
    select({s.row});
    click(Model::Solo);
    std::vector<Muted> mutes;
    for (std::size_t r = 0; r < 5; ++r) mutes.push_back(group(r).mute);
    EXPECT_EQ(mutes, s.mutes) << s.row << " " << s.solo;
    EXPECT_EQ(group(s.row).solo, s.solo);
  }
  // Cells show muted by solo as muted; switching it off gives 0.
  EXPECT_EQ(cell(Model::Mute, 0), "true");
  // D is still soloed, so A is at BySolo here. The first click goes to False and the second to
  // True; a click never produces BySolo.
  select({0});
  click(Model::Mute);
  EXPECT_EQ(group(0).mute, Muted::False);
  click(Model::Mute);
  EXPECT_EQ(group(0).mute, Muted::True);
}

// Checks the setSolo that takes several groups against the one that takes a single group, called
// for each chosen group in ascending order. Both must leave every group with the same mute and
// solo.
TEST(GroupSolo, SeveralGroupsAtOnceEndAsOneAfterTheOther) {
  // Every start of five groups (mute 0, 1, 2 and solo each), every pair chosen, both ways.
  std::size_t checked = 0;
  for (int start = 0; start < 7776; start += 7) {  // 6^5 starts, a seventh of them
    // pick is a bit mask over the five groups: 4 chooses C alone and 7 chooses A, B and C. Eleven
    // masks from 1 to 31 are used.
    for (int pick = 1; pick < 32; pick += 3) {
      for (bool on : {false, true}) {
        // Two lists with groups of their own, so that one way of soloing cannot touch the groups
        // of the other.
        OM::Program::Groups one, each;
        int code = start;
        for (int i = 0; i < 5; ++i, code /= 6) {
          for (auto* list : {&one, &each}) {
            auto g = KVLib::makeRef<OM::Group>(std::string(1, char('A' + i)));
            // start holds one base 6 digit per group, A's the lowest. A digit of 4 gives mute 4 %
            // 3 = 1 and solo (4 / 3) % 2 = 1.
            g->mute = Muted(code % 3);
            g->solo = (code / 3) % 2;
            list->push_back(g);
          }
        }
        std::vector<OM::Group*> chosen;
        for (int i = 0; i < 5; ++i)
          if (pick & (1 << i)) chosen.push_back(one[std::size_t(i)].get());
        Model::setSolo(one, chosen, on);
        for (int i = 0; i < 5; ++i)
          if (pick & (1 << i)) Model::setSolo(each, *each[std::size_t(i)], on);
        for (std::size_t i = 0; i < 5; ++i) {
          // ASSERT rather than EXPECT, so the first difference ends the test instead of printing
          // thousands of them.
          ASSERT_EQ(one[i]->mute, each[i]->mute) << start << " " << pick << " " << on << " group " << i;
          ASSERT_EQ(one[i]->solo, each[i]->solo);
        }
        ++checked;
      }
    }
  }
  // Keeps the loops from passing by doing nothing. As written they make 1111 * 11 * 2 = 24442
  // checks.
  EXPECT_GT(checked, 10000u);
}

// The solo changes mutes in rows that were not selected. Its single undo step has to cover those
// as well, in both directions.
TEST_F(Groups, UndoOfASoloGivesEveryGroupItsMuteBack) {
  select({0});
  const std::size_t steps = undoSteps();
  click(Model::Solo);
  ASSERT_EQ(undoSteps(), steps + 1);
  ASSERT_EQ(group(4).mute, Muted::BySolo);
  editor().undo();
  for (std::size_t r = 0; r < 5; ++r) {
    EXPECT_EQ(group(r).mute, Muted::False) << r;
    EXPECT_FALSE(group(r).solo) << r;
  }
  editor().redo();
  EXPECT_TRUE(group(0).solo);
  EXPECT_EQ(group(4).mute, Muted::BySolo);
  // A click on a group muted by solo switches it on, undone.
  select({2});
  click(Model::Mute);
  EXPECT_EQ(group(2).mute, Muted::False);
  editor().undo();
  // The undo goes back to BySolo, not to a plain user mute, so the difference between the two
  // survives in the undo step.
  EXPECT_EQ(group(2).mute, Muted::BySolo);
}

// Names compare by character code, capitals first, so "B" comes before "a". NaN counts as the
// lowest value: first in ascending order, last in descending. Rows that tie keep their model order
// in both directions, which is why 1 stands before 4 throughout.
TEST_F(Groups, SortingByKeysStableTiesAndNaN) {
  const char* names[] = {"b", "B", "a", "ab", "B"};
  const float volumes[] = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 2.f,
                           std::numeric_limits<float>::quiet_NaN()};
  for (std::size_t r = 0; r < 5; ++r) {
    group(r).name = names[r];
    group(r).volume = volumes[r];
    // Turns the volume order round for the other rows, while NaN stays NaN. The pans are -0.25,
    // NaN, -0.25, -1 and NaN.
    group(r).pan = -volumes[r] / 2;
  }
  struct Case {
    // Order 1 is ascending, 2 descending and 0 takes the column out of the sort. The key set last
    // counts first: Name and then Vol descending puts row 3 (gain 2) on top, and Name only decides
    // between rows 2 and 0, both at 0.5.
    std::vector<std::pair<int, int>> keys;  // applied in order: column, order
    std::vector<std::size_t> rows;          // model rows in view order
  } cases[] = {
      {{{Model::Name, 1}}, {1, 4, 2, 3, 0}},
      {{{Model::Name, 2}}, {0, 3, 2, 1, 4}},
      {{{Model::Vol, 1}}, {1, 4, 0, 2, 3}},
      {{{Model::Pan, 2}}, {0, 2, 3, 1, 4}},
      // Vol first, then Name in front of it.
      {{{Model::Vol, 1}, {Model::Name, 1}}, {1, 4, 2, 3, 0}},
      {{{Model::Name, 1}, {Model::Vol, 2}}, {3, 2, 0, 1, 4}},
  };
  for (const Case& c : cases) {
    // Sort keys pile up across calls, so leftovers from the previous case would still break ties
    // in this one.
    for (int col = 0; col < 20; ++col) model().setSortOrder(col, 0);
    for (auto [col, order] : c.keys) model().setSortOrder(col, order);
    std::vector<std::size_t> rows;
    for (std::int64_t v = 0; v < 5; ++v) rows.push_back(std::size_t(model().viewToModel(v)));
    EXPECT_EQ(rows, c.rows) << c.keys.front().first;
  }
}

// The two row mappings have to work before any sort was set, and fall back to the identity once
// the sort is cleared. A model row that does not exist maps to none, so after a removal rows 4 and
// 5 both do.
TEST_F(Groups, ViewRowsAreModelRowsUntilSorted) {
  const auto none = std::int64_t(KVUi::RowSorter::none);
  struct Case {
    std::string what;
    int nameOrder;                     // set on "Name" (then cleared for 0), else never sorted
    bool removeFirst;                  // Delete on row 0 before mapping
    std::vector<std::int64_t> views;   // modelToView of model rows 0..5
  } cases[] = {{"never sorted", 2, false, {0, 1, 2, 3, 4, none}},
               {"never sorted, a row removed", 2, true, {0, 1, 2, 3, none, none}},
               {"descending", -1, false, {4, 3, 2, 1, 0, none}},
               {"sorted then cleared", 0, false, {0, 1, 2, 3, 4, none}}};
  for (const Case& c : cases) {
    // A new list for each case, because "never sorted" would not hold on one that an earlier case
    // had sorted.
    list = KVLib::makeRef<GroupList>(*se);
    if (c.removeFirst) {
      select({0});
      OM::Ui::deleteSelectedGroups(*se);
    }
    if (c.nameOrder != 2) {
      // For nameOrder 0 this sorts ascending and the next line clears it again. For -1 both lines
      // set the same order.
      model().setSortOrder(Model::Name, c.nameOrder == 0 ? 1 : c.nameOrder);
      model().setSortOrder(Model::Name, c.nameOrder);
    }
    std::vector<std::int64_t> views;
    for (std::int64_t m = 0; m < 6; ++m) views.push_back(model().modelToView(m));
    EXPECT_EQ(views, c.views) << c.what;
    for (std::int64_t m = 0; m < model().rowCount(); ++m) EXPECT_EQ(model().viewToModel(views[std::size_t(m)]), m) << c.what;
    // Puts the removed group back, since the later cases expect five rows.
    if (c.removeFirst) editor().undo();
  }
}

// Alpha decides first, so transparent white sorts below black with alpha 1. With equal alpha red
// outweighs the rest: (0, 255, 255) comes before (1, 0, 0). A value that holds no colour throws
// std::bad_cast.
TEST_F(Groups, ColourAndSoundComparators) {
  const auto& cols = model().columnList();
  const auto& colour = cols[Model::Colour].compare;
  EXPECT_TRUE(colour(KVUi::Value(KVUi::Color(255, 255, 255, 0)), KVUi::Value(KVUi::Color(0, 0, 0, 1))));
  EXPECT_FALSE(colour(KVUi::Value(KVUi::Color(0, 0, 0, 1)), KVUi::Value(KVUi::Color(255, 255, 255, 0))));
  EXPECT_TRUE(colour(KVUi::Value(KVUi::Color(0, 255, 255)), KVUi::Value(KVUi::Color(1, 0, 0))));
  EXPECT_THROW(colour(KVUi::Value(std::string("x")), KVUi::Value(KVUi::Color())), std::bad_cast);
  // "<none>" sorts where its name falls: before "S1".
  for (int col = 0; col < 20; ++col) model().setSortOrder(col, 0);
  model().setSortOrder(Model::Sound, 1);
  EXPECT_EQ(viewNames(), (std::vector<std::string>{"D", "A", "C", "B", "E"}));
}

TEST_F(Groups, TheSoundColumnListsShapesAndChangesTheLeadOnly) {
  Model::SoundParamModel entries(*se);
  Model::SoundParamSelection current(*se);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.valueAt(0).toString(), "<none>");
  EXPECT_EQ(entries.valueAt(1).toString(), "S1");
  EXPECT_EQ(entries.valueAt(2).toString(), "S2");
  EXPECT_THROW(entries.valueAt(3), std::out_of_range);
  // NoRow gives an empty value, while an index past the end throws.
  EXPECT_TRUE(entries.valueAt(KVUi::NoRow).empty());
  select({});
  EXPECT_EQ(current.lead(), KVUi::NoRow);
  current.select(1, KVUi::ListSelectionModel::Replace);  // nothing selected: nothing
  EXPECT_FALSE(group(3).sound);
  select({1, 0, 3});
  EXPECT_EQ(current.lead(), 0u);  // D has no shape
  current.select(2, KVUi::ListSelectionModel::Replace);
  // Compares addresses: the group shares the program's shape object and does not get a copy.
  EXPECT_EQ(group(3).sound.get(), se->program().soundShapes[1].get());
  EXPECT_EQ(group(0).sound->name, "S1");  // the others keep theirs
  EXPECT_EQ(group(1).sound->name, "S2");
  EXPECT_EQ(current.lead(), 2u);
  EXPECT_THROW(current.select(KVUi::NoRow, KVUi::ListSelectionModel::Replace), std::out_of_range);
  // A shape the program does not hold shows as entry 0; a new shape counts at once.
  group(3).sound = KVLib::makeRef<OM::SoundParams>("stray");
  EXPECT_EQ(current.lead(), 0u);
  // Neither model is told about the new shape. Both must look at the program when asked, and the
  // stray shape moves from entry 0 to entry 3.
  se->program().soundShapes.push_back(group(3).sound);
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_EQ(current.lead(), 3u);
  current.select(0, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(group(3).sound.get(), OM::SoundParams::none());
}

// Maps the table's selection modes onto the slot editor's group selection. Replace with an index
// past the last row clears it. When Toggle or Remove takes the lead away, the group selected
// before it takes over: {1, 4, 3} without 3 leaves 4 as lead. After Extend the given row is the
// lead and rows outside the new range drop out, but the range need not start at the old lead: {3,
// 1} extended to 0 covers 0 to 3.
TEST_F(Groups, TheTablesSelectionIsTheSlotEditors) {
  OM::Ui::SelectionModel<SlotEditor::Groups> sel(se->groups());
  using M = KVUi::ListSelectionModel::Mode;
  struct Case {
    std::vector<std::size_t> before;  // the last the lead
    std::uint64_t index;
    M mode;
    std::set<std::size_t> after;
    std::size_t lead;
  } cases[] = {
      {{1, 3, 4}, 2, M::Replace, {2}, 2},       {{1, 3, 4}, 5, M::Replace, {}, SlotEditor::Groups::none},
      {{1, 4, 3}, 3, M::Toggle, {1, 4}, 4},     {{1, 4}, 4, M::Toggle, {1}, 1},
      {{1}, 3, M::Add, {1, 3}, 3},              {{}, 2, M::Extend, {2}, 2},
      {{1, 3, 2}, 0, M::Extend, {0, 1, 2}, 0},  {{3, 1}, 0, M::Extend, {0, 1, 2, 3}, 0},
      {{1, 3}, 4, M::Extend, {1, 2, 3, 4}, 4},  {{1, 3, 2}, 4, M::Extend, {2, 3, 4}, 4},
      {{4, 1}, 3, M::Extend, {3, 4}, 3},
      {{1, 4, 3}, 2, M::Extend, {1, 2}, 2},     {{1, 3, 2}, 2, M::Extend, {1, 2, 3}, 2},
      {{1, 3}, 3, M::Remove, {1}, 1},           {{1, 3, 4}, 3, M::Remove, {1, 4}, 4},
  };
  for (const Case& c : cases) {
    select(c.before);
    sel.select(c.index, c.mode);
    EXPECT_EQ(se->groups().indices(), c.after) << c.index << " mode " << int(c.mode);
    EXPECT_EQ(se->groups().lead(), c.lead) << c.index << " mode " << int(c.mode);
  }
  select({1, 4, 3});
  // selectedIndices() keeps the order of selection, where indices() gives a sorted set.
  EXPECT_EQ(sel.selectedIndices(), (std::vector<std::uint64_t>{1, 4, 3}));
}

// After a delete, one group is selected again at the row where the lead stood, or at the last row
// if that one is gone. Removing rows 1 and 2 selects the new row 2, E; removing 3 and 4 selects C.
TEST_F(Groups, DeleteRemovesTheSelectedGroupsInOneStep) {
  struct Case {
    std::vector<std::size_t> selected;
    std::vector<std::string> left;
    std::string nowSelected;  // empty: nothing
  } cases[] = {{{1, 2}, {"A", "D", "E"}, "E"},
               {{3, 4}, {"A", "B", "C"}, "C"},
               {{0, 1, 2, 3, 4}, {}, ""}};
  for (const Case& c : cases) {
    select(c.selected);
    const std::size_t steps = undoSteps();
    std::vector<std::string> before;
    for (auto& g : groups()) before.push_back(g->name);
    OM::Ui::deleteSelectedGroups(*se);
    std::vector<std::string> left;
    for (auto& g : groups()) left.push_back(g->name);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(model().rowCount(), std::int64_t(c.left.size()));
    if (c.nowSelected.empty()) {
      EXPECT_TRUE(se->groups().empty());
    } else {
      ASSERT_EQ(se->groups().size(), 1u);
      EXPECT_EQ(se->group().name, c.nowSelected);
    }
    ASSERT_EQ(undoSteps(), steps + 1);
    editor().undo();
    std::vector<std::string> back;
    for (auto& g : groups()) back.push_back(g->name);
    EXPECT_EQ(back, before);
    editor().redo();
    std::vector<std::string> again;
    for (auto& g : groups()) again.push_back(g->name);
    EXPECT_EQ(again, c.left);
    // The redo removed the groups again, so a second undo gives the next case its five rows.
    editor().undo();
  }
  select({});
  const std::size_t steps = undoSteps();
  OM::Ui::deleteSelectedGroups(*se);
  EXPECT_EQ(groups().size(), 5u);
  // Deleting with nothing selected must not leave an empty undo step behind.
  EXPECT_EQ(undoSteps(), steps);
}

// A root that keeps what its tree asks the frame to paint again (root space).
struct RepaintLog : KVUi::Component {
  std::vector<KVUi::Rect> rects;
  // True only if a single rectangle contains all of r. Several that cover it together do not
  // count.
  bool covers(const KVUi::Rect& r) const {
    for (const KVUi::Rect& x : rects)
      if (x.containsRect(r)) return true;
    return false;
  }

protected:
  // Collects the request instead of passing it on, so the tests can ask what would have been
  // painted again.
  void frameInvalidate(const KVUi::Rect& r) override { rects.push_back(r); }
};

// A solo edit on B changes the mutes of other rows, so their mute cells must be repainted, while a
// mute edit must leave them alone. Repainting the whole table each time would therefore fail the
// last case.
TEST_F(Groups, ASoloGestureRepaintsTheMuteCellsOfUnselectedRows) {
  auto root = KVLib::makeRef<RepaintLog>();
  root->add(KVLib::Ref<KVUi::Component>(list));
  root->setBounds({0, 0, 860, 300});
  list->setBounds({0, 0, 860, 300});
  root->setRootFrame(KVUiTest::fakeFrame());
  KVUi::Table& t = list->table();
  select({1});
  struct Case {
    std::string what;
    std::uint64_t column;
    bool repaintsOthers;  // the mute cells of rows 0, 3 and 4
  } cases[] = {{"solo on", Model::Solo, true}, {"solo off", Model::Solo, true}, {"mute", Model::Mute, false}};
  for (const Case& c : cases) {
    // Drops the requests of the layout and of the case before.
    root->rects.clear();
    // The opposite of the current state, as writing a value equal to the lead's changes nothing
    // and would ask for no repaint.
    const bool on = c.column == Model::Solo ? !group(1).solo : group(1).mute == Muted::False;
    enter(c.column, KVUi::Value(on));
    EXPECT_TRUE(root->covers(t.rectToRoot(t.cellBounds({Model::Mute, 1})))) << c.what << ": the edited row";
    for (std::uint64_t r : {0, 3, 4})
      EXPECT_EQ(root->covers(t.rectToRoot(t.cellBounds({Model::Mute, r}))), c.repaintsOthers) << c.what << " row " << r;
  }
  EXPECT_EQ(group(1).mute, Muted::True) << "the last case muted the lead";
  EXPECT_EQ(group(3).mute, Muted::False) << "no solo remains";
  root->setRootFrame(nullptr);
  // root is local while the fixture's list lives on, so the list is taken out of the tree before
  // root goes.
  root->remove(list.get(), false);
}

TEST_F(Groups, NameAndColourEditsRepaintTheSelectedRowsWithoutResorting) {
  // The sort is what gives the test its point: sorted again, the names would read B, D, Z, Z, Z
  // instead of keeping their places.
  model().setSortOrder(Model::Name, 1);
  select({0, 2, 4});
  std::vector<std::uint64_t> rows;
  auto reg = model().KVUi::TableModel::addListener([&](const KVUi::TableModelEvent& e) {
    // A cell with x at none stands for a change of the whole row. Other events are ignored.
    if (e.tag == KVUi::TableChangedTag && e.cell.x == KVUi::RowSorter::none) rows.push_back(e.cell.y);
  });
  for (auto [column, text] : {std::pair<std::uint64_t, const char*>{Model::Name, "Z"}, {Model::Colour, "#102030"}}) {
    rows.clear();
    enter(column, text);
    // A set, because a row may be reported more than once.
    const std::set<std::uint64_t> seen(rows.begin(), rows.end());
    EXPECT_EQ(seen, (std::set<std::uint64_t>{0, 2, 4})) << text;
    EXPECT_EQ(viewNames(), (std::vector<std::string>{"Z", "B", "Z", "D", "Z"})) << text;  // not resorted
  }
  EXPECT_EQ(cell(Model::Colour, 2), KVUi::Value(KVUi::Color(0x10, 0x20, 0x30)).toString());
}

TEST_F(Groups, TheLeadGroupsSlicedWavesLeaveAsOneMidiFileEach) {
  auto waveNamed = [&](const std::string& name) -> OM::Wave& {
    for (auto& w : plugin->bank().waves)
      if (w->name() == name) return *w;
    throw std::out_of_range(name);
  };
  GroupList::GroupListTransferHandler handler(*se);
  select({});
  EXPECT_EQ(handler.create(list->table()), nullptr);
  select({0});
  EXPECT_EQ(handler.create(list->table()), nullptr) << "no slices yet";
  using ModelTest::SegMode;
  // Slices w alone. A's region on v stays without slices and adds no file.
  ModelTest::setSegments(waveNamed("w"), {ModelTest::seg(0, 4000, SegMode::Slice), ModelTest::seg(4000, 8000, SegMode::Slice)});
  select({1});
  EXPECT_EQ(handler.create(list->table()), nullptr) << "B has no regions";
  select({0});
  auto t = handler.create(list->table());
  ASSERT_TRUE(t);
  const auto paths = std::any_cast<std::vector<std::string>>(t->data(KVUi::PlatformTransferable::FileFlavour::instance()));
  ASSERT_EQ(paths.size(), 1u) << "two regions on the same sliced wave, one file";
  EXPECT_NE(paths[0].find("w.mid"), std::string::npos) << paths[0];
  EXPECT_NE(MidiTest::dump(paths[0]).find("header 1 960 1"), std::string::npos);
}

TEST_F(Groups, TheTablesViewStateComesBackInANewList) {
  EXPECT_EQ(list->table().id(), 0x474C5354) << "'GLST'";
  model().setSortOrder(Model::Vol, 2);
  const std::vector<std::uint8_t> saved = list->saveTreeState();
  // The new list starts unsorted, so an order of 2 afterwards can only come from the restored
  // state.
  list = KVLib::makeRef<GroupList>(*se);
  ASSERT_EQ(model().sortOrder(Model::Vol), 0);
  list->restoreTreeState(saved);
  EXPECT_EQ(model().sortOrder(Model::Vol), 2);
}

// Dropping the selected regions on another group moves them (A goes from 3 to 1, B from 0 to 2),
// while dropping them on their own group does nothing. A paste copies, even into the same group,
// giving 3 + 2 = 5. The same two regions offered in another order, {1, 0}, do not count as the
// selection and are copied.
TEST_F(Groups, RegionsDroppedOrPastedOnARowJoinThatGroup) {
  using T = KVUi::Transfer;
  using Regions = std::vector<KVLib::Ref<OM::Region>>;
  struct Case {
    std::string what;
    std::vector<std::size_t> offered;  // of A's regions; the selection is A's 0 and 1
    int kind;                          // 0 a drop on the row, 1 a paste on the selected row
    std::size_t row;
    T answer;
    std::size_t aAfter, targetAfter;   // region counts of A and of the row's group
  } cases[] = {{"the selection onto its own group", {0, 1}, 0, 0, T::None, 3, 3},
               {"the selection onto another group", {0, 1}, 0, 1, T::Move, 1, 2},
               {"the selection pasted on its own group", {0, 1}, 1, 0, T::Copy, 5, 5},
               {"other regions onto another group", {1, 0}, 0, 3, T::Copy, 3, 2},
               {"past the last row", {0}, 0, 5, T::None, 3, 3}};
  for (const Case& c : cases) {
    select({0});
    se->regions().clearAndNotify();
    se->regions().selectAndNotify(0, false);
    se->regions().selectAndNotify(1, false);
    // A paste carries no location, so its target row has to be the selected one.
    if (c.kind == 1) select({c.row});
    Regions offered;
    for (std::size_t i : c.offered) offered.push_back(group(0).regions.at(i));
    const Regions before = group(0).regions;
    // The support structure below only points at data, so data must outlive both handler calls.
    KVUi::SimpleSelection<Regions> data(OM::Ui::regionFlavour(), offered);
    KVUi::TransferSupport s;
    s.component = &list->table();
    s.kind = c.kind;
    s.transferable = &data;
    if (c.kind == 0) s.location = KVUi::DropLocation{{0, 0}, std::any(KVUi::TableCell{Model::Name, c.row})};
    GroupList::GroupListTransferHandler handler(*se);
    const std::size_t steps = undoSteps();
    // canImport has to announce the same answer that import then gives. It runs first, before
    // import changes the program.
    EXPECT_EQ(handler.canImport(s), c.answer) << c.what;
    EXPECT_EQ(handler.import(s), c.answer) << c.what;
    EXPECT_EQ(group(0).regions.size(), c.aAfter) << c.what;
    // Row 5 has no group, and asking for it would throw.
    if (c.row < 5) {
      EXPECT_EQ(group(c.row).regions.size(), c.targetAfter) << c.what;
    }
    if (c.answer == T::None) {
      EXPECT_EQ(undoSteps(), steps) << c.what;
      continue;
    }
    ASSERT_EQ(undoSteps(), steps + 1) << c.what;
    // Copies, never the offered objects themselves.
    EXPECT_NE(group(c.row).regions.back().get(), offered.back().get()) << c.what;
    editor().undo();
    EXPECT_EQ(group(0).regions, before) << c.what;
    // The other groups had no regions to begin with; A was already compared with its earlier list.
    if (c.row != 0) {
      EXPECT_TRUE(group(c.row).regions.empty()) << c.what;
    }
  }
}

// The program's own groups move when dropped and are copied when pasted, and a group from
// elsewhere is copied. They land in front of the row's group, in the order offered: B and D on row
// 4 end up just before E. Row 5, past the end, appends. Afterwards the first group that arrived is
// the only one selected.
TEST_F(Groups, GroupsLeaveInViewOrderAndMoveCopyCutAndPaste) {
  using T = KVUi::Transfer;
  using List = std::vector<KVLib::Ref<OM::Group>>;
  GroupList::GroupTransferHandler handler(*se, list->model());
  auto names = [&] {
    std::vector<std::string> out;
    for (auto& g : groups()) out.push_back(g->name);
    return out;
  };
  // Export: nothing without a selection, else the selected groups as the table shows them.
  select({});
  EXPECT_EQ(handler.create(list->table()), nullptr);
  // Descending by name, so the export must list D before B although the model has them the other
  // way round.
  model().setSortOrder(Model::Name, 2);
  select({1, 3});
  auto exported = handler.create(list->table());
  ASSERT_TRUE(exported);
  const List out = OM::Ui::takeList<OM::Group>(OM::Ui::groupFlavour(), *exported);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->name, "D");
  EXPECT_EQ(out[1]->name, "B");
  EXPECT_THROW(exported->data(OM::Ui::regionFlavour()), std::invalid_argument);
  // The sort is cleared so that the rows in the cases below are model rows again.
  model().setSortOrder(Model::Name, 0);

  auto support = [&](const KVUi::Transferable& t, int kind, std::size_t row) {
    KVUi::TransferSupport s;
    s.component = &list->table();
    s.kind = kind;
    s.transferable = &t;
    // Both actions are on offer, so the choice between move and copy is the handler's.
    s.sourceActions = KVUi::transferBit(T::Move) | KVUi::transferBit(T::Copy);
    if (kind == 0) s.location = KVUi::DropLocation{{0, 0}, std::any(KVUi::TableCell{Model::Name, row})};
    return s;
  };
  auto outsider = KVLib::makeRef<OM::Group>(std::string("X"));
  struct Case {
    std::string what;
    std::vector<std::string> offered;  // names in the program; "X" a group of no program
    int kind;
    std::size_t row;  // a drop's row; a paste goes to the selected row (this one selected)
    T answer;
    std::vector<std::string> after;
    std::string selected;
  } cases[] = {
      {"own groups dropped further down", {"B", "D"}, 0, 4, T::Move, {"A", "C", "B", "D", "E"}, "B"},
      {"own groups dropped on the first one's row", {"B", "D"}, 0, 1, T::None, {"A", "B", "C", "D", "E"}, ""},
      {"own groups dropped past the end", {"A"}, 0, 5, T::Move, {"B", "C", "D", "E", "A"}, "A"},
      {"a group from elsewhere dropped", {"X"}, 0, 2, T::Copy, {"A", "B", "X", "C", "D", "E"}, "X"},
      {"own groups pasted", {"D", "B"}, 1, 0, T::Copy, {"D", "B", "A", "B", "C", "D", "E"}, "D"},
  };
  for (const Case& c : cases) {
    List offered;
    for (const std::string& n : c.offered) {
      if (n == "X") offered.push_back(outsider);
      for (auto& g : groups())
        if (g->name == n) offered.push_back(g);
    }
    KVUi::SimpleSelection<List> data(OM::Ui::groupFlavour(), offered);
    // Row 5 cannot be selected, so row 0 stands in for it. That does not affect a drop, which
    // brings its own row.
    select({c.row < 5 ? c.row : 0});
    KVUi::TransferSupport s = support(data, c.kind, c.row);
    const std::size_t steps = undoSteps();
    const std::vector<std::string> before = names();
    EXPECT_EQ(handler.canImport(s), c.answer) << c.what;
    EXPECT_EQ(handler.import(s), c.answer) << c.what;
    EXPECT_EQ(names(), c.after) << c.what;
    if (c.answer == T::None) {
      EXPECT_EQ(undoSteps(), steps) << c.what;
      continue;
    }
    ASSERT_EQ(se->groups().size(), 1u) << c.what;
    EXPECT_EQ(se->group().name, c.selected) << c.what;
    if (c.answer == T::Copy) {
      EXPECT_NE(&se->group(), offered.front().get()) << c.what << ": a copy";
    }
    ASSERT_EQ(undoSteps(), steps + 1) << c.what;
    editor().undo();
    EXPECT_EQ(names(), before) << c.what;
    editor().redo();
    EXPECT_EQ(names(), c.after) << c.what;
    editor().undo();
  }
  // A cut removes the exported groups themselves, not an equal twin.
  auto twin = KVLib::makeRef<OM::Group>(group(1));
  groups().push_back(twin);
  // The twin was added straight to the program, so the selection is given the list again before
  // rows are selected in it.
  se->groups().setListAndNotify(&groups());
  select({1, 3});
  exported = handler.create(list->table());
  KVUi::TransferSupport cut = support(*exported, 1, 0);
  const std::size_t steps = undoSteps();
  handler.exportDone(cut, T::Move);
  // B and D are gone. The B that is left is the twin, which has the same name, so removal must go
  // by object.
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "C", "E", "B"}));
  EXPECT_EQ(groups().back().get(), twin.get());
  EXPECT_EQ(undoSteps(), steps + 1);
}

// Collects the group list's log lines at TRACE and puts the old level back at the end. The bound
// callback writes into lines through this, so the object must stay in place. The handle is
// declared last and is therefore destroyed before the lines.
struct GroupLog {
  GroupLog() : level(GroupList::logger().level()) {
    GroupList::logger().setLevel(KVLib::Logger::TRACE);
    handle = KVLib::NotificationBinder::Handle(
        GroupList::logger().records().bind([this](const KVLib::Logger::Record& r) { lines.push_back(*r.text); }));
  }
  ~GroupLog() { GroupList::logger().setLevel(level); }
  // Hands over the lines and leaves the list empty, so each call gives just what was logged since
  // the previous one.
  std::vector<std::string> take() { return std::exchange(lines, {}); }
  int level;
  std::vector<std::string> lines;
  KVLib::NotificationBinder::Handle handle;
};

// Switch cells and double clicks open an edit at once and log nothing, and a right press opens
// none. A plain left press on another cell starts a timer, which opens the editor after 1000 ms
// only if the button is still down, the row is selected and no other editor is open.
TEST_F(Groups, AHeldPressEditsAfterASecondAndSwitchesAtOnce) {
  GroupLog log;
  const KVUi::ButtonState leftPress(KVUi::ButtonState::Left);
  select({1, 3});
  EXPECT_TRUE(model().shouldEdit(list->table(), {Model::Mute, 0}, leftPress));
  EXPECT_TRUE(model().shouldEdit(list->table(), {Model::Solo, 4}, leftPress));
  EXPECT_TRUE(model().shouldEdit(list->table(), {Model::Vol, 1},
                                 KVUi::ButtonState(KVUi::ButtonState::Left | KVUi::ButtonState::DoubleClick)));
  EXPECT_FALSE(model().shouldEdit(list->table(), {Model::Vol, 1}, KVUi::ButtonState(KVUi::ButtonState::Right)));
  EXPECT_TRUE(log.take().empty());
  struct Case {
    std::string what;
    std::size_t row;     // held on the "Vol" cell of this row
    bool release;        // the left button let go before the second
    bool editorOpen;     // an editor is open already when it fires
    std::vector<std::string> lines;
    bool edits;
  } cases[] = {{"held", 1, false, false, {"Start timer", "Timer edit"}, true},
               {"released", 1, true, false, {"Start timer", "Kill timer"}, false},
               {"an unselected row", 2, false, false, {"Start timer", "Timer edit"}, false},
               {"an editor open", 1, false, true, {"Start timer", "Timer igen?"}, false}};
  for (const Case& c : cases) {
    list = KVLib::makeRef<GroupList>(*se);
    select({1, 3});
    if (c.editorOpen) list->table().edit({Model::Name, 3});
    // False, as the press itself opens nothing; the edit is left to the timer.
    EXPECT_FALSE(model().shouldEdit(list->table(), {Model::Vol, c.row}, leftPress)) << c.what;
    EXPECT_TRUE(model().deferredArmed()) << c.what;
    if (c.release) {
      KVUi::MouseEvent e;
      e.tag = KVUi::MouseEvent::Released;
      e.button = 1;
      list->table().mouseEvents().notify(e);
    }
    // One millisecond short of the delay. An editor may be open now only if the case opened it
    // beforehand.
    KVUi::Timer::advanceClock(999);
    EXPECT_EQ(list->table().editorComponent() != nullptr, c.editorOpen) << c.what;
    KVUi::Timer::advanceClock(1);
    EXPECT_EQ(log.take(), c.lines) << c.what;
    // Compares with Vol's own widget, so the Name editor that one case leaves open does not count
    // as an edit.
    const bool volOpen = list->table().editorComponent().get() == model().columnList()[Model::Vol].widget.get();
    EXPECT_EQ(volOpen, c.edits) << c.what;
    EXPECT_FALSE(model().deferredArmed()) << c.what;
    if (c.edits) {
      // The selection made row 3 the lead, so the held row 1 has to take over without dropping it.
      EXPECT_EQ(se->groups().lead(), c.row) << "the held row became the lead";
      EXPECT_EQ(se->groups().indices(), (std::set<std::size_t>{1, 3})) << "the others stay selected";
    }
  }
}

// Runs the clock past the delay twice: once with the list gone while the slot editor still exists,
// then with both gone. A timer that still reached into either would show up here.
TEST_F(Groups, TheListGoingWithATimerPendingIsSafe) {
  select({0});
  model().shouldEdit(list->table(), {Model::Pan, 0}, KVUi::ButtonState(KVUi::ButtonState::Left));
  EXPECT_TRUE(model().deferredArmed());
  list = nullptr;
  KVUi::Timer::advanceClock(2000);
  se.reset();
  KVUi::Timer::advanceClock(2000);
  // There is no value left to compare; the test passes by getting this far.
  SUCCEED();
}

} // namespace
