// The pinned test fonts (DejaVu Sans and Sans Bold under a configuration of our own) and an anchor
// for every test of a suite that uses this fixture.
#pragma once

#include <kvui/graphics/d2dsupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

// fontconfig keeps the character sets of added fonts as offsets from their owner, so the leak
// checker cannot see that they are still referenced.
extern "C" __attribute__((weak, visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace KVUiTest {

inline void pinFonts() {
  static const bool done = [] {
    std::string conf = std::string(KVUI_TEST_FONTS) + "/fonts.conf";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return true;
  }();
  (void)done;
}

class FontTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    pinFonts();
    anchor = new KVUi::UiResourceAchor;
  }
  static void TearDownTestSuite() {
    delete anchor;
    anchor = nullptr;
  }
  static inline KVUi::UiResourceAchor* anchor = nullptr;
};

} // namespace KVUiTest
