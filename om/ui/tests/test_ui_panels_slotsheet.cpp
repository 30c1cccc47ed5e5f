// The slot strip in the built-in look, painted offscreen at scales 1 and 2 and compared with
// images reviewed once (a program slot of one saved program, nothing held, no preview).
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/slotstrip/strip@1x.png, @2x) instead.
#include <om/ui/panels/slotpanel/slotstrip.h>

#include <om/model/performance.h>

#include "paneltest.h"
#include "panelsheet.h"
#include "sheettest.h"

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
    auto strip = KVLib::makeRef<OM::Ui::SlotEditor2>(*slot, KVLib::makeRef<KVUi::Panel>(), KVLib::Ref<KVUi::TransferHandler>());
    OM::Ui::SlotEditor2* s = strip.get();
    EditorTest::PanelSheet sheet(std::move(strip));
    sheet.applyLook();
    // The strip at its own minimal size.
    const KVUi::Size m = s->minimalSize();
    const double W = std::ceil(m.w), H = std::ceil(m.h);
    ASSERT_GT(W, 0);
    ASSERT_GT(H, 0);
    const auto g = sheet.paint(W, H, scale);
    KVUiTest::expectMatchesReview(*g, EditorTest::reviewedImage("slotstrip/strip", scale), "scale " + std::to_string(scale) + ": ");
  }
  slot.reset();
}

} // namespace
