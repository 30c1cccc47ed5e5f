// The keyboard behind the host's key events, read from the X server: its keymap and modifier
// state through xkbcommon, the keys held through QueryKeymap. A connection of its own, because
// the host's key events arrive without the server's event that would carry the state.
#include <kvplug/uix/editorui.h>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace KVPlug {

namespace {

class X11Keyboard final : public HostKeyboard {
public:
  explicit X11Keyboard(xcb_connection_t* c) : m_conn(c) {}
  ~X11Keyboard() override {
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_ctx);
    xcb_disconnect(m_conn);
  }
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  bool setUp() {
    m_ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!m_ctx || !xkb_x11_setup_xkb_extension(m_conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                               XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
      return false;
    m_device = xkb_x11_get_core_keyboard_device_id(m_conn);
    return m_device >= 0;
  }

  char32_t typedNow(std::int32_t code) override {
    if (!refresh()) return 0;
    for (xkb_keycode_t k : heldKeys())
      if (baseCharacter(k) == char32_t(code)) return xkb_state_key_get_utf32(m_state, k);
    return 0;
  }

  bool madeWithAltGr(char32_t ch) override {
    if (!refresh() || ch == 0) return false;
    const xkb_mod_index_t level3 = xkb_keymap_mod_get_index(m_keymap, "Mod5");
    if (level3 == XKB_MOD_INVALID) return false;
    for (xkb_keycode_t k : heldKeys()) {
      const xkb_layout_index_t layout = xkb_state_key_get_layout(m_state, k);
      if (layout == XKB_LAYOUT_INVALID) continue;
      const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(m_keymap, k, layout);
      for (xkb_level_index_t level = 0; level < levels; ++level) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(m_keymap, k, layout, level, &syms);
        bool types = false;
        for (int i = 0; i < n; ++i) types = types || xkb_keysym_to_utf32(syms[i]) == ch;
        if (!types) continue;
        std::array<xkb_mod_mask_t, 8> masks{};
        const std::size_t m = xkb_keymap_key_get_mods_for_level(m_keymap, k, layout, level, masks.data(), masks.size());
        for (std::size_t i = 0; i < m; ++i)
          if (masks[i] & (xkb_mod_mask_t(1) << level3)) return true;
      }
    }
    return false;
  }

  bool altGrDown() override {
    if (!refresh()) return false;
    for (xkb_keycode_t k : heldKeys()) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(m_keymap, k, 0, 0, &syms);
      for (int i = 0; i < n; ++i)
        if (syms[i] == XKB_KEY_ISO_Level3_Shift || syms[i] == XKB_KEY_Mode_switch) return true;
    }
    return false;
  }

private:
  // The keymap and the modifier state as the server has them now.
  bool refresh() {
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    m_state = nullptr;
    m_keymap = xkb_x11_keymap_new_from_device(m_ctx, m_conn, m_device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (m_keymap) m_state = xkb_x11_state_new_from_device(m_keymap, m_conn, m_device);
    return m_state != nullptr;
  }

  std::vector<xkb_keycode_t> heldKeys() {
    std::vector<xkb_keycode_t> held;
    xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(m_conn, xcb_query_keymap(m_conn), nullptr);
    if (!r) return held;
    for (int byte = 0; byte < 32; ++byte)
      for (int bit = 0; bit < 8; ++bit)
        if (r->keys[byte] & (1 << bit)) held.push_back(xkb_keycode_t(byte * 8 + bit));
    free(r);
    return held;
  }

  // The key's name as a character: its first level's symbol, upper-cased.
  char32_t baseCharacter(xkb_keycode_t k) const {
    const xkb_layout_index_t layout = xkb_state_key_get_layout(m_state, k);
    const xkb_keysym_t* syms = nullptr;
    if (layout == XKB_LAYOUT_INVALID || xkb_keymap_key_get_syms_by_level(m_keymap, k, layout, 0, &syms) < 1) return 0;
    return xkb_keysym_to_utf32(xkb_keysym_to_upper(syms[0]));
  }

  xcb_connection_t* m_conn;
  xkb_context* m_ctx = nullptr;
  xkb_keymap* m_keymap = nullptr;
  xkb_state* m_state = nullptr;
  std::int32_t m_device = -1;
};

} // namespace

std::unique_ptr<HostKeyboard> openDisplayKeyboard() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  auto keyboard = std::make_unique<X11Keyboard>(c);
  if (!keyboard->setUp()) return nullptr;
  return keyboard;
}

} // namespace KVPlug
