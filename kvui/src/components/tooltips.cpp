/*
 * Shows one text balloon next to an area of a frame, in a pop-up window of its own. show() stores
 * the text and the area's corner in screen pixels, and place() turns them into a size and a
 * position within the desktop and opens or moves the window. The window then calls back to paint,
 * which repeats the same layout. When tracking is on, a timer compares the frame's screen origin
 * with the one last seen and shifts the balloon by the difference. The texts and the icon must be
 * set before place(), because it measures them.
 */
#include <kvui/components/platformframe.h>
#include <kvui/components/tooltips.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/timer.h>

#include "loop/frame_log.h"

#include <algorithm>
#include <cmath>

namespace KVUi {

namespace {
// All in units; the frame's scale turns them into device pixels.
constexpr double kPadding = 6, kMaxWidth = 500, kIcon = 16, kMargin = 4;
}

class Tooltips::Impl final : public PlatformFrame::Client {
public:
  // The timer and the window both call back into this object, so it must not be copied or moved.
  Impl(std::shared_ptr<PlatformFrame> f, bool t)
      : frame(std::move(f)), timer([this] { follow(); }, 100), window(*this), track(t) {}

  std::shared_ptr<PlatformFrame> frame;
  Timer timer;
  PlatformFrame window;
  std::string text, title;
  int icon = 0;
  Point origin;          // the frame window's screen origin when shown (device pixels)
  Point anchor;          // the balloon's top-left on the screen (device pixels)
  double areaHeight = 0; // of the area the tip belongs to, in units
  Size size;             // the balloon's, in units
  Color background = Color(255, 255, 225), foreground = Color(0, 0, 0);
  bool track;
  bool visible = false;
  double maxWidth = kMaxWidth; // the text's, in units: no wider than the screen allows

  static Font* font() { return Font::systemFont(); }

  void paint(Graphics& g, const Rect&) override {
    Tooltips::paintBalloon(g, text, title, icon, maxWidth, background, foreground);
  }

  // Keeps isVisible() in step when the platform closes the window without hide().
  void platformClosed() override { visible = false; }

  void place() {
    const Point sc = frame->scale();
    // Within the desktop: no wider than it, moved left to fit, and above the area when there is
    // no room below it.
    const Rect desk = frame->desktop();
    const double deskW = desk.width() / sc.x, deskH = desk.height() / sc.y;
    // Leaves room for padding and margin on both sides: a desktop 400 units wide gives 400 - 12 -
    // 8 = 380, while one of 1920 is held to 500.
    maxWidth = deskW > 0 ? std::clamp(deskW - 2 * kPadding - 2 * kMargin, 1.0, kMaxWidth) : kMaxWidth;
    Size s = size = Tooltips::layout(text, title, icon, maxWidth).size;
    double x = anchor.x / sc.x, y = anchor.y / sc.y;
    if (deskW > 0) {
      const double left = desk.x1 / sc.x, top = desk.y1 / sc.y;
      // The upper bound is never let below the lower one, as std::clamp requires; a balloon wider
      // than the desktop keeps its left edge in view.
      x = std::clamp(x, left + kMargin, std::max(left + kMargin, left + deskW - kMargin - s.w));
      // y starts at the area's bottom. On a desktop 1080 high with its top at 0, an area 20 high
      // ending at 1060 and a balloon 30 high, 1090 passes 1076, so y becomes 1010 and the balloon
      // ends at the area's top, 1040.
      if (y + s.h > top + deskH - kMargin && y - areaHeight - s.h >= top + kMargin) y -= areaHeight + s.h;
      y = std::clamp(y, top + kMargin, std::max(top + kMargin, top + deskH - kMargin - s.h));
    }
    Rect r(x, y, x + s.w, y + s.h);
    if (!window.isOpen()) {
      window.setContentScale(sc.x);
      // A pop-up's bounds are relative to its parent's client area.
      Point o = frame->screenOrigin();
      window.create(frame->nativeHandle(), r.translated(Point(-o.x / sc.x, -o.y / sc.y)), PlatformFrame::Popup);
    } else {
      window.setWindowArea(r);
      window.invalidate(Rect(0, 0, s.w, s.h));
    }
  }

  void follow() {
    if (!frame->isOpen()) return;
    Point now = frame->screenOrigin();
    if (now == origin) return;
    // Moves by the same pixels as the frame: if its origin goes from (100, 100) to (130, 90), an
    // anchor at (140, 160) becomes (170, 150).
    anchor = Point(anchor.x + now.x - origin.x, anchor.y + now.y - origin.y);
    origin = now;
    place();
  }
};

Tooltips::Layout Tooltips::layout(std::string_view text, std::string_view title, int icon, double maxWidth) {
  Font* f = Impl::font();
  const bool withIcon = icon >= 1 && icon <= 3;
  Size head;
  if (!title.empty()) {
    auto bold = f->derive(f->size(), Font::Bold);
    const Size t = bold->measure(std::string(title));
    head = Size(t.w + (withIcon ? kIcon + 4 : 0), std::max(t.h, withIcon ? kIcon : 0.0) + 4);
  }
  const std::string body = text.empty() ? std::string(" ") : std::string(text);
  // As wide as the longest line wants, up to the limit; as high as the text wrapped there.
  double natural = 0;
  // Runs once more when at equals the size, so a text without a line break, or the part after the
  // last one, is measured too. For "ab\ncde" the parts start at 0 and 3, and at = 7 ends the loop.
  for (std::size_t at = 0; at <= body.size();) {
    const std::size_t end = std::min(body.find('\n', at), body.size());
    natural = std::max(natural, f->textWidth(body.substr(at, end - at)));
    at = end + 1;
  }
  const double w = std::ceil(std::min(std::max(natural, head.w), maxWidth));
  const Size b = f->measureWrapped(body, w);
  Layout l;
  l.size = Size(std::ceil(std::max(w, b.w) + 2 * kPadding), std::ceil(head.h + b.h + 2 * kPadding));
  l.text = Rect(kPadding, kPadding + head.h, l.size.w - kPadding, l.size.h - kPadding);
  return l;
}

void Tooltips::paintBalloon(Graphics& g, std::string_view text, std::string_view title, int icon, double maxWidth,
                            Color background, Color foreground) {
  // maxWidth must be the value the window was sized with, or the text would wrap differently from
  // the space made for it.
  const Layout l = layout(text, title, icon, maxWidth);
  Font* font = Impl::font();
  Rect all(Point(), l.size);
  g.fillClear(all, background);
  g.setStrokeColor(Color(118, 118, 118));
  g.setLineWidth(1);
  // Inset by half a unit, so that a line one unit wide lies wholly inside the balloon.
  g.paintRect(Rect(all.x1 + 0.5, all.y1 + 0.5, all.x2 - 0.5, all.y2 - 0.5), Graphics::Stroke);
  g.setTextColor(foreground);
  if (!title.empty()) {
    double x = kPadding;
    const double y = kPadding;
    if (icon >= 1 && icon <= 3) {
      static const Color colors[] = {Color(0, 102, 204), Color(230, 160, 0), Color(200, 30, 30)};
      g.setFillColor(colors[icon - 1]);
      g.paintEllipse(Rect(x, y, x + kIcon, y + kIcon), Graphics::Fill);
      x += kIcon + 4;
    }
    auto bold = font->derive(font->size(), Font::Bold);
    g.setFont(bold.get());
    const double h = std::max(bold->measure(std::string(title)).h, icon >= 1 && icon <= 3 ? kIcon : 0.0);
    g.drawText(std::string(title), Rect(x, y, all.x2 - kPadding, y + h), 0, 1);
  }
  g.setFont(font);
  g.drawText(std::string(text), l.text, 3, 0, 0);
}

Tooltips::Tooltips(std::shared_ptr<PlatformFrame> frame, bool track, bool)
    : m_impl(std::make_unique<Impl>(std::move(frame), track)) {}

// Both are stopped while m_impl still exists, since their callbacks use it.
Tooltips::~Tooltips() {
  m_impl->timer.stop();
  m_impl->window.close();
}

bool Tooltips::show(const Rect& area, std::string_view text, int icon, std::string_view title) {
  Impl& d = *m_impl;
  if (!d.frame->isOpen()) return false;
  platformFrameLog().log(KVLib::Logger::DEBUG, "Showing tooptip for {}", d.frame->nativeHandle());
  d.text = std::string(text);
  d.title = std::string(title);
  d.icon = icon;
  const Point sc = d.frame->scale();
  // The base from which follow() measures the frame's later movement.
  d.origin = d.frame->screenOrigin();
  // The bottom-left corner of the area, truncated to whole pixels.
  d.anchor = Point(std::trunc(d.origin.x + area.x1 * sc.x), std::trunc(d.origin.y + area.y2 * sc.y));
  d.areaHeight = area.height();
  d.place();
  if (d.track) d.timer.start();
  d.visible = true;
  return true;
}

void Tooltips::hide() {
  Impl& d = *m_impl;
  platformFrameLog().log(KVLib::Logger::TRACE, "Hiding tooptip for {}", d.frame->nativeHandle());
  d.timer.stop();
  d.window.close();
  d.visible = false;
}

// While hidden, the text is only stored, and the next show() replaces it.
void Tooltips::setText(std::string_view text) {
  m_impl->text = std::string(text);
  if (m_impl->visible && m_impl->window.isOpen()) m_impl->place();
}

bool Tooltips::isVisible() const noexcept { return m_impl->visible; }
void Tooltips::setBackgroundColor(Color c) { m_impl->background = c; }
void Tooltips::setTextColor(Color c) { m_impl->foreground = c; }
// The pointer belongs to this object and is null while no window is open.
const PlatformFrame* Tooltips::balloon() const noexcept { return m_impl->window.isOpen() ? &m_impl->window : nullptr; }

} // namespace KVUi
