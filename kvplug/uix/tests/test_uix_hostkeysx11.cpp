// Host keys translated with the user's layout, read from a private Xvfb whose keys XTEST holds:
// under "de" AltGr+Q types "@" without Alt or Control; Super+R is Control+R; special keys pass
// unchanged. The rules alone over a scripted keyboard first.
#include <kvplug/uix/editorui.h>

#include "hostwindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <map>
#include <string>

namespace {

using B = KVUi::ButtonState;

KVUi::KeyCode key(std::int32_t ch, std::uint16_t mods, std::uint8_t special = 0) {
  KVUi::KeyCode k;
  k.character = ch;
  k.special = special;
  k.modifiers = mods;
  return k;
}

struct ScriptedKeyboard : KVPlug::HostKeyboard {
  std::map<std::int32_t, char32_t> typed;
  std::map<char32_t, bool> altGrMade;
  bool altGr = false;
  char32_t typedNow(std::int32_t code) override { return typed.count(code) ? typed[code] : 0; }
  bool madeWithAltGr(char32_t ch) override { return altGrMade.count(ch) && altGrMade[ch]; }
  bool altGrDown() override { return altGr; }
};

TEST(HostKeys, TheRulesOverAScriptedKeyboard) {
  ScriptedKeyboard kb;
  kb.typed = {{'Q', U'@'}, {'R', U'r'}, {'1', U'!'}, {'C', char32_t(3)}};
  kb.altGrMade = {{U'@', true}};
  const struct {
    const char* what;
    KVUi::KeyCode in;
    bool altGr;
    KVUi::KeyCode out;
  } cases[] = {
      {"AltGr+Q as the host saw it", key('Q', B::Alt | B::Control), true, key('@', 0)},
      {"AltGr alone clears Alt", key('E', B::Alt), true, key('E', 0)},
      {"Super is Control", key('R', B::Windows), false, key('r', B::Control)},
      {"Shift+1 types !", key('1', B::Shift), false, key('!', B::Shift)},
      {"a control character keeps the key", key('C', B::Control), false, key('C', B::Control)},
      {"Alt stays without AltGr", key('X', B::Alt), false, key('X', B::Alt)},
      {"a special key passes with its modifiers", key(0, B::Alt | B::Windows, 11), true, key(0, B::Alt | B::Windows, 11)},
      {"no character passes", key(0, B::Windows), false, key(0, B::Windows)},
  };
  for (const auto& c : cases) {
    kb.altGr = c.altGr;
    EXPECT_EQ(KVPlug::translateKey(c.in, kb), c.out) << c.what;
  }
  // The host's modifier bits are the frame's; the virtual key is the special key.
  const KVUi::KeyCode k = KVPlug::keyCodeOf({'a', 0, 64 | 512 | 0x4000});
  EXPECT_EQ(k, key('a', B::Shift | B::Control));
  EXPECT_EQ(KVPlug::keyCodeOf({0, 11, 0}).special, 11);
}

class HostKeysX11 : public KVPlugTest::HostWindowTest {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
  }
  bool layout(const char* name) {
    return std::system(("setxkbmap -display " + server->display() + " " + name + " >/dev/null 2>&1").c_str()) == 0;
  }
  // Holds the keys named by their symbols while f runs.
  template <class F>
  void holding(std::initializer_list<const char*> syms, F f) {
    std::vector<std::uint8_t> codes;
    for (const char* s : syms) {
      const std::uint8_t c = KVUiTest::keycodeFor(*server, s);
      ASSERT_NE(c, 0) << s;
      codes.push_back(c);
      server->key(c, true);
    }
    f();
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) server->key(*it, false);
  }
};

TEST_F(HostKeysX11, AltGrUnderDeTypesWithoutAltOrControl) {
  ASSERT_TRUE(layout("de"));
  auto kb = KVPlug::openDisplayKeyboard();
  ASSERT_NE(kb, nullptr);
  holding({"ISO_Level3_Shift", "q"}, [&] {
    EXPECT_EQ(KVPlug::translateKey(key('Q', B::Alt | B::Control), *kb), key('@', 0));
  });
  holding({"q"}, [&] { EXPECT_EQ(KVPlug::translateKey(key('Q', 0), *kb), key('q', 0)); });
}

TEST_F(HostKeysX11, SuperIsControlUnderUs) {
  ASSERT_TRUE(layout("us"));
  auto kb = KVPlug::openDisplayKeyboard();
  ASSERT_NE(kb, nullptr);
  holding({"Super_L", "r"}, [&] {
    const KVUi::KeyCode k = KVPlug::translateKey(key('R', B::Windows), *kb);
    EXPECT_EQ(std::towupper(wint_t(k.character)), wint_t('R'));
    EXPECT_EQ(k.modifiers, B(B::Control));
  });
  holding({"Shift_L", "1"}, [&] { EXPECT_EQ(KVPlug::translateKey(key('1', B::Shift), *kb), key('!', B::Shift)); });
  // Alt with the plain Alt key (no AltGr on this layout) stays.
  holding({"Alt_L", "x"}, [&] { EXPECT_EQ(KVPlug::translateKey(key('X', B::Alt), *kb), key('x', B::Alt)); });
}

} // namespace
