// The value controls in the built-in look, painted offscreen and compared with an image reviewed
// once: dials at three values and a bidirectional one, the dial face in its normal, over and
// active states, faders (the handle also hovered), level meters lit from the bottom, the middle
// and the left, a text slider, check boxes and radio buttons off and on, a closed drop-down, a
// spinner, a colour swatch and a pick list. KVUI_WRITE_REFERENCES=1 writes the image
// (tests/data/widgets/controls@1x.png) instead of comparing.
#include <kvui/models/simplemodel.h>
#include <kvui/models/spinnermodel.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/colorswatch.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/fader.h>
#include <kvui/widgets/picklist.h>
#include <kvui/widgets/radiobutton.h>
#include <kvui/widgets/spinner.h>
#include <kvui/widgets/textslider.h>
#include <kvui/widgets/vumeter.h>

#include "controltest.h"
#include "fonttest.h"
#include "sheettest.h"

#include <cairo.h>

#include <cstdlib>
#include <memory>

using namespace KVUi;
using namespace KVUiTest;

namespace {

constexpr double W = 480, H = 360;

void paintControls(Graphics& g) {
  auto root = KVLib::makeRef<Component>();
  root->setBounds({0, 0, W, H});
  std::vector<std::pair<Component*, Rect>> placed;
  auto place = [&](KVLib::Ref<Component> c, Rect r) {
    Component* raw = root->add(std::move(c));
    placed.emplace_back(raw, r);
    return raw;
  };
  const std::int64_t values[] = {0, 50, 100};
  for (int i = 0; i < 3; ++i) place(KVLib::makeRef<Dial>(testModel(0, 100, values[i])), Rect(8 + 44 * i, 8, 40 + 44 * i, 40));
  place(KVLib::makeRef<Dial>(testModel(-50, 50, 20)), Rect(140, 8, 172, 40));
  auto* hovered = static_cast<Fader*>(place(KVLib::makeRef<Fader>(testModel(0, 100, 30), StyleFlags{Fader::Horizontal}), Rect(8, 56, 168, 72)));
  place(KVLib::makeRef<Fader>(testModel(0, 100, 80), StyleFlags{Fader::Horizontal}), Rect(8, 80, 168, 96));
  place(KVLib::makeRef<Fader>(testModel(0, 100, 60)), Rect(176, 56, 192, 152));
  place(KVLib::makeRef<VuMeter>(testModel(0, 100, 70)), Rect(200, 56, 212, 152));
  place(KVLib::makeRef<VuMeter>(testModel(-50, 50, 30)), Rect(218, 56, 230, 152));
  place(KVLib::makeRef<VuMeter>(testModel(0, 100, 40), StyleFlags{0x1}), Rect(8, 104, 168, 116));
  place(KVLib::makeRef<TextSlider>(testModel(0, 1000, 440), 6), Rect(8, 124, 88, 144));
  auto on = std::make_shared<SimpleModel<bool>>(true);
  place(KVLib::makeRef<Checkbox>("Loop", 0, StyleFlags{}), Rect(248, 8, 340, 28));
  place(KVLib::makeRef<Checkbox>(on, "Reverse", 0, StyleFlags{}), Rect(248, 32, 340, 52));
  place(KVLib::makeRef<Radiobutton>("Mono", 0, StyleFlags{}), Rect(348, 8, 470, 28));
  place(KVLib::makeRef<Radiobutton>(std::make_shared<SimpleModel<bool>>(true), "Stereo", 0, StyleFlags{}), Rect(348, 32, 470, 52));
  auto drop = KVLib::makeRef<Dropdown>(std::vector<Value>{Value(std::string("Sine")), Value(std::string("Saw"))}, 8,
                                       StyleFlags{Dropdown::ReadOnly});
  drop->selectionModel()->select(1, ListSelectionModel::Replace);
  place(drop, Rect(248, 64, 380, 86));
  place(KVLib::makeRef<Spinner>(make_spinner_model(testModel(0, 127, 64)), 4), Rect(248, 96, 330, 118));
  place(KVLib::makeRef<ColorSwatch>(), Rect(340, 96, 356, 112));
  place(KVLib::makeRef<PickList>(std::vector<Value>{Value(std::string("Drums")), Value(std::string("Bass"))},
                                 std::vector<Value>{Value(std::string("Keys"))}, 8, 4),
        Rect(8, 200, 472, 352));

  LookAndFeel::skin()->apply(*root, nullptr, true);
  root->setRootFrame(fakeFrame());
  for (auto& [c, r] : placed) {
    c->setBounds(r);
    c->pack();
  }
  MouseEvent over;
  over.source = hovered;
  over.tag = MouseEvent::Moved;
  over.point = hovered->handleRect().center();
  hovered->processMouseEvent(over);
  Graphics::DrawScope d(g);
  g.clear(Color(240, 240, 240, 255));
  for (auto& c : root->children()) Component::paintChild(g, c.get());
  // The dial face's own looks for the three states.
  auto* face = static_cast<Component*>(placed[0].first)->background().get();
  for (int s = 0; s < 3; ++s) face->paintRect(g, Rect(8 + 44 * s, 160, 40 + 44 * s, 192), 135, std::uint8_t(s));
  root->setRootFrame(nullptr);
}

std::string reference() { return std::string(KV_TEST_DATA_DIR) + "/widgets/controls@1x.png"; }

using ControlSheet = FontTest;

TEST_F(ControlSheet, MatchesTheReviewedImage) {
  Graphics g(W, H, 0, Point(1, 1));
  paintControls(g);
  KVUiTest::expectMatchesReview(g, reference());
}

} // namespace
