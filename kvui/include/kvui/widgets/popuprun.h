// The parts of a popup run (a value entry, a drop-down panel, a dialog) that need no window:
// where the popup opens, and what ends its nested loop. The frame opens the window, gives it the
// focus and the grab, runs MessageLoop(frame, type) until a status comes and closes the window;
// a PopupRun wired to the popup's buttons, keys and frame events asks the loop to end with
// accepted (1) or cancelled (2). UI thread only.
#pragma once

#include <kvui/models/event.h>
#include <kvui/types/geometry.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace KVUi {

class Button;
class Component;

namespace PopupIds {
inline constexpr int ok = 0x4F4B0000;      // "OK\0\0"
inline constexpr int cancel = 0x434E434C;  // "CNCL"
} // namespace PopupIds

// The popup's rectangle: at anchor with size; the owner's position is added unless the open mode
// has the popup flag 0x80 (then the window is placed relative to its owner), then the offset;
// finally kept on the desktop (0, 0, desktop): moved left and up by what lies past the right and
// bottom edges, then right and down by what lies before 0, so a popup larger than the desktop
// shows its left or top edge.
Rect placePopup(Point anchor, Size size, std::optional<Point> ownerPosition, int openMode, std::optional<Point> offset,
                Size desktop);

class PopupRun {
public:
  enum Status : std::int32_t { accepted = 1, cancelled = 2 };
  using Exit = std::function<void(Status)>;

  // Registers on the buttons (either may be null) and binds Return, key 19 and Escape (without
  // modifiers) on root, replacing what was bound to them; all of it goes with the run.
  // type 0 runs modal: frame events do not end it.
  PopupRun(Component& root, Button* ok, Button* cancel, int loopType, Exit exit);
  ~PopupRun();
  PopupRun(const PopupRun&) = delete;
  PopupRun& operator=(const PopupRun&) = delete;

  // The popup lost the activation; focusStaysInside: the focus went to the popup or to a frame
  // opened from it (a nested popup), which does not end the run.
  void deactivated(bool focusStaysInside);
  // The owner frame became active again.
  void ownerActivated();
  std::optional<Status> status() const noexcept { return m_status; }

private:
  void end(Status s);

  Component& m_root;
  Exit m_exit;
  std::vector<KeyCode> m_keys;
  std::vector<Event::Registration> m_registrations;
  std::optional<Status> m_status;
  int m_type;
  bool m_live = true;
};

} // namespace KVUi
