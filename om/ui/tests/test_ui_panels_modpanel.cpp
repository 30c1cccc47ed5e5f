// The modulation page of the sound editor over a real program: its pages, ids and grid, the
// amount shown in the destination's unit, a gesture undone as one step of its own row, a preset
// recall of all sixteen rows undone as one step, the preset marks; and the menu on the source
// tabs that fills the first empty row.
#include "soundeditortest.h"
#include "fonttest.h"  // the leak checker's fontconfig rule

#include <om/ui/panels/soundeditor/modpanel.h>

#include <om/presets/presetstores.h>
#include <om/ui/undo/presetswrapper.h>

#include <omengine/ui/modsourcemenu.h>

#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/popupmenu.h>
#include <kvui/widgets/tabbedpane.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using OM::Ui::SoundEditor;
using OMEngine::Modulation::Dest;
using OMEngine::Modulation::Entry;
using OMEngine::Modulation::Matrix;
using OMEngine::Modulation::Source;

// Answers each opening with the next scripted entry (none: dismissed); keeps the captions shown.
struct Presenter : KVUi::MenuPresenter {
  Presenter() { previous = install(this); }
  ~Presenter() override { install(previous); }
  std::optional<int> track(KVUi::Frame*, const KVUi::Point&, const KVUi::PopupMenu& menu) override {
    ++opened;
    checked.clear();
    for (const auto& e : menu.entries)
      if (e.checked) checked.push_back(e.caption);
    if (script.empty()) return std::nullopt;
    auto answer = script.front();
    script.erase(script.begin());
    return answer;
  }
  KVUi::MenuPresenter* previous;
  std::vector<std::optional<int>> script;
  std::vector<std::string> checked;
  int opened = 0;
};

class ModPage : public EditorTest::SoundEditorFixture {
protected:
  SoundEditor::ModPanel& panel() { return *ed->modPanel(); }
  KVUi::Component& page(std::size_t p) { return *panel().page(p); }
  // The controls of row n, in the order they were placed.
  std::vector<KVUi::Component*> controls(std::size_t n) {
    std::vector<KVUi::Component*> out;
    for (const auto& c : page(n / 4).children())
      if (c->id() == int(n) && !(n == 0 && isHeader(*c))) out.push_back(c.get());
    return out;
  }
  static bool isHeader(const KVUi::Component& c) {
    auto* l = dynamic_cast<const KVUi::Label*>(&c);
    return l && l->text() != "\u2514 Via \u2192";
  }
  OM::SoundParams& shape() { return *p->soundShapes[0]; }
  Entry& row(std::size_t n) { return shape().modulation[n]; }
  // A fresh matrix every row of which differs from the default.
  static Matrix fullMatrix() {
    Matrix m;
    for (std::size_t i = 0; i < m.size(); ++i) {
      m[i] = Entry(Source(9 + i), Dest(1 + i), 0.1f * float(i + 1), i % 2 == 0);
      m[i].enabled = i % 3 != 0;  // disabled rows too
      m[i].via = Source(21 + i);
      m[i].amountVia = -0.05f * float(i);
      m[i].sourceCurve = KVLib::makeRef<OMEngine::ModCurve>(*m[i].sourceCurve);
      m[i].sourceCurve->shape = KVPlug::Modulation::Curve::Shape::User;
    }
    return m;
  }
  void mouse(KVUi::Component& c, std::uint8_t button) {
    KVUi::MouseEvent e;
    e.source = &c;
    e.tag = KVUi::MouseEvent::Pressed;
    e.button = button;
    c.processMouseEvent(e);
  }
  void inFrame() {
    frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<Fixed>());
    frame->setBounds({0, 0, 800, 600});
    frame->add(KVLib::Ref<KVUi::Component>(ed.get()));
    frame->setActive(true);
  }
};

TEST_F(ModPage, FourPagesOfFourRowsEachControlCarryingItsRow) {
  ASSERT_NE(ed->modPanel(), nullptr);
  EXPECT_EQ(ed->findDescendant(SoundEditor::modpId), ed->modPanel());
  ASSERT_EQ(panel().tabCount(), 4u);
  for (std::uint64_t p = 0; p < 4; ++p) {
    auto* title = dynamic_cast<const KVUi::Label*>(panel().tabButton(p)->content());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), std::to_string(p + 1));
  }
  for (std::size_t n = 0; n < 16; ++n) {
    SCOPED_TRACE(n);
    const auto c = controls(n);
    ASSERT_EQ(c.size(), 11u);
    EXPECT_NE(dynamic_cast<OMEngine::Ui::ModSourceMenu*>(c[0]), nullptr);
    EXPECT_NE(dynamic_cast<OMEngine::Ui::ModSourceMenu*>(c[8]), nullptr);
    EXPECT_NE(dynamic_cast<KVUi::TextSlider*>(c[3]), nullptr);
    EXPECT_NE(dynamic_cast<KVUi::TextSlider*>(c[9]), nullptr);
    std::vector<std::string> styles;
    for (std::size_t i : {4, 6, 10}) styles.push_back(static_cast<const KVUi::StyleSelector&>(*c[i]).id());
    EXPECT_EQ((std::vector<std::string>{"mod-enabled", "mod-additive", "mod-frozen"}), styles);
  }
  // The header, then for each row a line of controls and a line of the via source.
  std::vector<std::string> header;
  for (const auto& c : page(2).children())
    if (auto* l = dynamic_cast<const KVUi::Label*>(c.get()); l && isHeader(*l)) header.push_back(l->text());
  EXPECT_EQ((std::vector<std::string>{"Source", "Sh.", "Dest", "Amount", "E/F"}), header);
}

TEST_F(ModPage, TheSelectedPageSurvivesASaveAndRestoreOfTheViewState) {
  panel().setSelectedIndex(2);
  const std::vector<std::uint8_t> state = ed->saveTreeState();
  auto fresh = KVLib::makeRef<SoundEditor>(*se);
  EXPECT_EQ(fresh->modPanel()->selectedIndex(), 0u);
  fresh->restoreTreeState(state);
  EXPECT_EQ(fresh->modPanel()->selectedIndex(), 2u);
}

TEST_F(ModPage, TheGridHasNineRowsOfSixColumnsTheSourceSpanningTwo) {
  // The cells the grid gives the children: an explicit column and row, or the next column.
  struct Cell { int col, row, width; };
  auto& layout = dynamic_cast<KVUi::GridBagLayout2&>(*dynamic_cast<KVUi::Panel&>(page(1)).layout());
  std::vector<Cell> cells;
  int col = 0, row = 0;
  for (const auto& c : page(1).children()) {
    KVUi::GridBagContraints k;
    if (auto* p = layout.constraintsOf(c.get())) k = *p;
    cells.push_back({k.gridx >= 0 ? k.gridx : col, k.gridy >= 0 ? k.gridy : row, k.gridwidth});
    col = cells.back().col + k.gridwidth;
    row = cells.back().row;
  }
  ASSERT_EQ(cells.size(), 5u + 4 * 11);
  // The headings stand over the source menu, the curve, the destination, the amount and the switches.
  std::vector<std::tuple<int, int, int>> heads;
  for (std::size_t i = 0; i < 5; ++i) heads.emplace_back(cells[i].col, cells[i].row, cells[i].width);
  EXPECT_EQ(heads, (std::vector<std::tuple<int, int, int>>{{0, 0, 2}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 1}}));
  int rows = 0;
  for (const Cell& c : cells) rows = std::max(rows, c.row + 1);
  EXPECT_EQ(rows, 9);
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const int first = int(2 * k + 1);
    std::vector<std::tuple<int, int, int>> got;
    for (std::size_t i = 0; i < 11; ++i) {
      const Cell& c = cells[5 + 11 * k + i];
      got.emplace_back(c.col, c.row, c.width);
    }
    const std::vector<std::tuple<int, int, int>> want = {
        {0, first, 2}, {2, first, 1}, {3, first, 1}, {4, first, 1}, {5, first, 1},
        {0, first + 1, 1}, {1, first + 1, 1}, {2, first + 1, 1}, {3, first + 1, 1}, {4, first + 1, 1}, {5, first + 1, 1}};
    EXPECT_EQ(got, want);
  }
}

TEST_F(ModPage, ModelsReadAndWriteTheSelectedSoundsRow) {
  const auto& r = panel().row(5);
  r.source->setValue(KVUi::Value(Source::Lfo1));
  r.destination->setValue(KVUi::Value(std::string("Volume")));
  r.via->setNumber(12);
  r.enabled->setNumber(0);
  r.frozen->setNumber(7);
  EXPECT_EQ(row(5).source, Source::Lfo1);
  EXPECT_EQ(row(5).destination, Dest::Volume);
  EXPECT_EQ(row(5).via, Source(12));
  EXPECT_FALSE(row(5).enabled);
  EXPECT_TRUE(row(5).frozen) << "any non-zero number";
  EXPECT_EQ(row(4), Entry()) << "the rows beside it untouched";
  EXPECT_THROW(r.destination->storeNumber(46), std::out_of_range);
  EXPECT_EQ(row(5).destination, Dest::Volume);
  // The menus show the rows' values.
  ed->poll();
  auto* menu = dynamic_cast<KVUi::Menu*>(controls(5)[0]);
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->selectedItem(true), nullptr);
  EXPECT_EQ(menu->selectedItem(true)->caption(), OMEngine::Modulation::sourceName(Source::Lfo1));

  // Another sound selected: the models follow it, the first sound keeps its row.
  se->sounds().selectAndNotify(1, true);
  EXPECT_EQ(r.source->number(), 0);
  r.source->setNumber(3);
  EXPECT_EQ(p->soundShapes[1]->modulation[5].source, Source(3));
  EXPECT_EQ(row(5).source, Source::Lfo1);
}

TEST_F(ModPage, ANewDestinationKeepsTheAmountButShowsItInItsOwnUnit) {
  const auto& r = panel().row(0);
  r.destination->setValue(KVUi::Value(std::string("Volume")));
  row(0).amount = 0.5f;
  const std::string volumeText = r.amount->value().toString();
  const std::int64_t volumeMax = r.amount->maximum();
  ed->exchangeInsert(OMEngine::Insert::Type(1));
  r.destination->setValue(KVUi::Value(std::string("Insert Par 1")));
  EXPECT_EQ(row(0).amount, 0.5f) << "the stored number stays";
  EXPECT_NE(r.amount->value().toString(), volumeText);
  const bool otherRange = r.amount->maximum() != volumeMax || r.amount->minimum() != 0;
  EXPECT_TRUE(otherRange);
  // Written through the slider's model: the insert parameter's value, stored as a float.
  r.amount->setNumber(r.amount->minimum());
  EXPECT_NE(row(0).amount, 0.5f);
}

TEST_F(ModPage, FocusMakesTheRowCurrentAndAGestureUndoesOnlyThatRow) {
  inFrame();
  // The via amount slider of row 7.
  KVUi::Component* via = controls(6)[9];
  ASSERT_NE(dynamic_cast<KVUi::TextSlider*>(via), nullptr);
  panel().setSelectedIndex(1);
  via->requestFocus();
  ASSERT_FALSE(se->modEntries().empty());
  EXPECT_EQ(se->modEntries().lead(), 6u);

  row(2).amount = 0.25f;  // not part of the step
  // A choice in the destination menu of row 9, never focused, is one gesture of row 9.
  auto* dest = dynamic_cast<KVUi::Menu*>(controls(8)[2]);
  ASSERT_NE(dest, nullptr);
  const auto countBefore = sound().modCount();
  dest->select(dest->items()[37].get());
  EXPECT_EQ(row(8).destination, Dest::Volume);
  EXPECT_EQ(se->modEntries().lead(), 8u);
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  EXPECT_NE(sound().modCount(), countBefore);
  row(6).amount = 0.75f;
  editor().undo();
  EXPECT_EQ(row(8).destination, Dest::None);
  EXPECT_EQ(row(2).amount, 0.25f);
  EXPECT_EQ(row(6).amount, 0.75f) << "only the edited row comes back";
}

TEST_F(ModPage, ARecallReplacesAllSixteenRowsAndOneUndoBringsThemBack) {
  const Matrix before = shape().modulation;
  const Matrix preset = fullMatrix();
  auto& browser = panel().presets();
  browser.wrapper()->newPreset(std::any(preset), std::nullopt);
  editor().undoQueue().clear();
  ASSERT_EQ(browser.wrapper()->presets().size(), 1u);
  browser.selection().select(0, KVUi::ListSelectionModel::Replace);
  EXPECT_TRUE(shape().modulation == preset);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NE(shape().modulation[i].sourceCurve.get(), preset[i].sourceCurve.get()) << "a copy";
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  editor().undo();
  EXPECT_TRUE(shape().modulation == before);
  editor().redo();
  EXPECT_TRUE(shape().modulation == preset);

  // A preset that holds no matrix fails and changes nothing.
  browser.wrapper()->newPreset(std::any(42), std::nullopt);
  editor().undoQueue().clear();
  EXPECT_THROW(browser.selection().select(1, KVUi::ListSelectionModel::Replace), std::bad_any_cast);
  EXPECT_TRUE(shape().modulation == preset);
  EXPECT_EQ(editor().undoQueue().position(), 0u);
}

TEST_F(ModPage, PresetMarks) {
  const Matrix rows = fullMatrix();
  KVPlug::Presets& store = editor().presets().get<Matrix>();
  auto wrapper = OM::Ui::EditorPresetsWrapper::create(editor(), store);
  wrapper->newPreset(std::any(rows), std::nullopt);
  const KVPlug::Preset& p = *wrapper->preset(0);
  Matrix same = rows;
  same[3].alwaysActive = !same[3].alwaysActive;  // not compared
  Matrix other = rows;
  other[15].amountVia += 0.5f;
  Matrix curve = rows;
  curve[7].viaCurve = KVLib::makeRef<OMEngine::ModCurve>(*curve[7].sourceCurve);
  // Not saved yet: marked even where the rows are equal.
  ASSERT_TRUE(p.isModified());
  EXPECT_TRUE(SoundEditor::ModPanel::differs(p, true, rows));
  EXPECT_TRUE(SoundEditor::ModPanel::differs(p, false, rows));
  wrapper->savePreset(std::any(rows), 0);
  ASSERT_FALSE(p.isModified());
  struct Case { const char* name; const Matrix& current; bool compare, marked; };
  for (const Case& c : {Case{"equal but the further flag", same, true, false}, Case{"differs, not compared", other, false, false},
                        Case{"an amount differs", other, true, true}, Case{"a curve differs", curve, true, true}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SoundEditor::ModPanel::differs(p, c.compare, c.current), c.marked);
  }
}

TEST_F(ModPage, TheTabMenuFillsTheFirstEmptyRowWithTicksWhereTheSourceGoesAlready) {
  inFrame();
  Presenter presenter;
  KVUi::Component& seq3 = *ed->envTabs()->tabButton(4);
  row(0) = Entry(Source(8), Dest::Pitch, 0.5f, false);
  row(3) = Entry(Source(8), Dest::Pan, 0.5f, false);
  row(1) = Entry(Source(4), Dest::Volume, 0.5f, false);  // another source

  mouse(seq3, 1);
  EXPECT_EQ(presenter.opened, 0) << "a left press shows nothing";

  // Entry 1 + d is destination d ("Effect to" and the separator first): Pan again.
  presenter.script = {1 + int(Dest::Pan)};
  mouse(seq3, 3);
  EXPECT_EQ(presenter.opened, 1);
  EXPECT_EQ((std::vector<std::string>{"Pitch", "Pan"}), presenter.checked);
  EXPECT_EQ(row(2).source, Source(8));
  EXPECT_EQ(row(2).destination, Dest::Pan);
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  editor().undo();
  EXPECT_EQ(row(2), Entry());

  // Dismissed: nothing changes.
  mouse(seq3, 3);
  EXPECT_EQ(row(2), Entry());
  EXPECT_EQ(editor().undoQueue().position(), 0u);

  // LFO 2 is source 5; with every row in use nothing shows.
  for (std::size_t i = 0; i < 16; ++i)
    if (row(i) == Entry()) row(i) = Entry(Source(1), Dest(1), 0.1f, false);
  const int opened = presenter.opened;
  mouse(*ed->lfoTabs()->tabButton(1), 3);
  EXPECT_EQ(presenter.opened, opened);
}

} // namespace
