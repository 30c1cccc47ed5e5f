// MenuWindows: an open popup menu in windows of our own, one override-redirect window per open
// level, over an owner window. It runs a popup loop until the tracker ends: keys go to the first
// level's window (which takes the keyboard focus), the pointer to the level under it; a submenu
// opens after the pointer rests on its entry. The first level grabs the pointer, so a press
// outside every level (on the editor, the host or the desktop) closes the menu. UI thread only.
#pragma once

#include <kvui/types/geometry.h>

#include <cstdint>
#include <optional>

namespace KVUi {

class PopupMenu;

class MenuWindows {
public:
  // at and desktop in the owner's client units. The chosen identifier, none when dismissed
  // (Escape, the window gone). std::runtime_error "Could not create menu" when a window cannot
  // open.
  static std::optional<int> track(std::uintptr_t owner, const Point& at, const PopupMenu& menu, const Rect& desktop);
  // Ends the innermost open menu as dismissed (the editor closes, the host takes the focus).
  static void dismiss();
  static bool open() noexcept;
};

} // namespace KVUi
