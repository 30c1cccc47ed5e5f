// The setup panel's fixed lists over the current bank: automation offsets and external
// controllers.
#include "paneltest.h"
#include "tabletest.h"

#include <om/ui/panels/setup/autolist.h>
#include <om/ui/panels/setup/xcontrollist.h>
#include <om/ui/widgets/menus.h>

#include <om/model/bank.h>
#include <om/settings/settings.h>

#include <kvlib/text/lexical.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <typeinfo>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::SetupPanel::AutoList;
using AutoModel = AutoList::AutoModel;
using OM::Ui::SetupPanel::XControlList;
using XModel = XControlList::XControlModel;

namespace {

// A list over the plug-in's editor, made before each test.
template <class L> class ListFixture : public PanelFixture {
protected:
  // No bank is installed here, so the list starts on the bank the plug-in already has.
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    list = KVLib::makeRef<L>(editor());
  }
  // The list works on the editor and is released before the base class tears down.
  void TearDown() override {
    list = nullptr;
    PanelFixture::TearDown();
  }
  auto& model() { return *list->model(); }
  // Selects the rows, the last one the lead.
  void select(const std::vector<std::uint64_t>& rows) {
    // Binding to the base type and qualifying the calls runs the base selection itself, past any
    // override in the list's model. That lets a test select a row the list doesn't have.
    KVUi::ListSelectionT<>& selection = model();
    selection.KVUi::ListSelectionT<>::clear();
    for (std::uint64_t r : rows) selection.KVUi::ListSelectionT<>::select(r, KVUi::ListSelectionModel::Add);
  }
  std::string cell(std::uint64_t column, std::uint64_t row) { return model().valueAt({column, row}).toString(); }

  KVLib::Ref<L> list;
};

class AutoOffsets : public ListFixture<AutoList> {
protected:
  // The bank is looked up on each call, so after install() this gives the new one.
  OM::Bank& bank() { return plugin->editedBank(); }
  OM::Settings& settings() { return editor().settings(); }
  // The two columns use different widgets: a TextField is tried first, and anything else is taken
  // for a TextSlider without a check.
  KVUi::ValueModel& columnModel(std::uint64_t c) {
    KVUi::Component& w = *model().columnList().at(c).widget;
    if (auto* f = dynamic_cast<KVUi::TextField*>(&w)) return *f->model();
    return *static_cast<KVUi::TextSlider&>(w).model();
  }
  // One gesture of the offset slider: typed text.
  void enter(const std::string& text) {
    gesture(static_cast<KVUi::TextSlider&>(*model().columnList().at(AutoModel::OffsetColumn).widget), KVUi::Value(text));
  }
};

} // namespace

TEST_F(AutoOffsets, HasTheFixedRowsAndColumnsOverTheCurrentBank) {
  EXPECT_EQ(model().rowCount(), 128);
  EXPECT_EQ(model().columns(), 2u);
  EXPECT_EQ(model().columnTitle(0).toString(), "Parameter");
  EXPECT_EQ(model().columnTitle(1).toString(), "Offset");
  bank().automationOffsets[7] = 0.5f;
  bank().automationOffsets[8] = 0.123f;
  // Offsets are shown in whole percent: 0.5 reads "50%" and 0.123 reads "12%".
  EXPECT_EQ(cell(1, 7), "50%");
  EXPECT_EQ(cell(1, 8), "12%");
  EXPECT_EQ(cell(0, 3), plugin->automation().name(3, 3));
  EXPECT_THROW(model().valueAt({2, 0}), std::out_of_range);
  // Rows run from 0 to 127, so 128 is the first outside.
  EXPECT_THROW(model().row(128), std::out_of_range);
  // A bank installed afterwards is what the rows show.
  auto b = build.bank({});
  b->automationOffsets[7] = 0.25f;
  install(b);
  EXPECT_EQ(cell(1, 7), "25%");
}

TEST_F(AutoOffsets, TypedTextSetsEverySelectedRowInBankAndDefaults) {
  struct Case {
    const char* text;
    float expected;
  };
  // A bare "50" is read as percent but "0.25" as a fraction; a percent sign may follow, with or
  // without a blank. The result is held to 0 to 1, so "150" ends at 1 and "-3" at 0. Empty text
  // counts as 0 and isn't refused.
  const Case cases[] = {{"50", 0.5f}, {"0.25", 0.25f}, {"50%", 0.5f}, {"50 %", 0.5f},
                        {"150", 1.0f}, {"-3", 0.0f},  {"", 0.0f}};
  select({2, 9, 4});
  for (const Case& c : cases) {
    // No case expects 0.7, so a row that was skipped can't pass with a value left from the case
    // before.
    for (std::size_t i : {2, 4, 9}) bank().automationOffsets[i] = settings().automationOffsets[i] = 0.7f;
    enter(c.text);
    for (std::size_t i : {2, 4, 9}) {
      EXPECT_FLOAT_EQ(bank().automationOffsets[i], c.expected) << "'" << c.text << "' row " << i;
      EXPECT_FLOAT_EQ(settings().automationOffsets[i], c.expected) << "'" << c.text << "' row " << i;
    }
    // Row 3 lies between the selected rows and has to stay untouched, which rules out writing the
    // span from 2 to 9.
    EXPECT_FLOAT_EQ(bank().automationOffsets[3], 0.0f);
  }
}

TEST_F(AutoOffsets, UnreadableTextChangesNothing) {
  select({5});
  bank().automationOffsets[5] = 0.3f;
  for (const char* text : {"abc", "x50"}) {
    // The exception leaves the gesture, and it has to come before any write: the bank keeps its
    // 0.3 and the settings their initial 0.
    EXPECT_ANY_THROW(enter(text)) << text;
    EXPECT_FLOAT_EQ(bank().automationOffsets[5], 0.3f) << text;
    EXPECT_FLOAT_EQ(settings().automationOffsets[5], 0.0f) << text;
  }
}

TEST_F(AutoOffsets, TheSliderStepsInTenThousandthsAndReadsTheLead) {
  auto& number = static_cast<KVUi::NumberModel&>(columnModel(AutoModel::OffsetColumn));
  EXPECT_EQ(number.minimum(), 0);
  EXPECT_EQ(number.maximum(), 10000);
  // No selection: row 0.
  bank().automationOffsets[0] = 0.2f;
  // The slider counts ten-thousandths, so 0.2 reads 2000.
  EXPECT_EQ(number.number(), 2000);
  select({6});
  number.setNumber(1234);
  EXPECT_NEAR(bank().automationOffsets[6], 0.1234f, 1e-6);
  // 0.1234 has no exact float, yet reading it back has to land on 1234 again.
  EXPECT_EQ(number.number(), 1234);
  EXPECT_FLOAT_EQ(bank().automationOffsets[0], 0.2f);
}

TEST_F(AutoOffsets, AGestureIsOneUndoStepOfTheBankOnly) {
  select({1, 3});
  const std::size_t steps = editor().undoQueue().undoActions().size();
  enter("40");
  // Two rows were written, but the gesture leaves one step.
  ASSERT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
  editor().undo();
  EXPECT_FLOAT_EQ(bank().automationOffsets[1], 0.0f);
  EXPECT_FLOAT_EQ(bank().automationOffsets[3], 0.0f);
  // The settings are written along with the bank but aren't part of the undo step, so they keep
  // 0.4 while the bank returns to 0.
  EXPECT_FLOAT_EQ(settings().automationOffsets[1], 0.4f);
  EXPECT_FLOAT_EQ(settings().automationOffsets[3], 0.4f);
  editor().redo();
  EXPECT_FLOAT_EQ(bank().automationOffsets[3], 0.4f);
  // Typing what is there already leaves no step.
  enter("40");
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
}

TEST_F(AutoOffsets, TextTypedAsANameIsDropped) {
  select({4});
  const std::string name = cell(0, 4);
  auto& field = static_cast<KVUi::TextField&>(*model().columnList().at(AutoModel::Parameter).widget);
  field.beginEdit();
  // The name isn't editable data: after the gesture both the cell and the field's own model have
  // to show the old name again.
  field.model()->setValue(KVUi::Value(std::string("typed")));
  field.endEdit();
  EXPECT_EQ(cell(0, 4), name);
  EXPECT_EQ(field.model()->value().toString(), name);
}

TEST_F(AutoOffsets, UndoRefreshesEveryCellOnce) {
  select({2});
  enter("10");
  int all = 0;
  auto reg = model().TableModel::addListener([&](const KVUi::TableModelEvent& e) {
    // An event with neither a column nor a row stands for the whole table; events for single cells
    // aren't counted.
    if (e.tag == KVUi::TableChangedTag && e.cell.x == KVUi::RowSorter::none && e.cell.y == KVUi::RowSorter::none) ++all;
  });
  editor().undo();
  EXPECT_GE(all, 1);
  const int afterUndo = all;
  enter("20");
  EXPECT_EQ(all, afterUndo);  // an edit of its own does not refresh through the undo path
}

namespace {

class XControls : public ListFixture<XControlList> {
protected:
  // Unlike in AutoOffsets, this is the bank's array of sixteen entries and not the bank itself.
  std::array<OM::XCtrl, 16>& bank() { return plugin->editedBank().xctrls; }
  std::array<OM::Settings::ExternalController, 16>& settings() { return editor().settings().externalControllers; }
  // One gesture on a column's widget, setting the value.
  void enter(std::uint64_t c, const KVUi::Value& v) {
    KVUi::Component& w = *model().columnList().at(c).widget;
    // The bias column has a slider; any other widget is taken for the controller menu without a
    // check, so the index column must not be passed here.
    if (auto* s = dynamic_cast<KVUi::TextSlider*>(&w)) return gesture(*s, v);
    gesture(static_cast<OM::Ui::MidiCCMenu&>(w), v);
  }
};

OM::Ui::MidiCtrlValue ctrl(int n) { return {Midi::Ctrl(n)}; }

} // namespace

TEST_F(XControls, ShowsSixteenIndexedRowsWhoseIndexNeverEdits) {
  EXPECT_EQ(model().rowCount(), 16);
  EXPECT_EQ(model().columns(), 3u);
  EXPECT_EQ(model().columnTitle(0).toString(), "XCtrl");
  EXPECT_EQ(model().columnTitle(1).toString(), "Midi Control");
  EXPECT_EQ(model().columnTitle(2).toString(), "Bias");
  EXPECT_EQ(cell(0, 0), "0");
  EXPECT_EQ(cell(0, 15), "15");
  for (std::uint64_t r : {0u, 7u, 15u}) {
    EXPECT_FALSE(model().isCellEditable({0, r}));
    EXPECT_TRUE(model().isCellEditable({1, r}));
    EXPECT_TRUE(model().isCellEditable({2, r}));
  }
  bank()[4].offset = -5;
  // A stored offset below the range is shown as 0; the -5 is put straight into the bank, past the
  // clamping of typed text.
  EXPECT_EQ(cell(2, 4), "0");
  EXPECT_THROW(model().row(16), std::out_of_range);
}

TEST_F(XControls, AControllerCellReadsItsNumberAndName) {
  struct Case {
    int ctrl;
    const char* text;
  };
  // The label is the number padded to three digits, a colon and the controller's name, so 7 starts
  // with "007: ".
  const Case cases[] = {{7, "007: Main volume"}, {64, "064: Damper pedal on/off (sustain)"}};
  for (const Case& c : cases) {
    bank()[1].ctrl = std::uint8_t(c.ctrl);
    auto label = model().cellComponent(list->table(), model().valueAt({1, 1}), {1, 1}, false);
    ASSERT_TRUE(label);
    auto* l = dynamic_cast<KVUi::Label*>(label.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->text(), c.text);
  }
}

TEST_F(XControls, APickWritesEverySelectedRowAndOneUndoRestoresTheBank) {
  // 7 differs from the initial 0, so the undo check can tell a restored value from one merely
  // reset.
  for (std::size_t i : {2, 5, 9}) bank()[i].ctrl = 7;
  select({2, 9, 5});
  const std::size_t steps = editor().undoQueue().undoActions().size();
  enter(XModel::Control, KVUi::Value(ctrl(1)));
  for (std::size_t i : {2, 5, 9}) {
    EXPECT_EQ(bank()[i].ctrl, 1) << i;
    EXPECT_EQ(settings()[i].controller, 1) << i;
  }
  EXPECT_EQ(bank()[3].ctrl, 0);
  ASSERT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
  editor().undo();
  for (std::size_t i : {2, 5, 9}) {
    EXPECT_EQ(bank()[i].ctrl, 7) << i;
    // Undo puts 7 back in the bank while the settings keep the picked 1.
    EXPECT_EQ(settings()[i].controller, 1) << i;
  }
}

TEST_F(XControls, PickingTheLeadsOwnControllerChangesNoRow) {
  bank()[2].ctrl = 1;
  bank()[5].ctrl = 7;
  // The lead is row 5, which already has controller 7. Picking 7 is compared with the lead alone,
  // so row 2 keeps its 1 and no step is added.
  select({2, 5});
  const std::size_t steps = editor().undoQueue().undoActions().size();
  enter(XModel::Control, KVUi::Value(ctrl(7)));
  EXPECT_EQ(bank()[2].ctrl, 1);
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps);
}

TEST_F(XControls, TypedBiasIsClampedAndUnreadableTextWritesNothing) {
  struct Case {
    const char* text;
    int expected;  // -1: refused
  };
  // Typed values are held to 0 to 127: "300" gives 127 and "-5" gives 0. Empty text counts as 0,
  // whereas "abc" throws and leaves bank and settings at 99.
  const Case cases[] = {{"300", 127}, {"-5", 0}, {"", 0}, {"40", 40}, {"abc", -1}};
  select({3});
  for (const Case& c : cases) {
    bank()[3].offset = settings()[3].offset = 99;
    if (c.expected < 0) {
      EXPECT_ANY_THROW(enter(XModel::BiasColumn, KVUi::Value(std::string(c.text)))) << c.text;
      EXPECT_EQ(bank()[3].offset, 99) << c.text;
      EXPECT_EQ(settings()[3].offset, 99) << c.text;
    } else {
      enter(XModel::BiasColumn, KVUi::Value(std::string(c.text)));
      EXPECT_EQ(bank()[3].offset, c.expected) << c.text;
      EXPECT_EQ(settings()[3].offset, c.expected) << c.text;
    }
  }
}

TEST_F(XControls, UndoOfABiasKeepsTheSettingsValue) {
  bank()[3].offset = 10;
  select({3});
  // The bank goes from 10 to 90 and back, while the settings stay at 90.
  enter(XModel::BiasColumn, KVUi::Value(std::string("90")));
  editor().undo();
  EXPECT_EQ(bank()[3].offset, 10);
  EXPECT_EQ(settings()[3].offset, 90);
}

TEST_F(XControls, SortingByIndexIsByText) {
  auto less = model().columnList().at(XModel::Index).compare;
  std::vector<std::uint64_t> order(16);
  for (std::uint64_t i = 0; i < 16; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::uint64_t a, std::uint64_t b) { return less(model().valueAt({0, a}), model().valueAt({0, b})); });
  // The index cells compare as strings, so "10" to "15" come between "1" and "2".
  const std::vector<std::uint64_t> expected{0, 1, 10, 11, 12, 13, 14, 15, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(order, expected);
  // The comparison expects strings on both sides; a number is refused with an exception and not
  // converted.
  EXPECT_THROW(less(KVUi::Value(std::int64_t(1)), KVUi::Value(std::string("1"))), std::bad_cast);
}

TEST_F(XControls, ASelectedRowPastTheEntriesWritesNoRow) {
  bank()[3].ctrl = 5;
  select({20, 3});  // the lead is a real row
  // Row 3 is a real row, but the whole pick has to fail because row 20 is past the sixteen
  // entries. The rows must be checked before the first write, or row 3 could be left changed with
  // the gesture half done.
  EXPECT_THROW(enter(XModel::Control, KVUi::Value(ctrl(9))), std::out_of_range);
  EXPECT_EQ(bank()[3].ctrl, 5);
  EXPECT_EQ(settings()[3].controller, 0);
}
