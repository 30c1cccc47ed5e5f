// The window tests' private X server (xserver.h) with the pinned test fonts, and key lookup.
#pragma once

#include "fonttest.h"
#include "xserver.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>

namespace KVUiTest {

// Tests skip when Xvfb cannot start; text renders with the pinned fonts.
class XServer : public XServerCore {
public:
  std::string start(int width = 1280, int height = 800) {
    pinFonts();
    return XServerCore::start(width, height);
  }
};

// The server's keycode for a key symbol name ("Return", "a"), 0 when no key has it.
inline std::uint8_t keycodeFor(XServer& x, const char* keysym) {
  xkb_keysym_t want = xkb_keysym_from_name(keysym, XKB_KEYSYM_NO_FLAGS);
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_x11_setup_xkb_extension(x.host, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                              XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
  xkb_keymap* map = xkb_x11_keymap_new_from_device(ctx, x.host, xkb_x11_get_core_keyboard_device_id(x.host),
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
  std::uint8_t found = 0;
  for (xkb_keycode_t k = xkb_keymap_min_keycode(map); map && !found && k <= xkb_keymap_max_keycode(map) && k < 256;
       ++k) {
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(map, k, 0, 0, &syms);
    for (int i = 0; i < n; ++i)
      if (syms[i] == want) found = std::uint8_t(k);
  }
  xkb_keymap_unref(map);
  xkb_context_unref(ctx);
  return found;
}

} // namespace KVUiTest
