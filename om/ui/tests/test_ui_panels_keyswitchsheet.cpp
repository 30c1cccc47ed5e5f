// The key-switch editor in the built-in look, painted offscreen at scales 1 and 2 and compared
// with images reviewed once: the lead group's switch enabled with a sequence, a random and a
// tempo range, a modulation source and keys, so every control shows a value.
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/keyswitch/keyswitch@1x.png, @2x) instead.
#include <om/ui/panels/grouplist/keyswitch.h>

#include "panelsheet.h"
#include "paneltest.h"
#include "sheettest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace OM::Ui;

using KeySwitchSheet = EditorTest::WidgetFixture;

TEST_F(KeySwitchSheet, MatchesTheReviewedImages) {
  build.program({"P", {{"Kick", "S1", {}}, {"Snare", "S2", {}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  SlotEditor se(editor(), plugin->bank().currentPerformance->slots.at(0));
  auto ks = std::make_unique<OMEngine::KeySwitch>();
  ks->enabled = true;
  ks->roundRobinSource = OMEngine::RRSource::Group;
  ks->seqPos = 2, ks->seqLength = 4;
  ks->randLo = 0.25f, ks->randHi = 0.75f;
  ks->source = OMEngine::Modulation::Source(3);
  ks->rangeLo = 10, ks->rangeHi = 100;
  ks->bpmLo = 90, ks->bpmHi = 140;
  ks->keyLo = 24, ks->keyHi = 35, ks->keyDefault = 24, ks->keyDown = 36, ks->keyLoLast = 26, ks->keyHiLast = 28;
  se.program().groups[0]->setKeySwitch(std::move(ks));
  se.groups().selectAndNotify(0, true);
  for (int scale : {1, 2}) {
    auto panel = KVLib::makeRef<KeySwitchEditor>(se);
    KeySwitchEditor* p = panel.get();
    EditorTest::PanelSheet sheet(std::move(panel));
    sheet.applyLook();
    // The panel at its own minimal size.
    const KVUi::Size m = p->minimalSize();
    const auto g = sheet.paint(std::ceil(m.w), std::ceil(m.h), scale);
    KVUiTest::expectMatchesReview(*g, EditorTest::reviewedImage("keyswitch/keyswitch", scale),
                                  "scale " + std::to_string(scale) + ": ");
  }
}
