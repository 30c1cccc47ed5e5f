// The matrix grid: its geometry as functions (axis values, hit test, cell rectangles, zoom,
// selection steps, playing cells), its gestures by synthetic events on a view over a 3x2 matrix
// (threshold drags and Alt splits as one undo step each, the rubber band, arrow keys), its
// painting against a pycairo witness, and its transfer handler (drops on cells and label strips,
// growing the matrix, swaps, pastes).
#include "drawtest.h"
#include "paneltest.h"

#include <om/ui/panels/matrix/matrixview.h>

#include <om/ui/core/preview.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/widgets/autoplayer.h>

#include <kvplug/param/units.h>
#include <kvplug/uix/flavours.h>
#include <kvui/widgets/rangedwidget.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::MatrixView;
using OM::Ui::SlotEditor;
namespace Grid = OM::Ui::MatrixGrid;
using Cell = Grid::Cell;
using B = KVUi::ButtonState;

namespace {

// The text follows the set's order, in which rows compare before columns: (0,1) and (1,0) give
// "(1,0)(0,1)". Expected strings must be written in that order, whatever order the cells were
// selected in.
std::string cellsText(const std::set<Cell>& cells) {
  std::string out;
  for (const Cell& c : cells) out += "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")";
  return out;
}

// ---- geometry ----

TEST(MatrixGridAxes, AxisValuesReadMinusOneOnlyLeftOfAndBelowTheGrid) {
  // The grid is 127 by 127 units, so one unit is one axis value. At x 73.5 the value is 63, the
  // whole part of 73.5 - 10. The y axis counts up from the bottom edge: 127 gives 0, 63.5 gives 64
  // and 0.2 gives 127. Points past the right or top edge are held at 127.
  const KVUi::Rect grid(10, 0, 137, 127);
  struct Case {
    KVUi::Point p;
    int x, y;
  } cases[] = {{{9.9, 126.5}, -1, 1},   {{10, 127}, 0, 0},       {{73.5, 63.5}, 63, 64}, {{136.9, 0.2}, 126, 127},
               {{200, -40}, 127, 127},  {{50, 127.1}, 40, -1},   {{0, 200}, -1, -1}};
  for (const Case& c : cases) {
    const auto [x, y] = Grid::axisValues(grid, c.p);
    EXPECT_EQ(int(x), c.x) << c.p.x << "," << c.p.y;
    EXPECT_EQ(int(y), c.y) << c.p.x << "," << c.p.y;
  }
}

TEST(MatrixGridAxes, AGridSmallerThanItsStripsHasNoAxisValues) {
  // Right at or left of left, bottom at or above top: no division by zero or less.
  const KVUi::Rect grids[] = {{30, 0, 30, 100}, {30, 0, 20, 100}, {0, 50, 100, 50}, {0, 50, 100, 10}};
  for (const KVUi::Rect& g : grids) {
    EXPECT_FALSE(Grid::usable(g)) << g;
    // One point lies among the edges, one to the left and below, one far right and above. In a
    // usable grid the last would be held at 127; here it reads -1 on both axes as well.
    for (KVUi::Point p : {KVUi::Point{25, 30}, KVUi::Point{-5, 200}, KVUi::Point{500, -500}}) {
      const auto [x, y] = Grid::axisValues(g, p);
      EXPECT_EQ(int(x), -1) << g;
      EXPECT_EQ(int(y), -1) << g;
    }
  }
}

// Runs the grid functions on a bare matrix, with no editor, bank or view behind them.
class MatrixGridTest : public ::testing::Test {
protected:
  // Columns at 0, 40, 90; rows at 0, 64.
  void SetUp() override {
    // The counts come first: the thresholds set below belong to columns and rows that must exist
    // by then.
    m.setColumnCount(3, false);
    m.setRowCount(2, false);
    m.setColumnThreshold(1, 40);
    m.setColumnThreshold(2, 90);
    m.setRowThreshold(1, 64);
  }
  OM::WaveMatrix m;
};

TEST_F(MatrixGridTest, HitTestNamesAThresholdWithinTwoButNeverFromColumnZero) {
  struct Case {
    int x;
    // The column count, 3, stands for no column. A threshold is named from inside its own column
    // or from the end of the column before it, except from column 0, so 88 in column 1 names
    // threshold 2 while 38 in column 0 names none.
    std::size_t column;
    bool named;
    std::size_t threshold;
  } cases[] = {
      {-1, 3, false, 0},  // the left strip: no column
      {0, 0, false, 0},   {38, 0, false, 0},  // 2 left of column 1, from column 0
      {39, 0, false, 0},  // 1 left of column 1, from column 0
      {40, 1, true, 1},   {42, 1, true, 1},   // 2 right of it
      {43, 1, false, 0},  {87, 1, false, 0},  // 3 left of column 2
      {88, 1, true, 2},   // 2 left of column 2, from column 1
      {92, 2, true, 2},   {93, 2, false, 0},  {127, 2, false, 0},
  };
  for (const Case& c : cases) {
    // The y of 10 is fixed in row 0, far below row 1's threshold at 64, so the row half of the hit
    // is the same for all cases.
    const Grid::Hit h = Grid::hitTest(m, std::int8_t(c.x), 10);
    EXPECT_EQ(h.column, c.column) << c.x;
    EXPECT_EQ(h.hasColumnThreshold, c.named) << c.x;
    if (c.named) {
      EXPECT_EQ(h.columnThreshold, c.threshold) << c.x;
    }
    EXPECT_EQ(h.row, 0u);
    EXPECT_FALSE(h.hasRowThreshold);
  }
  // Below the grid the row is the row count, 2, the same marker for outside as on the x axis.
  const Grid::Hit below = Grid::hitTest(m, 50, -1);
  EXPECT_EQ(below.row, 2u);
  // 66 is 2 above the threshold at 64, the farthest distance that still names it.
  const Grid::Hit onRow = Grid::hitTest(m, 50, 66);
  EXPECT_EQ(onRow.row, 1u);
  EXPECT_TRUE(onRow.hasRowThreshold);
  EXPECT_EQ(onRow.rowThreshold, 1u);
  EXPECT_FALSE(Grid::hitTest(m, 50, 61).hasRowThreshold);  // 3 below row 1, from row 0
}

TEST_F(MatrixGridTest, CellRectanglesFollowTheThresholdsWithRowZeroLowest) {
  // One unit per value across and two per value up. The row threshold 64 therefore lies at 254 - 2
  // * 64 = 126, and row 0 reaches from there down to 254. The last column ends at the grid's right
  // edge, and a column or row past the last gives an empty rectangle.
  const KVUi::Rect grid(0, 0, 127, 254);
  struct Case {
    std::size_t x, y;
    KVUi::Rect r;
  } cases[] = {{0, 0, {0, 126, 40, 254}}, {1, 0, {40, 126, 90, 254}}, {2, 1, {90, 0, 127, 126}},
               {3, 0, {0, 0, 0, 0}},      {0, 2, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    const KVUi::Rect r = Grid::cellRect(grid, m, c.x, c.y);
    EXPECT_DOUBLE_EQ(r.x1, c.r.x1) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(r.y1, c.r.y1) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(r.x2, c.r.x2) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(r.y2, c.r.y2) << c.x << "," << c.y;
  }
}

TEST(MatrixGridText, LevelTextIsTheDbParameterText) {
  // The overlay must show what the level's parameter shows: both precisions, the -90 floor, silence.
  const struct {
    // Zero and NaN read as "-inf dB", while a negative level and one under the floor read as "-90
    // dB". The texts fit two significant digits below 10 dB and three from there on: 0.33 is -9.63
    // dB and shows -9.6, 0.0011 is -59.17 dB and shows -59.2.
    float level;
    const char* text;
  } cases[] = {
      {1.0f, "0 dB"},        {0.5f, "-6 dB"},         {0.99968f, "-0.0028 dB"}, {2.0f, "6 dB"},
      {0.25f, "-12 dB"},     {0.1f, "-20 dB"},        {3.98f, "12 dB"},         {0.0f, "-inf dB"},
      {1e-7f, "-90 dB"},     {1e-6f, "-90 dB"},       {0.9f, "-0.92 dB"},       {100000.0f, "100 dB"},
      {0.3162f, "-10 dB"},   {0.316f, "-10 dB"},      {0.33f, "-9.6 dB"},       {std::nanf(""), "-inf dB"},
      {1.122f, "1 dB"},      {-1.0f, "-90 dB"},       {31.6f, "30 dB"},         {0.0011f, "-59.2 dB"},
  };
  for (const auto& c : cases) {
    std::ostringstream db;
    KVPlug::db_type::write(db, c.level);
    // The parameter's own text is pinned first and the overlay is then compared with it, so a
    // failure shows which of the two moved.
    EXPECT_EQ(db.str(), c.text) << c.level;
    EXPECT_EQ(Grid::levelText(c.level), db.str()) << c.level;
  }
}

TEST(MatrixGridZoom, ZoomInJumpsPastTheViewportAndZoomOutThatFitsGoesToZero) {
  struct Case {
    // The pairs are the levels across and up, and each axis moves by itself. From {0, 0} a step up
    // in a height of 400 skips level 1, since 256 fits, and stops at level 2, since 512 does not.
    std::pair<int, int> from;
    int dx, dy;
    KVUi::Size visible;
    std::pair<int, int> to;
  } cases[] = {
      {{0, 0}, 1, 0, {600, 400}, {3, 0}},   // 256 and 512 fit 600, 768 does not
      {{0, 0}, 0, 1, {600, 400}, {0, 2}},
      {{0, 0}, 1, 1, {100, 100}, {1, 1}},   // level 1 already exceeds it
      {{0, 0}, 1, 1, {5000, 5000}, {5, 5}}, // never past 5
      {{3, 2}, -1, 0, {600, 400}, {0, 2}},  // 512 fits: back to 0
      {{4, 2}, -1, 0, {600, 400}, {3, 2}},  // 768 does not fit
      {{5, 5}, 1, 1, {100, 100}, {5, 5}},
      {{0, 0}, -1, -1, {100, 100}, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Grid::zoomed(c.from, c.dx, c.dy, c.visible, {0, 0}), c.to)
        << c.from.first << "," << c.from.second << " by " << c.dx << "," << c.dy;
  // Level 0 counts as 127 and level 2 as 2 * 256 = 512; the second argument enters twice on its
  // axis. That gives 127 + 2 * 3 = 133 and 512 + 2 * 4 = 520.
  const KVUi::Size s = Grid::minimalSize({0, 2}, {3, 4});
  EXPECT_DOUBLE_EQ(s.w, 133);
  EXPECT_DOUBLE_EQ(s.h, 520);
}

TEST_F(MatrixGridTest, SelectionStepsAndArrowWrap) {
  // A larger matrix leaves room to extend and shrink a span that touches neither column 0 nor row
  // 0.
  m.setColumnCount(4, false);
  m.setRowCount(3, false);
  OM::Ui::CellSelection s(&m);
  int told = 0;
  KVLib::NotificationBinder::Handle counting = s.listeners().bind([&] { ++told; });
  Grid::select(s, {1, 1}, true);
  // The span from (1,1) to (3,2) is 3 columns by 2 rows, six cells. The lead moves to the far end,
  // and the selection notifies once for the select and once for the extend.
  Grid::extend(s, {3, 2});
  EXPECT_EQ(cellsText(s.cells()), "(1,1)(2,1)(3,1)(1,2)(2,2)(3,2)");
  EXPECT_EQ(s.lead(), (Cell{3, 2}));
  EXPECT_EQ(told, 2);
  // Extending back inside the span keeps the end away from the lead.
  Grid::extend(s, {2, 1});
  EXPECT_EQ(cellsText(s.cells()), "(1,1)(2,1)");
  // Toggling a selected cell takes it out and leaves the lead at (2,1); toggling an unselected one
  // adds it and makes it the lead.
  Grid::toggle(s, {1, 1});
  EXPECT_EQ(cellsText(s.cells()), "(2,1)");
  EXPECT_EQ(s.lead(), (Cell{2, 1}));
  Grid::toggle(s, {0, 0});
  EXPECT_EQ(s.lead(), (Cell{0, 0}));
  // Reset so that the two selectAll calls are counted alone: the first notifies once for all 12
  // cells, the second finds them selected and stays silent.
  told = 0;
  Grid::selectAll(s);
  EXPECT_EQ(s.size(), 12u);
  EXPECT_EQ(s.lead(), (Cell{3, 2}));
  EXPECT_EQ(told, 1);
  Grid::selectAll(s);
  EXPECT_EQ(told, 1) << "nothing changed";
  // An empty selection extends by toggling.
  s.clear();
  Grid::extend(s, {2, 0});
  EXPECT_EQ(cellsText(s.cells()), "(2,0)");

  // A step past the edge wraps on its own axis and does not run on into the next row: left from
  // (0,1) gives (3,1). A positive dy goes to the higher row number, so from the top row 2 it comes
  // back to row 0.
  struct Step {
    Cell from;
    int dx, dy;
    Cell to;
  } steps[] = {{{0, 1}, -1, 0, {3, 1}}, {{3, 1}, 1, 0, {0, 1}}, {{2, 0}, 0, -1, {2, 2}},
               {{2, 2}, 0, 1, {2, 0}},  {{1, 1}, 1, 1, {2, 2}}};
  for (const Step& st : steps)
    EXPECT_EQ(Grid::stepped(st.from, st.dx, st.dy, 4, 3), st.to) << int(st.from.x) << "," << int(st.from.y);
}

TEST_F(MatrixGridTest, PlayingCellsAreTheSourcesThatAreCellsInRowOrder) {
  OM::Mapping other;
  // Six sources give three cells: the null entry and the mapping that is not part of the matrix
  // are left out, and the repeated (2,1) counts once. Cells are told by address, not by content.
  const OMEngine::OscillatorSource* sources[] = {&m.cell(2, 1), &other, nullptr, &m.cell(0, 0), &m.cell(2, 1),
                                                 &m.cell(1, 1)};
  const auto cells = Grid::playingCells(m, sources);
  EXPECT_EQ(cellsText({cells.begin(), cells.end()}), "(0,0)(1,1)(2,1)");
  // The order and the size are checked on the result itself, because the set made for the text
  // above sorts and removes duplicates on its own.
  EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
  EXPECT_EQ(cells.size(), 3u);
  EXPECT_TRUE(Grid::playingCells(m, std::span<const OMEngine::OscillatorSource* const>{}).empty());
}

// ---- the view ----

class MatrixViewTest : public PanelFixture {
protected:
  // Builds from the bank outwards: a program in a slot, the slot editor on that slot, a 3x2 matrix
  // made current, then the player and the view that both work on the editor. The default
  // thresholds are 0, 42, 84 across and 0, 63 up, and the points used in the tests are chosen
  // against them.
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"kick", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots.at(0));
    matrix = addMatrix({"M", 3, 2, {"kick", "snare", "hat", "hat", "kick", "snare"}});
    se->matrices().selectItem(matrix.get(), true);
    se->cells().setListAndNotify(matrix.get());
    // The slot editor leads with the first cell; the tests start from none.
    se->cells().clear();
    se->cells().notify(true);
    player = std::make_shared<OM::Ui::AutoPlayer>(*se, OM::Ui::AutoPlayer::Cells);
    view = KVLib::makeRef<MatrixView::Impl>(*se, *player);
    // The view has no parent or window to lay it out, so its bounds are set and resized() is
    // called by hand. Tests that change the size do the same.
    view->setBounds({0, 0, 400, 300});
    view->resized();
  }
  void TearDown() override {
    // Reverse order of construction: the view refers to the player and the editor, and the player
    // to the editor.
    view = nullptr;
    player.reset();
    se.reset();
    PanelFixture::TearDown();
  }
  KVLib::Ref<OM::WaveMatrix> addMatrix(const ModelTest::Builder::MatrixDesc& d) {
    auto m = build.matrix(d);
    // The bank is changed under the product lock, which is held until the function returns.
    OM::Ui::ProductLock lock(editor().root());
    plugin->editedBank().addWaveMatrix(m);
    return m;
  }
  // The point whose axis values are (x, y); -1 lies in the strip.
  KVUi::Point at(int x, int y) const {
    const KVUi::Rect& g = view->grid();
    // The half step aims at the middle of a value's span, away from rounding at its borders. For y
    // 0 the general formula would land half a step below the bottom edge, in the label strip, so
    // that case stays just inside the edge.
    const double px = x < 0 ? g.x1 - 3 : g.x1 + (x + 0.5) * g.width() / 127;
    const double py = y < 0 ? g.y2 + 3 : y == 0 ? g.y2 - 0.01 : g.y1 + (127 - y + 0.5) * g.height() / 127;
    return {px, py};
  }
  void mouse(std::uint64_t tag, KVUi::Point p, std::uint16_t state, std::uint8_t button = 1) {
    // Events go straight to the view's handler. `state` carries the held buttons and modifiers,
    // `button` the one that changed, hence the 0 that drags and moves pass for it.
    KVUi::MouseEvent e;
    e.tag = tag;
    e.point = p;
    e.state = B(state);
    e.button = button;
    view->mouse(e);
  }
  void press(KVUi::Point p, std::uint16_t mods = 0) { mouse(KVUi::MouseEvent::Pressed, p, B::Left | mods); }
  void drag(KVUi::Point p, std::uint16_t mods = 0) { mouse(KVUi::MouseEvent::Dragged, p, B::Left | mods, 0); }
  // The state is empty on release: the button is already up, and no modifier is reported even when
  // the press had one.
  void release(KVUi::Point p) { mouse(KVUi::MouseEvent::Released, p, 0); }
  bool key(std::uint8_t special, std::uint16_t mods = 0) { return view->key(KVUi::KeyCode{0, special, B(mods)}); }
  // Counts undoable actions; tests compare it with an earlier count, since the setup may leave
  // steps of its own.
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  std::string selected() { return cellsText(se->cells().cells()); }
  std::string names() {
    std::string out;
    // Row 0 comes first although it is the lowest row on screen, so the starting matrix reads
    // "kick snare hat / hat kick snare". Each cell must have a wave, as its name is read without a
    // check.
    for (std::size_t y = 0; y < matrix->rows(); ++y)
      for (std::size_t x = 0; x < matrix->columns(); ++x)
        out += (x ? " " : y ? " / " : "") + matrix->cell(x, y).wave()->name();
    return out;
  }

  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<OM::WaveMatrix> matrix;
  std::shared_ptr<OM::Ui::AutoPlayer> player;
  KVLib::Ref<MatrixView::Impl> view;
};

TEST_F(MatrixViewTest, TheGridLeavesStripsForTheLabelsAndTheHitFollowsTheMatrix) {
  const KVUi::Rect& g = view->grid();
  EXPECT_GT(g.x1, 0);
  EXPECT_DOUBLE_EQ(g.x2, 400);
  EXPECT_DOUBLE_EQ(g.y1, 0);
  EXPECT_LT(g.y2, 300);
  // Thresholds 0, 42, 84 and 0, 63.
  const MatrixView::Impl::Hit h = view->hitAt(at(44, 65));
  EXPECT_EQ(h.column, 1u);
  EXPECT_TRUE(h.hasColumnThreshold);
  EXPECT_EQ(h.row, 1u);
  EXPECT_TRUE(h.hasRowThreshold);
  // 41 is 1 left of the threshold at 42 but still in column 0, from which no threshold is named.
  EXPECT_FALSE(view->hitAt(at(41, 30)).hasColumnThreshold);
}

TEST_F(MatrixViewTest, AViewSmallerThanItsStripsGivesTheEmptyHitAndPaintsNoCell) {
  view->setBounds({0, 0, 8, 6});
  view->resized();
  EXPECT_FALSE(Grid::usable(view->grid()));
  // With no usable grid the hit equals a default one, so the press and release below have no cell
  // to select and no threshold to move.
  EXPECT_EQ(view->hitAt({4, 3}), MatrixView::Impl::Hit{});
  const KVUi::Rect r = view->cellRect(0, 0);
  EXPECT_TRUE(r.isEmpty());
  press({4, 3});
  release({4, 3});
  EXPECT_EQ(selected(), "");
  EXPECT_EQ(matrix->columns(), 3u);
}

TEST_F(MatrixViewTest, AThresholdDragIsOneUndoStep) {
  const std::size_t before = steps();
  press(at(43, 30));  // 1 right of column 1's threshold 42
  ASSERT_TRUE(view->pressedHit());
  EXPECT_TRUE(view->thresholdDragging());
  // All drags up to the release belong to one gesture. The undo below must go back to 42, the
  // value before the press, and not to a value passed on the way such as 55 or 84.
  drag(at(55, 30));
  drag(at(60, 30));
  EXPECT_EQ(int(matrix->columnThresholds()[1]), 60);
  drag(at(100, 30));  // past column 2's threshold 84: held at it
  EXPECT_EQ(int(matrix->columnThresholds()[1]), 84);
  drag(at(60, 30));
  release(at(60, 30));
  EXPECT_FALSE(view->thresholdDragging());
  EXPECT_EQ(steps(), before + 1);
  editor().undo();
  EXPECT_EQ(int(matrix->columnThresholds()[1]), 42);
  // A drag into the left strip passes -1, which the matrix clamps above its left neighbour.
  press(at(43, 30));
  drag(at(-1, 30));
  release(at(-1, 30));
  EXPECT_EQ(int(matrix->columnThresholds()[1]), 1);
}

TEST_F(MatrixViewTest, AltClickSplitsTheColumnAndRowAtThePointInOneStep) {
  const std::size_t before = steps();
  // The point lies in column 0 and row 0, away from both axes' thresholds, so both are split
  // there: 3 columns become 4 and 2 rows become 3, with the new thresholds at the point's values
  // 20 and 30.
  press(at(20, 30), B::Alt);
  release(at(20, 30));
  EXPECT_EQ(steps(), before + 1);
  ASSERT_EQ(matrix->columns(), 4u);
  ASSERT_EQ(matrix->rows(), 3u);
  EXPECT_EQ(int(matrix->columnThresholds()[1]), 20);
  EXPECT_EQ(int(matrix->rowThresholds()[1]), 30);
  // The new column copies the one it split.
  EXPECT_EQ(names(), "kick kick snare hat / kick kick snare hat / hat hat kick snare");
  editor().undo();
  EXPECT_EQ(matrix->columns(), 3u);
  EXPECT_EQ(matrix->rows(), 2u);
  // On a threshold's own value no column is made; in the left strip only a row, dragged at once.
  press(at(42, 10), B::Alt);
  release(at(42, 10));
  EXPECT_EQ(matrix->columns(), 3u);
  EXPECT_EQ(matrix->rows(), 3u);
  editor().undo();
  // In the strip x is -1 and names no column. The press makes a row at 90 and takes hold of its
  // threshold in the same gesture, so the drag moves it on to 100.
  press(at(-1, 90), B::Alt);
  EXPECT_TRUE(view->thresholdDragging());
  drag(at(-1, 100));
  release(at(-1, 100));
  EXPECT_EQ(matrix->columns(), 3u);
  ASSERT_EQ(matrix->rows(), 3u);
  // Rows were at 0 and 63, which makes the new one number 2.
  EXPECT_EQ(int(matrix->rowThresholds()[2]), 100);
}

TEST_F(MatrixViewTest, ClicksSelectAndAClickOnASelectedCellKeepsTheOthersUntilRelease) {
  press(at(10, 10));
  release(at(10, 10));
  EXPECT_EQ(selected(), "(0,0)");
  // Control adds the cell and leaves the earlier selection in place.
  press(at(100, 100), B::Control);
  release(at(100, 100));
  EXPECT_EQ(selected(), "(0,0)(2,1)");
  // The cell is already selected, so the press changes nothing yet; reducing the selection here
  // would leave a drag begun on it with one cell to carry. The release without a drag then reduces
  // it to (0,0).
  press(at(10, 10));
  EXPECT_EQ(selected(), "(0,0)(2,1)");
  release(at(10, 10));
  EXPECT_EQ(selected(), "(0,0)");
  // Shift extends from the lead (0,0) to the clicked (2,1), which spans all six cells, and the
  // clicked cell becomes the lead.
  press(at(100, 100), B::Shift);
  release(at(100, 100));
  EXPECT_EQ(selected(), "(0,0)(1,0)(2,0)(0,1)(1,1)(2,1)");
  EXPECT_EQ(se->cells().lead(), (Cell{2, 1}));
}

TEST_F(MatrixViewTest, ARubberBandFromTheStripSelectsTheCellsItTouches) {
  // A cell is selected beforehand so that clearing by the press can be seen.
  se->cells().selectAndNotify({2, 1}, true);
  press(at(-1, 10));
  EXPECT_EQ(selected(), "") << "the press clears the selection";
  // From the strip to x 50 the band crosses column 0, which ends at 42, and enters column 1. At
  // height 10 it stays in row 0.
  drag(at(50, 10));
  EXPECT_EQ(selected(), "(0,0)(1,0)");
  ASSERT_TRUE(view->rubberBand());
  // Going up to 100 passes the row threshold at 63 and brings in row 1 of the same two columns.
  drag(at(50, 100), B::Shift);
  EXPECT_EQ(selected(), "(0,0)(1,0)(0,1)(1,1)");
  drag(at(10, 10), B::Shift);  // shrinking keeps what was touched
  EXPECT_EQ(selected(), "(0,0)(1,0)(0,1)(1,1)");
  // Without Shift the selection is again just what the band covers now, column 0 of row 0.
  drag(at(10, 10));
  EXPECT_EQ(selected(), "(0,0)");
  release(at(10, 10));
  EXPECT_FALSE(view->rubberBand());
}

TEST_F(MatrixViewTest, ArrowKeysWrapAndAltArrowsMoveTheCells) {
  EXPECT_FALSE(key(KVUi::Keys::Left)) << "nothing selected";
  se->cells().selectAndNotify({0, 0}, true);
  // The keys act one after another from (0,0). Left wraps to (2,0); Down wraps to row 1 and Up
  // back to row 0, as there are two rows. Shift+Right steps from (2,0) round to (0,0) and selects
  // the span between, and Control+Up adds (0,1) above the lead.
  struct Case {
    std::uint8_t special;
    std::uint16_t mods;
    const char* cells;
  } cases[] = {{KVUi::Keys::Left, 0, "(2,0)"},
               {KVUi::Keys::Down, 0, "(2,1)"},
               {KVUi::Keys::Up, 0, "(2,0)"},
               {KVUi::Keys::Right, B::Shift, "(0,0)(1,0)(2,0)"},
               {KVUi::Keys::Up, B::Control, "(0,0)(1,0)(2,0)(0,1)"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(key(c.special, c.mods));
    EXPECT_EQ(selected(), c.cells) << int(c.special) << " " << c.mods;
  }
  se->cells().selectAndNotify({0, 0}, true);
  const std::size_t before = steps();
  // Alt+Right exchanges the selected (0,0) with its right neighbour, so "kick snare" becomes
  // "snare kick", in one undo step.
  EXPECT_TRUE(key(KVUi::Keys::Right, B::Alt));
  EXPECT_EQ(names(), "snare kick hat / hat kick snare");
  EXPECT_EQ(steps(), before + 1);
}

TEST_F(MatrixViewTest, WithoutAMatrixTheMouseChangesNothing) {
  // The editor has no current matrix after this, but the fixture still holds its reference and can
  // check that the Alt press split nothing.
  se->matrices().clearAndNotify();
  EXPECT_EQ(view->current(), nullptr);
  press(at(10, 10), B::Alt);
  release(at(10, 10));
  EXPECT_EQ(matrix->columns(), 3u);
  EXPECT_FALSE(view->pressedHit());
}

TEST_F(MatrixViewTest, TheHoverNamesThresholdsAndSetsTheCursor) {
  // The point (43,65) is within two of both the column threshold 42 and the row threshold 63 and
  // expects its own cursor, unlike a point near one of them. The last case must stay last: it
  // leaves the pointer in the strip, which the check after the loop relies on.
  struct Case {
    int x, y, cursor;
  } cases[] = {{43, 65, 4}, {43, 30, 2}, {10, 65, 3}, {10, 30, 0}, {-1, 30, 0}};
  for (const Case& c : cases) {
    mouse(KVUi::MouseEvent::Moved, at(c.x, c.y), 0, 0);
    EXPECT_EQ(view->cursor(), c.cursor) << c.x << "," << c.y;
  }
  EXPECT_FALSE(view->hoveredHit()) << "outside the grid";
  mouse(KVUi::MouseEvent::Moved, at(10, 30), 0, 0);
  EXPECT_TRUE(view->hoveredHit());
  mouse(KVUi::MouseEvent::Exited, at(10, 30), 0, 0);
  EXPECT_FALSE(view->hoveredHit());
}

TEST_F(MatrixViewTest, PlayingCellsComeFromTheSourcesAndLeaveWithTheMatrix) {
  const OMEngine::OscillatorSource* sources[] = {&matrix->cell(1, 1)};
  view->updatePlaying(sources);
  ASSERT_EQ(view->playing().size(), 1u);
  EXPECT_EQ(view->playing()[0], (Cell{1, 1}));
  // The cell itself lives on through the fixture's reference, so the source is still a valid
  // pointer; it is no longer a cell of the view's current matrix and drops out.
  se->matrices().clearAndNotify();
  view->updatePlaying(sources);
  EXPECT_TRUE(view->playing().empty());
}

// The colour at a point of the painted view, as 0xRRGGBB.
std::uint32_t colourAt(KVUi::Graphics& g, KVUi::Point p) {
  const auto px = g.pixels();
  // Reads one 4-byte pixel and masks off the top byte, leaving the colour. Coordinates are cut to
  // whole pixels and not checked, so the point must lie within the image, and they match view
  // coordinates at scale 1 alone.
  const std::uint32_t v =
      *reinterpret_cast<const std::uint32_t*>(px.data + int(p.y) * px.stride + 4 * int(p.x));
  return v & 0xFFFFFF;
}

TEST_F(MatrixViewTest, CellsArePaintedByStateWithMarkersForTheDropAndTheSoundingCells) {
  // Selected, hovered, drop target and sounding are given to four different cells, so each colour
  // below comes from one state.
  se->cells().selectAndNotify({1, 0}, true);
  mouse(KVUi::MouseEvent::Moved, at(10, 100), 0, 0);  // over (0, 1)
  view->setDropHit(view->hitAt(at(100, 100)));       // (2, 1)
  const OMEngine::OscillatorSource* sounding[] = {&matrix->cell(0, 0)};
  view->updatePlaying(sounding);
  view->setDrawAttenuation(true);
  view->setDrawPan(true);
  matrix->cell(2, 0).pan[0] = -0.5f;
  matrix->cell(1, 1).level[0] = 0.0f;  // "-inf dB"
  KVUi::Graphics g(400, 300, 0, KVUi::Point(1, 1));
  {
    // The scope ends the drawing before the pixels are read.
    KVUi::Graphics::DrawScope draw(g);
    view->paintComponent(g);
  }
  // A point near a cell's lower left corner, inside the drop and sounding markers.
  auto corner = [&](std::size_t x, std::size_t y) {
    const KVUi::Rect r = view->cellRect(x, y);
    return KVUi::Point{r.x1 + 6, r.y2 - 20};
  };
  // Cells (2,0) and (1,1) are in none of the states; they carry a pan and a silent level, and
  // their background must still be the normal colour.
  struct Case {
    std::size_t x, y;
    std::uint32_t colour;
    const char* what;
  } cases[] = {{1, 0, 0x87CEFA, "selected: LightSkyBlue"},
               {0, 1, 0x87CEEB, "hovered: SkyBlue"},
               {2, 0, 0x00BFFF, "normal: DeepSkyBlue"},
               {2, 1, 0x87CEEB, "the drop marker: SkyBlue"},
               {0, 0, 0x87CEFA, "sounding, not selected: LightSkyBlue"},
               {1, 1, 0x00BFFF, "normal"}};
  for (const Case& c : cases) EXPECT_EQ(colourAt(g, corner(c.x, c.y)), c.colour) << c.what;
  // Without a matrix only the axes and labels are drawn.
  const KVUi::Point normal = corner(2, 0);
  // The sample point was computed above, while the matrix still gave the cell a rectangle. The
  // same spot must now lack the cell's colour.
  se->matrices().clearAndNotify();
  KVUi::Graphics empty(400, 300, 0, KVUi::Point(1, 1));
  {
    KVUi::Graphics::DrawScope draw(empty);
    view->paintComponent(empty);
  }
  EXPECT_NE(colourAt(empty, normal), 0x00BFFFu);
}

// Tall cells (names turned on their side) are painted with both overlays; views smaller than their
// strips, or of no size at all, paint no cell.
TEST_F(MatrixViewTest, TallCellsArePaintedAndTinyViewsPaintNoCell) {
  auto tall = addMatrix({"Tall", 4, 1, {"a-rather-long-wave-name", "kick", "snare", "hat"}});
  se->matrices().selectItem(tall.get(), true);
  se->cells().clear();
  se->cells().notify(true);
  view->setDrawAttenuation(true);
  view->setDrawPan(true);
  // Lays out and paints the one shared view again for given bounds, so the overlays switched on
  // above stay on in the later calls.
  auto paint = [&](KVUi::Rect bounds, KVUi::Graphics& g) {
    view->setBounds(bounds);
    view->resized();
    KVUi::Graphics::DrawScope draw(g);
    view->paintComponent(g);
  };
  KVUi::Graphics g(200, 400, 0, KVUi::Point(1, 1));
  // Four columns share less than 120 units of width, under 30 each, against a height near 400. The
  // loop below confirms that the cells really are taller than wide before relying on it.
  paint(KVUi::Rect(0, 0, 120, 400), g);
  for (std::size_t x = 0; x < 4; ++x) {
    const KVUi::Rect r = view->cellRect(x, 0);
    ASSERT_FALSE(r.isEmpty()) << x;
    EXPECT_GT(r.height(), r.width()) << "a tall cell";
    // The sample lies 2 right of and 3 above the lower left corner, at the cell's rim.
    EXPECT_EQ(colourAt(g, KVUi::Point{r.x1 + 2, r.y2 - 3}), 0x00BFFFu) << "cell " << x << " in its normal colour";
  }
  for (KVUi::Rect bounds : {KVUi::Rect(0, 0, 8, 6), KVUi::Rect(0, 0, 0, 0)}) {
    KVUi::Graphics tiny(200, 400, 0, KVUi::Point(1, 1));
    paint(bounds, tiny);
    int cells = 0;
    // The whole 200 by 400 image is scanned, though the view covers 8 by 6 or nothing, so a cell
    // painted outside the view's bounds is found as well.
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 200; ++x) cells += colourAt(tiny, KVUi::Point{double(x), double(y)}) == 0x00BFFFu;
    EXPECT_EQ(cells, 0) << bounds.width() << " x " << bounds.height();
  }
}

// A 3x2 matrix with moved thresholds, a selected, a hovered, a sounding and a drop cell, both
// overlays and names in wide and tall cells, against the pycairo witness
// (tests/witness/matrixview.py, its cells scene) that draws the same scene from the grid's rules,
// at scales 1 and 2.
TEST_F(MatrixViewTest, TheSceneMatchesItsPycairoWitness) {
  {
    // The lock covers the changes to the matrix and is released before anything is painted.
    OM::Ui::ProductLock lock(editor().root());
    matrix->setColumnThreshold(1, 30);
    matrix->setColumnThreshold(2, 90);
    matrix->setRowThreshold(1, 50);
    // Indexed [y][x] with row 0, the lowest, first. The witness is given the scene's name and the
    // scale and none of these values, so a change to gains, pans, thresholds or names here has to
    // be made in its scene too.
    const float gains[2][3] = {{1.0f, 2.0f, 0.5f}, {1.0f, 0.0f, 1.0f}};
    const float pans[2][3] = {{0, 0, -0.5f}, {0.75f, 0, 0}};
    for (std::size_t y = 0; y < 2; ++y)
      for (std::size_t x = 0; x < 3; ++x) {
        matrix->cell(x, y).level[0] = gains[y][x];
        matrix->cell(x, y).pan[0] = pans[y][x];
      }
  }
  // The assertions from here to the preview check guard the scene itself, so that a wrong setup is
  // reported as such and not as a difference between images.
  ASSERT_EQ(names(), "kick snare hat / hat kick snare");
  se->cells().selectAndNotify({1, 0}, true);
  mouse(KVUi::MouseEvent::Moved, at(10, 100), 0, 0);
  ASSERT_TRUE(view->hoveredHit());
  ASSERT_EQ(view->hoveredHit()->column, 0u);
  ASSERT_EQ(view->hoveredHit()->row, 1u);
  view->setDropHit(view->hitAt(at(100, 100)));
  ASSERT_EQ(view->dropHit()->column, 2u);
  const OMEngine::OscillatorSource* sounding[] = {&matrix->cell(0, 0)};
  view->updatePlaying(sounding);
  view->setDrawAttenuation(true);
  view->setDrawPan(true);
  ASSERT_NE(se->preview().mode(), 3) << "the preview marker is not in the scene";
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    KVUi::Graphics g(400, 300, 0, KVUi::Point(scale, scale));
    // Starts from a fully transparent image, so pixels the view does not paint have a known value
    // in the comparison.
    g.clear(KVUi::Color(0, 0, 0, 0));
    {
      KVUi::Graphics::DrawScope draw(g);
      view->paintComponent(g);
    }
    const std::string raw = KVUiTest::witness("matrixview.py", "cells " + std::to_string(scale));
    // Empty output means there is nothing to compare with; it ends the test as a failure.
    ASSERT_FALSE(raw.empty()) << "the witness did not run";
    EXPECT_TRUE(KVUiTest::matches(g, raw, 2));
  }
}

// A rubber band dragged from the left strip, with the cells it touches selected, against the
// witness's band scene.
TEST_F(MatrixViewTest, ARubberBandMatchesItsPycairoWitness) {
  // The button stays down while both scales are painted, because the band is gone after the
  // release at the end.
  press(at(-1, 10));
  drag(at(50, 100));
  ASSERT_TRUE(view->rubberBand());
  ASSERT_EQ(selected(), "(0,0)(1,0)(0,1)(1,1)");
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    KVUi::Graphics g(400, 300, 0, KVUi::Point(scale, scale));
    g.clear(KVUi::Color(0, 0, 0, 0));
    {
      KVUi::Graphics::DrawScope draw(g);
      view->paintComponent(g);
    }
    const std::string raw = KVUiTest::witness("matrixview.py", "band " + std::to_string(scale));
    ASSERT_FALSE(raw.empty()) << "the witness did not run";
    EXPECT_TRUE(KVUiTest::matches(g, raw, 2));
  }
  release(at(50, 100));
  EXPECT_FALSE(view->rubberBand());
}

// The boundary pens: a hovered threshold's line in the over pen, a pressed one's (the pointer
// over another cell) in the active pen, against the witness's hover and pressed scenes.
TEST_F(MatrixViewTest, HoveredAndPressedThresholdsMatchTheirPycairoWitnesses) {
  // The hover case comes first and expects no selected cell. The press case leaves (1,0) selected,
  // since 43 lies just inside column 1, and nothing in the loop clears it again.
  struct Case {
    const char* scene;
    bool press;
    KVUi::Point point;
    const char* cells;
  } cases[] = {{"hover", false, at(43, 65), ""}, {"pressed", true, at(43, 30), "(1,0)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    if (c.press) {
      press(c.point);
      // The pointer moves on to cell (0, 0) without dragging the line.
      mouse(KVUi::MouseEvent::Moved, at(20, 30), B::Left, 0);
      ASSERT_TRUE(view->pressedHit());
      ASSERT_TRUE(view->hoveredHit());
      ASSERT_FALSE(view->hoveredHit()->hasColumnThreshold);
    } else {
      mouse(KVUi::MouseEvent::Moved, c.point, 0, 0);
      ASSERT_TRUE(view->hoveredHit());
    }
    ASSERT_EQ(selected(), c.cells);
    for (int scale : {1, 2}) {
      SCOPED_TRACE("scale " + std::to_string(scale));
      KVUi::Graphics g(400, 300, 0, KVUi::Point(scale, scale));
      g.clear(KVUi::Color(0, 0, 0, 0));
      {
        KVUi::Graphics::DrawScope draw(g);
        view->paintComponent(g);
      }
      const std::string raw = KVUiTest::witness("matrixview.py", std::string(c.scene) + " " + std::to_string(scale));
      ASSERT_FALSE(raw.empty()) << "the witness did not run";
      EXPECT_TRUE(KVUiTest::matches(g, raw, 2));
    }
    // Ends the hover and the press so that neither is carried into the next case. In the hover
    // case the release follows no press.
    mouse(KVUi::MouseEvent::Exited, c.point, 0, 0);
    release(c.point);
  }
}

// Without a matrix only the axes and their labels; a one-cell matrix fills the grid with no
// boundary lines: against the witness's none and single scenes.
TEST_F(MatrixViewTest, NoMatrixAndASingleCellMatchTheirPycairoWitnesses) {
  // Adding the matrix to the bank does not make it current; the second scene selects it.
  auto one = addMatrix({"One", 1, 1, {"kick"}});
  for (const char* scene : {"none", "single"}) {
    SCOPED_TRACE(scene);
    // Compared as a string, because two char pointers would be compared by address.
    if (scene == std::string("none")) {
      se->matrices().clearAndNotify();
      ASSERT_EQ(view->current(), nullptr);
    } else {
      se->matrices().selectItem(one.get(), true);
      se->cells().setListAndNotify(one.get());
      // A newly set list may come with its first cell selected, as in the fixture's setup, while
      // the scene shows none.
      se->cells().clear();
      se->cells().notify(true);
      ASSERT_EQ(view->current(), one.get());
    }
    for (int scale : {1, 2}) {
      SCOPED_TRACE("scale " + std::to_string(scale));
      KVUi::Graphics g(400, 300, 0, KVUi::Point(scale, scale));
      g.clear(KVUi::Color(0, 0, 0, 0));
      {
        KVUi::Graphics::DrawScope draw(g);
        view->paintComponent(g);
      }
      const std::string raw = KVUiTest::witness("matrixview.py", std::string(scene) + " " + std::to_string(scale));
      ASSERT_FALSE(raw.empty()) << "the witness did not run";
      EXPECT_TRUE(KVUiTest::matches(g, raw, 2));
    }
  }
}

TEST_F(MatrixViewTest, ThePanesZoomStepsZoomTheGrid) {
  auto pane = KVLib::makeRef<MatrixView>(*se, *player);
  MatrixView::Impl& content = pane->content();
  EXPECT_EQ(content.zoom(), std::make_pair(0, 0));
  // One level across and two up. The height of 512 checked below is level 2 times 256, with
  // nothing added around it.
  pane->zoom(1, 2);
  EXPECT_EQ(content.zoom().second, 2) << "a small viewport: one level per step";
  EXPECT_GE(content.zoom().first, 1);
  const KVUi::Size s = content.computeMinimalSize();
  EXPECT_DOUBLE_EQ(s.h, 512);
  pane->zoom(0, -1);
  // Given as a bound because a step out whose size fits the viewport goes on to level 0.
  EXPECT_LE(content.zoom().second, 1);
}

// ---- transfers ----

class MatrixTransfers : public MatrixViewTest {
protected:
  void SetUp() override {
    MatrixViewTest::SetUp();
    // The handler is borrowed from the view, which keeps it. A failed assertion here ends the
    // setup, and the test body is then not run.
    handler = dynamic_cast<MatrixView::Impl::MatrixTransferHandler*>(view->transferHandler());
    ASSERT_NE(handler, nullptr);
    // Tests set the modifiers on the handler directly, as no drag events reach it; the Shift tests
    // replace this value.
    handler->modifiers = B(0);
  }
  KVUi::TransferSupport drop(const KVUi::Transferable& t, std::optional<KVUi::Point> p) {
    // With a point this describes a drop, without one a paste. It keeps a pointer to the
    // transferable, which must outlive it: a temporary will do inside a single take(drop(...))
    // expression, but a support kept in a variable needs a named transferable.
    KVUi::TransferSupport s;
    s.component = view.get();
    s.sourceActions = 3;
    s.transferable = &t;
    if (p) s.location = KVUi::DropLocation{*p, {}};
    else s.kind = 1;
    return s;
  }
  // The flavour's data as the handler reads it back.
  using Waves = KVUi::SimpleSelection<std::vector<KVLib::Ref<OM::Wave>>>;
  using Cells = KVUi::SimpleSelection<OM::Ui::CellListFlavour::Value>;
  Waves waves(const std::vector<std::string>& names) {
    std::vector<KVLib::Ref<OM::Wave>> list;
    // The waves are newly built and not yet in the bank, so a drop also has to bring them in.
    for (const auto& n : names) list.push_back(build.wave(n));
    return Waves(OM::Ui::waveFlavour(), list);
  }
  static Cells cells(const KVLib::Ref<OM::WaveMatrix>& m, std::vector<Cell> at) {
    // The entries name a matrix and a position rather than hold the mapping, so the receiver can
    // tell whether a cell comes from the current matrix.
    OM::Ui::CellListFlavour::Value refs;
    for (Cell c : at) refs.push_back(OM::Ui::CellRef{m, OM::Ui::CellPoint{c.x, c.y}});
    return Cells(OM::Ui::cellFlavour(), refs);
  }
  KVUi::Transfer take(KVUi::TransferSupport s) {
    // Runs the calls in the order of a real transfer: ask, import, then report the end. A refusal
    // stops before the import, so nothing is written; after a taken drop dropDone is what ends it,
    // and the drop marker is gone.
    if (handler->canImport(s) == KVUi::Transfer::None) return KVUi::Transfer::None;
    const KVUi::Transfer a = handler->import(s);
    handler->dropDone(s, a);
    return a;
  }

  MatrixView::Impl::MatrixTransferHandler* handler = nullptr;
};

TEST_F(MatrixTransfers, ThreeWavesOnTheLeftStripGrowTheRowToThreeColumnsInOneStep) {
  auto m = addMatrix({"Two", 2, 2, {"kick", "snare", "hat", "kick"}});
  se->matrices().selectItem(m.get(), true);
  // names() and the checks read `matrix`, so it has to point to the matrix that is now current.
  matrix = m;
  const auto w = waves({"a", "b", "c"});
  const std::size_t before = steps();
  // Height 100 is in row 1, which starts at 63, and the waves fill that row from the left. Three
  // waves need a third column, and the thresholds are spread anew: 127 / 3 and 2 * 127 / 3 give 42
  // and 84. Row 0 gets a copy of "kick" in the added column.
  EXPECT_EQ(take(drop(w, at(-1, 100))), KVUi::Transfer::Copy);
  EXPECT_EQ(steps(), before + 1);
  ASSERT_EQ(matrix->columns(), 3u);
  EXPECT_EQ(int(matrix->columnThresholds()[1]), 42);
  EXPECT_EQ(int(matrix->columnThresholds()[2]), 84);
  EXPECT_EQ(names(), "kick kick snare / a b c");
  EXPECT_FALSE(view->dropHit());
  editor().undo();
  EXPECT_EQ(matrix->columns(), 2u);
  EXPECT_EQ(names(), "kick snare / hat kick");
}

TEST_F(MatrixTransfers, WavFilesOnTheColumnStripFillTheColumnFromTheLowestRow) {
  std::vector<KVLib::URL> urls;
  for (const char* name : {"one", "two", "three"}) {
    const std::string file = path(std::string(name) + ".wav");
    ModelTest::soxSine(file, 2000);
    urls.push_back(KVLib::URL::fromPath(file));
  }
  const KVUi::SimpleSelection<std::vector<KVLib::URL>> files(KVPlug::Uix::URLListFlavour::instance(), urls);
  const std::size_t before = steps();
  // The value 100 is in column 2. Three files need a third row; the other two columns repeat their
  // row 0 cells in it, so "kick snare" appears twice.
  EXPECT_EQ(take(drop(files, at(100, -1))), KVUi::Transfer::Copy);
  ASSERT_EQ(matrix->rows(), 3u);
  EXPECT_EQ(names(), "kick snare one / kick snare two / hat kick three");
  EXPECT_EQ(steps(), before + 1);
  editor().undo();
  EXPECT_EQ(names(), "kick snare hat / hat kick snare");
}

TEST_F(MatrixTransfers, FiveWavesOnOneCellChangeOnlyThatCell) {
  const auto w = waves({"a", "b", "c", "d", "e"});
  // The point is in cell (2,0). A cell takes the first wave of the list, and the matrix does not
  // grow for the other four.
  EXPECT_EQ(take(drop(w, at(100, 10))), KVUi::Transfer::Copy);
  EXPECT_EQ(names(), "kick snare a / hat kick snare");
  // A wave from outside the bank is taken into it; one the bank lists is used as it is.
  const auto& list = plugin->editedBank().waves;
  EXPECT_NE(std::find_if(list.begin(), list.end(), [&](const auto& x) { return x.get() == matrix->cell(2, 0).wave(); }),
            list.end());
}

TEST_F(MatrixTransfers, ThreeHundredWavesOnTheBottomStripMakeAtMost127RowsAllReachable) {
  std::vector<KVLib::Ref<OM::Wave>> list;
  const auto few = waves({"a", "b", "c"});
  // The 300 entries repeat three waves in turn, so entry 126 is "a" again, as 126 % 3 is 0.
  for (int i = 0; i < 300; ++i) list.push_back(few.value()[std::size_t(i) % 3]);
  const Waves w(OM::Ui::waveFlavour(), list);
  EXPECT_EQ(take(drop(w, at(10, -1))), KVUi::Transfer::Copy);
  // 128 would give thresholds 0, 0, 1, ...: row 0 could never play.
  ASSERT_EQ(matrix->rows(), 127u);
  const auto t = matrix->rowThresholds();
  for (std::size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1], t[i]) << i;
  // Each value from 0 to 126 must find the row of the same number, which shows that none is hidden
  // behind another.
  for (std::size_t y = 0; y < 127; ++y) EXPECT_EQ(Grid::hitTest(*matrix, 0, std::int8_t(y)).row, y);
  EXPECT_EQ(matrix->cell(0, 126).wave()->name(), "a");  // item 126
  EXPECT_EQ(matrix->cell(1, 126).wave()->name(), "kick") << "only column 0 is filled";
}

TEST_F(MatrixTransfers, ACellIsNeverDroppedOnItselfAndCopiesElsewhere) {
  const auto c = cells(matrix, {{0, 0}});
  // The point (10,10) lies in cell (0,0), the one being dragged, so the answer is None and no drop
  // marker is set. Asking about a different cell sets the marker, even before the import.
  auto onItself = drop(c, at(10, 10));
  EXPECT_EQ(handler->canImport(onItself), KVUi::Transfer::None);
  EXPECT_FALSE(view->dropHit());
  auto elsewhere = drop(c, at(100, 100));
  EXPECT_EQ(handler->canImport(elsewhere), KVUi::Transfer::Copy);
  EXPECT_TRUE(view->dropHit());
  EXPECT_EQ(take(elsewhere), KVUi::Transfer::Copy);
  EXPECT_EQ(names(), "kick snare hat / hat kick kick");
  // The target must get a mapping of its own; a shared one would let later edits of either cell
  // change both.
  EXPECT_NE(&matrix->cell(0, 0), &matrix->cell(2, 1));
}

TEST_F(MatrixTransfers, ShiftSwapsOnlyInsideTheCurrentMatrix) {
  handler->modifiers = B(B::Shift);
  // The "kick" of (0,0) and the "snare" of (2,1) change places. The result is still reported as
  // Copy, so the returned action does not tell a swap from a copy.
  EXPECT_EQ(take(drop(cells(matrix, {{0, 0}}), at(100, 100))), KVUi::Transfer::Copy);
  EXPECT_EQ(names(), "snare snare hat / hat kick kick");
  // From another matrix Shift copies and leaves the source alone.
  auto other = addMatrix({"Other", 1, 1, {"tom"}});
  // The source cell belongs to a matrix that is not current, so "tom" is copied into (1,0) and the
  // "snare" there is not sent back.
  EXPECT_EQ(take(drop(cells(other, {{0, 0}}), at(50, 10))), KVUi::Transfer::Copy);
  EXPECT_EQ(names(), "snare tom hat / hat kick kick");
  EXPECT_EQ(other->cell(0, 0).wave()->name(), "tom");
  // With Alt too it copies.
  handler->modifiers = B(B::Shift | B::Alt);
  EXPECT_EQ(take(drop(cells(matrix, {{2, 0}}), at(10, 10))), KVUi::Transfer::Copy);
  EXPECT_EQ(names(), "hat tom hat / hat kick kick");
}

TEST_F(MatrixTransfers, APasteReplacesOnlyTheLeadCellAndNeedsOne) {
  // The list holds two cells, and a paste uses one: (1,1) gets "hat" from the first entry.
  const auto c = cells(matrix, {{2, 0}, {0, 1}});
  EXPECT_EQ(take(drop(c, std::nullopt)), KVUi::Transfer::None) << "no cell selected";
  se->cells().selectAndNotify({0, 0}, true);
  // The cell added last, (1,1), is the lead. The selected (0,0) must keep "kick", unlike the
  // target of a fill over the selection.
  se->cells().selectAndNotify({1, 1}, false);
  EXPECT_EQ(take(drop(c, std::nullopt)), KVUi::Transfer::Copy);
  EXPECT_EQ(names(), "kick snare hat / hat hat snare");
}

TEST_F(MatrixTransfers, TheCornerAndForeignDataAreRefused) {
  const auto w = waves({"a"});
  // In the corner both axis values are -1, so the point names neither a row nor a column to fill.
  auto corner = drop(w, at(-1, -1));
  EXPECT_EQ(handler->canImport(corner), KVUi::Transfer::None);
  // The point is a proper cell here; the refusal comes from the flavour of the data.
  const KVUi::SimpleSelection<std::string> text(OM::Ui::groupFlavour(), "x");
  auto other = drop(text, at(10, 10));
  EXPECT_EQ(handler->canImport(other), KVUi::Transfer::None);
}

TEST_F(MatrixTransfers, ADragCarriesTheCellsTheLeadWaveAndAlwaysTheMatrix) {
  // With no cell selected the drag still offers the matrix, but neither cells nor a wave.
  auto none = handler->create(*view);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isDataFlavourSupported(OM::Ui::matrixFlavour()));
  EXPECT_FALSE(none->isDataFlavourSupported(OM::Ui::cellFlavour()));
  EXPECT_FALSE(none->isDataFlavourSupported(OM::Ui::waveFlavour()));
  se->cells().selectAndNotify({1, 0}, true);
  // The cell selected last is the lead and supplies the wave, "kick" of (0,0). The cell list
  // follows grid order instead of the order of selection, which is why (0,0) comes before (1,0).
  se->cells().selectAndNotify({0, 0}, false);
  auto t = handler->create(*view);
  ASSERT_TRUE(t);
  const auto refs = std::any_cast<OM::Ui::CellListFlavour::Value>(t->data(OM::Ui::cellFlavour()));
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].at.x, 0);
  EXPECT_EQ(refs[1].at.x, 1);
  const auto lead = OM::Ui::takeWaveList(OM::Ui::waveFlavour(), *t);
  ASSERT_EQ(lead.size(), 1u);
  EXPECT_EQ(lead[0]->name(), "kick");
  // Not while a threshold is dragged, nor without a matrix.
  press(at(43, 30));
  // The pointer is moving a threshold at this point, so a transfer must not start from the same
  // gesture.
  EXPECT_FALSE(handler->create(*view));
  release(at(43, 30));
  se->matrices().clearAndNotify();
  EXPECT_FALSE(handler->create(*view));
}

} // namespace
