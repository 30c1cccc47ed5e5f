// A private X server with the platform clipboard on it, for one test suite: start gives the
// reason the suite cannot run (empty when it can); stop takes the clipboard off, then the server.
#pragma once

#include <kvui/transfer/clipboard.h>

#include "../src/platform/xcb/clipboard.h"
#include "../src/transfer/clipboard_platform.h"
#include "xserver.h"

#include <string>

namespace KVUiTest {

inline std::string startClipboardServer(XServerCore*& server) {
  server = new XServerCore();
  std::string why = server->start();
  if (why.empty()) KVUi::X11::installClipboard();
  return why;
}

inline void stopClipboardServer(XServerCore*& server) {
  KVUi::clearClipboard();
  KVUi::detail::setClipboardPlatform(nullptr);
  delete server;
  server = nullptr;
}

} // namespace KVUiTest
