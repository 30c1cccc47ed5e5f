// The icon menu's popup in the built-in look, painted offscreen at scales 1 and 2 and compared
// with images reviewed once: "<Browse...>" and the 61 icons, 12 to a column, the third entry
// highlighted. KVUI_WRITE_REFERENCES=1 writes the images (tests/data/iconview/popup@1x.png, @2x).
#include <om/ui/commands/items.h>
#include <om/ui/widgets/iconview.h>

#include <kvui/widgets/popupmenu.h>

#include "paneltest.h"
#include "sheettest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using IconSheet = EditorTest::WidgetFixture;

TEST_F(IconSheet, MatchesTheReviewedImages) {
  build.program({"P", {{"G", "S", {}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  OM::Ui::SlotEditor se(editor(), plugin->bank().currentPerformance->slots.at(0));
  auto view = KVLib::makeRef<OM::Ui::IconView>(se, 0, &OM::Ui::assignIcon);
  const auto popup = KVUi::PopupMenu::build(*view);
  ASSERT_EQ(popup->entries.size(), 62u);
  EXPECT_EQ(popup->columnLength, 12u);
  KVUi::MenuView layout(*popup);
  const double W = std::ceil(layout.size().w), H = std::ceil(layout.size().h);
  for (int scale : {1, 2}) {
    KVUi::Graphics g(W, H, 0, KVUi::Point(scale, scale));
    {
      KVUi::Graphics::DrawScope d(g);
      g.clear(KVUi::Color(48, 48, 52, 255));
      layout.paint(g, 2);
    }
    KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/iconview/popup@" + std::to_string(scale) + "x.png",
                                  "scale " + std::to_string(scale) + ": ");
  }
}
