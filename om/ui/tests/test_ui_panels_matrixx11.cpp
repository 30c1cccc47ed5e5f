// The matrix grid in a window of a private X server: three WAV files dragged from another X
// client (a URI list over XDND) onto the left label strip of a 2x2 matrix grow it to three
// columns with the files in the row under the pointer, and a threshold dragged with the
// pointer (XTEST) moves the split; each one undo step.
#include "scripted.h"
#include "xpaneltest.h"

#include <om/ui/panels/matrix/matrixview.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/widgets/autoplayer.h>

#include <om/model/wavematrix.h>

#include <kvlib/url/url.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace EditorTest;
using OM::Ui::MatrixView;
using OM::Ui::SlotEditor;

namespace {

class MatrixX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"kick", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots.at(0));
    matrix = build.matrix({"M", 2, 2, {"kick", "snare", "hat", "kick"}});
    {
      OM::Ui::ProductLock lock(editor().root());
      plugin->editedBank().addWaveMatrix(matrix);
    }
    se->matrices().selectItem(matrix.get(), true);
    player = std::make_shared<OM::Ui::AutoPlayer>(*se, OM::Ui::AutoPlayer::Cells);
    view = KVLib::makeRef<MatrixView::Impl>(*se, *player);
    view->setBounds({0, 0, 400, 300});
    view->resized();
    openInWindow(KVLib::Ref<KVUi::Component>(view), {400, 300});
  }
  void TearDown() override {
    closeWindow();
    view = nullptr;
    player.reset();
    se.reset();
    if (plugin) PanelFixture::TearDown();
  }
  // Root coordinates of the point with the axis values; -1 lies in the strip.
  KVUi::Point root(int x, int y) const {
    const KVUi::Rect& g = view->grid();
    const double px = x < 0 ? g.x1 - 4 : g.x1 + (x + 0.5) * g.width() / 127;
    const double py = g.y1 + (127 - y + 0.5) * g.height() / 127;
    return {20 + px, 30 + py};
  }

  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<OM::WaveMatrix> matrix;
  std::shared_ptr<OM::Ui::AutoPlayer> player;
  KVLib::Ref<MatrixView::Impl> view;
};

TEST_F(MatrixX11, ThreeWavFilesDroppedOnTheRowStripGrowTheMatrixToThreeColumns) {
  std::string payload;
  for (const char* name : {"one", "two", "three"}) {
    const std::string file = path(std::string(name) + ".wav");
    ModelTest::soxSine(file, 2000);
    payload += KVLib::URL::fromPath(file).text() + "\r\n";
  }
  const std::size_t before = steps();
  const KVUi::Point p = root(-1, 100);  // the left strip at the height of row 1
  const Drop drop = dropUris(payload, int(std::lround(p.x)), int(std::lround(p.y)));
  ASSERT_EQ(drop.status.size(), 5u);
  EXPECT_EQ(drop.status[1] & 1, 1u) << "the grid takes the files";
  ASSERT_EQ(drop.finished.size(), 5u);
  EXPECT_EQ(drop.finished[1] & 1, 1u);
  ASSERT_EQ(matrix->columns(), 3u);
  EXPECT_EQ(matrix->cell(0, 1).wave()->name(), "one");
  EXPECT_EQ(matrix->cell(1, 1).wave()->name(), "two");
  EXPECT_EQ(matrix->cell(2, 1).wave()->name(), "three");
  EXPECT_EQ(matrix->cell(0, 0).wave()->name(), "kick") << "row 0 carried over";
  EXPECT_EQ(steps(), before + 1) << "one undo step";
  editor().undo();
  EXPECT_EQ(matrix->columns(), 2u);
  EXPECT_EQ(matrix->cell(0, 1).wave()->name(), "hat");
}

TEST_F(MatrixX11, AThresholdDraggedWithThePointerMovesTheSplitInOneStep) {
  // Column 1 starts at 63.
  ASSERT_EQ(int(matrix->columnThresholds()[1]), 63);
  const std::size_t before = steps();
  const KVUi::Point from = root(64, 30), to = root(90, 30);
  server->moveTo(int(std::lround(from.x)), int(std::lround(from.y)));
  settle();
  EXPECT_EQ(view->cursor(), 2) << "west-east over a column threshold";
  server->button(1, true);
  settle();
  for (int i = 1; i <= 4; ++i) {
    server->moveTo(int(std::lround(from.x + (to.x - from.x) * i / 4)), int(std::lround(from.y)));
    settle(20);
  }
  server->button(1, false);
  settle();
  EXPECT_EQ(int(matrix->columnThresholds()[1]), 90);
  EXPECT_EQ(steps(), before + 1) << "one undo step";
  editor().undo();
  EXPECT_EQ(int(matrix->columnThresholds()[1]), 63);
}

// A double click on a cell through XTEST runs the load-cell command: the file chosen becomes the
// cell's wave, in one undo step that gives the cell its wave back; a single click only selects it.
TEST_F(MatrixX11, ADoubleClickOnACellLoadsAWaveIntoIt) {
  auto owned = std::make_unique<Scripted>();
  Scripted& files = *owned;
  shared().setWindowServices(std::move(owned));
  const std::string file = path("new.wav");
  ModelTest::soxSine(file, 600);
  const KVUi::Point at = root(100, 20);  // column 1, row 0: the snare
  server->moveTo(int(std::lround(at.x)), int(std::lround(at.y)));
  settle();
  server->button(1, true);
  server->button(1, false);
  settle(700);  // longer than a double click's interval
  EXPECT_TRUE(se->cells().contains({1, 0}));
  EXPECT_TRUE(files.requests.empty()) << "one click asks for no file";

  Scripted::FileAnswer answer;
  answer.paths = std::vector<std::string>{file};
  files.files.push_back(answer);
  const std::size_t before = steps();
  for (int i = 0; i < 2; ++i) {
    server->button(1, true);
    server->button(1, false);
    settle(20);
  }
  settle();
  ASSERT_EQ(files.requests.size(), 1u) << "the double click asked for a wave";
  ASSERT_NE(matrix->cell(1, 0).wave(), nullptr);
  EXPECT_EQ(matrix->cell(1, 0).wave()->url(), KVLib::URL::fromPath(file));
  EXPECT_EQ(matrix->cell(0, 0).wave()->name(), "kick") << "only the selected cell";
  EXPECT_EQ(steps(), before + 1);
  editor().undo();
  EXPECT_EQ(matrix->cell(1, 0).wave()->name(), "snare") << "the cell as it was";
  for (const auto& w : plugin->editedBank().waves) EXPECT_NE(w->name(), "new") << "the loaded wave left the bank";
}

} // namespace
