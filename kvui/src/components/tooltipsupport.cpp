/*
 * Decides from mouse events and one timer when a component's tip appears and goes. Entering a
 * component with a tip leads to showPending; a tick then asks the host for the text and moves to
 * justShown, and the next tick to shown. Moving or leaving leads to hidePending, from which a tick
 * returns to idle unless another tip is entered first. The display behind it is made by the host
 * and may be null. showText() and its companions use that display directly, without touching the
 * state.
 */
#include <kvui/components/tooltipsupport.h>

#include <kvui/components/component.h>
#include <kvui/components/tooltips.h>

#include "components_log.h"

#include <variant>

namespace KVUi {

KVLib::Logger& tooltipSupportLog() {
  static KVLib::Logger log("TooltipSupport");
  return log;
}

namespace {

constexpr int DEBUG = KVLib::Logger::DEBUG;

// Adapts Tooltips to the display interface; tracking is off, so the balloon does not follow a
// moving frame.
class Balloon final : public TooltipDisplay {
public:
  explicit Balloon(std::shared_ptr<PlatformFrame> f) : m_tips(std::move(f), false, false) {}
  bool show(const Rect& area, std::string_view text) override { return m_tips.show(area, text); }
  void hide() override { m_tips.hide(); }
  bool isVisible() const override { return m_tips.isVisible(); }
  void setText(std::string_view text) override { m_tips.setText(text); }

private:
  Tooltips m_tips;
};

bool hasTooltip(const Component& c) noexcept {
  // A valueless setting would throw when asked; it counts as none.
  const auto& t = c.tooltipValue();
  return !t.valueless_by_exception() && t.index() != 0;
}

// The deepest visible component from c down under the point (the root's) that shows a cut text
// there; labels take no mouse, so the one under the pointer is looked for below the source.
Component* cutTextAt(Component& c, const Point& p) {
  Rect anchor;
  // Backwards, so that of overlapping children the last one is tried first.
  for (auto it = c.children().rbegin(); it != c.children().rend(); ++it) {
    Component& child = **it;
    if (!child.isVisible() || !child.rectToRoot(child.visibleRect()).contains(p)) continue;
    if (Component* found = cutTextAt(child, p)) return found;
    // Only the first child under the point is searched; siblings it covers are not asked, and c
    // itself is tried next.
    break;
  }
  return c.cutText(p, anchor).empty() ? nullptr : &c;
}

} // namespace

std::unique_ptr<TooltipDisplay> TooltipDisplay::balloon(std::shared_ptr<PlatformFrame> frame) {
  return std::make_unique<Balloon>(std::move(frame));
}

TooltipSupport::TooltipSupport(Host& host, int delayMs)
    : m_timer([this] { tick(); }, std::uint64_t(delayMs)), m_display(host.createDisplay()), m_host(host),
      m_delay(delayMs) {}

// The timer goes first, as its tick uses the display and this object.
TooltipSupport::~TooltipSupport() {
  m_timer.stop();
  if (m_display) m_display->hide();
}

void TooltipSupport::restart(std::uint64_t intervalMs) {
  m_timer.setInterval(intervalMs);
  m_timer.start();
}

// Leaves the timer's interval alone; the callers here set it back to m_delay.
void TooltipSupport::hideToolTip() {
  m_state = idle;
  m_timer.stop();
  if (m_display) m_display->hide();
  tooltipSupportLog().log(DEBUG, "hideToolTip");
}

// A tip not yet shown is called off at once. Since m_current ends up null, further calls return
// early and do not prolong the 200 ms.
void TooltipSupport::mouseExited() {
  if (!m_current) return;
  if (m_state == shown || m_state == hidePending || m_state == justShown) {
    // The tip stays a moment: a neighbour with a tip then shows at once.
    m_state = hidePending;
    restart(200);
  } else {
    hideToolTip();
    m_timer.setInterval(std::uint64_t(m_delay));
  }
  tooltipSupportLog().log(DEBUG, "mouseExited ({})", *m_current);
  m_current = nullptr;
}

// m_current is a plain pointer and is still logged on the way out, so this must be called while
// the component is alive.
void TooltipSupport::componentRemoved(const Component* c) {
  if (m_current && c && isInside(m_current, c)) mouseExited();
}

void TooltipSupport::mouseEvent(const MouseEvent& e) {
  // m_current is kept here, so after a click the tip stays away until the pointer leaves m_area or
  // reaches another component with a tip.
  if ((e.button != 0 || e.state.bits != 0 || e.tag == MouseEvent::Exited) && m_state != idle) {
    hideToolTip();
    m_timer.setInterval(std::uint64_t(m_delay));
    return;
  }
  Component* source = e.source;
  if (!source) return;
  const Point pos = source->pointToRoot(e.point);
  Component* c = source;
  while (c && !hasTooltip(*c)) c = c->parent();
  // Nothing here has a tip: a text shown cut tells itself whole.
  if (!c) c = cutTextAt(*source, pos);
  if (!c) {
    mouseExited();
    return;
  }
  // Leaving the area of a shown tip counts as an exit even within the same component. m_current is
  // then null, and the code below enters the component afresh, so a second area gets its own tip
  // after 50 ms.
  if (c != m_current || !m_area.contains(pos)) mouseExited();
  auto& log = tooltipSupportLog();
  if (c == m_current) {
    if (m_state == justShown) return;
    const Point previous = m_last;
    m_last = pos;
    // Measured from the previous event, not from where the pointer came to rest: steps from (50,
    // 50) to (51, 51), (52, 52) and (53, 53) are all small.
    if (Rect(previous.x - 2, previous.y - 2, previous.x + 2, previous.y + 2).contains(pos)) {
      log.log(DEBUG, "mouseMoved ({}@{})- small move", *c, pos);
      return;
    }
    switch (m_state) {
    case idle:
      if (m_timer.stop()) {
        log.log(DEBUG, "mouseMoved ({}@{})- timer restarted", *c, pos);
        m_timer.start();
      }
      return;
    case shown:
      log.log(DEBUG, "mouseMoved ({}@{})- will hide tooltip", *c, pos);
      m_state = hidePending;
      restart(200);
      return;
    default: log.log(DEBUG, "mouseMoved ({}@{})- state: {}", *c, pos, int(m_state)); return;
    }
  }
  m_current = c;
  m_area = m_host.frameBounds();
  // The first move after entering measures from here, not from the last component.
  m_last = pos;
  switch (m_state) {
  case hidePending:
    log.log(DEBUG, "mouseEntered ({}) - show tooltip", *c);
    m_state = showPending;
    restart(50);
    break;
  case idle:
    log.log(DEBUG, "mouseEntered ({}) - start timer", *c);
    m_state = showPending;
    restart(std::uint64_t(m_delay));
    break;
  default: log.log(DEBUG, "mouseEntered ({}) - unexpected internal state", *c); break;
  }
}

void TooltipSupport::tick() {
  switch (m_state) {
  case hidePending:
    hideToolTip();
    m_timer.setInterval(std::uint64_t(m_delay));
    break;
  case showPending:
    if (m_current) {
      tooltipSupportLog().log(DEBUG, "Query tooltip ({})", *m_current);
      Rect area;
      // Asked with the pointer's position now, which may differ from where it entered.
      std::string text = m_host.tooltipOf(*m_current, m_host.mousePosition(), area);
      if (!text.empty()) {
        m_state = justShown;
        m_area = area;
        if (m_display) m_display->show(area, text);
        tooltipSupportLog().log(DEBUG, "showToolTip ({})", *m_current);
      }
    }
    // An empty answer is asked again.
    m_timer.setInterval(100);
    // After a successful show, this same 100 ms tick ends justShown, during which moves over the
    // component are ignored.
    m_timer.start();
    break;
  case justShown:
    m_state = shown;
    // No timeout follows: a shown tip stays until a mouse event or a removal ends it.
    m_timer.stop();
    m_timer.setInterval(std::uint64_t(m_delay));
    break;
  default: break;
  }
}

bool TooltipSupport::showText(const Rect& area, std::string_view text) {
  return m_display && m_display->show(area, text);
}
bool TooltipSupport::isShowing() const { return m_display && m_display->isVisible(); }
void TooltipSupport::setText(std::string_view text) {
  if (m_display) m_display->setText(text);
}
void TooltipSupport::hideText() {
  if (m_display) m_display->hide();
}

} // namespace KVUi
