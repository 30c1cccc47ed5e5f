// Waves dropped on the wave-matrix page through a (window-less) frame's drag dispatch: where the
// drop lands by the "map-automap" toggle and ALT, the generator's matrices in one undo step, a
// cancelled generator taking back the waves the drop brought; the page's saved options with
// hostile blobs; "Open folder" by what the menu was opened over.
#include "optionfields.h"
#include "matrixtest.h"

#include <om/ui/panels/matrix/matrixpanel.h>
#include <om/ui/panels/matrix/matrixview.h>
#include <om/ui/transfer/flavours.h>

#include <om/presets/matrixgen.h>

#include <kvplug/uix/flavours.h>
#include <kvui/components/frame.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/button.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using MatrixTest::byTooltip;
using A = OM::MatrixGenOptions::TokenAction;
using B = KVUi::ButtonState;

namespace {

// SetUp finds the toggle by this text, so the constant and the panel's tooltip have to change
// together.
constexpr const char* automapTip = "Run token auto matrix generator on drag and drop.\n(Drap modifier: ALT)";

// Splits names at the underscore: the first token names the matrix and the second picks the
// column, so "Pad_1", "Pad_2" and "Pad_3" give one matrix "Pad" of three columns. With the
// template matrix off, the 2 by 2 matrix being edited does not limit that size.
OM::MatrixGenOptions byUnderscore() {
  OM::MatrixGenOptions o;
  o.tokenActions = {A::Matrix, A::XAxis};
  o.separator = OM::NameTokenSeparator::Underscore;
  o.useTemplateMatrix = false;
  return o;
}

// A real panel in a frame without a window. Tests feed drag events straight to the frame and set
// the held keys by hand; ui->answer stands for the user's reply to the generator's dialog, and
// ui->examples records the example name of each time it asked.
class MatrixDrops : public MatrixTest::SlotFixture<EditorTest::ScriptedFixture<MatrixTest::Tokens, EditorTest::PanelFixture>> {
protected:
  void SetUp() override {
    SlotFixture::SetUp();
    makeSlot();
    // All four cells play "kick", a name no dropped wave uses, so a cell that plays a dropped wave
    // can only have got it from the drop.
    matrix = addMatrix({"M", 2, 2, {"kick", "kick", "kick", "kick"}});
    edit(*matrix);
    select({});
    panel = KVLib::makeRef<OM::Ui::MatrixPanel>(*se);
    // No key is held until a test says so; B(B::Alt) stands for ALT held down.
    panel->modifiers = B(0);
    frame = KVLib::makeRef<KVUi::Frame>();
    frame->add(KVLib::Ref<KVUi::Component>(panel.get()));
    frame->setBounds({0, 0, 1400, 900});
    panel->setBounds({0, 0, 1400, 900});
    // Lays out each component before its children. It is a std::function because the lambda has to
    // call itself. The drop points below are read from the resulting rectangles, so this runs
    // before any drag.
    std::function<void(KVUi::Component&)> packAll = [&](KVUi::Component& c) {
      c.pack();
      for (const auto& k : c.children()) packAll(*k);
    };
    packAll(*frame);
    // The cast gives null if the component found is not a button; the first test asserts on it,
    // and drag() tolerates it.
    toggle = dynamic_cast<KVUi::Button*>(byTooltip(*panel, automapTip));
  }
  // The frame and panel go before the base fixture, because the panel was built on the slot
  // editor. The raw toggle pointer belongs to the panel's tree and must not be used after this.
  void TearDown() override {
    frame = nullptr;
    panel = nullptr;
    SlotFixture::TearDown();
  }
  // The middle of the grid and a point on the page itself (left of the toolbar's first
  // control, inside the page's inset), in frame coordinates.
  KVUi::Point overGrid() const {
    // The grid's rectangle is in the content's own coordinates, while dispatchDrag is given frame
    // coordinates, hence the conversion. The centre of a 2 by 2 grid lies about where the cells
    // meet, so tests should not rely on which cell is hit.
    auto& content = panel->view().content();
    const KVUi::Rect g = content.rectToRoot(content.grid());
    return {(g.x1 + g.x2) / 2, (g.y1 + g.y2) / 2};
  }
  KVUi::Point overPage() const { return {panel->bounds().x1 + 2, panel->bounds().y1 + 2}; }
  // The bank's own waves, named so the generator builds "Pad" of three columns.
  std::vector<KVLib::Ref<OM::Wave>> bankWaves() {
    // Tests call this before they read steps() or the wave count, so these additions are not
    // counted as part of a drop.
    std::vector<KVLib::Ref<OM::Wave>> list;
    for (const char* n : {"Pad_1", "Pad_2", "Pad_3"}) {
      auto w = build.wave(n);
      OM::Ui::ProductLock lock(editor().root());
      plugin->editedBank().addWave(w);
      list.push_back(w);
    }
    return list;
  }
  std::size_t bankWaveCount() const { return plugin->editedBank().waves.size(); }
  std::size_t matrixCount() const { return plugin->editedBank().waveMatrices.size(); }
  // Gives the first match or null. The pointer is not an owning one, so look the matrix up again
  // after an undo instead of keeping an earlier result.
  OM::WaveMatrix* byName(const std::string& name) const {
    for (const auto& m : plugin->editedBank().waveMatrices)
      if (m->name() == name) return m.get();
    return nullptr;
  }
  // A whole drag ending in a drop (or an exit): the component that took it, and the toggle's
  // state seen while it hovered.
  struct Dragged {
    // Stays null when nothing under the pointer accepts the drag.
    KVUi::Component* taker = nullptr;
    bool shownDuring = false;
  };
  // One TransferSupport goes through all three events, and the dispatch leaves the current taker
  // in its component field.
  Dragged drag(const KVUi::Transferable& t, KVUi::Point at, bool drop = true) {
    KVUi::TransferSupport s;
    s.sourceActions = 3;
    s.transferable = &t;
    frame->dispatchDrag(KVUi::Event::tag("DRAGENTR"), at, s);
    frame->dispatchDrag(KVUi::Event::tag("DRAGMOVE"), at, s);
    // Read before the last event, since the drop or exit puts the toggle back to its own state.
    Dragged d{s.component, toggle && toggle->isSelected()};
    frame->dispatchDrag(KVUi::Event::tag(drop ? "DRAGDROP" : "DRAGEXIT"), at, s);
    return d;
  }
  using Waves = KVUi::SimpleSelection<std::vector<KVLib::Ref<OM::Wave>>>;

  KVLib::Ref<OM::WaveMatrix> matrix;
  KVLib::Ref<OM::Ui::MatrixPanel> panel;
  KVLib::Ref<KVUi::Frame> frame;
  KVUi::Button* toggle = nullptr;
};

TEST_F(MatrixDrops, TheToggleAndAltDecideWhetherThePageOrTheGridTakesAWaveDrag) {
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(panel->automap()) << "starts from autoCreateMatrixOnDrop";
  const Waves w(OM::Ui::waveFlavour(), bankWaves());
  KVUi::Component* grid = &panel->view().content();
  KVUi::Component* page = panel.get();
  struct Case {
    bool on, alt, onGrid;
    KVUi::Component* taker;
    bool shown;
  };
  // The drag goes to the page when exactly one of toggle and ALT is on, wherever the pointer is.
  // Otherwise only the grid takes it: toggle on with ALT gives the grid over a cell and nobody
  // over the page. The toggle shows the combined choice only while something takes the drag.
  const Case cases[] = {
      // With the toggle on the grid refuses, and the page around it takes the drop.
      {true, false, true, page, true},
      {true, false, false, page, true},
      {true, true, true, grid, false},
      // Where nothing takes the drag the toggle keeps its own state: no exit would restore it.
      {true, true, false, nullptr, true},
      {false, false, true, grid, false},
      {false, false, false, nullptr, false},
      {false, true, false, page, true},
      {false, true, true, page, true},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.on ? "on" : "off") + (c.alt ? "+alt" : "") + (c.onGrid ? " grid" : " page");
    // Set before the modifier, so that the assertion below sees the toggle's own choice without
    // ALT mixed in.
    toggle->setSelected(c.on);
    ASSERT_EQ(panel->automap(), c.on) << what << ": the toggle writes the choice";
    panel->modifiers = B(c.alt ? B::Alt : 0);
    // Ends in an exit, so the bank stays the same from case to case and only the choice of taker
    // is tested.
    const Dragged d = drag(w, c.onGrid ? overGrid() : overPage(), false);
    EXPECT_EQ(d.taker, c.taker) << what;
    EXPECT_EQ(d.shownDuring, c.shown) << what << ": the toggle shows the choice during the drag";
    EXPECT_EQ(panel->automap(), c.on) << what << ": leaving restores it";
    EXPECT_EQ(toggle->isSelected(), c.on) << what;
  }
  EXPECT_TRUE(ui->examples.empty()) << "no drag ended in a drop";
}

TEST_F(MatrixDrops, ReleasingAltOverTheGridHandsTheDragToThePage) {
  const Waves w(OM::Ui::waveFlavour(), bankWaves());
  auto& grid = panel->view().content();
  // Sent by hand rather than through drag(), because the modifier has to change between two events
  // of the same drag.
  KVUi::TransferSupport s;
  s.sourceActions = 3;
  s.transferable = &w;
  panel->modifiers = B(B::Alt);
  frame->dispatchDrag(KVUi::Event::tag("DRAGENTR"), overGrid(), s);
  EXPECT_EQ(s.component, &grid);
  EXPECT_TRUE(grid.dropHit()) << "the grid marks the cell";
  EXPECT_FALSE(panel->automap());
  panel->modifiers = B(0);
  // The point is the same as on entry; only the modifier differs. So the choice must be made again
  // on each move, and the grid has to be told that it lost the drag.
  frame->dispatchDrag(KVUi::Event::tag("DRAGMOVE"), overGrid(), s);
  EXPECT_EQ(s.component, panel.get());
  EXPECT_FALSE(grid.dropHit()) << "no marker left where the drop will not land";
  EXPECT_TRUE(panel->automap());
  frame->dispatchDrag(KVUi::Event::tag("DRAGEXIT"), overGrid(), s);
  EXPECT_TRUE(panel->automap());
}

TEST_F(MatrixDrops, OwnWavesDroppedOnThePageBecomeMatricesInOneStep) {
  const auto waves = bankWaves();
  const Waves w(OM::Ui::waveFlavour(), waves);
  ui->answer = byUnderscore();
  const std::size_t before = steps(), wavesBefore = bankWaveCount(), matricesBefore = matrixCount();
  EXPECT_EQ(drag(w, overGrid()).taker, panel.get());
  // The dialog is shown the last of the dropped names, and the single entry proves it asked once.
  EXPECT_EQ(ui->examples, (std::vector<std::string>{"Pad_3"}));
  EXPECT_TRUE(EditorTest::sameFields(panel->options(), byUnderscore())) << "the dialog's choice is kept for the next drop";
  EXPECT_EQ(bankWaveCount(), wavesBefore) << "no copies of the bank's own waves";
  ASSERT_EQ(matrixCount(), matricesBefore + 1);
  OM::WaveMatrix* pad = byName("Pad");
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->columns(), 3u);
  // Cells are addressed by column, then row: column 2 is the third, for "Pad_3". Comparing
  // pointers proves that the bank's own wave is used and not a copy.
  EXPECT_EQ(pad->cell(2, 0).wave(), waves[2].get());
  EXPECT_EQ(&se->matrix(), pad) << "the new matrix ends selected";
  EXPECT_EQ(steps(), before + 1);
  // A single undo must remove the matrix, which together with the step count shows that the whole
  // drop is one edit.
  editor().undo();
  EXPECT_EQ(matrixCount(), matricesBefore);
  EXPECT_EQ(byName("Pad"), nullptr);
}

TEST_F(MatrixDrops, ACancelledGeneratorLeavesTheBankAsItWas) {
  struct Case {
    const char* what;
    bool files;
  };
  for (const Case& c : {Case{"another instance's waves", false}, Case{"wav files", true}}) {
    // Waves the bank does not list: the drop takes them in before the dialog asks.
    std::vector<KVLib::Ref<OM::Wave>> foreign;
    std::vector<KVLib::URL> urls;
    for (const char* n : {"Str_1", "Str_2"}) {
      foreign.push_back(build.wave(n));
      urls.push_back(foreign.back()->url());
    }
    const Waves w(OM::Ui::waveFlavour(), foreign);
    const KVUi::SimpleSelection<std::vector<KVLib::URL>> f(KVPlug::Uix::URLListFlavour::instance(), urls);
    // An empty answer is a cancelled dialog.
    ui->answer.reset();
    ui->examples.clear();
    // Read once for both drops below: the confirmed one is measured against the state before the
    // cancelled one, so anything the cancelled drop left behind would show there too.
    const std::size_t before = steps(), wavesBefore = bankWaveCount(), matricesBefore = matrixCount();
    // The two selections are unrelated types to the conditional operator, so one is cast to the
    // common base to let the other convert.
    drag(c.files ? static_cast<const KVUi::Transferable&>(f) : w, overPage());
    EXPECT_EQ(ui->examples, (std::vector<std::string>{"Str_2"})) << c.what;
    EXPECT_EQ(bankWaveCount(), wavesBefore) << c.what;
    EXPECT_EQ(matrixCount(), matricesBefore) << c.what;
    EXPECT_EQ(steps(), before) << c.what << ": the drop's step is taken back";
    EXPECT_TRUE(panel->automap()) << c.what;

    // Confirmed, the same drop keeps the waves and the matrix, in one step.
    ui->answer = byUnderscore();
    drag(c.files ? static_cast<const KVUi::Transferable&>(f) : w, overPage());
    EXPECT_EQ(bankWaveCount(), wavesBefore + 2) << c.what;
    ASSERT_NE(byName("Str"), nullptr) << c.what;
    EXPECT_EQ(byName("Str")->columns(), 2u) << c.what;
    EXPECT_EQ(steps(), before + 1) << c.what;
    // Undo takes back the two waves as well as the matrix, which also lets the next case start
    // from the same bank.
    editor().undo();
    EXPECT_EQ(bankWaveCount(), wavesBefore) << c.what;
    EXPECT_EQ(byName("Str"), nullptr) << c.what;
  }
}

TEST_F(MatrixDrops, AltFillsACellForThatDragOnly) {
  const auto waves = bankWaves();
  // One wave only, so a single cell is the whole expected change.
  const Waves w(OM::Ui::waveFlavour(), {waves[1]});
  ui->answer = byUnderscore();
  panel->modifiers = B(B::Alt);
  const std::size_t before = steps(), matricesBefore = matrixCount();
  EXPECT_EQ(drag(w, overGrid()).taker, &panel->view().content());
  EXPECT_TRUE(ui->examples.empty()) << "the generator does not run";
  EXPECT_EQ(matrixCount(), matricesBefore);
  // Searches all cells, because the drop point does not pin down a particular one.
  const bool filled = std::any_of(matrix->cells().begin(), matrix->cells().end(),
                                  [&](const OM::Mapping& m) { return m.wave() == waves[1].get(); });
  EXPECT_TRUE(filled) << "the cell under the pointer plays the wave";
  EXPECT_EQ(steps(), before + 1);
  EXPECT_TRUE(panel->automap());

  // ALT must not outlast its drag: with the key up, the same wave at the same point goes to the
  // page.
  panel->modifiers = B(0);
  EXPECT_EQ(drag(w, overGrid()).taker, panel.get()) << "the next drag runs the generator again";
  EXPECT_EQ(ui->examples.size(), 1u);
}

// ---- saved state ----

std::vector<std::uint8_t> chunk(const char (&id)[5], const std::vector<std::uint8_t>& payload, std::uint32_t length) {
  // Builds a chunk of four id bytes, a four-byte length, the payload and a zero pad byte if the
  // payload is odd. The id's terminating null is left out. The length is a separate argument so
  // that a test can state a false one. "abc" with length 3 takes 8 + 3 + 1 = 12 bytes.
  std::vector<std::uint8_t> out(id, id + 4);
  // Lowest byte first: 0xFFFFFFF0 is written as F0 FF FF FF.
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(length >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() & 1) out.push_back(0);
  return out;
}
// The form with a true length; the pad byte is not counted in it.
std::vector<std::uint8_t> chunk(const char (&id)[5], const std::vector<std::uint8_t>& payload) {
  return chunk(id, payload, std::uint32_t(payload.size()));
}
// Joins chunks into one blob. The left side is taken by value, so the operands stay usable.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(MatrixDrops, TheGeneratorsOptionsComeBackWithTheSavedState) {
  panel->options() = byUnderscore();
  const auto saved = panel->saveState();
  ASSERT_TRUE(saved);
  // Guards the read of the first four bytes below.
  ASSERT_GE(saved->size(), 8u);
  EXPECT_EQ(std::string(saved->begin(), saved->begin() + 4), "mgmo");
  EXPECT_EQ(saved->size() % 2, 0u) << "padded to an even length";
  const std::vector<std::uint8_t> tree = panel->saveTreeState();

  auto fresh = KVLib::makeRef<OM::Ui::MatrixPanel>(*se);
  // Both panels share the slot editor, yet the new one starts with defaults: the options belong to
  // the panel and reach another only through saved state.
  EXPECT_TRUE(EditorTest::sameFields(fresh->options(), OM::MatrixGenOptions()));
  fresh->restoreState(*saved);
  EXPECT_TRUE(EditorTest::sameFields(fresh->options(), byUnderscore()));
  auto fromTree = KVLib::makeRef<OM::Ui::MatrixPanel>(*se);
  fromTree->restoreTreeState(tree);
  EXPECT_TRUE(EditorTest::sameFields(fromTree->options(), byUnderscore())) << "through the editor state's tree";
}

TEST_F(MatrixDrops, HostileBlobsKeepWhatWasReadBefore) {
  panel->options() = byUnderscore();
  const std::vector<std::uint8_t> good(*panel->saveState());
  // Drops the eight header bytes. A pad byte may remain at the end, so the false lengths below are
  // counted from the bytes really present.
  const std::vector<std::uint8_t> goodPayload(good.begin() + 8, good.end());
  OM::MatrixGenOptions other;
  // Differs from byUnderscore(), so the case with two chunks can tell which of them won.
  other.tokenActions = {A::YAxis};
  auto otherPanel = KVLib::makeRef<OM::Ui::MatrixPanel>(*se);
  otherPanel->options() = other;
  const std::vector<std::uint8_t> second(*otherPanel->saveState());
  // Text without its keys reads as stored presets always have, which is not a new record.
  OM::MatrixGenOptions keyless;
  keyless.useTemplateMatrix = true;
  const OM::MatrixGenOptions none, read = byUnderscore();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> blob;
    // A reference, so the expected options must be locals that outlive the table.
    const OM::MatrixGenOptions& expected;
  };
  // A bad chunk ends the reading but keeps what earlier chunks gave. The odd unknown chunk fills
  // 12 bytes, so a reader that forgets the pad would look for the next id one byte early. The huge
  // length would wrap in a 32-bit sum: 0xFFFFFFF0 + 16 is 0. The chunk cut short claims 200 bytes
  // and has one.
  const Case cases[] = {
      {"empty", {}, none},
      {"shorter than a header", std::vector<std::uint8_t>(good.begin(), good.begin() + 7), none},
      {"no mgmo chunk", chunk("xxxx", bytes("abc")), none},
      {"an odd unknown chunk, then mgmo", chunk("xyz!", bytes("abc")) + good, read},
      {"length past the end", chunk("mgmo", goodPayload, std::uint32_t(goodPayload.size() + 1)), none},
      {"huge length", chunk("mgmo", goodPayload, 0xFFFFFFF0u), none},
      {"text that is no preset", chunk("mgmo", bytes("\x01\x02[[[not a preset")), keyless},
      {"good, then an overlong chunk", good + chunk("mgmo", bytes("ab"), 0xFFFFFFF0u), read},
      {"good, then a chunk cut short", good + std::vector<std::uint8_t>{'m', 'g', 'm', 'o', 200, 0, 0, 0, 1}, read},
      {"two good chunks: the later wins", second + good, read},
  };
  for (const Case& c : cases) {
    // A new panel for each blob, so options read in one case cannot hide a failure in the next.
    auto p = KVLib::makeRef<OM::Ui::MatrixPanel>(*se);
    p->restoreState(c.blob);
    EXPECT_TRUE(EditorTest::sameFields(p->options(), c.expected)) << c.what;
  }
}

// ---- Open folder ----

TEST_F(MatrixDrops, OpenFolderShowsTheMatrixOrTheLeadCellsWave) {
  auto w = bankWaves()[0];
  {
    OM::Ui::ProductLock lock(editor().root());
    matrix->cell(1, 0).setSource(w);
    matrix->cell(0, 1).setSource(build.wave("<none>"));
  }
  bool context = false;
  // The items are built once, and the callback reads context by reference, so each case can switch
  // between list and grid without a new menu.
  const auto items = OM::Ui::MatrixPanel::menuItems(*se, [&] { return context; });
  KVUi::Menu::Item* open = nullptr;
  for (const auto& i : items)
    if (i->value.toString() == "Open folder") open = i.get();
  ASSERT_NE(open, nullptr);
  // Collects the URLs the action announces, so the test can check both the target and that it came
  // exactly once.
  std::vector<std::string> told;
  KVLib::NotificationBinder::Handle h =
      editor().urlNotifications().bind([&](const KVLib::URL& u) { told.push_back(std::string(u.text())); });
  const std::string matrixFile = KVLib::URL::fromPath(path("m.ommx")).text();
  struct Case {
    const char* what;
    bool overList, matrixSelected, saved;
    // Selected in this order; the last one is the lead cell. With {1, 0} then {0, 1} the lead
    // plays no wave, so the item is disabled although the first cell has a file.
    std::vector<OM::Ui::CellSelection::Cell> cells;
    std::string shown;  // empty: disabled
  };
  const Case cases[] = {
      {"grid, no cell", false, true, true, {}, ""},
      {"grid, a cell with a wave file", false, true, true, {{1, 0}}, std::string(w->url().text())},
      {"grid, the lead cell plays no wave", false, true, true, {{1, 0}, {0, 1}}, ""},
      {"list, a matrix never saved", true, true, false, {{1, 0}}, ""},
      {"list, a saved matrix", true, true, true, {}, matrixFile},
      {"list, no matrix", true, false, true, {}, ""},
  };
  for (const Case& c : cases) {
    context = c.overList;
    {
      OM::Ui::ProductLock lock(editor().root());
      // An empty URL stands for a matrix that was never saved.
      matrix->setUrl(c.saved ? matrixFile : std::string());
    }
    if (c.matrixSelected) edit(*matrix);
    else se->matrices().clearAndNotify();
    select({});
    // Each cell is added to those already selected. They are set in a list case too, where the
    // matrix's own file decides: the unsaved matrix stays disabled although its selected cell has
    // a wave file.
    for (auto cell : c.cells) se->cells().selectAndNotify(cell, false);
    // Calling an empty std::function would throw, so its presence is asserted first.
    ASSERT_TRUE(open->enabledTest);
    EXPECT_EQ(open->enabledTest(), !c.shown.empty()) << c.what;
    told.clear();
    if (!c.shown.empty()) {
      open->action();
      EXPECT_EQ(told, (std::vector<std::string>{c.shown})) << c.what;
    }
  }
}

} // namespace
