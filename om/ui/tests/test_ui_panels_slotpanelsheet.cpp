// The slot panel of two slots in the built-in look, painted offscreen at scales 1 and 2 and
// compared with images reviewed once (saved programs, the first slot shown, nothing held).
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/slotpanel/slots@1x.png, @2x) instead.
#include <om/ui/panels/slotpanel/slotpanel.h>

#include <om/model/performance.h>

#include "panelsheet.h"
#include "paneltest.h"
#include "sheettest.h"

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
    auto panel = KVLib::makeRef<OM::Ui::SlotPanel>(editor());
    OM::Ui::SlotPanel* p = panel.get();
    EditorTest::PanelSheet sheet(std::move(panel));
    sheet.applyLook();
    ASSERT_EQ(p->views().size(), 2u);
    // A fixed size: the views' own minimal sizes hold whole sound editors.
    const auto g = sheet.paint(900, 600, scale);
    KVUiTest::expectMatchesReview(*g, EditorTest::reviewedImage("slotpanel/slots", scale),
                                  "scale " + std::to_string(scale) + ": ");
  }
}

} // namespace
