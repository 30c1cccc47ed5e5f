// The window tests' private X server (xserver.h) with the pinned test fonts.
#pragma once

#include "fonttest.h"
#include "xserver.h"

namespace KVUiTest {

// Tests skip when Xvfb cannot start; text renders with the pinned fonts.
class XServer : public XServerCore {
public:
  std::string start() {
    pinFonts();
    return XServerCore::start();
  }
};

} // namespace KVUiTest
