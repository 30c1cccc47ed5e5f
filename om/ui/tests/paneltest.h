// The panels' tests: the editor's fixture with the drawing resources (pinned fonts) alive for
// the suite, since panels measure their texts when they are built.
#pragma once

#include "editortest.h"
#include "fonttest.h"

#include <kvui/graphics/d2dsupport.h>

namespace PanelTest {

class Fixture : public EditorTest::Fixture {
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

} // namespace PanelTest
