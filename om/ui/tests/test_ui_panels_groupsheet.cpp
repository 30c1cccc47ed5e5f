// The group list in the built-in look, painted offscreen at scales 1 and 2 and compared with
// images reviewed once: five groups, one muted by the user, one soloed (the others muted by it),
// colours, volumes, pans and a tune, the second and fourth rows selected.
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/grouplist/groups@1x.png, @2x) instead.
#include <om/ui/panels/grouplist/grouplist.h>

#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "paneltest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

using namespace OM::Ui;
using Muted = KVPlug::Soloable::Muted;

using GroupSheet = EditorTest::WidgetFixture;

TEST_F(GroupSheet, MatchesTheReviewedImages) {
  build.program({"P", {{"Kick", "S1", {}}, {"Snare", "S2", {}}, {"Hat", "S1", {}}, {"Pad", "", {}}, {"Bass", "S2", {}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  SlotEditor se(editor(), plugin->bank().currentPerformance->slots.at(0));
  auto& groups = se.program().groups;
  const KVUi::Color colours[] = {{220, 60, 60, 255}, {60, 160, 220, 255}, {240, 200, 40, 255}, {120, 200, 90, 128},
                                 {160, 90, 200, 255}};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i]->color = colours[i];
    groups[i]->volume = 0.25f * float(i + 1);
    groups[i]->pan = -0.5f + 0.25f * float(i);
  }
  groups[2]->fine = 7;
  groups[3]->mute = Muted::True;
  GroupList::GroupModel::setSolo(groups, *groups[1], true);
  for (int scale : {1, 2}) {
    auto root = KVLib::makeRef<KVUi::Component>();
    auto pane = KVLib::makeRef<GroupList>(se);
    GroupList* p = pane.get();
    root->add(KVLib::Ref<KVUi::Component>(std::move(pane)));
    const double W = 860, H = 140;
    root->setBounds({0, 0, W, H});
    root->setRootFrame(KVUiTest::fakeFrame());
    KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
    // The cell painters stand outside the tree: a frame styles them as it paints, this root does not.
    KVUi::LookAndFeel::skin()->apply(p->model()->muteRenderer(), p, true);
    KVUi::LookAndFeel::skin()->apply(p->model()->soloRenderer(), p, true);
    p->setBounds({0, 0, W, H});
    // Selected once the list shows them: the table's selection follows the slot editor's.
    se.groups().clearAndNotify();
    se.groups().selectAndNotify(1, false);
    se.groups().selectAndNotify(3, false);
    KVUi::Graphics g(W, H, 0, KVUi::Point(scale, scale));
    {
      KVUi::Graphics::DrawScope d(g);
      g.clear(KVUi::Color(48, 48, 52, 255));
      KVUi::Component::paintChild(g, p);
    }
    root->setRootFrame(nullptr);
    KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/grouplist/groups@" + std::to_string(scale) + "x.png",
                                  "scale " + std::to_string(scale) + ": ");
  }
}
