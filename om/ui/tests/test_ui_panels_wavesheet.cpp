// The wave view in the built-in look, painted offscreen at scales 1 and 2 and compared with images
// reviewed once: a stereo sine with its play range flags (the end flag mirrored, its label
// readable), the lead loop with its overlay and cross-fade marks, two slices and a selection.
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/wave/wave@1x.png, @2x) instead.
#include <om/ui/panels/waveeditor/waveeditor.h>
#include <om/ui/widgets/autoplayer.h>

#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "paneltest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

using namespace OM::Ui;
using SegMode = ModelTest::SegMode;

using WaveSheet = EditorTest::WidgetFixture;

TEST_F(WaveSheet, MatchesTheReviewedImages) {
  // Made without dither, so that every run paints the same samples; stereo, one lane each.
  const std::string file = (build.dir / "sheet.wav").string();
  WaveTest::run("sox -D -r 44100 -c 2 -n -b 16 '" + file + "' synth 1000s sine 440 2>&1");
  build.waves["sheet"] = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), *build.context);
  build.program({"P", {{"G", "S", {{"sheet", 0, 127}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  SlotEditor se(editor(), plugin->bank().currentPerformance->slots.at(0));
  auto player = std::make_shared<AutoPlayer>(se, AutoPlayer::WaveKind);
  OM::Wave& shown = *plugin->bank().waves.at(0);
  shown.info().start = 40;
  shown.info().end = 960;
  KVPlug::Wave::Segment loop = ModelTest::seg(300, 525, SegMode::Forward, "l");
  loop.xfade = 60;
  ModelTest::setSegments(shown, {loop, ModelTest::seg(600, 700, SegMode::Slice, "s1"),
                                 ModelTest::seg(700, 800, SegMode::Slice, "s2")});
  se.waves().selectAndNotify(0, true);
  se.loops().selectAndNotify(0, true);
  for (int scale : {1, 2}) {
    auto root = KVLib::makeRef<KVUi::Component>();
    auto pane = KVLib::makeRef<WaveEditor>(se, *player);
    WaveEditor* p = pane.get();
    root->add(KVLib::Ref<KVUi::Component>(std::move(pane)));
    KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
    const double W = 500, H = 200;
    root->setBounds({0, 0, W + 100, H + 100});
    p->setBounds({0, 0, W + 100, H + 100});
    root->setRootFrame(KVUiTest::fakeFrame());
    p->pack();
    auto& v = p->waveView();
    v.setBounds({0, 0, W, H});
    v.zoom(0, 0, true);
    v.updateMarkers(true);
    p->setLoopOverlay(true);
    v.setSelection(850, 900);
    KVUi::Graphics g(W, H, 0, KVUi::Point(scale, scale));
    {
      KVUi::Graphics::DrawScope d(g);
      g.clear(KVUi::Color(255, 255, 255, 255));
      v.paintComponent(g);
    }
    root->setRootFrame(nullptr);
    KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/wave/wave@" + std::to_string(scale) + "x.png",
                                  "scale " + std::to_string(scale) + ": ");
  }
}
