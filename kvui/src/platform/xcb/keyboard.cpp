/*
 * Turns X key events into a key code with modifiers plus the text typed, using xkbcommon. The
 * constructor sets up the context, the compose rules and, through reload(), a keymap and state
 * read from the server; translate() then works on these for each event. When a setup step fails
 * the members stay null, and translate() gives empty keys without a state, or text without compose
 * sequences when only the rules are lacking. reload() can be called again to pick up a changed
 * keyboard.
 */
#include "platform/xcb/keyboard.h"

#include "loop/frame_log.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <unordered_map>

namespace KVUi::X11 {

namespace {

// The locale whose compose rules apply: the user's, else the classic one (which xkbcommon maps
// to the en_US rules, dead keys included).
const char* composeLocale() {
  // The usual order of precedence among these variables; one that is set but empty counts as not
  // set.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "C";
}

} // namespace

Keyboard::Keyboard(xcb_connection_t* c) : m_conn(c) {
  m_ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!m_ctx) return;
  // Without the extension m_state stays null, so translate() returns an empty key for each event.
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
    platformFrameLog().log(KVLib::Logger::WARN, "The display has no keyboard extension: no key input");
    return;
  }
  m_composeTable = xkb_compose_table_new_from_locale(m_ctx, composeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
  // A locale without compose rules of its own falls back to the classic ones.
  if (!m_composeTable) m_composeTable = xkb_compose_table_new_from_locale(m_ctx, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (m_composeTable) m_compose = xkb_compose_state_new(m_composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
  reload();
}

// The unref functions accept null, so a half-built object is released the same way.
Keyboard::~Keyboard() {
  xkb_compose_state_unref(m_compose);
  xkb_compose_table_unref(m_composeTable);
  xkb_state_unref(m_state);
  xkb_keymap_unref(m_keymap);
  xkb_context_unref(m_ctx);
}

// Builds the new keymap and state completely before it drops the old pair, so a failure at any
// step leaves the previous keyboard working.
void Keyboard::reload() {
  if (!m_ctx) return;
  std::int32_t device = xkb_x11_get_core_keyboard_device_id(m_conn);
  if (device < 0) return;
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(m_ctx, m_conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return;
  xkb_state* state = xkb_x11_state_new_from_device(keymap, m_conn, device);
  if (!state) {
    xkb_keymap_unref(keymap);
    return;
  }
  xkb_state_unref(m_state);
  xkb_keymap_unref(m_keymap);
  m_keymap = keymap;
  m_state = state;
  // A sequence begun on the old layout must not be finished by a key of the new one.
  if (m_compose) xkb_compose_state_reset(m_compose);
}

// Returns 0 for a keysym that is not in the table, which translate() takes as a character key.
// Left and right modifiers share a code.
std::uint8_t Keyboard::virtualKey(std::uint32_t sym) noexcept {
  static const std::unordered_map<std::uint32_t, std::uint8_t> table = [] {
    std::unordered_map<std::uint32_t, std::uint8_t> t = {
        {XKB_KEY_BackSpace, 1}, {XKB_KEY_Tab, 2}, {XKB_KEY_ISO_Left_Tab, 2}, {XKB_KEY_Clear, 3},
        {XKB_KEY_Return, 4}, {XKB_KEY_KP_Enter, 4}, {XKB_KEY_Pause, 5}, {XKB_KEY_Escape, 6}, {XKB_KEY_space, 7},
        {XKB_KEY_End, 9}, {XKB_KEY_Home, 10}, {XKB_KEY_Left, 11}, {XKB_KEY_Up, 12}, {XKB_KEY_Right, 13},
        {XKB_KEY_Down, 14}, {XKB_KEY_Prior, 15}, {XKB_KEY_Next, 16}, {XKB_KEY_Select, 17},
        {XKB_KEY_Print, 20}, {XKB_KEY_Insert, 21}, {XKB_KEY_Delete, 22}, {XKB_KEY_Help, 23},
        {XKB_KEY_KP_Multiply, 34}, {XKB_KEY_KP_Add, 35}, {XKB_KEY_KP_Separator, 36}, {XKB_KEY_KP_Subtract, 37},
        {XKB_KEY_KP_Decimal, 38}, {XKB_KEY_KP_Divide, 39}, {XKB_KEY_Num_Lock, 52}, {XKB_KEY_Scroll_Lock, 53},
        {XKB_KEY_Shift_L, 54}, {XKB_KEY_Shift_R, 54}, {XKB_KEY_Control_L, 55}, {XKB_KEY_Control_R, 55},
        {XKB_KEY_Alt_L, 56}, {XKB_KEY_Alt_R, 56},
    };
    // Keypad digits and function keys have consecutive keysyms, so a count covers them: keypad 7
    // becomes 31 and F5 becomes 44.
    for (std::uint32_t i = 0; i < 10; ++i) t[XKB_KEY_KP_0 + i] = std::uint8_t(24 + i);
    for (std::uint32_t i = 0; i < 12; ++i) t[XKB_KEY_F1 + i] = std::uint8_t(40 + i);
    return t;
  }();
  auto it = table.find(sym);
  return it == table.end() ? 0 : it->second;
}

// The low eight bits of the state are modifiers and bits 13 and 14 the layout group: 0x2004 means
// Control in the second group.
Keyboard::Key Keyboard::translate(std::uint8_t keycode, std::uint16_t state, bool press) {
  Key k;
  if (!m_state) return k;
  // The event carries the modifiers and group as they were: the state follows it, not the
  // keys pressed while another program had the focus.
  xkb_state_update_mask(m_state, state & 0xff, 0, 0, 0, 0, (state >> 13) & 3);
  std::uint16_t mods = 0;
  // The test is above zero because the call returns a negative value when the keymap lacks the
  // modifier.
  if (xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0) mods |= ButtonState::Shift;
  if (xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0) mods |= ButtonState::Control;
  if (xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0) mods |= ButtonState::Alt;
  if (xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE) > 0) mods |= ButtonState::Windows;
  k.code.modifiers = mods;

  // The level-0 keysym names the key, whatever the modifiers make it type.
  const xkb_layout_index_t layout = xkb_state_key_get_layout(m_state, keycode);
  const xkb_keysym_t* syms = nullptr;
  xkb_keysym_t base = XKB_KEY_NoSymbol;
  if (layout != XKB_LAYOUT_INVALID && xkb_keymap_key_get_syms_by_level(m_keymap, keycode, layout, 0, &syms) > 0)
    base = syms[0];
  // Special keys come first, so Space is reported as code 7 and not as a character.
  if (std::uint8_t vk = virtualKey(base)) {
    k.code.special = vk;
  } else if (base != XKB_KEY_NoSymbol) {
    // Letters are raised to upper case, so the A key gives 65 with or without Shift.
    k.code.character = std::int32_t(xkb_keysym_to_utf32(xkb_keysym_to_upper(base)));
  }
  // Releases stop here: they carry no text, and feeding them to the compose state would count each
  // key twice.
  if (!press) return k;

  const xkb_keysym_t sym = xkb_state_key_get_one_sym(m_state, keycode);
  std::string utf8;
  // This default also covers a missing compose state and keysyms the sequence ignores, such as
  // modifiers; the key then types its plain text. While a sequence is still incomplete no branch
  // below applies, and the text stays empty.
  auto status = XKB_COMPOSE_NOTHING;
  if (m_compose && xkb_compose_state_feed(m_compose, sym) == XKB_COMPOSE_FEED_ACCEPTED)
    status = xkb_compose_state_get_status(m_compose);
  if (status == XKB_COMPOSE_COMPOSED) {
    char buf[64];
    int n = xkb_compose_state_get_utf8(m_compose, buf, sizeof buf);
    // The returned length is the full one, even when the buffer was too small; such cut-off text
    // is dropped whole.
    if (n > 0 && std::size_t(n) < sizeof buf) utf8.assign(buf, std::size_t(n));
    xkb_compose_state_reset(m_compose);
  } else if (status == XKB_COMPOSE_CANCELLED) {
    xkb_compose_state_reset(m_compose);
  } else if (status == XKB_COMPOSE_NOTHING) {
    char buf[64];
    int n = xkb_state_key_get_utf8(m_state, keycode, buf, sizeof buf);
    if (n > 0 && std::size_t(n) < sizeof buf) utf8.assign(buf, std::size_t(n));
  }
  // UTF-8 from xkbcommon is well formed; decode it to code points.
  for (std::size_t i = 0; i < utf8.size();) {
    // The first byte gives the length and the top bits, each further byte adds six: C3 A9 has
    // length 2 and gives 3 shifted by six plus 0x29, which is 0xE9.
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    int len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
    for (int j = 1; j < len && i + std::size_t(j) < utf8.size(); ++j) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + std::size_t(j)]) & 0x3f);
    i += std::size_t(len);
    k.text.push_back(cp);
  }
  return k;
}

} // namespace KVUi::X11
