// The slot strip in the built-in look, painted offscreen at scales 1 and 2 and compared with
// images reviewed once (a program slot of one saved program, nothing held, no preview).
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/slotstrip/strip@1x.png, @2x) instead.
#include <om/ui/panels/slotpanel/slotstrip.h>

#include <om/model/performance.h>

#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "paneltest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using SlotSheet = EditorTest::WidgetFixture;

TEST_F(SlotSheet, MatchesTheReviewedImages) {
  build.program({"Strings", {{"G", "S", {{"kick"}}}}});
  install(build.bank({{"Perf", {{0, "Strings"}}}}));
  OM::Performance& perf = *plugin->bank().currentPerformance;
  perf.slots[0]->program->markSaved();
  auto slot = std::make_unique<OM::Ui::SlotEditor>(editor(), perf.slots[0]);
  for (int scale : {1, 2}) {
    auto root = KVLib::makeRef<KVUi::Component>();
    auto strip = KVLib::makeRef<OM::Ui::SlotEditor2>(*slot, KVLib::makeRef<KVUi::Panel>(), KVLib::Ref<KVUi::TransferHandler>());
    OM::Ui::SlotEditor2* s = strip.get();
    root->add(KVLib::Ref<KVUi::Component>(std::move(strip)));
    KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
    // The strip at its own minimal size.
    const KVUi::Size m = s->minimalSize();
    const double W = std::ceil(m.w), H = std::ceil(m.h);
    ASSERT_GT(W, 0);
    ASSERT_GT(H, 0);
    root->setBounds({0, 0, W, H});
    s->setBounds({0, 0, W, H});
    root->setRootFrame(KVUiTest::fakeFrame());
    s->pack();
    KVUi::Graphics g(W, H, 0, KVUi::Point(scale, scale));
    {
      KVUi::Graphics::DrawScope d(g);
      g.clear(KVUi::Color(48, 48, 52, 255));
      KVUi::Component::paintChild(g, s);
    }
    root->setRootFrame(nullptr);
    KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/slotstrip/strip@" + std::to_string(scale) + "x.png",
                                  "scale " + std::to_string(scale) + ": ");
    root->removeAll();
  }
  slot.reset();
}

} // namespace
