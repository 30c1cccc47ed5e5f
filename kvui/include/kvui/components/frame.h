// Frame: the root of every component tree shown on screen (the editor in the host's window,
// dialogs, pop-ups, menus). It owns one native window through PlatformFrame and holds what exists
// once per window: the keyboard focus owner, the component grabbing the mouse, the one under it,
// the skin and the deferred calls. Input from the window is dispatched into the tree here: a
// gesture belongs to the component that got its first press; enter and exit follow the hit test;
// keys go to the focus owner, then Tab traversal, then the owner frame; text to the focus owner;
// shortcuts to the focus owner's bindings, then the frame's.
//
// Frames opened from a component of another frame (its invoker) are owned by that frame while
// open: they take its skin, sit over its window and report to it.
//
// Skins: the frame's own, else its owner's, else its invoker's frame's, else the built-in look
// styles each component as it joins a styled or open frame.
//
// Drags: a mouse drag past the threshold on a component whose transfer handler makes data starts
// a transfer; a drag over the window goes to the drop handler of the deepest component under it
// or of an ancestor, the first that takes it.
//
// Exceptions from handlers pass through the dispatch; the phase and flags are restored on the way
// out (the run loop's outermost dispatch logs them). UI thread only.
#pragma once

#include <kvui/components/layouts.h>
#include <kvui/components/platformframe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KVUi {

class Brush;
class Skin;
class TooltipSupport;
class DropHandler;
struct TransferSupport;

// An event about a frame; component may be null.
struct FrameEvent : Event::Object<Frame> {
  Component* component = nullptr;
};

namespace Tags {
inline constexpr std::uint64_t framePopup = tag("FRAMPOPU");
inline constexpr std::uint64_t frameActivated = tag("FRAMACTI");
inline constexpr std::uint64_t frameDeactivated = tag("FRAMDEAC");
inline constexpr std::uint64_t frameClosed = tag("FRAMCLOS");
inline constexpr std::uint64_t frameDrag = tag("FRAMDRAG");
inline constexpr std::uint64_t frameDragEnded = tag("FRAMEDRG");
inline constexpr std::uint64_t childAdded = tag("CHLDADDE");
inline constexpr std::uint64_t childRemoved = tag("CHLDREMO");
inline constexpr std::uint64_t skinAdded = tag("SKINADDE");
inline constexpr std::uint64_t dpiChanged = 0x4450490043484E47ull;  // "DPI" NUL "CHNG"
inline constexpr std::uint64_t focusLost = tag("FCUSLOST");
inline constexpr std::uint64_t focusGained = tag("FCUSGAIN");
} // namespace Tags

class Frame : public Panel {
public:
  // Window kinds and decorations (PlatformFrame's flags) and one of the frame's own.
  using OpenMode = int;
  static constexpr OpenMode Modal = 0x10;
  // What the dispatch is handling now.
  enum Phase : std::uint8_t { None = 0, Mouse = 1, Wheel = 2, Key = 3, Text = 4, Drag = 5, Shortcut = 6 };
  // The drag gesture's threshold from the press, in frame units.
  static constexpr double dragDistance = 10;

  explicit Frame(KVLib::Ref<Layout>&& layout = nullptr, Component* invoker = nullptr);
  ~Frame() override;

  // Opens the native window (parent 0: the owner's window when there is an owner, else the window
  // of the frame whose input is being handled, if any). With Modal,
  // runs a modal loop until the frame closes. Placement: 1 centre on the parent (the desktop
  // without one), 2 centre on the parent's monitor.
  void open(const Rect& bounds, std::uintptr_t parent, OpenMode mode, int placement = 0);
  // Nothing when not open.
  void close();
  bool isOpen() const noexcept;
  bool isActive() const noexcept { return m_active; }
  void setActive(bool active);
  void platformClosed();
  // Called first in every close. The widget layer installs it at start-up: a menu it opened over
  // the closing frame ends, as dismissed. Null for none.
  using CloseHook = void (*)(Frame& frame);
  static void setCloseHook(CloseHook hook) noexcept;
  virtual bool canClose() { return m_closable; }
  void setClosable(bool c) noexcept { m_closable = c; }
  // Called after a failure in a drop on this frame's window was logged; empty unless set.
  void setErrorCallback(std::function<void()> f) { m_errorCallback = std::move(f); }
  const std::function<void()>& errorCallback() const noexcept { return m_errorCallback; }

  // Focus.
  void setFocus(Component* c);
  Component* focusOwner() const noexcept { return m_focus.get(); }
  void focusWindow();
  // The frame of ours whose window has the keyboard focus, or null.
  static Frame* focusedFrame() noexcept;
  // The frame whose window is being served on this thread (input, painting, activation), or null.
  static Frame* current() noexcept;

  // Mouse and window state. captureMouse with no button held also grabs the pointer when the
  // frame was opened as a pop-up (an open menu sees presses anywhere through mouseFilter, until
  // releaseMouse or close); without a pop-up only X's grab of the held button applies.
  void captureMouse(Component* c);
  void releaseMouse();
  void setHoverComponent(Component* c);
  Component* hoverComponent() const noexcept { return m_hover.get(); }
  Component* grabComponent() const noexcept { return m_grab.get(); }
  bool hasMouseGrab(const Component* c) const noexcept { return c && m_grab.get() == c; }
  // c is the grab and a button is held: the gesture's pressed component.
  bool isPressed(const Component* c) const noexcept { return m_buttonsHeld && hasMouseGrab(c); }
  // c is the hover component or one of its ancestors.
  bool isHovered(const Component* c) const noexcept;
  void setCursor(int kind);
  void setTitle(const std::string& utf8);
  Point position() const;
  // The desktop: the monitor holding the window (the primary one), frame units.
  Size screenSize() const;
  Point mousePosition() const;
  ButtonState modifiers() const;
  void reparent(std::uintptr_t parent, Point at);
  // Not for child windows.
  void hideAsync();
  void showAsync();
  Point scale() const;
  Point lastMousePosition() const;
  Point pressPosition() const;
  std::uintptr_t nativeHandle() const noexcept;
  const std::shared_ptr<PlatformFrame>& platformFrame() const noexcept { return m_platform; }
  Component* invoker() const noexcept { return m_invoker; }
  Frame* owner() const noexcept { return m_owner; }

  // Events about the frame.
  template <class F>
  [[nodiscard]] Event::Registration addListener(F&& f) {
    return m_events.addListener(std::forward<F>(f));
  }
  template <class F>
  [[nodiscard]] Event::Registration addListener(std::uint64_t t, F&& f) {
    return m_events.addListener(t, std::forward<F>(f));
  }
  // Every mouse event the frame delivers to a component, before the component.
  Event::Source<MouseEvent>& componentMouseEvents() noexcept { return m_componentMouse; }
  // Every mouse event of the window, before the hit test; consuming one stops it.
  Event::Source<MouseEvent>& mouseFilter() noexcept { return m_mouseFilter; }

  // Tree hooks (called by Component's attach and detach).
  void componentAttached(Component* c);
  void componentDetached(Component* c);
  // Runs f on a later timer tick; calls queued while a batch runs go to the next tick.
  void invokeLater(std::function<void()> f);
  bool hasTooltip(const Component* c) const noexcept;
  // Tooltips of the components under the mouse, shown after 1000 ms; off at construction.
  void setTooltipsEnabled(bool on);
  bool hasTooltips() const noexcept { return bool(m_tooltips); }
  TooltipSupport* tooltipSupport() const noexcept { return m_tooltips.get(); }
  // Made on the first request, kept for the frame's life.
  Animation::Animator* animator() override;
  std::string tooltipOf(Component* c, Point p, Rect& anchor);
  bool isOwnerOf(const Frame* f) const noexcept;
  bool hasOpenOwnedFrames() const noexcept { return m_openOwned != 0; }
  void dpiChanged();

  // Skin: the frame's own, else its owner's, else its invoker's frame's.
  KVLib::Ref<Skin> skin() const;
  void setSkin(KVLib::Ref<Skin> skin);
  void applySkin(Component* c, Component* context);
  void reapplySkin(Component* c, Component* context, bool force);
  void applyStyle(const Style& style) override;
  // Cleared by code that rebuilds a subtree, which then reapplies the skin itself.
  bool skinningEnabled = true;

  // Painting.
  void paint(Graphics& g, const Rect& dirty);
  // One component with its focus ring.
  void paintChild(Graphics& g, Component* c);
  void invalidate(const Rect& r);
  using Component::invalidate;
  void repaintNow(Component* c);
  class OverlayPainter {
  public:
    virtual ~OverlayPainter() = default;
    virtual void paintOverlay(Graphics& g, const Rect& dirty, Frame& frame) = 0;
  };
  void setOverlayPainter(OverlayPainter* p) noexcept { m_overlay = p; }
  double focusRingWidth() const noexcept { return m_focusRingWidth; }
  const KVLib::Ref<Brush>& focusRingBrush() const noexcept { return m_focusRingBrush; }
  // The "background" of the style's "disabled" element; null when it gives none.
  const KVLib::Ref<Background>& disabledOverlay() const noexcept { return m_disabledOverlay; }

  // Input dispatch.
  Component* componentAt(const Point& p);
  void dispatchMouseEvent(MouseEvent& e);
  void dispatchMouseWheelEvent(MouseWheelEvent& e);
  void dispatchKeyEvent(KeyEvent& e);
  void dispatchTextInput(InputEvent& e);
  void dispatchShortcut(KeyEvent& e);
  // Keys the host forwards; true when consumed.
  bool processHostKey(const KeyCode& stroke, std::uint64_t tag);
  bool keyDown(const KeyCode& stroke) { return processHostKey(stroke, KeyEvent::Down); }
  bool keyUp(const KeyCode& stroke) { return processHostKey(stroke, KeyEvent::Up); }
  // 'DRAGENTR', 'DRAGMOVE', 'DRAGEXIT' or 'DRAGDROP' at p (frame units) for the transfer; its
  // component and action tell who took it and how.
  void dispatchDrag(std::uint64_t tag, const Point& p, TransferSupport& support);
  Phase dispatchPhase() const noexcept { return m_phase; }
  bool isFocusFromPress() const noexcept { return m_focusByPress; }
  bool isStartingDrag() const noexcept { return m_dragging; }

  Size computeMinimalSize() override;
  Size computePreferredSize() override;
  void resized() override;

protected:
  void frameInvalidate(const Rect& r) override { invalidate(r); }

private:
  class Window;
  class TooltipHost;
  struct WindowDrag;
  class Events : public Event::Source<FrameEvent> {
  public:
    using Event::Source<FrameEvent>::fire;
  };

  void fire(std::uint64_t tag, Component* c = nullptr);
  void fireUp(std::uint64_t tag, Component* c);
  void walkState(Component* c, bool open);
  void deactivate();
  void runDeferred();
  void deliverCrossing(Component* c, std::uint64_t tag, const MouseEvent& from);
  void dispatchWindowInput(WindowInputEvent& w);
  void dispatchWindowShortcut(WindowInputEvent& w);
  void dispatchWindowDrag(WindowDragEvent& w);

  KVLib::Ref<Brush> m_focusRingBrush;
  double m_focusRingWidth = 1;
  KVLib::Ref<Background> m_disabledOverlay;
  std::function<void()> m_errorCallback;
  bool m_closable = true;
  std::unique_ptr<Window> m_window;
  std::unique_ptr<TooltipHost> m_tooltipHost;
  std::unique_ptr<TooltipSupport> m_tooltips;
  KVLib::Ref<Animation::Animator> m_animator;
  KVLib::Ref<DropHandler> m_dropHandler;
  std::unique_ptr<WindowDrag> m_windowDrag;
  std::shared_ptr<PlatformFrame> m_platform;
  std::optional<Point> m_lastMouse;
  std::optional<Point> m_pressPosition;
  Component* m_invoker = nullptr;
  Frame* m_owner = nullptr;
  KVLib::Ref<Component> m_focus;
  KVLib::Ref<Component> m_pendingFocus;
  KVLib::Ref<Component> m_grab;
  KVLib::Ref<Component> m_hover;
  std::optional<Rect> m_focusRingArea;
  KVLib::Ref<Skin> m_skin;
  Events m_events;
  Event::Source<MouseEvent> m_componentMouse;
  Event::Source<MouseEvent> m_mouseFilter;
  OverlayPainter* m_overlay = nullptr;
  std::int32_t m_openOwned = 0;
  bool m_active = false;
  bool m_dragging = false;
  bool m_painting = false;
  bool m_focusByPress = false;
  bool m_styled = false;
  bool m_skinDerived = false;
  bool m_inResize = false;
  bool m_dying = false;
  bool m_buttonsHeld = false;  // by the last mouse event
  OpenMode m_mode = 0;
  Phase m_phase = None;
  Timer m_deferredTimer;
  std::vector<std::function<void()>> m_deferred;
};

} // namespace KVUi
