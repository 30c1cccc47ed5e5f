// The icon menu's popup in the built-in look, painted offscreen at scales 1 and 2 and compared
// with images reviewed once: "<Browse...>" and the 61 icons, 12 to a column, the third entry
// highlighted. And the editor's button icons as one contact sheet, each at scale 1 and 2 from the
// module's resources, with its name. KVUI_WRITE_REFERENCES=1 writes the images
// (tests/data/iconview/popup@1x.png, @2x; tests/data/look/icons@1x.png).
#include <om/ui/commands/items.h>
#include <om/ui/widgets/iconview.h>

#include <kvlib/res/resource.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/font.h>
#include <kvui/widgets/popupmenu.h>

#include "paneltest.h"
#include "sheettest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
    KVUiTest::expectMatchesReview(g,
                                  std::string(KV_TEST_DATA_DIR) + "/iconview/popup@" + std::to_string(scale) + "x.png",
                                  "scale " + std::to_string(scale) + ": ");
  }
}

// The names come from the source folder the resources are made from; the pictures from the
// module, as the skin finds them.
TEST_F(IconSheet, TheButtonIconsMakeOneReviewedContactSheet) {
  std::vector<std::string> names;
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(KV_TEST_DATA_DIR) + "/../../../../resources/icons/ui")) {
    const std::string file = e.path().filename().string();
    if (file.size() > 4 && file.ends_with(".png") && file.find('@') == std::string::npos)
      names.push_back(file.substr(0, file.size() - 4));
  }
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 70u);
  constexpr int columns = 8;
  constexpr double cellW = 132, cellH = 78;
  const double W = columns * cellW, H = std::ceil(double(names.size()) / columns) * cellH;
  KVUi::Graphics g(W, H, 0, KVUi::Point(1, 1));
  {
    KVUi::Graphics::DrawScope d(g);
    g.clear(KVUi::Color(243, 245, 247, 255));
    g.setFont(KVUi::Font::stock(0));
    g.setTextColor(KVUi::Color(28, 34, 41));
    for (std::size_t i = 0; i < names.size(); ++i) {
      const double x = double(i % columns) * cellW, y = double(i / columns) * cellH;
      const KVUi::Bitmap one(KVLib::ResourceID("icons/ui/" + names[i] + ".png"), 1);
      const KVUi::Bitmap two(KVLib::ResourceID("icons/ui/" + names[i] + "@2x.png"), 2);
      const KVUi::Size s = one.size();
      ASSERT_EQ(two.size(), s) << names[i] << ": the two scales draw one size";
      g.drawBitmap(one, KVUi::Rect({x + 8, y + 8}, s), KVUi::Point(0, 0));
      g.drawBitmap(two, KVUi::Rect({x + 16 + s.w, y + 8}, KVUi::Size(2 * s.w, 2 * s.h)), KVUi::Rect({0, 0}, s));
      g.drawText(names[i], KVUi::Rect(x + 4, y + cellH - 18, x + cellW - 4, y + cellH - 2), 0, 1);
    }
  }
  KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/look/icons@1x.png");
}
