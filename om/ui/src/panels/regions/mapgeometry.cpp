#include <om/ui/panels/regions/mapgeometry.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace OM::Ui::KeyMap {

namespace {

// White-key number of each key of an octave, 0 for the black keys.
constexpr std::array<int, 12> whiteNumber = {1, 0, 2, 0, 3, 4, 0, 5, 0, 6, 0, 7};

int clamp127(double v) { return std::clamp(int(std::trunc(v)), 0, 127); }

} // namespace

void Geometry::layout(double width, double height) {
  const double l = margin, t = margin, r = width - margin;
  m_keyboard = KVUi::Rect(l, height - margin - keyboardHeight, r, height - margin);
  m_bottom = m_keyboard.y1 - gap + 1;
  m_map = KVUi::Rect(l, t, r, m_bottom);
  m_kw = (r - l) / 128;
  m_vh = (m_bottom - t) / 127;
  m_wkw = m_kw * 1.7142857142857142;
}

KVUi::Size Geometry::minimalSize(int zoomX, int zoomY) {
  return {12.0 + (zoomX != 0 ? zoomX * 1280.0 : 128.0), 12.0 + zoomY * 127.0 + 36.0};
}

std::pair<int, int> Geometry::zoomed(std::pair<int, int> levels, int dx, int dy) {
  return {std::clamp(levels.first + dx, 0, 5), std::clamp(levels.second + dy, 1, 4)};
}

KVUi::Rect Geometry::regionRect(const Midi::Bounds& b) const {
  const double l = m_map.x1;
  return KVUi::Rect(std::floor(b.low.key * m_kw) + l, std::floor(m_bottom - b.high.velocity * m_vh),
                    std::floor(b.high.key * m_kw) + l + m_kw, std::floor(m_bottom - b.low.velocity * m_vh) + 1);
}

Midi::Note Geometry::noteAt(const KVUi::Point& p) const {
  return {std::int8_t(clamp127((p.x - m_map.x1) / m_kw)), std::int8_t(clamp127((m_bottom - p.y) / m_vh))};
}

bool Geometry::isWhite(std::uint8_t key) noexcept { return whiteNumber[key % 12] != 0; }

KVUi::Rect Geometry::keyRect(std::uint8_t key) const {
  const int w = whiteNumber[key % 12];
  const double top = m_keyboard.y1;
  if (w >= 1) {
    const double left = (double(key / 12) * 7 + w - 1) * m_wkw + m_map.x1;
    return KVUi::Rect(left, top, left + m_wkw, top + 35);
  }
  const double left = std::floor(key * m_kw) + m_map.x1 + 1;
  return KVUi::Rect(left, top, left + m_kw - 1, top + 19);
}

std::uint8_t Geometry::keyAt(const KVUi::Point& p) const {
  if (!m_keyboard.contains(p)) return noKey;
  const int k = clamp127((p.x - m_map.x1) / m_kw);
  // A black key lies over its white neighbours: it is tried first, then they.
  for (int c : {k, k - 1, k + 1}) {
    if (c < 0 || c > 127) continue;
    if (keyRect(std::uint8_t(c)).contains(p)) return std::uint8_t(c);
  }
  return noKey;
}

Geometry::Target Geometry::checkRegion(Region& region, const KVUi::Point& p, bool control, bool rightButton) const {
  const Midi::Note n = noteAt(p);
  const Midi::Bounds& b = region.bounds();
  if (n.key < b.low.key || n.key > b.high.key || n.velocity < b.low.velocity || n.velocity > b.high.velocity) return {};
  const KVUi::Rect r = regionRect(b);
  Target t{&region, false, Body};
  double d = std::abs(p.x - r.x1);
  if (d < grab) t.part = LowKey;
  else d = std::numeric_limits<double>::infinity();
  auto edge = [&](double distance, Part part) {
    if (distance < d && distance < grab) {
      t.part = part;
      d = distance;
    }
  };
  edge(std::abs(p.y - r.y1), HighVelocity);
  edge(std::abs(p.x - r.x2), HighKey);
  edge(std::abs(p.y - r.y2), LowVelocity);
  if (control && !rightButton) {
    const KVUi::Rect f = regionRect(region.fade());
    const std::pair<double, Part> fades[] = {
        {std::abs(p.x - f.x1), LowKey}, {std::abs(p.y - f.y1), HighVelocity},
        {std::abs(p.x - f.x2), HighKey}, {std::abs(p.y - f.y2), LowVelocity}};
    for (const auto& [distance, part] : fades) {
      if (distance < grab) {
        t.part = part;
        t.fade = true;
        break;
      }
    }
  }
  return t;
}

Geometry::Target Geometry::hitTest(const KVUi::Point& p, Region* lead, const std::vector<KVLib::Ref<Region>>& regions,
                                   bool control, bool rightButton) const {
  if (m_keyboard.contains(p) && lead && Region::isNotNone(lead) && lead->hasValidRoot()) {
    const int k = clamp127((p.x - m_map.x1) / m_kw);
    const std::uint8_t root = lead->rootKey();
    if (k == root) {
      const bool lower = p.y > m_keyboard.y1 + 20;
      if (isWhite(root) == lower) return {lead, false, RootKey};
    }
  }
  if (!m_map.contains(p)) return {};
  if (lead && Region::isNotNone(lead))
    if (Target t = checkRegion(*lead, p, control, rightButton); t.part != None) return t;
  for (const KVLib::Ref<Region>& r : regions)
    if (Target t = checkRegion(*r, p, control, rightButton); t.part != None) return t;
  return {};
}

std::pair<int, int> clampedDelta(const std::vector<Midi::Bounds>& bounds, int dk, int dv) {
  for (const Midi::Bounds& b : bounds) {
    dk = std::clamp(dk, -int(b.low.key), 127 - int(b.high.key));
    dv = std::clamp(dv, -int(b.low.velocity), 127 - int(b.high.velocity));
  }
  return {dk, dv};
}

} // namespace OM::Ui::KeyMap
