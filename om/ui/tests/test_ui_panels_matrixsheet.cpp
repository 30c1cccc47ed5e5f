// The matrix grid in the built-in look, painted offscreen at scales 1 and 2 and compared with
// images reviewed once: a 4x3 matrix with moved thresholds, two selected cells, a hovered and a
// sounding cell, a long name shrunk to fit, names on their side in tall cells and both overlays.
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/matrix/matrix@1x.png, @2x) instead.
#include <om/ui/panels/matrix/matrixview.h>

#include <om/ui/core/product.h>
#include <om/ui/widgets/autoplayer.h>

#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "matrixtest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace OM::Ui;

namespace {

using MatrixSheet = MatrixTest::SlotFixture<EditorTest::WidgetFixture>;

TEST_F(MatrixSheet, MatchesTheReviewedImages) {
  makeSlot();
  auto m = addMatrix({"Grid", 4, 3,
                      {"kick", "snare", "a-very-long-wave-name-that-must-shrink-to-fit", "hat", "tom", "ride", "crash", "clap", "rim",
                       "shaker", "cowbell", "conga"}});
  {
    ProductLock lock(editor().root());
    m->setColumnThreshold(1, 20);
    m->setColumnThreshold(2, 50);
    m->setColumnThreshold(3, 110);
    m->setRowThreshold(1, 40);
    m->setRowThreshold(2, 100);
    m->cell(1, 0).level[0] = 0.25f;
    m->cell(3, 1).level[0] = 0.0f;
    m->cell(2, 1).pan[0] = -0.6f;
    m->cell(0, 2).pan[0] = 1.0f;
  }
  edit(*m);
  select({{2, 0}, {1, 1}});
  AutoPlayer player(*se, AutoPlayer::Cells);
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const double W = 480, H = 320;
    auto root = KVLib::makeRef<KVUi::Component>();
    auto pane = KVLib::makeRef<MatrixView>(*se, player);
    MatrixView* p = pane.get();
    root->add(KVLib::Ref<KVUi::Component>(std::move(pane)));
    KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
    root->setBounds({0, 0, W, H});
    p->setBounds({0, 0, W, H});
    root->setRootFrame(KVUiTest::fakeFrame());
    p->pack();
    MatrixView::Impl& grid = p->content();
    grid.setDrawAttenuation(true);
    grid.setDrawPan(true);
    const OMEngine::OscillatorSource* sounding[] = {&m->cell(0, 1)};
    grid.updatePlaying(sounding);
    // The pointer over cell (3, 2), away from its thresholds.
    const KVUi::Rect over = grid.cellRect(3, 2);
    ASSERT_FALSE(over.isEmpty());
    KVUi::MouseEvent e;
    e.tag = KVUi::MouseEvent::Moved;
    e.point = over.center();
    grid.mouse(e);
    ASSERT_TRUE(grid.hoveredHit());
    KVUi::Graphics g(W, H, 0, KVUi::Point(scale, scale));
    {
      KVUi::Graphics::DrawScope d(g);
      g.clear(KVUi::Color(48, 48, 52, 255));
      KVUi::Component::paintChild(g, p);
    }
    root->setRootFrame(nullptr);
    KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/matrix/matrix@" + std::to_string(scale) + "x.png");
  }
}

} // namespace
