// The slot panel keeps one view per slot of the active performance, in slot order, and keeps the
// views of slots that stay; each view's fold button folds and unfolds its program panels; the
// view's record carries the slot editor's selections and the fold memory in the editor state.
#include <om/ui/panels/slotpanel/slotpanel.h>
#include <om/ui/panels/slotpanel/slotstrip.h>

#include <om/ui/core/loading.h>
#include <om/model/performance.h>
#include <om/model/group.h>
#include <om/model/region.h>
#include <om/settings/settings.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/writer.h>
#include <kvui/widgets/button.h>
#include <kvui/transfer/transferable.h>
#include <kvplug/core/exceptions.h>
#include <kvplug/uix/flavours.h>
#include <om/ui/transfer/handlers.h>
#include <kvui/widgets/textfield.h>

#include "paneltest.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>

namespace {

using OM::Ui::SlotPanel;
using OM::Ui::SlotSelectionRecord;

class SlotPanelTest : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    build.matrix({"M", 2, 2, {"c1", "c2", "c3", "c4"}});
    p = build.program({"P", {{"G0", "S0", {{"kick", 0, 40}, {"snare", 41, 80}, {"hat", 81, 127}}},
                             {"G1", "S1", {{"matrix:M"}}},
                             {"G2", "", {{"plain"}}}}});
    q = build.program({"Q", {{"Q0", "T0", {{"tom"}}}}});
    install(build.bank({{"A", {{0, "P"}, {1, "Q"}}}, {"B", {{0, "Q"}}}}));
  }
  std::vector<const OM::ProgramSlot*> slotsOf(const SlotPanel& panel) {
    std::vector<const OM::ProgramSlot*> out;
    for (auto* v : panel.views()) out.push_back(&v->slot());
    return out;
  }
  std::vector<const OM::ProgramSlot*> performanceSlots() {
    std::vector<const OM::ProgramSlot*> out;
    for (const auto& s : editor().activePerformance().slots) out.push_back(s.get());
    return out;
  }
  KVLib::Ref<OM::Program> p, q;
};

TEST_F(SlotPanelTest, ViewsFollowTheSlotListAndSurviveWhenTheirSlotStays) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  EXPECT_EQ(panel->id(), SlotPanel::panelId);
  ASSERT_EQ(slotsOf(*panel), performanceSlots());
  ASSERT_EQ(panel->views().size(), 2u);
  const std::vector<SlotPanel::SlotView*> before = panel->views();
  const std::size_t rebuilds = panel->rebuilds();
  {
    EditorTest::EditorLog log;
    panel->rebuild();
    EXPECT_EQ(panel->rebuilds(), rebuilds) << "the same slots: nothing made";
    EXPECT_TRUE(std::none_of(log.lines.begin(), log.lines.end(), [](const std::string& l) { return l.find("Slots rebuild") != std::string::npos; }));
  }
  OM::Ui::newSlot(editor(), q);  // one undo step, state 23
  ASSERT_EQ(slotsOf(*panel), performanceSlots());
  ASSERT_EQ(panel->views().size(), 3u);
  EXPECT_EQ(panel->views()[0], before[0]) << "kept";
  EXPECT_EQ(panel->views()[1], before[1]) << "kept";
  EXPECT_EQ(panel->rebuilds(), rebuilds + 1);

  ASSERT_TRUE(editor().undoQueue().canUndo());
  editor().undoQueue().undo();
  ASSERT_EQ(slotsOf(*panel), performanceSlots()) << "undo takes the view away";
  EXPECT_EQ(panel->views().size(), 2u);
  EXPECT_EQ(panel->views()[0], before[0]);
  // Every view is a slot editor of its own slot, and one of them is the current one.
  const OM::Ui::SlotEditor* current = editor().slotEditor();
  const std::vector<SlotPanel::SlotView*> after = panel->views();
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](auto* v) { return v == current; }));
  EXPECT_GE(panel->minimalSize().w, 600.0) << "never narrower than 600";
}

// Switching performances keeps each one's view state: A's fold state comes back after B.
TEST_F(SlotPanelTest, EachPerformanceGetsItsViewStateBack) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  ASSERT_EQ(panel->views().size(), 2u);
  panel->views()[0]->toggler().set(true);  // every panel open
  ASSERT_TRUE(panel->views()[0]->programPanel(4)->isVisible());
  auto& perfs = shared().performanceSelection();
  perfs.setListAndNotify(&plugin->bank().performances, shared().bankGeneration());
  perfs.selectAndNotify(1, true);
  ASSERT_EQ(editor().activePerformance().name(), "B");
  ASSERT_EQ(slotsOf(*panel), performanceSlots());
  EXPECT_FALSE(panel->views()[0]->programPanel(4)->isVisible()) << "B's view starts folded";
  perfs.selectAndNotify(0, true);
  ASSERT_EQ(editor().activePerformance().name(), "A");
  ASSERT_EQ(panel->views().size(), 2u);
  EXPECT_TRUE(panel->views()[0]->programPanel(4)->isVisible()) << "A's state came back";
}

// Folding hides every panel and keeps which were open; unfolding opens those, or all six when
// none was; opening one by hand while folded unfolds with only that one remembered.
TEST_F(SlotPanelTest, TheFoldButtonRemembersWhichPanelsWereOpen) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  SlotPanel::SlotView& view = *panel->views()[0];
  auto visible = [&] {
    std::string s;
    for (int n = 0; n < 6; ++n) s += view.programPanel(n)->isVisible() ? '1' : '0';
    return s;
  };
  auto button = [&](int n) { return dynamic_cast<KVUi::Button*>(view.find(SlotPanel::foldButtonId(n))); };
  ASSERT_NE(button(1), nullptr);
  EXPECT_EQ(visible(), "000000");
  button(1)->setSelected(true);  // Groups
  button(3)->setSelected(true);  // Waves
  EXPECT_EQ(visible(), "010100");
  EXPECT_TRUE(view.toggler().value().cast<bool>());
  view.toggler().set(false);
  EXPECT_EQ(visible(), "000000") << "folded";
  EXPECT_FALSE(view.toggler().value().cast<bool>());
  view.toggler().set(true);
  EXPECT_EQ(visible(), "010100") << "exactly Groups and Waves again";

  button(1)->setSelected(false);
  button(3)->setSelected(false);
  view.toggler().set(true);
  EXPECT_EQ(visible(), "111111") << "none remembered: all open";

  view.toggler().set(false);
  button(5)->setSelected(true);
  EXPECT_EQ(visible(), "000001");
  EXPECT_TRUE(view.toggler().expanded());
  view.toggler().set(false);
  view.toggler().set(true);
  EXPECT_EQ(visible(), "000001") << "only the one opened by hand is remembered";
  // The fold-all button sits after the six panel buttons, numbered by the count with it.
  auto* all = dynamic_cast<KVUi::Button*>(view.find(SlotPanel::foldButtonId(7)));
  ASSERT_NE(all, nullptr);
  all->setSelected(false);
  EXPECT_EQ(visible(), "000000") << "the fold-all button folds";
  all->setSelected(true);
  EXPECT_EQ(visible(), "000001");
}

// Digit keys on a view open and close its panels ('2' ... '7'), '0' folds and unfolds; a note
// that selected a region opens the Regions panel of the current slot's view.
TEST_F(SlotPanelTest, KeysAndAPlayedNoteOpenPanels) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  SlotPanel::SlotView& view = *panel->views()[0];
  auto visible = [&] {
    std::string s;
    for (int n = 0; n < 6; ++n) s += view.programPanel(n)->isVisible() ? '1' : '0';
    return s;
  };
  auto key = [&](char c) {
    KVUi::KeyEvent e;
    e.tag = KVUi::KeyEvent::Down;
    e.key = KVUi::KeyCode{c, 0, KVUi::ButtonState(0)};
    KVUi::Component::dispatchShortcut(view.programPanel(0), e);
    EXPECT_TRUE(e.handled) << c;
  };
  struct Step {
    char key;
    const char* after;
  };
  for (Step s : {Step{'3', "010000"}, {'5', "010100"}, {'0', "000000"}, {'0', "010100"}, {'3', "000100"}, {'7', "000101"}}) {
    key(s.key);
    EXPECT_EQ(visible(), s.after) << s.key;
  }
  // A note played on the second slot's channel selects its region: only that view, the current
  // one, opens its Regions panel.
  SlotPanel::SlotView& other = *panel->views()[1];
  ASSERT_FALSE(other.programPanel(2)->isVisible());
  const bool firstRegions = view.programPanel(2)->isVisible();
  editor().midiSelect().setEnabled(true);
  host->block(64, {KVPlug::MidiEvent(0x90, 1, 60, 100)});
  editor().midiSelect().idle();
  ASSERT_EQ(editor().slotEditor(), static_cast<OM::Ui::SlotEditor*>(&other));
  EXPECT_TRUE(other.programPanel(2)->isVisible());
  EXPECT_EQ(view.programPanel(2)->isVisible(), firstRegions) << "the other view stays";
  EXPECT_TRUE(other.openRegions()) << "scrolled to at the next layout";
  auto* regions = dynamic_cast<KVUi::Button*>(other.find(SlotPanel::foldButtonId(2)));
  ASSERT_NE(regions, nullptr);
  EXPECT_TRUE(regions->isSelected());
}

// The toolbar's tag field writes the slot program's tag as one undo step and follows the model.
TEST_F(SlotPanelTest, TheTagFieldEditsTheProgramsTag) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  SlotPanel::SlotView& view = *panel->views()[0];
  KVUi::TextField* field = nullptr;
  for (const auto& c : view.toolbar().children())
    if (auto* t = dynamic_cast<KVUi::TextField*>(c.get())) field = t;
  ASSERT_NE(field, nullptr);
  const bool couldUndo = editor().undoQueue().canUndo();
  field->model()->setValue(KVUi::Value(std::string("drums,acoustic")));
  EXPECT_EQ(p->tag, "drums,acoustic");
  ASSERT_TRUE(editor().undoQueue().canUndo());
  editor().undoQueue().undo();
  EXPECT_EQ(p->tag, "");
  EXPECT_EQ(editor().undoQueue().canUndo(), couldUndo) << "one step";
  EXPECT_EQ(field->model()->value().toString(), "") << "the field follows";
}

// Files dropped on the panel: a program becomes a new slot's, samples are laid over the keys of a
// new slot's new program; each one undo step. Dropped on a view: a program becomes the view's slot program, a wave
// the view's selected wave; on a program panel a wave is selected.
class SlotDrops : public SlotPanelTest {
protected:
  void SetUp() override {
    SlotPanelTest::SetUp();
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    std::filesystem::create_directories(dir / "drop");
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + (dir / "drop" / "c4.wav").string() +
                           "' synth 0.2 sine 261.6 vol 0.5").c_str()),
              0);
    std::ofstream(dir / "drop" / "tones.sfz") << "<region> sample=c4.wav lokey=0 hikey=127 pitch_keycenter=60\n";
    old = KVPlug::setExceptionHandler([](const std::string& t, const std::string& m) { reports().push_back(t + ": " + m); });
    reports().clear();
  }
  void TearDown() override {
    KVPlug::setExceptionHandler(old);
    SlotPanelTest::TearDown();
  }
  static std::vector<std::string>& reports() {
    static std::vector<std::string> r;
    return r;
  }
  KVUi::Transfer drop(KVUi::Component& target, const char* name) {
    KVUi::SimpleSelection<std::vector<KVLib::URL>> files(KVPlug::Uix::URLListFlavour::instance(),
                                                        {KVLib::URL::fromPath(KVLib::FS::Filename((dir / "drop" / name).string()))});
    KVUi::TransferSupport s;
    s.component = &target;
    s.transferable = &files;
    s.dragging = true;
    if (!target.transferHandler() || target.transferHandler()->canImport(s) == KVUi::Transfer::None) return KVUi::Transfer::None;
    return target.transferHandler()->import(s);
  }
  KVPlug::ExceptionHandler old = nullptr;
};

TEST_F(SlotDrops, AProgramDroppedOnThePanelBecomesANewSlot) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  const std::size_t before = panel->views().size();
  const bool couldUndo = editor().undoQueue().canUndo();
  EXPECT_EQ(drop(*panel, "tones.sfz"), KVUi::Transfer::Copy);
  EXPECT_TRUE(reports().empty()) << reports().front();
  ASSERT_EQ(panel->views().size(), before + 1);
  EXPECT_EQ(panel->views().back()->slot().program->name(), "tones");
  EXPECT_FALSE(panel->views().back()->openRegions()) << "a program drop leaves the regions closed";
  editor().undoQueue().undo();
  EXPECT_EQ(panel->views().size(), before) << "one undo step";
  EXPECT_EQ(editor().undoQueue().canUndo(), couldUndo);
}

TEST_F(SlotDrops, SamplesDroppedOnThePanelAreLaidOverTheKeysOfANewSlot) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  const std::size_t before = panel->views().size();
  const std::size_t waves = editor().bank().waves.size();
  const std::size_t programs = editor().bank().programs.size();
  const std::size_t steps = editor().undoQueue().position();
  for (bool autoMap : {false, true}) {
    // The token dialog is not answered without a window: the layout by keys stays.
    editor().settings().autoRemapOnDrop = autoMap;
    ASSERT_EQ(drop(*panel, "c4.wav"), KVUi::Transfer::Copy) << autoMap;
    EXPECT_TRUE(reports().empty()) << reports().front();
    ASSERT_EQ(panel->views().size(), before + 1) << autoMap;
    EXPECT_EQ(editor().undoQueue().position(), steps + 1) << "one undo step";
    EXPECT_EQ(editor().bank().waves.size(), waves + 1) << "the wave is in the bank";
    SlotPanel::SlotView& view = *panel->views().back();
    EXPECT_TRUE(view.openRegions()) << "a sample drop opens the regions";
    const OM::Program& made = *view.slot().program;
    EXPECT_EQ(made.name(), "New Program");
    EXPECT_EQ(made.soundShapes.size(), 1u);
    ASSERT_EQ(made.groups.size(), 1u);
    ASSERT_EQ(made.groups[0]->regions.size(), 1u);
    const OM::Region& r = *made.groups[0]->regions[0];
    EXPECT_EQ(r.wave(), editor().bank().waves.back().get());
    // Unrooted, it takes the setting's key width (1) from the bottom key, all velocities.
    EXPECT_EQ(r.bounds(), (Midi::Bounds{{0, 0}, {0, 127}}));
    EXPECT_EQ(panel->views().front()->slot().program.get(), p.get()) << "the slot shown before keeps its program";
    editor().undoQueue().undo();
    EXPECT_EQ(panel->views().size(), before) << autoMap;
    EXPECT_EQ(editor().bank().programs.size(), programs) << autoMap;
  }
}

TEST_F(SlotDrops, DropsOnAViewAndItsPanelsSelectWhatCame) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  SlotPanel::SlotView& view = *panel->views()[0];
  ASSERT_EQ(drop(view, "c4.wav"), KVUi::Transfer::Copy);
  ASSERT_FALSE(view.waves().empty());
  EXPECT_EQ(view.waves().leadItem()->name(), "c4");
  view.waves().clearAndNotify();
  ASSERT_EQ(drop(*view.programPanel(3), "c4.wav"), KVUi::Transfer::Copy) << "the Waves panel";
  ASSERT_FALSE(view.waves().empty());
  EXPECT_EQ(view.waves().leadItem()->name(), "c4");
  ASSERT_EQ(drop(view, "tones.sfz"), KVUi::Transfer::Copy);
  EXPECT_TRUE(reports().empty()) << reports().front();
  ASSERT_FALSE(view.programs().empty());
  EXPECT_EQ(view.programs().leadItem()->name(), "tones");
}

// The strip takes program files only: the first dropped program becomes its slot's, no slot is
// added, and undo gives the slot its program back.
TEST_F(SlotDrops, AProgramDroppedOnTheStripBecomesItsSlotsProgram) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  SlotPanel::SlotView& view = *panel->views()[0];
  OM::Program* before = view.slot().program.get();
  const std::size_t views = panel->views().size();
  EXPECT_EQ(drop(view.strip(), "c4.wav"), KVUi::Transfer::None) << "samples are not the strip's";
  const std::size_t steps = editor().undoQueue().position();
  ASSERT_EQ(drop(view.strip(), "tones.sfz"), KVUi::Transfer::Copy);
  EXPECT_TRUE(reports().empty()) << reports().front();
  EXPECT_EQ(view.slot().program->name(), "tones");
  EXPECT_EQ(panel->views().size(), views) << "no new slot";
  EXPECT_EQ(editor().undoQueue().position(), steps + 1) << "the import and the assignment: one step";
  editor().undoQueue().undo();
  EXPECT_EQ(view.slot().program.get(), before);
}

struct Chunk {
  std::string id;
  std::vector<std::uint8_t> payload;
};

std::vector<Chunk> chunks(const std::vector<std::uint8_t>& bytes) {
  std::vector<Chunk> out;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    Chunk c;
    c.id.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4));
    const std::uint32_t n = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | std::uint32_t(bytes[at + 7]) << 24;
    c.payload.assign(bytes.begin() + std::ptrdiff_t(at + 8), bytes.begin() + std::ptrdiff_t(at + 8 + n));
    at += 8 + n + (n & 1);
    out.push_back(std::move(c));
  }
  EXPECT_EQ(at, bytes.size());
  return out;
}

std::vector<std::uint8_t> le64(std::initializer_list<std::uint64_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint64_t v : values)
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  return out;
}

// The record's bytes: every chunk present in its order, indices as 64-bit little-endian, cells
// as x, y bytes; read back into another view of the same slot they give the same selections.
TEST_F(SlotPanelTest, TheSelectionRecordRoundTrips) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  SlotPanel::SlotView& view = *panel->views()[0];
  view.groups().selectAndNotify(0, true);
  view.regions().selectAndNotify(0, true);
  view.regions().selectAndNotify(2, false);
  view.groups().selectAndNotify(1, true);  // the matrix group: its cells
  view.regions().selectAndNotify(0, true);
  view.cells().selectAndNotify({1, 0}, true);
  view.cells().selectAndNotify({0, 1}, false);
  dynamic_cast<KVUi::Button*>(view.find(SlotPanel::foldButtonId(3)))->setSelected(true);  // Waves
  ASSERT_TRUE(view.programPanel(3)->isVisible());
  auto* record = dynamic_cast<SlotSelectionRecord*>(view.find(SlotPanel::recordId));
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->isVisible());
  EXPECT_FALSE(record->isEnabled());
  const std::vector<std::uint8_t> bytes = record->saveState().value();
  const std::vector<Chunk> cs = chunks(bytes);
  std::vector<std::string> ids;
  for (const Chunk& c : cs) ids.push_back(c.id);
  ASSERT_EQ(ids, (std::vector<std::string>{"PSEL", "GSEL", "RSEL", "MSEL", "CSEL", "WSEL", "LSEL", "TOGG"}));
  const auto* programs = view.programs().list();
  ASSERT_NE(programs, nullptr);
  const std::size_t pIndex = std::size_t(std::find(programs->begin(), programs->end(), p) - programs->begin());
  EXPECT_EQ(cs[0].payload, le64({pIndex}));
  EXPECT_EQ(cs[1].payload, le64({1}));
  EXPECT_EQ(cs[4].payload, (std::vector<std::uint8_t>{1, 0, 0, 1})) << "row order";
  ASSERT_EQ(cs[7].payload.size(), 6u * 5u) << "a record per panel button";
  EXPECT_EQ(std::vector<std::uint8_t>(cs[7].payload.begin(), cs[7].payload.begin() + 4),
            (std::vector<std::uint8_t>{0x30, 0x30, 0x42, 0x46}))
      << "the id little-endian: 'FB00'";
  EXPECT_EQ(cs[7].payload[3 * 5 + 4], 1) << "Waves remembered open";

  // Another view of the same slot takes them.
  OM::Ui::SlotPanel::SlotView other(editor(), KVLib::Ref<OM::ProgramSlot>(&view.slot()), false, {});
  auto* into = dynamic_cast<SlotSelectionRecord*>(other.find(SlotPanel::recordId));
  ASSERT_NE(into, nullptr);
  into->restoreState(bytes);
  EXPECT_EQ(other.groups().indices(), (std::set<std::size_t>{1}));
  EXPECT_EQ(other.cells().cells(), view.cells().cells());
  EXPECT_EQ(other.programs().lead(), pIndex);
  EXPECT_EQ(into->saveState().value(), bytes) << "the same bytes again";
}

// Damaged records: a cut anywhere fails or reads what is whole, never more; unknown chunks and
// fold-button ids are skipped; a program index past the list selects none.
TEST_F(SlotPanelTest, DamagedRecordsAreRefusedWithoutHarm) {
  auto panel = KVLib::makeRef<SlotPanel>(editor());
  SlotPanel::SlotView& view = *panel->views()[0];
  view.regions().selectAndNotify(1, true);
  auto* record = dynamic_cast<SlotSelectionRecord*>(view.find(SlotPanel::recordId));
  const std::vector<std::uint8_t> bytes = record->saveState().value();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    try {
      record->restoreState(cut);
    } catch (const std::ios_base::failure&) {
    } catch (const std::runtime_error&) {
    }
  }
  auto make = [](const std::string& id, const std::vector<std::uint8_t>& payload) {
    KVLib::IO::ByteStream out;
    {
      KVLib::IO::Writer w(out);
      KVLib::IO::ChunkWriter c(w, KVLib::fourcc(std::string_view(id)));
      w.write(payload.data(), payload.size());
    }
    return out.release();
  };
  record->restoreState(make("XXXX", {1, 2, 3}));
  record->restoreState(make("TOGG", {'9', '9', 'Z', 'Z', 1}));
  record->restoreState(make("PSEL", le64({1000})));
  EXPECT_TRUE(view.programs().empty()) << "past the list: none";
  EXPECT_THROW(record->restoreState(make("GSEL", {1, 2, 3})), std::runtime_error) << "a value cut inside its chunk";
}

} // namespace
