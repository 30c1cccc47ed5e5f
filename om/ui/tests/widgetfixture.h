// The editor fixture of the widget and panel tests: a plug-in object with its editor, the pinned
// fonts and the drawing resources that text components need when they are made.
#pragma once

#include <kvui/graphics/d2dsupport.h>

#include "editortest.h"
#include "fonttest.h"

namespace EditorTest {

class WidgetFixture : public Fixture {
protected:
  static void SetUpTestSuite() {
    KVUiTest::pinFonts();
    anchor = new KVUi::UiResourceAchor;
  }
  static void TearDownTestSuite() {
    delete anchor;
    anchor = nullptr;
  }
  void SetUp() override {
    Fixture::SetUp();
    make();
  }

  static inline KVUi::UiResourceAchor* anchor = nullptr;
};

} // namespace EditorTest
