// Frames and skins without a window: the built-in look without a skin, a frame's own skin reaching
// components as they join, the focus ring and disabled overlay read from the frame's style, and a
// pop-up's components matched below the component that opened it.
#include <kvui/components/frame.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/skin/skin.h>
#include <kvui/skin/style.h>

#include "fonttest.h"

#include <gtest/gtest.h>

using namespace KVUi;
using KVLib::Ref;

namespace {

class FrameSkin : public KVUiTest::FontTest {};

// A frame is styled only by a rule that matches it, so the skins below carry "frame { ... }".
// Counts its stylings.
struct Probe : Component {
  explicit Probe(const char* type, const char* cls = nullptr) {
    setStyleType(type);
    if (cls) addStyleClass(cls);
  }
  void applyStyle(const Style& s) override {
    ++styled;
    Component::applyStyle(s);
  }
  int styled = 0;
};

Ref<Skin> skinOf(const char* text) {
  Ref<Skin> skin(new Skin(std::string("test.skin")));
  skin->parse(std::string_view(text), false);
  return skin;
}

TEST_F(FrameSkin, WithoutASkinTheBuiltInLookStylesTheFrameAndItsComponents) {
  Ref<Frame> f = KVLib::makeRef<Frame>();
  auto* early = static_cast<Probe*>(f->add(KVLib::makeRef<Probe>("pane")));
  EXPECT_EQ(early->styled, 0);  // nothing styled before the frame is
  f->minimalSize();
  ASSERT_TRUE(f->background());
  EXPECT_EQ(f->background()->color(), Color(240, 240, 240));
  EXPECT_EQ(f->focusRingWidth(), 1);
  ASSERT_TRUE(f->disabledOverlay());
  EXPECT_EQ(f->disabledOverlay()->color(), Color(160, 160, 160, 63));
  EXPECT_EQ(early->styled, 1);
  // Styled once: measuring again or attaching elsewhere does not style again.
  f->minimalSize();
  EXPECT_EQ(early->styled, 1);
  auto* late = static_cast<Probe*>(f->add(KVLib::makeRef<Probe>("pane")));
  EXPECT_EQ(late->styled, 1);
  f->reapplySkin(late, f.get(), true);
  EXPECT_EQ(late->styled, 2);
  // Skinning switched off: joining components are left alone.
  f->skinningEnabled = false;
  auto* off = static_cast<Probe*>(f->add(KVLib::makeRef<Probe>("pane")));
  EXPECT_EQ(off->styled, 0);
}

TEST_F(FrameSkin, AFramesOwnSkinStylesItAndEveryComponentThatJoins) {
  Ref<Frame> f = KVLib::makeRef<Frame>();
  int added = 0;
  auto reg = f->addListener(Tags::skinAdded, [&](const FrameEvent&) { ++added; });
  auto* child = static_cast<Probe*>(f->add(KVLib::makeRef<Probe>("pane", "a")));
  f->setSkin(skinOf("frame { weight: 0; }\n"
                    "frame .focus { frame: 3 #0000ff; }\n"
                    "frame .disabled { background: #00ff00; }\n"
                    ".a { weight: 5; }\n"
                    "frame .b { weight: 7; }\n"));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(f->focusRingWidth(), 3);
  ASSERT_TRUE(f->focusRingBrush());
  EXPECT_EQ(f->focusRingBrush()->color(), Color(0, 0, 255));
  ASSERT_TRUE(f->disabledOverlay());
  EXPECT_EQ(f->disabledOverlay()->color(), Color(0, 255, 0));
  EXPECT_EQ(child->weight(), 5);
  auto* joined = static_cast<Probe*>(f->add(KVLib::makeRef<Probe>("pane", "b")));
  EXPECT_EQ(joined->weight(), 7);  // matched below the frame
  // The same skin again changes nothing.
  f->setSkin(f->skin());
  EXPECT_EQ(added, 1);
}

TEST_F(FrameSkin, WithoutFocusRulesTheRingIsOnePixelRed) {
  Ref<Frame> f = KVLib::makeRef<Frame>();
  f->setSkin(skinOf("frame { weight: 1; }\n"));
  EXPECT_EQ(f->focusRingWidth(), 1);
  ASSERT_TRUE(f->focusRingBrush());
  EXPECT_EQ(f->focusRingBrush()->color(), Color(255, 0, 0));
  EXPECT_FALSE(f->disabledOverlay());
}

TEST_F(FrameSkin, APopupsComponentsAreMatchedBelowTheComponentThatOpenedIt) {
  Ref<Frame> editor = KVLib::makeRef<Frame>();
  editor->setSkin(skinOf("frame { weight: 0; }\n"
                         ".mod-editor pane { weight: 9; }\n.mod-editor frame { weight: 0; }\n"
                         ".mod-editor frame .focus { frame: 2; }\n"));
  auto* panel = editor->add(KVLib::makeRef<Probe>("panel", "mod-editor"));
  Component* button = panel->add(KVLib::makeRef<Probe>("button"));
  Ref<Frame> popup = KVLib::makeRef<Frame>(nullptr, button);
  EXPECT_EQ(popup->skin().get(), editor->skin().get());  // no owner yet: the invoker's frame's
  auto* inside = static_cast<Probe*>(popup->add(KVLib::makeRef<Probe>("pane")));
  popup->minimalSize();
  EXPECT_EQ(popup->focusRingWidth(), 2);
  EXPECT_EQ(inside->weight(), 9);
  // A frame opened from nothing is matched as a root.
  Ref<Frame> lone = KVLib::makeRef<Frame>();
  lone->setSkin(editor->skin());
  auto* outside = static_cast<Probe*>(lone->add(KVLib::makeRef<Probe>("pane")));
  EXPECT_EQ(outside->weight(), 0);
}

} // namespace
