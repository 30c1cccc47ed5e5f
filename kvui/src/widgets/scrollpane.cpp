#include <kvui/widgets/scrollpane.h>

#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/shapes.h>
#include <kvui/skin/style.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace KVUi {

namespace {

KVLib::Logger& scrollLog() {
  static KVLib::Logger log("Scroll");
  return log;
}

// Arrow keys as the key layer names them.
constexpr std::uint8_t leftKey = 11, upKey = 12, rightKey = 13, downKey = 14;

const KVLib::Ref<Background>& areaBackground() {
  static const KVLib::Ref<Background> grey = KVLib::makeRef<SolidColor>(Color(0x7F, 0x7F, 0x7F, 0xFF));
  return grey;
}

Size ceilSize(Size s) { return s.ceil(); }

// Saves a value and restores it on leaving the scope.
template <class T> struct Keep {
  T& ref;
  T saved;
  Keep(T& r, T v) : ref(r), saved(r) { ref = v; }
  ~Keep() { ref = saved; }
};

void putDouble(std::vector<std::uint8_t>& out, double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(u >> (8 * i)));
}

double getDouble(const std::uint8_t* p) {
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= std::uint64_t(p[i]) << (8 * i);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

} // namespace

// ---- scroll value -------------------------------------------------------------------------------

void ScrollPane::Impl::_ScrollValue::update(double total, double visible, double value) {
  const auto t = std::int64_t(std::trunc(total)), m = std::int64_t(std::trunc(total - visible)),
             v = std::int64_t(std::trunc(value));
  if (t == m_total && m == m_maximum && v == m_value) return;
  m_total = t, m_maximum = m, m_value = v;
  ValueModelEvent e;
  e.source = this;
  e.tag = ValueChangedTag;
  fire(e);
}

// ---- view port ----------------------------------------------------------------------------------

ScrollPane::Impl::Impl(ScrollPane& owner)
    : m_owner(owner), m_h(std::make_shared<_ScrollValue>()), m_v(std::make_shared<_ScrollValue>()),
      m_flick([this] { m_owner.flickStep(); }, 100) {
  setStyleType(owner.type().text());
  addStyleClass("ui-viewport");
  auto moved = [this](const ValueModelEvent&) {
    if (updateView()) m_owner.repaint();
  };
  m_hReg = m_h->addListener(moved);
  m_vReg = m_v->addListener(moved);
}

ScrollPane::Impl::~Impl() {
  m_header = nullptr;
  m_flick.stop();
  m_hReg = {};
  m_vReg = {};
}

void ScrollPane::Impl::setViewBounds(const Rect& c, const Rect& v) {
  setBounds(v);
  // The view port lays nothing out itself: once it has its bounds it is laid out.
  pack();
  const std::uint32_t before = m_state;
  {
    Keep<std::uint32_t> busy(m_state, 2);
    m_h->update(c.width(), v.width(), -c.x1);
    m_v->update(c.height(), v.height(), -c.y1);
  }
  if (before == 2) return;
  moveView();
}

bool ScrollPane::Impl::updateView() {
  if (m_state == 2) return false;
  return moveView();
}

bool ScrollPane::Impl::moveView() {
  Component* view = firstChild();
  if (!view) return false;
  std::optional<Rect> replay;
  {
    Keep<std::uint32_t> busy(m_state, 2);
    const Rect old = view->bounds();
    const Rect next(Point(-double(m_h->number()), -double(m_v->number())),
                    Size(double(m_h->total()), double(m_v->total())));
    if (m_pendingSet) {
      m_pendingSet = false;
      Rect p = m_pending;
      if (!view->isPacked() && old.height() != 0) p.translate({next.x1 - old.x1, next.y1 - old.y1});
      replay = p;
    }
    view->setBounds(next);
  }
  if (replay) scrollRectToVisible(*replay);
  return true;
}

void ScrollPane::Impl::scrollRectToVisible(const Rect& r) {
  if (!isPacked() && m_state != 2) {
    m_pending = r;
    m_pendingSet = true;
    return;
  }
  Component* view = firstChild();
  if (!view) return;
  const Rect w = view->bounds();
  const Size port = bounds().size();
  Rect c = w;
  c.clampTo(Rect(0, 0, port.w, port.h));
  Rect u = c;
  u.unite(r);
  const double dx = (c.x1 - u.x1) + (c.x2 - u.x2), dy = (c.y1 - u.y1) + (c.y2 - u.y2);
  if (dx == 0 && dy == 0) return;
  scrollLog().log(KVLib::Logger::DEBUG, "MV {}.{}", dx, dy);
  auto limit = [](double pos, double portExtent, double viewExtent) {
    if (pos > 0) return 0.0;
    return std::max(pos, std::min(0.0, portExtent - viewExtent));
  };
  const double x = limit(w.x1 + std::trunc(dx), port.w, w.width());
  const double y = limit(w.y1 + std::trunc(dy), port.h, w.height());
  Keep<std::uint32_t> idle(m_state, 0);
  setViewBounds(Rect(Point(x, y), w.size()), bounds());
}

void ScrollPane::Impl::notify(const Event::Object<Component>& event) {
  // The view moved by the view port itself: nothing to lay out again.
  if (event.tag == Tags::sizeChanged && m_state == 2) return;
  Component::notify(event);
  if (event.tag == Tags::sizeChanged) {
    if (parent()) parent()->notify(event);
  } else if (event.tag == Tags::dragMove) {
    dragScroll();
  }
}

void ScrollPane::Impl::dragScroll() {
  Component* view = firstChild();
  if (!view || !frame()) return;
  const Point p = pointFromRoot(frame()->mousePosition());
  const Rect w = view->bounds();
  const Rect s = view->visibleRect();
  if ((s.x1 == w.x1 && s.y1 == w.y1 && s.x2 == w.x2 && s.y2 == w.y2) || !s.contains(p)) return;
  Rect in(s.x1 + 20, s.y1 + 20, s.x2 - 20, s.y2 - 20);
  in.normalize();
  if (in.isEmpty() || in.contains(p)) return;
  Rect q(p.x - 20, p.y - 20, p.x + 20, p.y + 20);
  if (p.y < in.y1) q.y2 = in.y1;
  else if (p.y >= in.y2) q.y1 = in.y2;
  if (p.x < in.x1) q.x2 = in.x1;
  else if (p.x >= in.x2) q.x1 = in.x2;
  q.clampTo(w);
  scrollRectToVisible(q);
}

// ---- scroll pane --------------------------------------------------------------------------------

ScrollPane::ScrollPane(KVLib::Ref<Component> view, std::uint32_t flags) : Component(0), UseStyleFlags(flags) {
    setStyleType("scrollpane");
  addStyleClass("ui-scrollpane");
  m_port = KVLib::makeRef<Impl>(*this);
  Component::add(KVLib::Ref<Component>(m_port));
  for (std::uint32_t o : {1u, 2u}) {
    if (!(flags & o)) continue;
    const bool h = o == 1;
    KVLib::Ref<Layout> layout;
    if (h) layout = KVLib::makeRef<FlowLayout>(0x811, 2.0, Size(0, 0));
    else layout = KVLib::makeRef<StackLayout>(0x80A, 2.0, Size(0, 0));
    auto panel = KVLib::makeRef<Panel>(std::move(layout), 3, h ? HorizontalAreaId : VerticalAreaId);
    panel->addStyleClass("ui-scroller-area");
    panel->setBackground(areaBackground());
    panel->add(KVLib::makeRef<Scrollbar>(h ? HorizontalBarId : VerticalBarId,
                                         h ? std::shared_ptr<NumberModel>(m_port->m_h) : m_port->m_v, o));
    Component::add(std::move(panel));
  }
  if (!view) throw std::invalid_argument("bad component");
  if (flags & DragScroll)
    m_dragReg = view->mouseEvents().addListener([this](const MouseEvent& e) { viewMouse(e); });
  m_wheelReg = mouseWheelEvents().addListener([this](const MouseWheelEvent& e) { wheel(e); });
  m_port->add(std::move(view));
}

ScrollPane::~ScrollPane() {
  m_dragReg = {};
  m_wheelReg = {};
}

KVLib::Ref<Component> ScrollPane::view() const { return KVLib::Ref<Component>(m_port->firstChild()); }

void ScrollPane::setHeader(KVLib::Ref<Component> header) {
  Component* old = m_port->m_header.get();
  if (header) {
    Component* h = header.get();
    if (h != old) replace(std::move(header), old);
    m_port->m_header = KVLib::Ref<Component>(h);
  } else {
    if (old) remove(old, true);
    m_port->m_header = nullptr;
  }
}

ScrollPane::Scrollbar* ScrollPane::horizontalScrollBar() const noexcept {
  Component* a = horizontalBarArea();
  return a ? static_cast<Scrollbar*>(a->findChild(HorizontalBarId)) : nullptr;
}

ScrollPane::Scrollbar* ScrollPane::verticalScrollBar() const noexcept {
  Component* a = verticalBarArea();
  return a ? static_cast<Scrollbar*>(a->findChild(VerticalBarId)) : nullptr;
}

double ScrollPane::horizontalBarHeight() {
  Component* a = horizontalBarArea();
  return a ? a->minimalSize().h : 0;
}

double ScrollPane::verticalBarWidth() {
  Component* a = verticalBarArea();
  return a ? a->minimalSize().w : 0;
}

void ScrollPane::addToHorizontalBarArea(KVLib::Ref<Component> c, bool beforeBar) {
  if (Component* a = horizontalBarArea()) a->addBefore(std::move(c), beforeBar ? horizontalScrollBar() : nullptr, true);
}

void ScrollPane::addToVerticalBarArea(KVLib::Ref<Component> c, bool beforeBar) {
  if (Component* a = verticalBarArea()) a->addBefore(std::move(c), beforeBar ? verticalScrollBar() : nullptr, true);
}

Size ScrollPane::viewSize() const {
  Component* v = m_port->firstChild();
  return v ? v->bounds().size() : Size();
}

Size ScrollPane::viewSizeLimit() {
  const double extra = (m_styleFlagSet & ExtraInset) ? 2 : 0;
  Size s(bounds().width() - 2 * m_inset.x - extra, bounds().height() - 2 * m_inset.y - extra);
  if (header()) s.h -= header()->bounds().height();
  Component* ha = horizontalBarArea();
  Component* va = verticalBarArea();
  if (ha) {
    s.w = -1;
    if (va) s.h = -1;
    else s.h -= ha->minimalSize().h;
  } else if (va) {
    s.w -= va->minimalSize().w;
    s.h = -1;
  }
  return s;
}

Size ScrollPane::sizeFor(Size s, bool preferred) {
  Component* view = m_port->firstChild();
  const Size m = view ? ceilSize(view->computeMinimalSize()) : Size();
  Component* ha = horizontalBarArea();
  Component* va = verticalBarArea();
  if (!preferred) {
    if (!ha) s.w = m.w;
    if (!va) s.h = m.h;
  }
  if (header()) s.w = std::max(s.w, header()->minimalSize().w);
  if (ha) {
    const Size a = ha->minimalSize();
    s.h += a.h;
    s.w = std::max(s.w, std::min(m.w, a.w));
  }
  if (va) {
    const Size b = va->minimalSize();
    s.w += b.w;
    s.h = std::max(s.h, std::min(m.h, b.h));
  }
  s.w += 2 * m_inset.x;
  s.h += 2 * m_inset.y;
  if (m_styleFlagSet & ExtraInset) s.w += 2, s.h += 2;
  if (header()) s.h += header()->minimalSize().h;
  return s;
}

Size ScrollPane::computeMinimalSize() {
  Component* view = m_port->firstChild();
  return sizeFor(view ? ceilSize(view->preferredViewportSize()) : Size(), false);
}

Size ScrollPane::computePreferredSize() {
  Component* view = m_port->firstChild();
  return sizeFor(view ? ceilSize(view->preferredSize()) : Size(), true);
}

std::uint8_t ScrollPane::stretch() {
  Component* view = m_port->firstChild();
  std::uint8_t s = view ? view->stretch() : 0;
  if (m_styleFlagSet & HorizontalBar) s |= 1;
  if (m_styleFlagSet & VerticalBar) s |= 2;
  return s;
}

void ScrollPane::doPack() {
  Component* view = m_port->firstChild();
  const double extra = (m_styleFlagSet & ExtraInset) ? 1 : 0;
  Rect r(m_inset.x + extra, m_inset.y + extra, bounds().width() - m_inset.x - extra,
         bounds().height() - m_inset.y - extra);
  Rect headerRect;
  if (header()) {
    const double h = header()->minimalSize().h;
    headerRect = Rect(r.x1, r.y1, r.x2, r.y1 + h);
    r.y1 += h;
  }
  Component* ha = horizontalBarArea();
  Component* va = verticalBarArea();
  const double hh = ha ? ha->minimalSize().h : 0;
  const double vw = va ? va->minimalSize().w : 0;
  Size a = r.size();
  Size p = view ? ceilSize(view->preferredSize()) : Size();
  if (!(m_styleFlagSet & BarsAsNeeded)) {
    a.h -= hh;
    a.w -= vw;
  } else {
    if (a.w < p.w) a.h -= hh;
    if (a.h < p.h) a.w -= vw;
  }
  if (!ha) p.w = a.w;
  if (!va) p.h = a.h;
  p.w = std::max(p.w, a.w);
  p.h = std::max(p.h, a.h);
  const Rect v(r.topLeft(), a);
  const double sx = std::min(double(m_port->m_h->number()), p.w - a.w);
  const double sy = std::min(double(m_port->m_v->number()), p.h - a.h);
  if (ha) {
    ha->setBounds(Rect(Point(v.x1, v.y2), Size(a.w, hh)));
    ha->setVisible(!(m_styleFlagSet & BarsAsNeeded) || p.w > a.w);
  }
  if (va) {
    va->setBounds(Rect(r.x2 - vw, r.y1, r.x2, r.y2));
    va->setVisible(!(m_styleFlagSet & BarsAsNeeded) || p.h > a.h);
  }
  if (header()) header()->setBounds(headerRect);
  m_port->setViewBounds(Rect(Point(-sx, -sy), p), v);
}

void ScrollPane::notify(const Event::Object<Component>& event) {
  if (event.tag == Tags::recompute && event.source != this) {
    Event::Object<Component> e{m_port.get(), Tags::sizeChanged};
    Component::notify(e);
    return;
  }
  if (event.tag == Tags::sizeChanged) {
    if (!event.source || event.source->parent() != this) return;
    if (m_port->m_state != 2) {
      forceRecomputeTree(false);
      repaint();
    }
  }
  Component::notify(event);
}

void ScrollPane::applyStyle(const Style& style) {
  Component::applyStyle(style);
  style.inset(m_inset, m_inset);
  const double frame = style.lineWidthValue(0);
  if (frame != 0 && !dynamic_cast<const FrameBackground*>(background().get()))
    setBackground(KVLib::makeRef<FrameBackground>(style.pen(Pen()), background(), 15));
}

std::optional<std::vector<std::uint8_t>> ScrollPane::saveState() {
  Component* view = m_port->firstChild();
  if (!view) return std::nullopt;
  const Rect r = view->rectFromParent(view->visibleRect());
  std::vector<std::uint8_t> out;
  out.reserve(32);
  for (double d : {r.x1, r.y1, r.x2, r.y2}) putDouble(out, d);
  return out;
}

void ScrollPane::restoreState(const std::vector<std::uint8_t>& state) {
  // A short state is a read past its end; a project may also carry NaN or infinite numbers,
  // which would lay the view out at NaN.
  if (state.size() < 32) return;
  double d[4];
  for (int i = 0; i < 4; ++i) {
    d[i] = getDouble(state.data() + 8 * i);
    if (!std::isfinite(d[i])) return;
  }
  Rect r(d[0], d[1], d[2], d[3]);
  if (Component* view = m_port->firstChild()) r = view->rectToParent(r);
  m_port->scrollRectToVisible(r);
}

void ScrollPane::wheel(const MouseWheelEvent& e) {
  Scrollbar* h = horizontalScrollBar();
  Scrollbar* v = verticalScrollBar();
  Scrollbar* target = nullptr;
  if (v && e.tag == MouseWheelEvent::Vertical) target = v;
  else if (h && e.tag == MouseWheelEvent::Horizontal) target = h;
  else if ((h != nullptr) != (v != nullptr)) target = h ? h : v;
  if (!target) return;
  MouseWheelEvent copy = e;
  target->mouseWheelMoved(copy);
  if (copy.handled) e.handled = true;
}

void ScrollPane::viewMouse(const MouseEvent& e) {
  Impl& port = *m_port;
  if (e.tag == MouseEvent::Pressed && e.button == 2) {
    port.m_state = 1;
    port.m_last = e.point;
    port.m_pressTime = Timer::clockNow();
    port.m_velocity = Point();
    port.m_flick.stop();
    if (frame()) frame()->setCursor(4);
  } else if (e.tag == MouseEvent::Dragged && port.m_state == 1 && e.state.test(ButtonState::Middle)) {
    const Point d(e.point.x - port.m_last.x, e.point.y - port.m_last.y);
    port.m_h->setNumber(std::int64_t(std::trunc(double(port.m_h->number()) - d.x)));
    port.m_v->setNumber(std::int64_t(std::trunc(double(port.m_v->number()) - d.y)));
    const double elapsed = double(Timer::clockNow() - port.m_pressTime);
    const double k = 1.0 / std::max(1.0, elapsed);
    port.m_velocity = Point((port.m_velocity.x + k * d.x) * 0.5, (port.m_velocity.y + k * d.y) * 0.5);
    port.m_last = e.point;
    if (frame()) frame()->setCursor(4);
  } else if (e.tag == MouseEvent::Released && port.m_state == 1 && !e.state.test(ButtonState::Middle)) {
    if (frame()) frame()->setCursor(0);
    if (port.m_velocity.length() >= 0.01) {
      port.m_velocity = Point(port.m_velocity.x * 4, port.m_velocity.y * 4);
      port.m_flick.setInterval(10);
      port.m_flick.start();
    } else {
      port.m_state = 0;
      port.m_velocity = Point();
    }
  }
}

void ScrollPane::flickStep() {
  Impl& port = *m_port;
  if (port.m_state == 1 && port.m_velocity.length() >= 0.01) {
    port.m_h->setNumber(std::int64_t(std::trunc(double(port.m_h->number()) - port.m_velocity.x * 100)));
    port.m_v->setNumber(std::int64_t(std::trunc(double(port.m_v->number()) - port.m_velocity.y * 100)));
    port.m_velocity = Point(port.m_velocity.x * 0.85, port.m_velocity.y * 0.85);
  } else {
    port.m_state = 0;
    port.m_velocity = Point();
    port.m_flick.stop();
  }
}

// ---- scroll bar ---------------------------------------------------------------------------------

ScrollPane::Scrollbar::Scrollbar(int id, std::shared_ptr<NumberModel> model, std::uint32_t orientation)
    : Widget<Component>(id), UseStyleFlags(orientation), m_model(std::move(model)), m_repeat([this] {
        repeatStep();
        if (m_repeat.interval() == 250) m_repeat.setInterval(80);
      }, 250) {
    setStyleType("scrollbar");
  addStyleClass("ui-scrollbar");
  setMouseOverride(true);
  setWheelOverride(true);
  if (m_model) m_reg = m_model->addListener([this](const ValueModelEvent& e) { modelChanged(e); });
  updateProportion();
}

ScrollPane::Scrollbar::~Scrollbar() {
  m_repeat.stop();
  m_reg = {};
}

Rect ScrollPane::Scrollbar::inner() const noexcept {
  const Rect& b = bounds();
  return {b.x1 + m_inset.x, b.y1 + m_inset.y, b.x2 - m_inset.x, b.y2 - m_inset.y};
}

void ScrollPane::Scrollbar::resized() {
  m_track = inner();
  if (m_buttons) {
    const double bw = m_buttons->size().w;
    if (horizontal()) m_track.x1 += bw + m_inset.x, m_track.x2 -= bw + m_inset.x;
    else m_track.y1 += bw + m_inset.y, m_track.y2 -= bw + m_inset.y;
  }
  updateProportion();
}

void ScrollPane::Scrollbar::updateProportion() {
  if (!m_model) return;
  const double total = double(m_model->defaultNumber());
  const double p = (total - double(m_model->maximum())) / total;
  // A total of 0 gives no proportion: the bar keeps the one it had.
  if (std::isnan(p) || p == m_proportion) return;
  m_proportion = p;
  repaint();
}

Rect ScrollPane::Scrollbar::thumbRect() const {
  const double length = horizontal() ? m_track.width() : m_track.height();
  const double thumb = std::max(1.5 * m_pen.width, length * (m_proportion > 0 ? m_proportion : 1));
  const double maximum = m_model ? double(m_model->maximum()) : 0;
  double offset = 0;
  if (m_proportion < 1 && maximum != 0) offset = double(m_model->number()) / maximum * (length - thumb);
  if (horizontal()) return {m_track.x1 + offset, m_track.y1, m_track.x1 + offset + thumb, m_track.y2};
  return {m_track.x1, m_track.y1 + offset, m_track.x2, m_track.y1 + offset + thumb};
}

ScrollPane::Scrollbar::Part ScrollPane::Scrollbar::hitTest(const Point& p) const {
  if (m_thumbCache.contains(p)) return Thumb;
  if (!inner().contains(p)) return None;
  if (horizontal()) {
    if (p.x < m_track.x1 - m_inset.x) return Decrement;
    if (p.x >= m_track.x2 + m_inset.x) return Increment;
  } else {
    if (p.y < m_track.y1 - m_inset.y) return Decrement;
    if (p.y >= m_track.y2 + m_inset.y) return Increment;
  }
  return None;
}

bool ScrollPane::Scrollbar::scrollBy(double f) {
  if (!m_model) return false;
  const double value = double(m_model->number());
  const double n = value + f * double(m_model->defaultNumber());
  if (n == value) return false;
  const std::int64_t before = m_model->number();
  // Whole steps arrive with rounding noise (0.1 x -0.2 x 2000 is -40.000000000000004): truncated
  // as they are, a notch down and a notch up would not come back to the same place.
  const double whole = std::round(n);
  m_model->setNumber(std::int64_t(std::abs(n - whole) < 1e-9 * std::max(1.0, std::abs(n)) ? whole : std::trunc(n)));
  return m_model->number() != before;
}

bool ScrollPane::Scrollbar::repeatStep() {
  if (m_hover == Thumb) return false;
  const Rect thumb = thumbRect();
  if (m_hover == None && (!bounds().contains(m_press) || thumb.contains(m_press))) return false;
  const double start = horizontal() ? thumb.x1 : thumb.y1;
  const double direction = start > along(m_press) ? -1 : 1;
  return scrollBy(direction * m_step);
}

Size ScrollPane::Scrollbar::computeMinimalSize() {
  const double e = m_pen.width;
  const double acrossInset = horizontal() ? m_inset.y : m_inset.x, alongInset = horizontal() ? m_inset.x : m_inset.y;
  double thickness = e + 2 * acrossInset;
  double length = 4 * alongInset + 3.5 * e;
  if (m_buttons) {
    const Size b = m_buttons->size();
    thickness = std::max(thickness, 2 * acrossInset + b.h);
    length += 2 * b.w + alongInset;
  }
  Size s = horizontal() ? Size(length, thickness) : Size(thickness, length);
  if (background()) {
    const Size bg = background()->size();
    s.w = std::max(s.w, bg.w);
    s.h = std::max(s.h, bg.h);
  }
  return s;
}

std::uint8_t ScrollPane::Scrollbar::buttonState(Part end) const {
  if (m_hover != end) return 0;
  const bool down = frame() ? frame()->modifiers().test(ButtonState::Left) : false;
  return down ? 2 : 1;
}

void ScrollPane::Scrollbar::paintComponent(Graphics& g) {
  Component::paintComponent(g);
  const Rect in = inner();
  const Point c = in.center();
  Pen pen = m_pen;
  if ((m_hover == Thumb || m_dragging) && m_over) pen.brush = m_over;
  double cap = pen.style.cap == 1 ? pen.width * 0.5 : 0;
  const Rect t = thumbRect();
  const double a = horizontal() ? t.x1 : t.y1, b = horizontal() ? t.x2 : t.y2;
  if (b - a < 2 * cap) {
    pen.style = LineStyle();
    cap = 0;
  }
  g.setPen(pen);
  Point line[2];
  if (horizontal()) line[0] = {a + cap, c.y}, line[1] = {b - cap, c.y};
  else line[0] = {c.x, a + cap}, line[1] = {c.x, b - cap};
  g.drawLines(line, 1);
  if (!m_buttons) return;
  const Size bs = m_buttons->size();
  Rect ends[2];
  if (horizontal()) {
    ends[0] = Rect(in.x1, in.y1, m_track.x1 - m_inset.x, in.y2);
    ends[1] = Rect(m_track.x2 + m_inset.x, in.y1, in.x2, in.y2);
  } else {
    ends[0] = Rect(in.x1, in.y1, in.x2, m_track.y1 - m_inset.y);
    ends[1] = Rect(in.x1, m_track.y2 + m_inset.y, in.x2, in.y2);
  }
  const double angles[2] = {horizontal() ? 180.0 : -90.0, horizontal() ? 0.0 : 90.0};
  for (int i = 0; i < 2; ++i) {
    Rect r(Point(), bs);
    r.centerIn(ends[i]);
    const std::uint8_t state = buttonState(i == 0 ? Decrement : Increment);
    KVLib::Ref<Brush> fill = state > 0 && m_over ? m_over : pen.brush;
    if (fill) g.setFill(fill);
    const Point rc = r.center();
    Graphics::TransformScope turn(g, Matrix::rotation(angles[i], rc.x, rc.y));
    m_buttons->paintRect(g, r, 0, state);
  }
}

void ScrollPane::Scrollbar::mousePressed(MouseEvent& e) {
  if (e.button != 1 || m_proportion == 0) return;
  m_press = e.point;
  m_thumbCache = thumbRect();
  m_dragging = false;
  m_hover = hitTest(e.point);
  m_step = 0;
  if (m_hover == Thumb) {
    m_dragging = true;
    return;
  }
  if (m_hover == Decrement || m_hover == Increment) m_step = m_proportion * 0.1;
  else if (m_track.contains(e.point)) m_step = m_proportion;
  if (m_step != 0) {
    repeatStep();
    m_repeat.setInterval(250);
    m_repeat.start();
  }
}

void ScrollPane::Scrollbar::mouseReleased(MouseEvent& e) {
  if (e.state.test(ButtonState::Left)) return;
  m_repeat.stop();
  m_step = 0;
  m_thumbCache = thumbRect();
  const bool was = m_dragging;
  m_dragging = false;
  if (was) repaint();
}

void ScrollPane::Scrollbar::mouseMoved(MouseEvent& e) {
  if (e.state.test(ButtonState::Left)) return;
  const Part p = hitTest(e.point);
  if (p != m_hover) {
    m_hover = p;
    repaint();
  }
}

void ScrollPane::Scrollbar::mouseDragged(MouseEvent& e) {
  if (e.state.test(ButtonState::Left) && m_dragging) {
    const double length = horizontal() ? m_track.width() : m_track.height();
    if (length > 0 && scrollBy((along(e.point) - along(m_press)) / length)) m_press = e.point;
  }
  mouseMoved(e);
}

void ScrollPane::Scrollbar::mouseEntered(MouseEvent& e) {
  m_thumbCache = thumbRect();
  mouseMoved(e);
}

void ScrollPane::Scrollbar::mouseExited(MouseEvent&) {
  m_hover = None;
  repaint();
}

void ScrollPane::Scrollbar::mouseWheelMoved(MouseWheelEvent& e) {
  double x = e.delta;
  if (horizontal() && e.tag == MouseWheelEvent::Vertical) x = -x;
  if (e.modifiers.test(0x400)) x = -x;
  scrollBy(x * m_proportion * -0.2);
  e.handled = true;
}

void ScrollPane::Scrollbar::keyPressed(KeyEvent& e) {
  if (!m_model) return;
  const std::uint8_t k = e.key.special;
  int dir = 0;
  if (k == leftKey || k == upKey) dir = -1;
  else if (k == rightKey || k == downKey) dir = 1;
  if (!dir) return;
  m_model->step(dir * (e.key.isShift() ? 10 : 1));
  e.handled = true;
}

void ScrollPane::Scrollbar::modelChanged(const ValueModelEvent& e) {
  updateProportion();
  m_thumbCache = thumbRect();
  repaint();
  if ((e.tag == ValueChangedTag || e.tag == Event::tag("LISTCHNG")) && editing()) {
    EditScope scope(*this);
    fireChange();
  }
}

void ScrollPane::Scrollbar::applyStyle(const Style& style) {
  Component::applyStyle(style);
  style.applyPen(m_pen, m_pen);
  m_over = nullptr;
  style.colorBrush(m_over, nullptr, 1 | Style::singleState);
  style.inset(m_inset, m_inset);
  style.element([this](const Style& s) {
    KVLib::Ref<Background> b;
    if (s.background(b, nullptr) || b) m_buttons = b;
  }, "", "", "ui-scroller-button");
  resized();
}

} // namespace KVUi
