// The slot panel of two slots in the built-in look, painted offscreen at scales 1 and 2 and
// compared with images reviewed once (saved programs, the first slot shown, nothing held).
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/slotpanel/slots@1x.png, @2x) instead.
#include <om/ui/panels/slotpanel/slotpanel.h>

#include <om/model/performance.h>

#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "paneltest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using SlotPanelSheet = EditorTest::WidgetFixture;

TEST_F(SlotPanelSheet, TwoSlotsMatchTheReviewedImages) {
  build.program({"Strings", {{"G", "S", {{"kick"}}}}});
  build.program({"Drums", {{"D", "T", {{"snare"}}}}});
  install(build.bank({{"Perf", {{0, "Strings"}, {1, "Drums"}}}}));
  for (const auto& slot : plugin->bank().currentPerformance->slots) slot->program->markSaved();
  for (int scale : {1, 2}) {
    auto root = KVLib::makeRef<KVUi::Component>();
    auto panel = KVLib::makeRef<OM::Ui::SlotPanel>(editor());
    OM::Ui::SlotPanel* p = panel.get();
    root->add(KVLib::Ref<KVUi::Component>(std::move(panel)));
    KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
    ASSERT_EQ(p->views().size(), 2u);
    // A fixed size: the views' own minimal sizes hold whole sound editors.
    const double W = 900, H = 600;
    root->setBounds({0, 0, W, H});
    p->setBounds({0, 0, W, H});
    root->setRootFrame(KVUiTest::fakeFrame());
    p->pack();
    KVUi::Graphics g(W, H, 0, KVUi::Point(scale, scale));
    {
      KVUi::Graphics::DrawScope d(g);
      g.clear(KVUi::Color(48, 48, 52, 255));
      KVUi::Component::paintChild(g, p);
    }
    root->setRootFrame(nullptr);
    KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/slotpanel/slots@" + std::to_string(scale) + "x.png",
                                  "scale " + std::to_string(scale) + ": ");
    root->removeAll();
  }
}

} // namespace
