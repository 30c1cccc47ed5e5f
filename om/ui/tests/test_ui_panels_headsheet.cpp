// The head panel in the built-in look, painted offscreen at scales 1 and 2 and compared with
// images reviewed once (a bank of two performances, the first one modified, the meters at rest).
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/head/head@1x.png, @2x) instead.
#include <om/ui/panels/head/headpanel.h>

#include <om/model/performance.h>

#include "panelsheet.h"
#include "paneltest.h"
#include "sheettest.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace OM::Ui;

using HeadSheet = EditorTest::WidgetFixture;

TEST_F(HeadSheet, MatchesTheReviewedImages) {
  build.program({"P", {{"G", "S", {{"kick"}}}}});
  install(build.bank({{"Verse", {{0, "P"}}}, {"Chorus", {{0, "P"}}}}));
  ParamTypes::EditorSize size{Dimensions::Minimal};
  for (int scale : {1, 2}) {
    auto panel = KVLib::makeRef<HeadPanel>(editor(), size);
    HeadPanel* p = panel.get();
    EditorTest::PanelSheet sheet(std::move(panel));
    sheet.applyLook();
    // The panel at its own minimal size.
    const KVUi::Size m = p->minimalSize();
    const auto g = sheet.paint(std::ceil(m.w), std::ceil(m.h), scale);
    KVUiTest::expectMatchesReview(*g, EditorTest::reviewedImage("head/head", scale), "scale " + std::to_string(scale) + ": ");
  }
}
