// The dial with an overlay: which frame of the skin's overlay background it draws over itself for
// the overlay's value, and when it draws none.
#include <om/ui/widgets/ovdial.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>

#include "controltest.h"

#include <gtest/gtest.h>

using namespace KVUiTest;
using OM::Ui::OvDial;

namespace {

struct Styled {
  // face: the dial's own background; overlay: five frames.
  explicit Styled(std::int64_t value, std::int64_t overlay,
                  const char* rules = "dial { background: face; }\noverlay { background: ov; }",
                  KVUi::StyleFlags flags = {})
      : value(testModel(0, 100, value)), overlay(testModel(0, 100, overlay)) {
    auto skin = KVLib::makeRef<KVUi::Skin>(std::string("test"));
    skin->defineBackground("face", face);
    skin->defineBackground("ov", frames);
    skin->parse(std::string(rules), false);
    root = KVLib::makeRef<KVUi::Component>();
    dial = static_cast<OvDial*>(root->add(KVLib::makeRef<OvDial>(OvDial::Models{this->value, this->overlay}, flags)));
    skin->apply(*root, nullptr, true);
    dial->setBounds({0, 0, 40, 40});
  }
  // The overlay frames painted by one paint, -1 for none.
  std::int64_t paint() {
    frames->painted.clear();
    KVUi::Graphics g(40, 40, 0, KVUi::Point(1, 1));
    dial->paintComponent(g);
    if (frames->painted.empty()) return -1;
    EXPECT_EQ(frames->painted.size(), 1u);
    EXPECT_EQ(frames->painted[0].r, KVUi::Rect(0, 0, 40, 40));
    return frames->painted[0].value;
  }
  KVLib::Ref<Sized> face = KVLib::makeRef<Sized>(40, 40, 101);
  KVLib::Ref<Sized> frames = KVLib::makeRef<Sized>(40, 40, 5);
  std::shared_ptr<TestNumberModel> value, overlay;
  KVLib::Ref<KVUi::Component> root;
  OvDial* dial = nullptr;
};

TEST(OvDial, OverlayFrameForItsPlaceInTheRange) {
  struct Case { const char* name; std::int64_t value, overlay, frame; };
  const Case cases[] = {
      {"equal to the value: nothing over the dial", 50, 50, -1},
      {"at its minimum", 50, 0, 0},
      {"at its maximum", 50, 100, 4},
      {"halfway", 10, 50, 2},
      {"past the maximum: the last frame", 50, 250, 4},
      {"below the minimum: the first", 50, -30, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Styled s(k.value, k.overlay);
    ASSERT_TRUE(s.dial->overlayBackground());
    EXPECT_EQ(s.paint(), k.frame);
    EXPECT_FALSE(s.face->painted.empty());  // the dial itself first
  }
}

TEST(OvDial, PlainWithoutOverlayOrFace) {
  Styled noOverlay(50, 0, "dial { background: face; }");
  EXPECT_FALSE(noOverlay.dial->overlayBackground());
  EXPECT_EQ(noOverlay.paint(), -1);
  EXPECT_FALSE(noOverlay.face->painted.empty());

  // A dial styled without a background of its own draws no overlay either.
  Styled bare(50, 0, "dial { background: face; }\noverlay { background: ov; }\ndial { background: none; }");
  ASSERT_TRUE(bare.dial->overlayBackground());
  EXPECT_EQ(bare.paint(), -1);
}

TEST(OvDial, AltNeverSwitchesTheDragMode) {
  auto v = testModel(0, 100, 0), o = testModel(0, 100, 0);
  OvDial a(v, o), b(OvDial::Models{v, o}, KVUi::StyleFlags{0x10});
  EXPECT_TRUE(a.widgetFlags().flags & KVUi::Dial::NoAltSwitch);
  EXPECT_EQ(b.widgetFlags().flags, 0x10u | KVUi::Dial::NoAltSwitch);
  EXPECT_EQ(b.overlayModel(), o);
}

} // namespace
