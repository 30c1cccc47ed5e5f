// PlatformFrame: the native window behind a frame, here an X11 window over xcb. It works in device
// pixels; its owner works in frame units, and the window's scale (device pixels per unit) converts.
// The scale is Xft.dpi / 96 (1 when unset), read when the display connection opens and again when
// the resources change; a content scale set by the host wins for its window. Fractions are kept.
//
// Painting: the window keeps an ARGB32 image in device pixels. Invalidations gather until the run
// loop has drained the display's events, then each rectangle is painted by the owner once and the
// image presented; an expose only re-sends the image. So the screen equals the offscreen render.
//
// The display connection lives while a window exists, as an event source of the run loop. When
// it breaks (the server died), every window is closed and reported closed; a later create reopens.
// Drops follow XDND version 5: only the current source's messages count, every drop is answered
// with XdndFinished, dropped data is read as text/uri-list or UTF-8 text up to 16 MiB (no
// incremental transfers).
// UI thread only.
#pragma once

#include <kvui/types/geometry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVUi {

class Graphics;
class Transferable;

// A drag from another program over the window (XDND). The handler answers with action.
struct WindowDragEvent {
  std::uint64_t tag = 0;  // 'DRAGENTR', 'DRAGMOVE', 'DRAGEXIT', 'DRAGDROP'
  Point position;         // frame units
  std::uint8_t sourceActions = 0;  // bits: copy 0x1, move 0x2, link 0x4
  int action = 0;                  // 0 none, 1 copy, 2 move, 3 link; kept from event to event
  std::vector<std::string> types;  // the offered formats (MIME names)
  const Transferable* data = nullptr;  // 'DRAGDROP': the dropped data; a drag of this process: its data on every event
  bool consumed = false;
};

// A mouse or key event as the window translates it, in frame units.
struct WindowInputEvent {
  std::uint64_t tag = 0;  // 'MOUSPRES', 'MOUSRELE', 'MOUSMOVE', 'MOUSEXIT', 'MWHLSCRY', 'MWHLSCRX', 'KEY DOWN', ...
  Point position;
  ButtonState buttons;      // held buttons and modifiers; for a press or release, the button itself
  int button = 0;           // press, release, click: 1 left, 2 middle, 3 right, 4 X1, 5 X2
  int clicks = 0;           // 2 for the press of a double click
  double wheel = 0;         // notches, positive away from the user and to the right
  KeyCode key;              // key events
  std::uint32_t character = 0;  // 'KEY INPU', 'INPUTEXT': one code point
  bool consumed = false;
};

class PlatformFrame {
public:
  // What the window needs of its frame.
  class Client {
  public:
    virtual ~Client() = default;
    virtual void paint(Graphics& g, const Rect& dirty) = 0;
    virtual void setActive(bool) {}
    // The window went away (destroyed by its parent, closed, or the display was lost).
    virtual void platformClosed() {}
    virtual void dpiChanged() {}
    virtual bool canClose() { return true; }
    virtual Size computeMinimalSize() { return {}; }
    // The client area, in frame units, whenever the window's size changes.
    virtual void setBounds(const Rect&) {}
    // Mouse, wheel and key events; each press's text as 'KEY INPU' and, unless consumed,
    // 'INPUTEXT', one per code point after compose.
    virtual void dispatchInput(WindowInputEvent&) {}
    virtual void dispatchDrag(WindowDragEvent&) {}
    // A drag event's handling failed and was logged; the drag goes on as refused.
    virtual void dragFailed() {}
    // A key press that neither it nor its text consumed.
    virtual void dispatchShortcut(WindowInputEvent&) {}
  };

  // Creation flags.
  enum : int {
    Caption = 0x001, MinimizeBox = 0x002, MaximizeBox = 0x004, SystemMenu = 0x008,
    Child = 0x040, Popup = 0x080, Resizable = 0x100,
  };

  explicit PlatformFrame(Client& client);
  ~PlatformFrame();
  PlatformFrame(const PlatformFrame&) = delete;
  PlatformFrame& operator=(const PlatformFrame&) = delete;

  // Creates and maps the window: with Child, inside parent (a window id of the display); with
  // Popup, override-redirect at bounds relative to the parent; otherwise a top-level, transient
  // for the parent's top-level. Returns the client rectangle in frame units. Throws
  // std::runtime_error "Could not connect to the display" or "Could not open window".
  Rect create(std::uintptr_t parent, const Rect& bounds, int flags, int placement = 0);
  bool isOpen() const noexcept;
  // Unmaps and destroys the window; nothing without one. The client is not told.
  void close();
  std::uintptr_t nativeHandle() const noexcept;

  // Cursor shapes, by theme name: 1 wait, 2 west-east, 3 north-south, 4 move, 5 north-east to
  // south-west, 6 north-west to south-east, 8 not allowed, 9 hand. Any other shape shows the
  // default cursor and answers false; so does a shape no theme (nor the core font) has.
  bool setCursor(int shape);
  // Gives the window the keyboard focus.
  void focus();
  void setTitle(const std::string& utf8);
  const std::string& title() const noexcept;
  // False without a window.
  bool invalidate(const Rect& r);
  // Paints what is invalid now.
  void update();
  // The client area in frame units (relative to the parent).
  void setWindowArea(const Rect& client);
  void setSize(Size s);
  // The client rectangle in device pixels; all zero without a window.
  Rect bounds() const;

  // The client area's origin on the screen, in device pixels; (0, 0) without a window.
  Point screenOrigin() const;
  // The parent given at creation (0 for none).
  std::uintptr_t parentHandle() const noexcept;
  // The open window of ours with this handle, or null.
  static PlatformFrame* find(std::uintptr_t handle) noexcept;
  // A disabled window drops its mouse and key input (a modal session over it).
  void setInputEnabled(bool enabled) noexcept;
  bool inputEnabled() const noexcept;
  // Marks the window modal for the window manager (_NET_WM_STATE_MODAL).
  void setModal(bool modal);
  bool modal() const noexcept;

  // An explicit pointer grab, for an open pop-up menu only (it takes the host's pointer): until
  // released or the window closes, presses anywhere reach this window, in its coordinates.
  // False when the server refused it (another program grabs) or there is no window.
  bool grabPointer();
  void releasePointer();
  bool pointerGrabbed() const noexcept;
  // The pointer in frame units relative to the client area, and the modifier and button bits
  // now; zero without a window.
  Point mousePosition() const;
  ButtonState keyModifiers() const;
  // The monitor holding the window's centre (the primary one without a window of its own, while
  // the display is open), device pixels; empty while no window of ours exists.
  Rect desktop() const;
  // Under another parent at a position (frame units), keeping the size.
  void reparent(std::uintptr_t parent, Point at);
  // Maps or unmaps a window that is not a child; nothing otherwise.
  void setVisible(bool visible);

  Point scale() const noexcept;
  // The host's content scale for this window; 0 returns to the display's.
  void setContentScale(double s);

private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

} // namespace KVUi
