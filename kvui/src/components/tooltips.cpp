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
constexpr double kPadding = 6, kMaxWidth = 500, kIcon = 16;
}

class Tooltips::Impl final : public PlatformFrame::Client {
public:
  Impl(std::shared_ptr<PlatformFrame> f, bool t)
      : frame(std::move(f)), timer([this] { follow(); }, 100), window(*this), track(t) {}

  std::shared_ptr<PlatformFrame> frame;
  Timer timer;
  PlatformFrame window;
  std::string text, title;
  int icon = 0;
  Point origin;  // the frame window's screen origin when shown (device pixels)
  Point anchor;  // the balloon's top-left on the screen (device pixels)
  Size size;     // the balloon's, in units
  Color background = Color(255, 255, 225), foreground = Color(0, 0, 0);
  bool track;
  bool visible = false;

  Font* font() const { return Font::systemFont(); }

  Size contentSize() const {
    Size s;
    if (!title.empty()) {
      auto bold = font()->derive(font()->size(), Font::Bold);
      Size t = bold->measure(title);
      s.w = t.w + (icon >= 1 && icon <= 3 ? kIcon + 4 : 0);
      s.h = std::max(t.h, icon >= 1 && icon <= 3 ? kIcon : 0.0) + 4;
    }
    Size b = font()->measure(text.empty() ? std::string(" ") : text);
    s.w = std::min(std::max(s.w, b.w), kMaxWidth);
    s.h += b.h;
    return Size(std::ceil(s.w + 2 * kPadding), std::ceil(s.h + 2 * kPadding));
  }

  void paint(Graphics& g, const Rect&) override {
    Rect all(Point(), size);
    g.fillClear(all, background);
    g.setStrokeColor(Color(118, 118, 118));
    g.setLineWidth(1);
    g.paintRect(Rect(all.x1 + 0.5, all.y1 + 0.5, all.x2 - 0.5, all.y2 - 0.5), Graphics::Stroke);
    double y = kPadding;
    g.setTextColor(foreground);
    if (!title.empty()) {
      double x = kPadding;
      if (icon >= 1 && icon <= 3) {
        static const Color colors[] = {Color(0, 102, 204), Color(230, 160, 0), Color(200, 30, 30)};
        g.setFillColor(colors[icon - 1]);
        g.paintEllipse(Rect(x, y, x + kIcon, y + kIcon), Graphics::Fill);
        x += kIcon + 4;
      }
      auto bold = font()->derive(font()->size(), Font::Bold);
      g.setFont(bold.get());
      double h = std::max(bold->measure(title).h, icon >= 1 && icon <= 3 ? kIcon : 0.0);
      g.drawText(title, Rect(x, y, all.x2 - kPadding, y + h), 0, 1);
      y += h + 4;
    }
    g.setFont(font());
    g.drawText(text, Rect(kPadding, y, all.x2 - kPadding, all.y2 - kPadding), 0, 0);
  }

  void platformClosed() override { visible = false; }

  void place() {
    Size s = size = contentSize();
    const Point sc = frame->scale();
    Rect r(anchor.x / sc.x, anchor.y / sc.y, anchor.x / sc.x + s.w, anchor.y / sc.y + s.h);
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
    anchor = Point(anchor.x + now.x - origin.x, anchor.y + now.y - origin.y);
    origin = now;
    place();
  }
};

Tooltips::Tooltips(std::shared_ptr<PlatformFrame> frame, bool track, bool)
    : m_impl(std::make_unique<Impl>(std::move(frame), track)) {}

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
  d.origin = d.frame->screenOrigin();
  // The bottom-left corner of the area, truncated to whole pixels.
  d.anchor = Point(std::trunc(d.origin.x + area.x1 * sc.x), std::trunc(d.origin.y + area.y2 * sc.y));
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

void Tooltips::setText(std::string_view text) {
  m_impl->text = std::string(text);
  if (m_impl->visible && m_impl->window.isOpen()) m_impl->place();
}

bool Tooltips::isVisible() const noexcept { return m_impl->visible; }
void Tooltips::setBackgroundColor(Color c) { m_impl->background = c; }
void Tooltips::setTextColor(Color c) { m_impl->foreground = c; }
const PlatformFrame* Tooltips::balloon() const noexcept { return m_impl->window.isOpen() ? &m_impl->window : nullptr; }

} // namespace KVUi
