// The editor's fixture for panels: components measure text, so the suite runs with the pinned
// fonts and a resource anchor.
#pragma once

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

} // namespace EditorTest
