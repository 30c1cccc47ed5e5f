// The editor's fixture for tests of its tables and panels: the pinned fonts and one UI resource
// anchor for the suite, which widgets need even without a window.
#pragma once

#include "editortest.h"
#include "fonttest.h"

namespace EditorTest {

class UiFixture : public Fixture {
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
