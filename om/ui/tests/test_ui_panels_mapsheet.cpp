// The key map painted offscreen at scales 1 and 2 and compared with images reviewed once: four
// regions of the lead group (one muted, one with fades, the lead selected with its root key, one
// too narrow for its label), a region of a second shown group underneath, the grid, a hovered
// edge, the lead group's key-switch range, two keys sounding, and a drag's placements shown.
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/keymap/map@1x.png, @2x) instead.
#include <om/ui/panels/regions/mapview.h>

#include <omengine/channelstrip.h>

#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "paneltest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

using namespace OM::Ui;

using KeyMapSheet = EditorTest::WidgetFixture;

TEST_F(KeyMapSheet, MatchesTheReviewedImages) {
  build.program({"P",
                 {{"Keys", "S", {{"a", 20, 50, 0, 127}, {"b", 51, 80, 40, 100}, {"c", 81, 110, 0, 60}, {"narrow", 10, 12, 0, 127}}},
                  {"Pad", "S", {{"d", 30, 100, 90, 127}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  SlotEditor se(editor(), plugin->bank().currentPerformance->slots.at(0));
  auto& groups = se.program().groups;
  groups[0]->color = KVUi::Color(220, 120, 40, 255);
  groups[1]->color = KVUi::Color(60, 160, 220, 255);
  groups[0]->regions[2]->mute = true;
  groups[0]->regions[1]->setFadeLowKey(58);
  groups[0]->regions[1]->setFadeHighVelocity(90);
  groups[0]->regions[1]->setRootKey(64);
  se.groups().selectAndNotify(0, true);
  se.groups().selectAndNotify(1, false);
  se.groups().selectAndNotify(0, false);
  auto ks = std::make_unique<OMEngine::KeySwitch>();
  ks->enabled = true;
  ks->keyLo = 60;
  ks->keyHi = 64;
  ks->keyDown = 61;
  groups[0]->setKeySwitch(std::move(ks));
  se.regions().selectAndNotify(0, true);
  se.regions().selectAndNotify(1, false);
  auto& channel = plugin->channel(std::uint8_t(se.slot().channel));
  channel.noteOn(36, 90, 0);
  channel.noteOn(61, 90, 0);
  for (int scale : {1, 2}) {
    auto view = KVLib::makeRef<KeyMap::MapView>(se, nullptr);
    const double W = 1292, H = 178;
    view->setBounds({0, 0, W, H});
    view->resized();
    view->setShowGrid(true);
    KVUi::MouseEvent move;
    move.point = {6 + 10 * 110 + 8, 100};  // the high key edge of "c"
    view->mouseMoved(move);
    KeyMap::MapView::DropLayout drop;
    for (int k : {112, 116}) {
      OM::Ui::LayoutItem item;
      item.bounds = Midi::Bounds{{std::int8_t(k), 10}, {std::int8_t(k + 3), 120}};
      drop.placements.push_back(item);
    }
    view->dropLayout() = drop;
    KVUi::Graphics g(W, H, 0, KVUi::Point(scale, scale));
    {
      KVUi::Graphics::DrawScope d(g);
      g.clear(KVUi::Color(48, 48, 52, 255));
      KVUi::Component::paintChild(g, view.get());
    }
    KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/keymap/map@" + std::to_string(scale) + "x.png",
                                  "scale " + std::to_string(scale) + ": ");
  }
  channel.noteOff(36);
  channel.noteOff(61);
}
