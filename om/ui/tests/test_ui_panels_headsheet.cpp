// The head panel in the built-in look, painted offscreen at scales 1 and 2 and compared with
// images reviewed once (a bank of two performances, the first one modified, the meters at rest).
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/head/head@1x.png, @2x) instead.
#include <om/ui/panels/head/headpanel.h>

#include <om/model/performance.h>

#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "paneltest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace OM::Ui;

using HeadSheet = EditorTest::WidgetFixture;

TEST_F(HeadSheet, MatchesTheReviewedImages) {
  build.program({"P", {{"G", "S", {{"kick"}}}}});
  install(build.bank({{"Verse", {{0, "P"}}}, {"Chorus", {{0, "P"}}}}));
  ParamTypes::EditorSize size{Dimensions::Minimal};
  for (int scale : {1, 2}) {
    auto root = KVLib::makeRef<KVUi::Component>();
    auto panel = KVLib::makeRef<HeadPanel>(editor(), size);
    HeadPanel* p = panel.get();
    root->add(KVLib::Ref<KVUi::Component>(std::move(panel)));
    KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
    // The panel at its own minimal size.
    const KVUi::Size m = p->minimalSize();
    const double W = std::ceil(m.w), H = std::ceil(m.h);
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
    KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/head/head@" + std::to_string(scale) + "x.png",
                                  "scale " + std::to_string(scale) + ": ");
  }
}
