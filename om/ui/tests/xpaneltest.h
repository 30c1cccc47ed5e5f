// Panels in windows of a private X server: one server per suite, and the reason when none starts
// (each test then skips itself in SetUp).
#pragma once

#include "paneltest.h"
#include "xvfb.h"

#include <string>

namespace EditorTest {

class XPanelFixture : public PanelFixture {
protected:
  static void SetUpTestSuite() {
    PanelFixture::SetUpTestSuite();
    server = new KVUiTest::XServer();
    why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    PanelFixture::TearDownTestSuite();
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
};

} // namespace EditorTest
