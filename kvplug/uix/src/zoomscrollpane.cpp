#include <kvplug/uix/zoomscrollpane.h>

#include <kvplug/uix/statechunks.h>

#include <kvui/widgets/button.h>

#include <cmath>
#include <cstring>

namespace KVPlug::Uix {

namespace {

// A click is one zoom step: the standard model acts once, on the release (a press model would
// act on the press and again on the release).
constexpr std::uint32_t zoomButtonFlags = 0x100000 | 0x1000000;

void putInt(StateBytes& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
}
std::int32_t getInt(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(p[i]) << (8 * i);
  return std::int32_t(v);
}

} // namespace

ZoomScrollPane::ZoomScrollPane(KVLib::Ref<KVUi::Component> content, std::uint32_t flags)
    : ScrollPane(std::move(content), flags) {
  auto button = [this](const char* text, int dx, int dy, bool horizontal) {
    auto b = KVLib::Ref<KVUi::Button>(new KVUi::Button(text, 1, zoomButtonFlags));
    m_buttons.push_back(b->addActionListener([this, dx, dy] { zoom(dx, dy); }));
    if (horizontal) addToHorizontalBarArea(std::move(b), false);
    else addToVerticalBarArea(std::move(b), false);
  };
  if (flags & HorizontalBar) {
    button("-", -1, 0, true);
    button("+", 1, 0, true);
  }
  if (flags & VerticalBar) {
    button("-", 0, -1, false);
    button("+", 0, 1, false);
  }
  m_wheel = viewport().mouseWheelEvents().addListener([this](const KVUi::MouseWheelEvent& e) {
    e.handled = true;
    wheel(e);
  });
}

ZoomScrollPane::~ZoomScrollPane() = default;

void ZoomScrollPane::wheel(const KVUi::MouseWheelEvent& e) {
  const int d = int(e.delta);  // truncated: less than a notch zooms by nothing
  const bool vertical = e.tag == KVUi::MouseWheelEvent::Vertical;
  int dx = 0, dy = 0;
  if (e.modifiers.isControl()) dx = dy = d;
  else if (vertical != e.modifiers.isShift()) dx = d;
  else dy = d;
  // The event's point is in the view port's bounds space; the anchor in its own.
  const KVUi::Rect port = viewport().bounds();
  zoom(dx, dy, KVUi::Point(e.point.x - port.x1, e.point.y - port.y1));
}

void ZoomScrollPane::zoom(int dx, int dy, std::optional<KVUi::Point> anchor) {
  KVLib::Ref<KVUi::Component> content = view();
  auto pending = std::make_unique<Pending>();
  pending->content = content->bounds();
  pending->visible = content->visibleRect();
  if (anchor) {
    pending->anchor = *anchor;
    pending->hasAnchor = true;
  }
  m_pending = std::move(pending);
  ZoomEvent e;
  e.source = this;
  e.tag = zoomChangedTag;
  e.content = content.get();
  e.dx = dx;
  e.dy = dy;
  try {
    m_zoomEvents.send(e);
    // An owner that asked for a new layout (rather than setting the size) is laid out now.
    if (m_pending && !isPacked()) {
      pack();
      if (m_pending && !(content->bounds() == KVUi::Rect(content->bounds().topLeft(), m_pending->content.size()))) keepAnchor();
    }
  } catch (...) {
    m_pending.reset();
    throw;
  }
  m_pending.reset();
}

void ZoomScrollPane::notify(const KVUi::Event::Object<KVUi::Component>& event) {
  ScrollPane::notify(event);
  if (event.tag == KVUi::Tags::sizeChanged && m_pending && event.source == view().get()) keepAnchor();
}

// The content took its new size: lay out at once, so that the scroll reaches the new range.
void ZoomScrollPane::keepAnchor() {
  const Pending p = *std::exchange(m_pending, nullptr);
  KVLib::Ref<KVUi::Component> content = view();
  pack();
  const KVUi::Rect n = content->bounds();
  const KVUi::Rect& o = p.content;
  const KVUi::Rect& v = p.visible;
  const KVUi::Point a = p.hasAnchor ? p.anchor : KVUi::Point((v.x1 + v.x2) / 2, (v.y1 + v.y2) / 2);
  auto along = [](double oldLen, double newLen, double anchor, double oldStart, double visStart, double newStart) {
    const double k = oldLen > 0 ? newLen / oldLen : 1.0;
    return k * (anchor - oldStart) - (anchor - visStart) + newStart;
  };
  const double x = along(o.x2 - o.x1, n.x2 - n.x1, a.x, o.x1, v.x1, n.x1);
  const double y = along(o.y2 - o.y1, n.y2 - n.y1, a.y, o.y1, v.y1, n.y1);
  viewport().scrollRectToVisible(KVUi::Rect(x, y, x + (v.x2 - v.x1), y + (v.y2 - v.y1)));
}

std::optional<std::vector<std::uint8_t>> ZoomScrollPane::saveState() {
  const auto own = ScrollPane::saveState();
  StateBytes out;
  if (auto* z = dynamic_cast<Zoomed*>(view().get())) {
    StateBytes levels;
    auto [x, y] = z->zoom();
    putInt(levels, x);
    putInt(levels, y);
    writeChunk(out, "ZOOM", levels);
  }
  if (own && !own->empty()) writeChunk(out, "OFFS", *own);
  return out;
}

void ZoomScrollPane::restoreState(const std::vector<std::uint8_t>& state) {
  bool offset = false;
  try {
    ChunkReader r(state);
    while (r.next()) {
      if (r.is("OFFS")) {
        offset = true;
        ScrollPane::restoreState(r.data());
      } else if (r.is("ZOOM") && r.size() >= 8) {
        const int x = getInt(r.bytes()), y = getInt(r.bytes() + 4);
        if (auto* z = dynamic_cast<Zoomed*>(view().get())) {
          auto [cx, cy] = z->zoom();
          zoom(x - cx, y - cy);
        }
      }
    }
  } catch (...) {
    // A failing listener ends the reading, as a damaged chunk does.
  }
  if (!offset) ScrollPane::restoreState(state);
}

} // namespace KVPlug::Uix
