// Lists and panels against the CLIPBOARD of a private X server, xclip playing the other process:
// one server a suite with the platform clipboard on it, and the reason when the tests cannot run.
#pragma once

#include "paneltest.h"

#include <kvui/transfer/clipboard.h>

#include "xclipboard.h"

#include <cstdlib>
#include <string>

namespace EditorTest {

class XClipboardFixture : public PanelFixture {
protected:
  static void SetUpTestSuite() {
    PanelFixture::SetUpTestSuite();
    why = KVUiTest::startClipboardServer(server);
  }
  static void TearDownTestSuite() {
    KVUiTest::stopClipboardServer(server);
    PanelFixture::TearDownTestSuite();
  }
  // Empty when the tests can run: the server started and xclip is there.
  static std::string skipReason() {
    if (!why.empty()) return why;
    if (::system("command -v xclip >/dev/null") != 0) return "xclip is not installed";
    return {};
  }

  static inline KVUiTest::XServerCore* server = nullptr;
  static inline std::string why;
};

} // namespace EditorTest
