// The editor's fixture for widgets, tables and panels: components measure text, so the suite runs
// with the pinned fonts and a resource anchor.
#pragma once

#include <kvui/graphics/d2dsupport.h>

#include "editortest.h"
#include "fonttest.h"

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

} // namespace EditorTest
