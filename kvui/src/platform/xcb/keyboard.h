// The display's keyboard through xkbcommon: the server's keymap (reloaded when it changes),
// key codes as our KeyCode values, and text after compose (dead keys).
#pragma once

#include <kvui/types/geometry.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace KVUi::X11 {

class Keyboard {
public:
  explicit Keyboard(xcb_connection_t* c);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  bool valid() const noexcept { return m_keymap != nullptr; }
  // After a mapping change.
  void reload();

  struct Key {
    KeyCode code;
    std::u32string text;  // what the press types, after compose; empty for a release or a dead key
  };
  // A key event of the window; state is the event's modifier and group state.
  Key translate(std::uint8_t keycode, std::uint16_t state, bool press);

  // The key table: our virtual key for a keysym, 0 for none.
  static std::uint8_t virtualKey(std::uint32_t keysym) noexcept;

private:
  xcb_connection_t* m_conn;
  xkb_context* m_ctx = nullptr;
  xkb_keymap* m_keymap = nullptr;
  xkb_state* m_state = nullptr;
  xkb_compose_table* m_composeTable = nullptr;
  xkb_compose_state* m_compose = nullptr;
};

} // namespace KVUi::X11
