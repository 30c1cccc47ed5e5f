// TooltipSupport: when a frame shows and hides the tooltip of the component under the mouse. The
// frame hands it every component-level mouse event after the component processed it; a small
// state machine and one timer decide when to ask the hovered component for its text and area
// (frame coordinates), and when to hide. Clicks, held buttons or modifiers and leaving the window
// dismiss a tooltip for the current component until the mouse enters another one or leaves the
// tooltip's area.
//
// The frame side is the Host: its bounds, where the mouse is, the tooltip of a component there and
// the window that shows the text. The frame also calls hideToolTip when it deactivates, closes,
// loses its window, starts a drag, and on key and wheel events, and componentRemoved when a
// component leaves its tree. UI thread only.
#pragma once

#include <kvui/components/events.h>
#include <kvui/loop/timer.h>
#include <kvui/types/geometry.h>

#include <memory>
#include <string>
#include <string_view>

namespace KVUi {

class Component;
class PlatformFrame;

// The window a tooltip text shows in.
class TooltipDisplay {
public:
  virtual ~TooltipDisplay() = default;
  virtual bool show(const Rect& area, std::string_view text) = 0;
  virtual void hide() = 0;
  virtual bool isVisible() const = 0;
  virtual void setText(std::string_view text) = 0;
  // A balloon of our own (Tooltips) over the frame's window, without tracking or close button.
  static std::unique_ptr<TooltipDisplay> balloon(std::shared_ptr<PlatformFrame> frame);
};

class TooltipSupport {
public:
  class Host {
  public:
    virtual ~Host() = default;
    virtual Rect frameBounds() const = 0;
    virtual Point mousePosition() const = 0;
    // The tooltip of c at p (frame coordinates); area is filled with where it applies.
    virtual std::string tooltipOf(Component& c, const Point& p, Rect& area) = 0;
    virtual std::unique_ptr<TooltipDisplay> createDisplay() = 0;
  };

  enum State : int { idle = 0, shown = 1, hidePending = 2, showPending = 3, justShown = 4 };

  TooltipSupport(Host& host, int delayMs);
  ~TooltipSupport();
  TooltipSupport(const TooltipSupport&) = delete;
  TooltipSupport& operator=(const TooltipSupport&) = delete;

  void mouseEvent(const MouseEvent& e);
  void mouseExited();
  void hideToolTip();
  // c left the frame's tree: a pending or shown tooltip of it or of a descendant ends.
  void componentRemoved(const Component* c);

  // Direct use by value editors: a text at an area, bypassing the hover logic.
  bool showText(const Rect& area, std::string_view text);
  bool isShowing() const;
  void setText(std::string_view text);
  void hideText();

  State state() const noexcept { return m_state; }
  Component* current() const noexcept { return m_current; }
  const Rect& area() const noexcept { return m_area; }
  const Timer& timer() const noexcept { return m_timer; }

private:
  void tick();
  void restart(std::uint64_t intervalMs);

  Timer m_timer;
  std::unique_ptr<TooltipDisplay> m_display;
  Host& m_host;
  Component* m_current = nullptr;
  int m_delay;
  State m_state = idle;
  Point m_last;
  Rect m_area;
};

} // namespace KVUi
