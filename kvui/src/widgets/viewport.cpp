/*
 * Shows a view, its first child, through a port that may be smaller. The scroll offset has no
 * field of its own: it is the view's origin negated, so moving the view is scrolling. A change of
 * offset made here is announced with viewportOffset once the new bounds are set.
 */
#include <kvui/widgets/viewport.h>

#include <algorithm>
#include <cmath>

namespace KVUi {

ViewPort::ViewPort(KVLib::Ref<Component> view, std::uint8_t axes) : Component(0), m_axes(axes) {
  Component::add(std::move(view));
  setStyleType("viewport");
  addStyleClass("ui-viewport");
}

ViewPort::~ViewPort() = default;

void ViewPort::fire(std::uint64_t tag) {
  Event::Object<Component> e;
  e.source = this;
  e.tag = tag;
  Event::Source<Event::Object<Component>>::fire(e);
}

Point ViewPort::offset() const {
  const Component* v = firstChild();
  return v ? Point(-v->bounds().x1, -v->bounds().y1) : Point();
}

void ViewPort::setOffset(const Point& p) {
  Component* v = firstChild();
  if (!v) return;
  const Rect b = v->bounds();
  if (b.x1 == -p.x && b.y1 == -p.y) return;
  v->setBounds(Rect(Point(-p.x, -p.y), b.size()));
  fire(Tags::viewportOffset);
}

Size ViewPort::computeMinimalSize() {
  Component* v = firstChild();
  Size s = v ? v->minimalSize() : Size();
  // A scrolling axis asks for no room, since the view may be larger than the port there.
  if (m_axes & Horizontal) s.w = 0;
  if (m_axes & Vertical) s.h = 0;
  return s;
}

std::uint8_t ViewPort::stretch() {
  Component* v = firstChild();
  return v ? v->stretch() : 0;
}

void ViewPort::doPack() {
  Component* v = firstChild();
  if (!v) return;
  const Point old = offset();
  const Size port = bounds().size();
  const Size m = v->computeMinimalSize(), cur = v->bounds().size();
  const Size size(std::max({m.w, port.w, cur.w}), std::max({m.h, port.h, cur.h}));
  // A port that grew can leave the offset too large: view 500, port now 200 and offset 400 give
  // 300. The size above is at least the port's, so this limit is not negative.
  const Point next(std::min(old.x, size.w - port.w), std::min(old.y, size.h - port.h));
  v->setBounds(Rect(Point(-next.x, -next.y), size));
  if (next.x != old.x || next.y != old.y) fire(Tags::viewportOffset);
}

void ViewPort::scrollRectToVisible(const Rect& r) {
  Component* v = firstChild();
  if (!v) return;
  const Rect w = v->bounds();
  const Size port = bounds().size();
  Rect visible = w;
  visible.clampTo(Rect(0, 0, port.w, port.h));
  Rect united = visible;
  united.unite(r);
  // r is in the port's coordinates. With a port 100 high, a view at -50 and 300 high, and r from
  // 120 to 140, the union ends at 140, dy is -40 and the view moves to -90.
  const double dx = std::trunc((visible.x1 - united.x1) + (visible.x2 - united.x2));
  const double dy = std::trunc((visible.y1 - united.y1) + (visible.y2 - united.y2));
  // The inner min keeps the lower bound at or below 0, as std::clamp needs, when the view is
  // smaller than the port.
  const double x = std::clamp(w.x1 + dx, std::min(0.0, port.w - w.width()), 0.0);
  const double y = std::clamp(w.y1 + dy, std::min(0.0, port.h - w.height()), 0.0);
  if (x == w.x1 && y == w.y1) return;
  v->setBounds(Rect(Point(x, y), w.size()));
  fire(Tags::viewportOffset);
}

void ViewPort::notify(const Event::Object<Component>& e) {
  if (e.tag == Tags::recompute || e.tag == Tags::sizeChanged) fire(Tags::sizeChanged);
  Component::notify(e);
}

} // namespace KVUi
