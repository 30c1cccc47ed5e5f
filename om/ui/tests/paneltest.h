// The editor's fixture for widgets, tables and panels: components measure text, so the suite runs
// with the pinned fonts and a resource anchor.
#pragma once

#include <kvui/graphics/d2dsupport.h>

#include "editortest.h"
#include "fonttest.h"

#include <kvui/components/events.h>
#include <kvui/widgets/button.h>

#include <tuple>

namespace EditorTest {

class PanelFixture : public Fixture {
protected:
  static void SetUpTestSuite() {
    KVUiTest::pinFonts();
    anchor = new KVUi::UiResourceAchor;
  }
  static void TearDownTestSuite() {
    delete anchor;
    anchor = nullptr;
  }
  static inline KVUi::UiResourceAchor* anchor = nullptr;
};

// The same with the plug-in object and its editor made before each test.
class WidgetFixture : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
  }
};

// A left click on the button, as the mouse gives it: a press and a release.
inline void clickButton(KVUi::Button& b) {
  for (auto [tag, button, state] : {std::tuple{KVUi::MouseEvent::Pressed, 1, int(KVUi::ButtonState::Left)},
                                    std::tuple{KVUi::MouseEvent::Released, 1, 0}}) {
    KVUi::MouseEvent e;
    e.source = &b;
    e.tag = tag;
    e.button = std::uint8_t(button);
    e.state = std::uint16_t(state);
    b.processMouseEvent(e);
  }
}

// The first component of type T in the tree, depth first; null when none.
template <class T> T* findIn(KVUi::Component& c) {
  if (auto* t = dynamic_cast<T*>(&c)) return t;
  for (const auto& child : c.children())
    if (T* t = findIn<T>(*child)) return t;
  return nullptr;
}

} // namespace EditorTest
