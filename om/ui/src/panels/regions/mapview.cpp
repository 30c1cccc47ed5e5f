#include <om/ui/panels/regions/mapview.h>

#include <om/ui/commands/automap.h>
#include <om/ui/commands/load.h>
#include <om/ui/commands/newitems.h>
#include <om/ui/core/layout.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/panels/regions/regiontransfer.h>
#include <om/ui/widgets/autoplayer.h>

#include <om/settings/settings.h>

#include <omengine/voice.h>

#include <kvplug/sounditem.h>

#include <kvlib/io/bytestream.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/rangedwidget.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace OM::Ui::KeyMap {

namespace {

const Group::Regions& noRegions() {
  static const Group::Regions empty;
  return empty;
}

bool holds(const Midi::Bounds& b, const Midi::Note& n) {
  return b.low.key <= n.key && n.key <= b.high.key && b.low.velocity <= n.velocity && n.velocity <= b.high.velocity;
}

bool touches(const KVUi::Rect& a, const KVUi::Rect& b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

} // namespace

MapView::MapView(SlotEditor& editor, AutoPlayer* player)
    : m_editor(editor), m_player(player), m_purge([this] { purgeCaches(); }, purgePeriod) {
  m_previewPainter = std::make_unique<PreviewPainter>([&editor] { return editor.preview().previewing(); });
  m_shownList = m_editor.regions().list();
  setLook(builtinLook());
  m_options.fixedKeys = m_editor.settings().forceFixedKeyMapping;
  m_options.mapper.useWaveRoot = m_editor.settings().autoMapUseRoot;
  addStyleClass("region-editor");
  addStyleClass("ui-editor");
  setComponentId(componentId);
  setSavesViewState(true);
  // The gestures are the view's own: it takes the mouse whether or not anyone listens to it.
  setMouseOverride(true);
  // A press gives it the keys (the arrows move the selection), and the slot's view then makes
  // the selected regions the preview's target.
  setFocusable(true);
  m_listeners.push_back(m_editor.regions().listeners().bind([this](auto&) { onRegionSelection(); }));
  m_listeners.push_back(m_editor.groups().listeners().bind([this](auto&) { onGroupSelection(); }));
  m_editorEvents = m_editor.events().addListener([this](const Editor::Event& e) { onEditorEvent(e); });
  m_keys = keyEvents().addListener(KVUi::KeyEvent::Down, [this](const KVUi::KeyEvent& e) {
    if (!e.handled && arrowKey(e.key)) e.handled = true;
  });
  startIdle();
  m_purge.start();
}

MapView::~MapView() {
  m_purge.stop();
  stopIdle();
  // A key held down while the view goes must not hang on.
  stopPreviewNote();
  m_edit.reset();
  m_keys = {};
  m_editorEvents = {};
  m_listeners.clear();
}

void MapView::zoomBy(int dx, int dy) {
  const auto z = Geometry::zoomed(m_zoom, dx, dy);
  if (z == m_zoom) return;
  m_zoom = z;
  // The sizes up the tree depend on this one: they are measured and laid out again.
  for (KVUi::Component* c = this; c; c = c->parent()) c->forceRecompute();
  repaint();
}

KVUi::Size MapView::computeMinimalSize() { return Geometry::minimalSize(m_zoom.first, m_zoom.second); }

void MapView::resized() { m_geometry.layout(bounds().width(), bounds().height()); }

const Group::Regions& MapView::regions() const {
  const auto* list = m_editor.regions().list();
  return list ? *list : noRegions();
}

Region* MapView::lead() const {
  Region& r = m_editor.region();
  return Region::isNotNone(&r) ? &r : nullptr;
}

namespace {

KVUi::Color rgb(std::uint32_t v, std::uint8_t a = 255) {
  return KVUi::Color(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), a);
}
KVLib::Ref<KVUi::Brush> solid(KVUi::Color c) { return KVLib::makeRef<KVUi::SolidColor>(c); }
KVUi::LineStyle dotted() {
  KVUi::LineStyle s;
  s.dashes = {1, 1};
  return s;
}
KVUi::Pen solidPen(KVUi::Color c, double w = 1) { return KVUi::Pen(solid(c), KVUi::LineStyle::solid(), w); }
KVUi::BackgroundRef framed(KVUi::Color fill, KVUi::Color pen) {
  return KVLib::makeRef<KVUi::FrameBackground>(solidPen(pen), solid(fill));
}
std::uint32_t keyOf(KVUi::Color c) { return std::uint32_t(c.r) << 24 | std::uint32_t(c.g) << 16 | std::uint32_t(c.b) << 8 | c.a; }
KVUi::Color withAlpha(KVUi::Color c, double f) { return KVUi::Color(c.r, c.g, c.b, std::uint8_t(c.a * f)); }
KVUi::Rect shrunk(const KVUi::Rect& r, double d) { return {r.x1 + d, r.y1 + d, r.x2 - d, r.y2 - d}; }
bool empty(const KVUi::Rect& r) { return !(r.x1 < r.x2 && r.y1 < r.y2); }
void line(KVUi::Graphics& g, double x1, double y1, double x2, double y2) {
  const KVUi::Point p[2] = {{x1, y1}, {x2, y2}};
  g.drawLines(p, 1);
}

} // namespace

KVUi::Color MapView::stateColor(KVUi::Color group, int state) {
  const KVUi::Hsl c(group);
  switch (state) {
  case 0: return withAlpha(c.adjusted(-0.2, -0.1, -0.1, 0).toColor(), 0.7);
  case 1: return withAlpha(c.adjusted(-0.1, 0, 0, 0).toColor(), 0.7);
  default: return withAlpha(group, 0.8);
  }
}

KVUi::Color MapView::labelColor(KVUi::Color group, KVUi::Color pen) {
  KVUi::Hsl l(pen);
  l.lightness = std::fmod(KVUi::Hsl(group).lightness + 0.5, 1.0);
  return l.toColor();
}

const std::array<KVUi::Color, 3>& MapView::colorsOf(KVUi::Color group) {
  auto [it, added] = m_stateColors.try_emplace(keyOf(group));
  if (added) {
    for (int s = 0; s < 3; ++s) it->second.colors[std::size_t(s)] = stateColor(group, s);
    it->second.made = KVUi::Timer::clockNow();
  }
  return it->second.colors;
}

const std::array<KVLib::Ref<KVUi::Brush>, 8>& MapView::fadesOf(KVUi::Color group, int state) {
  colorsOf(group);
  StateColors& entry = m_stateColors.at(keyOf(group));
  auto& out = entry.fades[std::size_t(state)];
  if (out[0]) return out;
  const KVUi::Color c = entry.colors[std::size_t(state)];
  const std::vector<KVUi::GradientStop> stops{{0, c}, {1, withAlpha(c, 0.2)}};
  // Each band fades outwards from the inner rectangle; each corner from the corner touching it.
  const std::pair<KVUi::Point, KVUi::Point> bands[4] = {
      {{0.5, 1}, {0.5, 0}}, {{0, 0.5}, {1, 0.5}}, {{0.5, 0}, {0.5, 1}}, {{1, 0.5}, {0, 0.5}}};
  const KVUi::Point centres[4] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = KVLib::makeRef<KVUi::LinearGradient>(bands[i].first, bands[i].second, stops);
    out[4 + i] = KVLib::makeRef<KVUi::RadialGradient>(KVUi::RadialGradient::EllipseShape, centres[i], KVUi::Point{1, 1},
                                                       KVUi::Point{0, 0}, stops);
  }
  return out;
}

void MapView::purgeCaches() {
  const std::uint64_t now = KVUi::Timer::clockNow();
  std::erase_if(m_stateColors, [&](const auto& e) { return now - e.second.made > cacheAge; });
}

double MapView::activePenWidth() const { return m_look.regionPens.at(KVUi::PsuedoClass(2)).width; }

void MapView::extendPainted(const KVUi::Rect& r) { m_paintedArea = m_paintedArea ? m_paintedArea->united(r) : r; }

KVUi::Rect MapView::keySpan(int low, int high) const {
  const KVUi::Rect a = m_geometry.keyRect(std::uint8_t(low)), b = m_geometry.keyRect(std::uint8_t(high));
  const KVUi::Rect& kb = m_geometry.keyboard();
  return {std::min(a.x1, b.x1), kb.y1, std::max(a.x2, b.x2), kb.y2};
}

void MapView::onRegionSelection() {
  const auto* list = m_editor.regions().list();
  const double d = activePenWidth();
  if (list != m_shownList) {
    // Another list: what the old one painted goes, what the new one holds comes.
    m_shownList = list;
    std::optional<KVUi::Rect> area = m_paintedArea;
    const auto add = [&](const KVUi::Rect& r) { area = area ? area->united(r) : r; };
    for (const KVLib::Ref<Region>& r : regions()) add(shrunk(m_geometry.regionRect(r->bounds()), -d));
    const std::optional<std::pair<int, int>> painted = m_switchRange;
    collectKeySwitch();
    m_keyRanges.clear();
    for (const auto& range : {m_switchRange, painted})
      if (range) add(keySpan(range->first, range->second));
    m_switchRange = painted;
    m_paintedArea.reset();
    if (area) repaintRect(*area);
    return;
  }
  for (const KVLib::Ref<Region>& r : regions()) repaintRegion(*r);
}

std::vector<const Group*> MapView::shownGroups() const {
  std::vector<const Group*> out = otherShownGroups();
  out.push_back(&m_editor.group());
  std::sort(out.begin(), out.end());
  return out;
}

void MapView::onGroupSelection() {
  m_hover = {};
  m_drag = {};
  // Another count of groups shown needs the whole map; so does, with as many shown, any group
  // other than the old and the new lead, whose regions repaint through the region selection
  // (it changes lists with the lead).
  const Group* leadGroup = &m_editor.group();
  const std::vector<const Group*> shown = shownGroups();
  if (shown.size() != m_groupsPainted.size()) {
    repaint();
    return;
  }
  std::vector<const Group*> changed;
  std::set_symmetric_difference(shown.begin(), shown.end(), m_groupsPainted.begin(), m_groupsPainted.end(),
                                std::back_inserter(changed));
  for (const Group* g : changed)
    if (g != leadGroup && g != m_leadPainted) {
      repaint();
      return;
    }
}

std::vector<KVUi::Rect> MapView::leadGroupRects() const {
  const double d = activePenWidth();
  std::vector<KVUi::Rect> out;
  for (const KVLib::Ref<Region>& r : regions()) out.push_back(shrunk(m_geometry.regionRect(r->bounds()), -d));
  if (const Region* l = lead(); l && l->hasValidRoot()) out.push_back(shrunk(m_geometry.keyRect(l->rootKey()), -d));
  return out;
}

void MapView::onEditorEvent(const Editor::Event& e) {
  switch (e.state) {
  case State::KeySwitch: {
    const std::optional<std::pair<int, int>> painted = m_switchRange;
    collectKeySwitch();
    const std::optional<std::pair<int, int>> now = m_switchRange;
    m_switchRange = painted;
    for (const auto& range : {painted, now})
      if (range) repaintRect(keySpan(range->first, range->second));
    break;
  }
  case State::RegionMapping: {
    // The view's own drag repaints what it moves.
    if (m_drag.part != Geometry::None) break;
    for (const KVUi::Rect& r : m_stateRects) repaintRect(r);
    m_stateRects = leadGroupRects();
    if (e.tag != EditorTags::editEnd)
      for (const KVUi::Rect& r : m_stateRects) repaintRect(r);
    break;
  }
  case State::RegionList:
    repaint();
    break;
  default:
    break;
  }
}

std::optional<KVUi::Rect> MapView::selectedArea() const {
  const double d = activePenWidth();
  const auto& list = regions();
  std::optional<KVUi::Rect> area;
  const auto add = [&](const KVUi::Rect& r) { area = area ? area->united(shrunk(r, -d)) : shrunk(r, -d); };
  for (std::size_t i : m_editor.regions().indices()) {
    if (i >= list.size()) continue;
    add(m_geometry.regionRect(list[i]->bounds()));
    if (list[i]->hasValidRoot()) add(m_geometry.keyRect(list[i]->rootKey()));
  }
  return area;
}

int MapView::cursorFor(Geometry::Part part) noexcept {
  constexpr int arrow = 0, westEast = 2, northSouth = 3, hand = 9;
  switch (part) {
  case Geometry::Body: return hand;
  case Geometry::LowKey:
  case Geometry::HighKey:
  case Geometry::RootKey: return westEast;
  case Geometry::HighVelocity:
  case Geometry::LowVelocity: return northSouth;
  default: return arrow;
  }
}

void MapView::setCursorFor(Geometry::Part part) {
  if (KVUi::Frame* f = frame()) f->setCursor(cursorFor(part));
}

void MapView::repaintHovered() {
  // Only a region still in the lead list: one that left it went with a repaint of the list.
  if (!m_hover.region) return;
  for (const KVLib::Ref<Region>& r : regions())
    if (r.get() == m_hover.region) return repaintRegion(*r);
}

KVUi::Rect MapView::bandArea() const {
  const double d = m_look.selectPen.width + 1;
  return shrunk(m_band, -d);
}

void MapView::repaintRegion(const Region& region) {
  const double d = activePenWidth();
  repaintRect(shrunk(m_geometry.regionRect(region.bounds()), -d));
  if (region.hasValidRoot()) repaintRect(shrunk(m_geometry.keyRect(region.rootKey()), -d));
}

std::string MapView::keyLabel(int key) const {
  const auto& s = m_editor.settings();
  return s.midiKeysAsNumbers ? std::to_string(key) : Midi::keyName(key, s.octaveOffset);
}

KVUi::Rect MapView::visibleArea() {
  KVUi::Rect r = visibleRect();
  return empty(r) ? bounds() : r;
}

MapView::Look MapView::builtinLook() {
  Look d;
  d.font = KVLib::Ref<KVUi::Font>(KVUi::Font::stock(5));
  const KVUi::Color c = rgb(0x89643F, 0xC8);
  d.regionPens = {{0, KVUi::Pen(solid(c), dotted(), 0.5)}, {1, KVUi::Pen(solid(c), dotted(), 0.5)}, {2, solidPen(c)}};
  d.keysPen = solidPen(rgb(0));
  d.keysFill = solid(rgb(0xFFFFFF));
  d.blackKeysFill = KVLib::makeRef<KVUi::LinearGradient>(
      KVUi::Point{0.5, 0}, KVUi::Point{0.5, 1},
      std::vector<KVUi::GradientStop>{{0, rgb(0x181818)}, {0.5, rgb(0xC8C8C8)}, {0.5, rgb(0x848484)}, {1, rgb(0x282828)}});
  d.rootKey = framed(rgb(0x8393CB), rgb(0x5C5CCD));
  d.playingKeys = framed(rgb(0x37A5BE, 0x7F), rgb(0x75C5D9));
  d.playingRegion = KVLib::makeRef<KVUi::FrameBackground>(d.regionPens.at(KVUi::PsuedoClass(0)), solid(KVUi::Color(0, 0, 0, 0)));
  d.selectPen = KVUi::Pen(solid(rgb(0xFFFFFF)), dotted(), 0.5);
  d.gridBrush = solid(rgb(0xA3A3A3));
  d.overBrush = solid(rgb(0x91A0C8));
  d.mapRange = solid(rgb(0xF2D08C));
  d.mapRangeRoot = framed(rgb(0xBE9270, 0x7F), rgb(0xFFCC99));
  const std::uint32_t switches[5] = {0xFFCCFF, 0xCCCCFF, 0xFFCCCC, 0xFF99CC, 0xCC99FF};
  for (std::size_t i = 0; i < 5; ++i) d.switches[i] = solid(rgb(switches[i]));
  return d;
}

void MapView::setLook(Look look) {
  m_look = std::move(look);
  // The label colours follow the region pen; the state colours only the group colours.
  m_labelColors.clear();
  const KVUi::Size t = m_look.font ? m_look.font->measure("C-1") : KVUi::Size(20, 12);
  m_label = {t.w + 4, t.h};
}

void MapView::applyStyle(const KVUi::Style& style) {
  KVUi::Component::applyStyle(style);
  if (m_previewPainter) m_previewPainter->applyStyle(style);
  const Look d = builtinLook();
  Look l = d;
  l.font = style.fontValue(d.font);
  const auto sub = [&](const char* name, const std::function<void(const KVUi::Style&)>& f) {
    style.element([&](const KVUi::Style& st) { f(st); }, name, "", std::vector<std::string>{});
  };
  const auto background = [&](const char* name, KVUi::BackgroundRef& out, const KVUi::BackgroundRef& def) {
    sub(name, [&](const KVUi::Style& st) { out = st.backgroundValue(def); });
  };
  sub("region", [&](const KVUi::Style& st) {
    for (std::uint8_t s = 0; s < 3; ++s)
      l.regionPens[KVUi::PsuedoClass(s)] = st.pen(d.regionPens.at(KVUi::PsuedoClass(s)), std::uint16_t(s | 256));
  });
  sub("keys", [&](const KVUi::Style& st) {
    l.keysPen = st.pen(d.keysPen);
    l.keysFill = st.fillBrushValue(d.keysFill);
  });
  sub("black-keys", [&](const KVUi::Style& st) { l.blackKeysFill = st.fillBrushValue(d.blackKeysFill); });
  background("root-key", l.rootKey, d.rootKey);
  background("playing-keys", l.playingKeys, d.playingKeys);
  background("playing-region", l.playingRegion,
             KVLib::makeRef<KVUi::FrameBackground>(l.regionPens.at(KVUi::PsuedoClass(0)), solid(KVUi::Color(0, 0, 0, 0))));
  sub("select", [&](const KVUi::Style& st) { l.selectPen = st.pen(d.selectPen); });
  sub("grid", [&](const KVUi::Style& st) { l.gridBrush = st.pen(KVUi::Pen(d.gridBrush, KVUi::LineStyle::solid(), 1)).brush; });
  sub("over", [&](const KVUi::Style& st) { l.overBrush = st.pen(KVUi::Pen(d.overBrush, KVUi::LineStyle::solid(), 1)).brush; });
  background("map-range", l.mapRange, d.mapRange);
  background("map-range-root", l.mapRangeRoot, d.mapRangeRoot);
  const char* switches[5] = {"switch-range", "switch-last", "switch-down", "switch-up", "switch-prev"};
  for (std::size_t i = 0; i < 5; ++i) background(switches[i], l.switches[i], d.switches[i]);
  setLook(std::move(l));
}

void MapView::collectKeySwitch() {
  m_keyRanges.clear();
  m_switchRange.reset();
  const Group& leadGroup = m_editor.group();
  const OMEngine::KeySwitch* ks = leadGroup.keySwitch();
  if (!ks || !ks->enabled || ks->keyHi == -1 || ks->keyHi < ks->keyLo || ks->keyLo < 0) return;
  const int lo = ks->keyLo, hi = ks->keyHi;
  const auto inRange = [&](int k) { return k >= lo && k <= hi; };
  m_keyRanges.push_back({lo, hi, m_look.switches[0]});
  if (ks->keyHiLast >= ks->keyLoLast && inRange(ks->keyLoLast) && inRange(ks->keyHiLast))
    m_keyRanges.push_back({ks->keyLoLast, ks->keyHiLast, m_look.switches[1]});
  const std::pair<int, std::size_t> keys[3] = {{ks->keyDown, 2}, {ks->keyUp, 3}, {ks->keyPrev, 4}};
  for (const auto& [k, i] : keys)
    if (inRange(k)) m_keyRanges.push_back({k, k, m_look.switches[i]});
  m_switchRange = std::pair(lo, hi);
}

// White keys first: a range's black ends step inwards to white keys; the black keys of every
// range are painted over the keyboard afterwards.
void MapView::paintKeyRanges(KVUi::Graphics& g, bool white) {
  for (const KeyRange& range : m_keyRanges) {
    if (!range.background) continue;
    int lo = range.low, hi = range.high;
    if (white) {
      if (lo < hi && !Geometry::isWhite(std::uint8_t(lo))) ++lo;
      if (lo < hi && !Geometry::isWhite(std::uint8_t(hi))) --hi;
      if (!Geometry::isWhite(std::uint8_t(lo)) && !Geometry::isWhite(std::uint8_t(hi))) continue;
      const KVUi::Rect a = m_geometry.keyRect(std::uint8_t(lo)), b = m_geometry.keyRect(std::uint8_t(hi));
      range.background->paintRect(g, lo == hi ? a : KVUi::Rect(a.x1, std::min(a.y1, b.y1), b.x2, std::max(a.y2, b.y2)));
    } else {
      if (!Geometry::isWhite(std::uint8_t(lo))) range.background->paintRect(g, m_geometry.keyRect(std::uint8_t(lo)));
      if (hi != lo && !Geometry::isWhite(std::uint8_t(hi))) range.background->paintRect(g, m_geometry.keyRect(std::uint8_t(hi)));
    }
  }
}

void MapView::paintGrid(KVUi::Graphics& g, const KVUi::Rect& visible) {
  const KVUi::Rect& map = m_geometry.map();
  const KVUi::Rect clip = g.clipBounds();
  const KVUi::Rect area(std::clamp(clip.x1, map.x1, map.x2), std::clamp(clip.y1, map.y1, map.y2),
                        std::clamp(clip.x2, map.x1, map.x2), std::clamp(clip.y2, map.y1, map.y2));
  const double kw = m_geometry.keyWidth(), vh = m_geometry.velocityStep(), L = map.x1, B = m_geometry.bottom();
  g.setPen(KVUi::Pen(m_look.gridBrush, KVUi::LineStyle::solid(), 1));
  const int first = std::clamp(int((area.x1 - L) / kw), 0, 127), last = std::clamp(int((area.x2 - L) / kw), 0, 127);
  for (int i = first; i <= last; ++i) {
    const double x = std::floor(i * kw) + L;
    g.setLineWidth(i % 12 == 0 ? 1.0 : 0.5);
    line(g, x, area.y1, x, area.y2);
  }
  for (int v = 16; v < 128; v += 16) {
    const double y = std::floor(B - v * vh);
    if (area.y1 <= y && y < area.y2) {
      g.setLineWidth(v % 32 == 0 ? 1.0 : 0.5);
      line(g, area.x1, y, area.x2, y);
    }
    // The numbers stay at the viewport's left while scrolling.
    if (visible.y1 <= y && y < visible.y2)
      g.drawText(std::to_string(v), KVUi::Rect(visible.x1, y, visible.x1 + m_label.w, y + m_label.h), 0, 1);
  }
  for (int k = 0; k <= 120; k += 12) {
    const double x = std::floor(k * kw) + L;
    if (visible.x1 <= x && x < visible.x2)
      g.drawText(keyLabel(k), KVUi::Rect(x, visible.y1, x + m_label.w, visible.y1 + m_label.h), 0, 1);
  }
}

void MapView::paintRegion(KVUi::Graphics& g, const Group& group, const Region& region, bool selected) {
  const KVUi::Rect o = m_geometry.regionRect(region.bounds());
  if (!touches(o, g.clipBounds())) return;
  KVUi::Rect f = m_geometry.regionRect(region.fade());
  f = KVUi::Rect(std::clamp(f.x1, o.x1, o.x2), std::clamp(f.y1, o.y1, o.y2), std::clamp(f.x2, o.x1, o.x2),
                 std::clamp(f.y2, o.y1, o.y2));
  const Geometry::Target& hot = m_drag.region ? m_drag : m_hover;
  const bool hovered = hot.region == &region;
  const bool replaced = m_dropLayout && m_dropLayout->replaceTarget.get() == &region;
  const int state = replaced ? 1 : selected ? 2 : hovered ? 1 : 0;
  const KVUi::Pen& pen = m_look.regionPens.at(KVUi::PsuedoClass(state));
  const KVUi::Color fillColor = colorsOf(group.color)[std::size_t(state)];
  const bool fades = !(f == o);
  if (fades) {
    g.setFillColor(fillColor);
    if (!empty(f)) g.paintRect(f, KVUi::Graphics::Fill);
    // Bands top, right, bottom, left, then the corners top-left, top-right, bottom-right,
    // bottom-left, in the order fadesOf made their gradients.
    const KVUi::Rect parts[8] = {{f.x1, o.y1, f.x2, f.y1}, {f.x2, f.y1, o.x2, f.y2}, {f.x1, f.y2, f.x2, o.y2},
                                 {o.x1, f.y1, f.x1, f.y2}, {o.x1, o.y1, f.x1, f.y1}, {f.x2, o.y1, o.x2, f.y1},
                                 {f.x2, f.y2, o.x2, o.y2}, {o.x1, f.y2, f.x1, o.y2}};
    const auto& gradients = fadesOf(group.color, state);
    for (std::size_t i = 0; i < 8; ++i)
      if (!empty(parts[i])) {
        g.setFill(gradients[i]);
        g.paintRect(parts[i], KVUi::Graphics::Fill);
      }
  } else {
    g.setFillColor(fillColor);
    g.paintRect(o, KVUi::Graphics::Fill);
  }
  g.setPen(pen);
  g.paintRect(o, KVUi::Graphics::Stroke);
  if (m_look.playingRegion) {
    const KVUi::Rect marker = shrunk(o, 2);
    if (m_player && m_player->playing() == AutoPlayer::Target(static_cast<const Mapping*>(&region)))
      m_look.playingRegion->paintRect(g, marker, 0, std::uint8_t(state));
    const auto* mapping = static_cast<const OMEngine::SourceMapping*>(&region);
    for (const PlayingVoice& v : m_playingVoices)
      if (v.first == mapping || v.second == mapping) {
        m_look.playingRegion->paintRect(g, marker, 0, std::uint8_t(state));
        m_voiceMarkers[v.index] = {o, v.position};
      }
  }
  if (fades) {
    g.setPen(KVUi::Pen(pen.brush, dotted(), pen.width));
    if (f.x1 > o.x1) line(g, f.x1, o.y1, f.x1, o.y2);
    if (f.x2 < o.x2) line(g, f.x2, o.y1, f.x2, o.y2);
    if (f.y1 > o.y1) line(g, o.x1, f.y1, o.x2, f.y1);
    if (f.y2 < o.y2) line(g, o.x1, f.y2, o.x2, f.y2);
  }
  const double d = pen.width;
  if (hovered && hot.part >= Geometry::LowKey && hot.part <= Geometry::LowVelocity) {
    const KVUi::Rect e = shrunk(hot.fade ? f : o, d);
    g.setPen(KVUi::Pen(m_look.overBrush, KVUi::LineStyle::solid(), 2 * d));
    switch (hot.part) {
    case Geometry::LowKey: line(g, e.x1, e.y1, e.x1, e.y2); break;
    case Geometry::HighVelocity: line(g, e.x1, e.y1, e.x2, e.y1); break;
    case Geometry::HighKey: line(g, e.x2, e.y1, e.x2, e.y2); break;
    default: line(g, e.x1, e.y2, e.x2, e.y2); break;
    }
  }
  if (const auto* item = region.sourceItem(); item && m_look.font) {
    const std::string name = item->name();
    const KVUi::Size t = m_look.font->measure(name);
    auto [it, added] = m_labelColors.try_emplace(keyOf(group.color));
    if (added) it->second = labelColor(group.color, m_look.regionPens.at(KVUi::PsuedoClass(0)).brush->color());
    g.setTextBrush(solid(it->second));
    const double th = std::min(t.h, o.height());
    // Too wide for the region: read downwards along its left edge.
    if (t.w > o.width()) {
      const KVUi::Rect r(o.x1 + 1, o.y1 + 1, o.x1 - 1 + th, o.y2 - 1);
      if (!empty(r)) g.drawVerticalText(name, r, 0, 1);
    } else {
      const KVUi::Rect r(o.x1 + 1, o.y1 + 1, o.x2 - 1, o.y1 - 1 + th);
      if (!empty(r)) g.drawText(name, r, 0, 1);
    }
  }
  if (&group == &m_editor.group()) extendPainted(shrunk(o, -d));
}

void MapView::collectVoices() {
  m_playingVoices.clear();
  const OMEngine::ChannelStrip* strip = &m_editor.slot();
  // What the last block published, read without the lock.
  for (const OMEngine::VoiceView& v : m_editor.soundingVoices())
    if (v.strip == strip) m_playingVoices.push_back({v.index, v.region, v.next != v.region ? v.next : nullptr, v.position});
}

void MapView::paintComponent(KVUi::Graphics& g) {
  KVUi::Component::paintComponent(g);
  collectVoices();
  const KVUi::Rect clip = g.clipBounds();
  const KVUi::Rect& kb = m_geometry.keyboard();
  if (touches(kb, clip)) {
    g.setFill(m_look.keysFill);
    g.paintRect(kb, KVUi::Graphics::Fill);
  }
  g.setFont(m_look.font.get());
  g.setTextBrush(m_look.gridBrush);
  const KVUi::Rect visible = visibleArea();
  if (m_grid) paintGrid(g, visible);
  // The other shown groups' regions underneath, dimmed.
  const std::vector<const Group*> others = otherShownGroups();
  m_groupsPainted = shownGroups();
  m_leadPainted = &m_editor.group();
  if (!others.empty()) {
    const float opacity = g.opacity();
    g.setOpacity(opacity * 0.6f);
    for (const Group* other : others)
      if (!other->isMuted())
        for (const KVLib::Ref<Region>& r : other->regions) paintRegion(g, *other, *r, false);
    g.setOpacity(opacity);
  }
  const auto& list = regions();
  const Group& leadGroup = m_editor.group();
  for (std::size_t i = 0; i < list.size(); ++i) paintRegion(g, leadGroup, *list[i], m_editor.regions().contains(i));
  collectKeySwitch();
  paintKeyRanges(g, true);
  const bool dropping = m_dropLayout && !m_dropLayout->placements.empty();
  if (dropping && !m_dropLayout->replaceTarget) {
    const KVUi::Pen& pen = m_look.regionPens.at(KVUi::PsuedoClass(2));
    g.setPen(pen);
    const auto& colors = colorsOf(leadGroup.color);
    for (const LayoutItem& item : m_dropLayout->placements) {
      g.setFillColor(colors[item.shifted ? 2 : 0]);
      g.paintRect(m_geometry.regionRect(item.bounds.value_or(Region::fullBounds)), KVUi::Graphics::FillAndStroke);
    }
  }
  const Region* leadRegion = lead();
  // Mode 2 previews the selected regions: the lead is the target.
  if (leadRegion && m_previewPainter && m_editor.slotEditor() == &m_editor && m_editor.preview().mode() == 2)
    m_previewPainter->paint(g, m_geometry.regionRect(leadRegion->bounds()));
  const int root = leadRegion && leadRegion->hasValidRoot() ? leadRegion->rootKey() : -1;
  if (root >= 0 && Geometry::isWhite(std::uint8_t(root)) && m_look.rootKey) {
    m_look.rootKey->paintRect(g, m_geometry.keyRect(std::uint8_t(root)));
    extendPainted(m_geometry.keyRect(std::uint8_t(root)));
  }
  m_painted = soundingKeys();
  for (std::uint8_t k : m_painted)
    if (Geometry::isWhite(k) && m_look.playingKeys) m_look.playingKeys->paintRect(g, m_geometry.keyRect(k));
  // Keys: white outlines, then the black keys over them.
  g.setPen(m_look.keysPen);
  for (int k = 0; k < 128; ++k)
    if (Geometry::isWhite(std::uint8_t(k))) g.paintRect(m_geometry.keyRect(std::uint8_t(k)), KVUi::Graphics::Stroke);
  const bool ranges = !m_keyRanges.empty() || dropping;
  g.setFill(m_look.blackKeysFill);
  for (int k = 0; k < 128; ++k)
    if (!Geometry::isWhite(std::uint8_t(k)))
      g.paintRect(m_geometry.keyRect(std::uint8_t(k)), ranges ? KVUi::Graphics::Fill : KVUi::Graphics::FillAndStroke);
  paintKeyRanges(g, false);
  if (dropping) {
    const DropLayout& d = *m_dropLayout;
    if (m_look.mapRangeRoot)
      for (const LayoutItem& item : d.placements)
        if (item.hasRoot() && !item.slice) m_look.mapRangeRoot->paintRect(g, m_geometry.keyRect(item.rootKey));
    int lo = 127, hi = 0;
    for (const LayoutItem& item : d.placements) {
      const Midi::Bounds b = item.bounds.value_or(Region::fullBounds);
      lo = std::min<int>(lo, b.low.key);
      hi = std::max<int>(hi, b.high.key);
    }
    if (lo <= hi && m_look.mapRange) {
      const KVUi::Rect a = m_geometry.keyRect(std::uint8_t(lo)), b = m_geometry.keyRect(std::uint8_t(hi));
      KVUi::Rect span(std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2));
      if (lo != hi) span.y2 = kb.y2;
      const float opacity = g.opacity();
      g.setOpacity(opacity * 0.5f);
      m_look.mapRange->paintRect(g, span);
      g.setOpacity(opacity);
    }
  }
  g.setTextBrush(m_look.gridBrush);
  for (int k = 0; k <= 120; k += 12) {
    const double x = std::floor(k * m_geometry.keyWidth()) + m_geometry.map().x1;
    if (visible.x1 <= x && x < visible.x2) g.drawText(keyLabel(k), KVUi::Rect(x, kb.y2 - m_label.h, x + m_label.w, kb.y2), 0, 1);
  }
  if (ranges) {
    g.setPen(m_look.keysPen);
    for (int k = 0; k < 128; ++k)
      if (!Geometry::isWhite(std::uint8_t(k))) g.paintRect(m_geometry.keyRect(std::uint8_t(k)), KVUi::Graphics::Stroke);
  }
  m_keyRanges.clear();
  if (root >= 0 && !Geometry::isWhite(std::uint8_t(root)) && m_look.rootKey) {
    m_look.rootKey->paintRect(g, m_geometry.keyRect(std::uint8_t(root)));
    extendPainted(m_geometry.keyRect(std::uint8_t(root)));
  }
  for (std::uint8_t k : m_painted)
    if (!Geometry::isWhite(k) && m_look.playingKeys) m_look.playingKeys->paintRect(g, m_geometry.keyRect(k));
  if (m_bandShown) {
    g.setPen(m_look.selectPen);
    g.paintRect(m_band, KVUi::Graphics::Stroke);
  }
}

std::vector<std::uint8_t> MapView::soundingKeys() const {
  std::vector<std::uint8_t> out;
  const Editor::HeldKeys held = m_editor.heldKeys(std::uint8_t(m_editor.slot().channel));
  for (std::uint8_t k = 0; k < 128; ++k)
    if (held.velocity[k] > 0) out.push_back(k);
  return out;
}

void MapView::idle() {
  if (const auto area = pollDamage()) repaintRect(*area);
}

std::optional<KVUi::Rect> MapView::pollDamage() {
  std::optional<KVUi::Rect> dirty;
  const auto add = [&](const KVUi::Rect& r) { dirty = dirty ? dirty->united(r) : r; };
  const std::uint64_t count = m_editor.heldKeys(std::uint8_t(m_editor.slot().channel)).changes;
  if (count != m_keysSeen) {
    m_keysSeen = count;
    const std::vector<std::uint8_t> now = soundingKeys();
    if (now != m_painted) {
      // Only the keys that changed.
      std::vector<std::uint8_t> changed;
      std::set_symmetric_difference(now.begin(), now.end(), m_painted.begin(), m_painted.end(),
                                    std::back_inserter(changed));
      m_painted = now;
      for (std::uint8_t k : changed) add(m_geometry.keyRect(k));
    }
  }
  // Voices of the slot that started on a shown region since the last paint.
  std::vector<const Group*> shown = otherShownGroups();
  shown.push_back(&m_editor.group());
  const auto regionOf = [&](const OMEngine::SourceMapping* mapping) -> const Region* {
    if (!mapping) return nullptr;
    for (const Group* g : shown)
      for (const KVLib::Ref<Region>& r : g->regions)
        if (static_cast<const OMEngine::SourceMapping*>(r.get()) == mapping) return r.get();
    return nullptr;
  };
  const OMEngine::ChannelStrip* strip = &m_editor.slot();
  // The slot's voices by their index in the engine's table, with their places.
  std::unordered_map<std::size_t, double> positions;
  for (const OMEngine::VoiceView& v : m_editor.soundingVoices()) {
    if (v.strip != strip) continue;
    positions.emplace(v.index, v.position);
    if (m_voiceMarkers.count(v.index)) continue;
    for (const OMEngine::SourceMapping* m : {v.region, v.next})
      if (const Region* r = regionOf(m)) add(m_geometry.regionRect(r->bounds()));
  }
  // Markers of voices that ended or moved on.
  std::erase_if(m_voiceMarkers, [&](const auto& e) {
    const auto it = positions.find(e.first);
    const bool gone = it == positions.end() || it->second != e.second.position;
    if (gone) add(e.second.rect);
    return gone;
  });
  if (dirty) dirty = shrunk(*dirty, -activePenWidth());
  return dirty;
}

std::vector<const Group*> MapView::otherShownGroups() const {
  std::vector<const Group*> out;
  const auto* groups = m_editor.groups().list();
  if (!groups) return out;
  const Group* leadGroup = &m_editor.group();
  if (m_allGroups) {
    for (const auto& g : *groups)
      if (g.get() != leadGroup) out.push_back(g.get());
    return out;
  }
  if (m_editor.groups().size() < 2) return out;
  for (std::size_t i : m_editor.groups().indices())
    if (i < groups->size() && (*groups)[i].get() != leadGroup) out.push_back((*groups)[i].get());
  return out;
}

void MapView::setShowAllGroups(bool on) {
  if (on == m_allGroups) return;
  m_allGroups = on;
  repaint();
}

void MapView::setShowGrid(bool on) {
  if (on == m_grid) return;
  m_grid = on;
  repaint();
}

namespace {

constexpr std::uint32_t fourcc(const char (&id)[5]) {
  return std::uint32_t(std::uint8_t(id[0])) << 24 | std::uint32_t(std::uint8_t(id[1])) << 16 |
         std::uint32_t(std::uint8_t(id[2])) << 8 | std::uint32_t(std::uint8_t(id[3]));
}

void putChunk(std::vector<std::uint8_t>& out, const char (&id)[5], const std::uint8_t* data, std::size_t n) {
  out.insert(out.end(), id, id + 4);
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(n >> (8 * i)));
  out.insert(out.end(), data, data + n);
  if (n % 2) out.push_back(0);
}

} // namespace

std::optional<std::vector<std::uint8_t>> MapView::saveState() {
  std::vector<std::uint8_t> out;
  KVLib::IO::ByteStream text;
  autoMapperPresetAdaptor().write(text, std::string(), std::any(m_options.mapper));
  const std::vector<std::uint8_t> aumo = text.release();
  putChunk(out, "aumo", aumo.data(), aumo.size());
  const std::pair<const char(&)[5], bool> flags[] = {
      {"fixd", m_options.fixedKeys}, {"velo", m_options.velocityLayers}, {"inve", m_options.inverseVelocity},
      {"higs", m_options.highNoteSet}, {"auto", m_options.autoMap}, {"usbn", m_options.useWaveBounds}};
  for (const auto& [id, on] : flags) {
    const std::uint8_t b = on ? 1 : 0;
    putChunk(out, id, &b, 1);
  }
  return out;
}

void MapView::restoreState(const std::vector<std::uint8_t>& state) {
  std::size_t at = 0;
  while (state.size() - at >= 8) {
    const std::uint32_t id = std::uint32_t(state[at]) << 24 | std::uint32_t(state[at + 1]) << 16 |
                             std::uint32_t(state[at + 2]) << 8 | std::uint32_t(state[at + 3]);
    std::uint64_t n = 0;
    for (int i = 0; i < 4; ++i) n |= std::uint64_t(state[at + 4 + std::size_t(i)]) << (8 * i);
    const std::size_t body = at + 8;
    if (n > state.size() - body) return;  // past the end
    const std::uint8_t* data = state.data() + body;
    if (id == fourcc("aumo")) {
      try {
        KVLib::IO::ByteInStream in(data, std::int64_t(n));
        m_options.mapper = std::any_cast<AutoMapperOptions>(autoMapperPresetAdaptor().read(in).payload);
      } catch (const std::exception&) {
        return;
      }
    } else if (n >= 1) {
      const bool on = data[0] != 0;
      if (id == fourcc("fixd")) m_options.fixedKeys = on;
      else if (id == fourcc("velo")) m_options.velocityLayers = on;
      else if (id == fourcc("inve")) m_options.inverseVelocity = on;
      else if (id == fourcc("higs")) m_options.highNoteSet = on;
      else if (id == fourcc("auto")) m_options.autoMap = on;
      else if (id == fourcc("usbn")) m_options.useWaveBounds = on;
    }
    at = body + std::size_t(n) + (n % 2);
    if (at > state.size()) return;
  }
}

KVUi::Rect MapView::focusRect() {
  const auto& list = regions();
  std::optional<KVUi::Rect> u;
  if (lead())
    for (std::size_t i : m_editor.regions().indices())
      if (i < list.size()) {
        const KVUi::Rect r = m_geometry.regionRect(list[i]->bounds());
        u = u ? u->united(r) : r;
      }
  if (!u) return {};
  return u->translated(bounds().topLeft());
}

void MapView::mousePressed(KVUi::MouseEvent& e) {
  if (e.button != 1) return;
  press(e.point, e.state, e.state.test(KVUi::ButtonState::DoubleClick));
}

void MapView::press(const KVUi::Point& p, KVUi::ButtonState state, bool doubleClick, bool searched) {
  const bool multi = (state.isShift() || state.isControl()) && lead();
  m_copied = false;
  m_drag = m_geometry.hitTest(p, lead(), regions(), state.isControl(), false);
  m_pressPoint = p;
  m_lastDragPoint.reset();
  m_edit.reset();
  auto& sel = m_editor.regions();
  if (m_drag.part != Geometry::None) {
    if (doubleClick) {
      stopPreviewNote();
      m_drag = {};
      // The dialog may deliver further clicks while it is open: one load at a time.
      if (m_loading) return;
      m_loading = true;
      struct Done {
        bool& flag;
        ~Done() { flag = false; }
      } done{m_loading};
      loadRegion(m_editor);
      return;
    }
    const std::size_t i = sel.indexOf(m_drag.region);
    if (state.isShift()) sel.changeSelection(i, 2);
    else if (!sel.contains(i)) sel.selectAndNotify(i, !multi);
    else {
      sel.selectAndNotify(i, false);  // the lead, the selection kept
      m_selectOnly = !multi;
    }
    if (m_player && !m_geometry.keyboard().contains(p)) m_player->selectMapping(m_drag.region);
    m_lastNote = m_geometry.noteAt(p);
    m_edit.emplace(m_editor, State::RegionMapping);
    repaintRegion(*m_drag.region);
    setCursorFor(m_drag.part);
    // A press on the root key's handle sounds that key too.
    updatePreviewNote(p, state);
    return;
  }
  if (m_geometry.keyboard().contains(p) || multi) {
    updatePreviewNote(p, state);
    return;
  }
  sel.clearAndNotify();
  if (searched) {
    updatePreviewNote(p, state);
    return;
  }
  // A press on a region of another shown group makes that group the lead and takes it there.
  const auto* groups = m_editor.groups().list();
  for (const Group* other : otherShownGroups()) {
    for (const KVLib::Ref<Region>& r : other->regions) {
      if (!m_geometry.regionRect(r->bounds()).contains(p)) continue;
      const auto it = std::find_if(groups->begin(), groups->end(), [&](const auto& g) { return g.get() == other; });
      m_editor.groups().selectAndNotify(std::size_t(it - groups->begin()), false);
      press(p, state, doubleClick, true);
      return;
    }
  }
  updatePreviewNote(p, state);
}

void MapView::updatePreviewNote(const KVUi::Point& p, KVUi::ButtonState buttons) {
  const std::uint8_t key = buttons.test(KVUi::ButtonState::Left) ? m_geometry.keyAt(p) : Geometry::noKey;
  if (key == m_previewKey) return;
  stopPreviewNote();
  if (key == Geometry::noKey) return;
  const KVUi::Rect r = m_geometry.keyRect(key);
  // Louder towards the front edge.
  const double v = r.height() > 0 ? std::ceil((p.y - r.y1) * 127 / r.height()) : 127;
  m_editor.playNote(std::uint8_t(m_editor.slot().channel), key, std::uint8_t(std::clamp(v, 1.0, 127.0)));
  m_previewKey = key;
  repaintRect(r);
}

void MapView::stopPreviewNote() {
  if (m_previewKey == Geometry::noKey) return;
  const std::uint8_t key = std::exchange(m_previewKey, Geometry::noKey);
  m_editor.releaseNote(std::uint8_t(m_editor.slot().channel), key);
  repaintRect(m_geometry.keyRect(key));
}

void MapView::mouseDragged(KVUi::MouseEvent& e) { dragTo(e.point, e.state); }

void MapView::dragTo(const KVUi::Point& p, KVUi::ButtonState state) {
  if (!m_loading) updatePreviewNote(p, state);
  if (!state.isAlt()) m_copied = false;
  if (!state.test(KVUi::ButtonState::Left)) return;
  if (m_drag.part != Geometry::None && lead()) {
    const Midi::Note n = m_geometry.noteAt(p);
    if (m_lastNote && n == *m_lastNote && m_drag.part != Geometry::RootKey) return;
    m_selectOnly = false;
    const std::optional<KVUi::Rect> before = selectedArea();
    switch (m_drag.part) {
    case Geometry::Body: {
      if (state.isAlt() && !m_copied) {
        duplicateSelection();
        m_copied = true;
      }
      const Midi::Note from = m_lastNote.value_or(n);
      moveSelection(n.key - from.key, n.velocity - from.velocity);
      break;
    }
    case Geometry::RootKey: {
      const std::uint8_t key = m_geometry.keyAt(p);
      if (key == Geometry::noKey) break;
      const auto& list = regions();
      m_editor.store([&] {
        for (std::size_t i : m_editor.regions().indices())
          if (i < list.size()) list[i]->setRootKey(key);
      });
      break;
    }
    default: dragEdge(n);
    }
    m_lastNote = n;
    if (m_edit) m_edit->edited();
    // Copies made on the way are new selected regions: the area after covers them.
    if (const std::optional<KVUi::Rect> after = selectedArea())
      repaintRect(before ? before->united(*after) : *after);
    else if (before)
      repaintRect(*before);
    return;
  }
  if (m_drag.part == Geometry::None && m_geometry.map().contains(m_pressPoint)) rubberBandTo(p, state);
}

void MapView::moveSelection(int dk, int dv) {
  const auto& list = regions();
  std::vector<Midi::Bounds> bounds;
  for (std::size_t i : m_editor.regions().indices())
    if (i < list.size()) bounds.push_back(list[i]->bounds());
  const auto [k, v] = clampedDelta(bounds, dk, dv);
  if (k == 0 && v == 0) return;
  m_editor.store([&] {
    for (std::size_t i : m_editor.regions().indices()) {
      if (i >= list.size()) continue;
      Region& r = *list[i];
      Midi::Bounds b = r.bounds(), f = r.fade();
      b.moveWithin(k, v);
      f.moveWithin(k, v);
      r.setBoundsAndFade(b);
      r.setFadeLowKey(f.low.key);
      r.setFadeHighKey(f.high.key);
      r.setFadeLowVelocity(f.low.velocity);
      r.setFadeHighVelocity(f.high.velocity);
    }
  });
}

void MapView::dragEdge(Midi::Note n) {
  Region* l = lead();
  const Midi::Bounds& lb = m_drag.fade ? l->fade() : l->bounds();
  std::int8_t v = 0;
  switch (m_drag.part) {
  case Geometry::LowKey: v = std::min(n.key, lb.high.key); break;
  case Geometry::HighVelocity: v = std::max(n.velocity, lb.low.velocity); break;
  case Geometry::HighKey: v = std::max(n.key, lb.low.key); break;
  case Geometry::LowVelocity: v = std::min(n.velocity, lb.high.velocity); break;
  default: return;
  }
  v = std::max<std::int8_t>(v, 0);
  const auto& list = regions();
  m_editor.store([&] {
    // The region setters keep each region's own order and drag coinciding fade corners along.
    auto apply = [&](Region& r) {
      switch (m_drag.part) {
      case Geometry::LowKey: m_drag.fade ? r.setFadeLowKey(v) : r.setLowKey(v); break;
      case Geometry::HighVelocity: m_drag.fade ? r.setFadeHighVelocity(v) : void(r.setHighVelocity(v)); break;
      case Geometry::HighKey: m_drag.fade ? r.setFadeHighKey(v) : void(r.setHighKey(v)); break;
      case Geometry::LowVelocity: m_drag.fade ? r.setFadeLowVelocity(v) : r.setLowVelocity(v); break;
      default: break;
      }
    };
    apply(*l);
    for (std::size_t i : m_editor.regions().indices())
      if (i < list.size() && list[i].get() != l) apply(*list[i]);
  });
}

void MapView::duplicateSelection() {
  auto& group = m_editor.group();
  std::vector<KVLib::Ref<Region>> copies;
  for (std::size_t i : m_editor.regions().indices())
    if (i < group.regions.size()) copies.push_back(KVLib::makeRef<Region>(*group.regions[i]));
  if (copies.empty()) return;
  const std::size_t first = group.regions.size();
  {
    // The list's own record, inside the gesture's step.
    Editor::Edit lists(m_editor, State::RegionList);
    m_editor.store([&] { group.regions.insert(group.regions.end(), copies.begin(), copies.end()); });
  }
  auto& sel = m_editor.regions();
  sel.clearAndNotify();
  for (std::size_t i = first; i < group.regions.size(); ++i) sel.selectAndNotify(i, false);
}

void MapView::rubberBandTo(const KVUi::Point& p, KVUi::ButtonState state) {
  if (m_lastDragPoint && *m_lastDragPoint == p) return;
  m_lastDragPoint = p;
  const std::optional<KVUi::Rect> oldBand = m_bandShown ? std::optional(bandArea()) : std::nullopt;
  m_band = KVUi::Rect(std::min(m_pressPoint.x, p.x), std::min(m_pressPoint.y, p.y), std::max(m_pressPoint.x, p.x),
                      std::max(m_pressPoint.y, p.y));
  m_band.clampTo(m_geometry.map());
  m_bandShown = true;
  const bool add = state.isShift() || state.isControl();
  auto& sel = m_editor.regions();
  const auto& list = regions();
  std::vector<std::size_t> hit;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (touches(m_geometry.regionRect(list[i]->bounds()), m_band)) hit.push_back(i);
  if (hit.empty() && !add) {
    // Nothing of the lead group: the first other shown group with a region in the band leads.
    const auto* groups = m_editor.groups().list();
    for (const Group* other : otherShownGroups()) {
      const bool touched = std::any_of(other->regions.begin(), other->regions.end(), [&](const auto& r) {
        return touches(m_geometry.regionRect(r->bounds()), m_band);
      });
      if (!touched) continue;
      const auto it = std::find_if(groups->begin(), groups->end(), [&](const auto& g) { return g.get() == other; });
      m_editor.groups().selectAndNotify(std::size_t(it - groups->begin()), false);
      const auto& now = regions();
      for (std::size_t i = 0; i < now.size(); ++i)
        if (touches(m_geometry.regionRect(now[i]->bounds()), m_band)) hit.push_back(i);
      break;
    }
  }
  if (!add) sel.clearAndNotify();
  for (std::size_t i : hit) sel.selectAndNotify(i, false);
  // The selection's listener repaints the regions; here the band, where it was and is.
  repaintRect(oldBand ? oldBand->united(bandArea()) : bandArea());
}

void MapView::mouseReleased(KVUi::MouseEvent& e) {
  if (e.button != 1) return;
  stopPreviewNote();
  if (m_drag.part != Geometry::None && m_selectOnly)
    m_editor.regions().selectAndNotify(m_editor.regions().indexOf(m_drag.region), true);
  if (m_bandShown) repaintRect(bandArea());
  m_bandShown = false;
  m_drag = {};
  m_lastDragPoint.reset();
  m_selectOnly = false;
  m_edit.reset();
}

void MapView::mouseMoved(KVUi::MouseEvent& e) {
  const Geometry::Target t = m_geometry.hitTest(e.point, lead(), regions(), e.state.isControl(),
                                                e.state.test(KVUi::ButtonState::Right));
  if (t == m_hover) return;
  repaintHovered();
  m_hover = t;
  repaintHovered();
  setCursorFor(t.part);
}

void MapView::mouseExited(KVUi::MouseEvent&) {
  repaintHovered();
  m_hover = {};
  setCursorFor(Geometry::None);
}

void MapView::focusLost() {
  m_edit.reset();
  m_drag = {};
}

bool MapView::arrowKey(const KVUi::KeyCode& key) {
  if (!lead()) return false;
  const int step = key.isControl() ? 12 : 1, vstep = key.isControl() ? 10 : 1;
  int dk = 0, dv = 0;
  switch (key.special) {
  case KVUi::Keys::Left: dk = -step; break;
  case KVUi::Keys::Right: dk = step; break;
  case KVUi::Keys::Up: dv = vstep; break;
  case KVUi::Keys::Down: dv = -vstep; break;
  default: return false;
  }
  // A move that nothing can take records no step.
  const auto& list = regions();
  std::vector<Midi::Bounds> bounds;
  for (std::size_t i : m_editor.regions().indices())
    if (i < list.size()) bounds.push_back(list[i]->bounds());
  if (clampedDelta(bounds, dk, dv) == std::pair(0, 0)) return true;
  Editor::Edit edit(m_editor, State::RegionMapping);
  const std::optional<KVUi::Rect> before = selectedArea();
  moveSelection(dk, dv);
  if (const std::optional<KVUi::Rect> after = selectedArea()) repaintRect(before ? before->united(*after) : *after);
  return true;
}

RegionEditor::RegionEditor(SlotEditor& editor, AutoPlayer* player)
    : RegionEditor(KVLib::makeRef<MapView>(editor, player)) {}

RegionEditor::RegionEditor(KVLib::Ref<MapView> view)
    : KVPlug::Uix::ZoomScrollPane(view, 0x80003), m_view(std::move(view)) {
  addStyleClass("region-editor-scroller");
  m_view->setTransferHandler(KVLib::makeRef<MappingHandler>(*m_view));
  m_zoom = zoomEvents().addListener([this](const KVPlug::Uix::ZoomEvent& e) { m_view->zoomBy(e.dx, e.dy); });
}

RegionEditor::~RegionEditor() { m_zoom = {}; }

void RegionEditor::setAutoMap(bool on) {
  m_view->dropOptions().autoMap = on;
  m_view->editor().settings().autoRemapOnDrop = on;
}

void RegionEditor::setAutoMapperOptions(const AutoMapperOptions& options) {
  m_view->dropOptions().mapper = options;
  m_view->editor().settings().autoMapUseRoot = options.useWaveRoot;
}

MappingHandler::MappingHandler(MapView& view)
    : m_view(view), m_importer(view.editor()), m_regions(KVLib::makeRef<RegionTransferHandler>(view.editor(), nullptr)) {}

MappingHandler::~MappingHandler() = default;

KVUi::ButtonState MappingHandler::modifiers(const KVUi::TransferSupport& support) const {
  const KVUi::Frame* frame = support.component ? support.component->frame() : m_view.frame();
  return frame ? frame->modifiers() : KVUi::ButtonState();
}

KVUi::Transfer MappingHandler::canImport(KVUi::TransferSupport& support) {
  // Once per drag: later moves must not back up the flags the modifiers inverted.
  if (!m_backup) m_backup = m_view.dropOptions();
  try {
    m_importer.clear();
    MapView::DropLayout layout;
    try {
      layout.items = m_importer.collect(support, nullptr);
      m_filesAtDrop = false;
    } catch (const std::invalid_argument&) {
      // Another program's drag offers its files by type and names them only at the drop: they
      // are taken on trust and laid out then.
      if (!support.transferable || !support.transferable->isDataFlavourSupported(KVUi::DataFlavour::URLListFlavour::instance()))
        throw;
      m_filesAtDrop = true;
    }
    if (layout.items.empty() && !m_filesAtDrop) {
      endDrag();
      return KVUi::Transfer::None;
    }
    m_view.dropOptions().highNoteSet = false;
    m_view.dropLayout() = std::move(layout);
    update(support);
  } catch (...) {
    endDrag();
    return KVUi::Transfer::None;
  }
  return KVUi::Transfer::Copy;
}

KVUi::Transfer MappingHandler::dropAction(KVUi::TransferSupport& support) {
  if (!m_view.dropLayout()) return KVUi::Transfer::None;
  try {
    update(support);
  } catch (...) {
    return KVUi::Transfer::None;
  }
  return support.action == KVUi::Transfer::None ? KVUi::Transfer::Copy : support.action;
}

void MappingHandler::update(const KVUi::TransferSupport& support) {
  MapView::DropLayout& layout = *m_view.dropLayout();
  MapView::DropOptions& options = m_view.dropOptions();
  SlotEditor& editor = m_view.editor();
  const KVUi::ButtonState mods = modifiers(support);
  const Geometry& geometry = m_view.geometry();
  layout.replaceTarget = nullptr;
  if (support.location) {
    const KVUi::Point p = support.location->point;
    const Midi::Note note = geometry.noteAt(p);
    if (mods.isShift()) {
      layout.high = note;
      options.highNoteSet = true;
    } else {
      layout.low = note;
    }
    if (layout.items.size() == 1 && geometry.keyAt(p) == Geometry::noKey) {
      const Program& program = editor.program();
      std::vector<std::size_t> shown;
      if (m_view.showAllGroups())
        for (std::size_t g = 0; g < program.groups.size(); ++g) shown.push_back(g);
      else
        shown.assign(editor.groups().indices().begin(), editor.groups().indices().end());
      for (std::size_t g : shown) {
        if (g >= program.groups.size()) continue;
        for (const KVLib::Ref<Region>& r : program.groups[g]->regions)
          if (holds(r->bounds(), note)) {
            layout.replaceTarget = r;
            break;
          }
        if (layout.replaceTarget) {
          if (editor.groups().lead() != g) editor.groups().selectAndNotify(g, true);
          break;
        }
      }
    }
  } else if (!editor.regions().empty() && Region::isNotNone(&editor.region())) {
    layout.replaceTarget = KVLib::Ref<Region>(&editor.region());
  }
  if (layout.replaceTarget) {
    const Midi::Bounds b = layout.replaceTarget->bounds();
    layout.spanLow = b.low.key;
    layout.spanHigh = b.high.key;
    // Only the first item's source is used.
    layout.placements = layoutSequential(layout.items, b, std::int8_t(b.high.key - b.low.key + 1));
  } else {
    if (support.location && m_backup) {
      const bool velocity = m_backup->velocityLayers != mods.isControl();
      const bool fixed = m_backup->fixedKeys != mods.isAlt();
      if (velocity != options.velocityLayers || fixed != options.fixedKeys) {
        options.velocityLayers = velocity;
        options.fixedKeys = fixed;
        m_view.optionsChanged().notify();
      }
    }
    int n = editor.settings().fixedKeyRange;
    if (n < 1 && options.velocityLayers) n = 1;
    const Midi::Bounds area{layout.low, layout.high};
    layout.placements = options.fixedKeys
                            ? layoutSequential(layout.items, area, std::int8_t(n))
                            : layoutMappings(layout.items, area, true, std::int8_t(n), options.highNoteSet, options.useWaveBounds);
    if (options.velocityLayers) {
      // With roots the items stack on the keys they share; fixed keys make one set over all.
      if (options.fixedKeys) {
        const Midi::Bounds all{{layout.placements.front().bounds->low.key, 0},
                               {layout.placements.back().bounds->high.key, 127}};
        layout.placements = layoutVelocityLayers(layout.placements, all);
      } else {
        std::vector<LayoutItem> out;
        for (std::size_t i = 0; i < layout.placements.size();) {
          std::size_t j = i + 1;
          const auto& b = layout.placements[i].bounds;
          while (j < layout.placements.size() && layout.placements[j].bounds && b &&
                 layout.placements[j].bounds->low.key == b->low.key)
            ++j;
          const std::span<const LayoutItem> run(layout.placements.data() + i, j - i);
          const Midi::Bounds keys = b ? Midi::Bounds{{b->low.key, 0}, {b->high.key, 127}} : Region::fullBounds;
          for (LayoutItem& item : layoutVelocityLayers(run, keys)) out.push_back(std::move(item));
          i = j;
        }
        layout.placements = std::move(out);
      }
    }
    if (options.inverseVelocity) {
      for (std::size_t i = 0; i < layout.placements.size();) {
        std::size_t j = i + 1;
        const auto& b = layout.placements[i].bounds;
        while (j < layout.placements.size() && b && layout.placements[j].bounds &&
               layout.placements[j].bounds->low.key == b->low.key)
          ++j;
        if (j - i > 1 && b) {
          std::vector<LayoutItem> run(layout.placements.begin() + std::ptrdiff_t(i), layout.placements.begin() + std::ptrdiff_t(j));
          std::reverse(run.begin(), run.end());
          const Midi::Bounds over{{b->low.key, layout.placements[i].bounds->low.velocity},
                                  {b->high.key, layout.placements[j - 1].bounds->high.velocity}};
          std::vector<LayoutItem> again = layoutVelocityLayers(run, over);
          std::move(again.begin(), again.end(), layout.placements.begin() + std::ptrdiff_t(i));
        }
        i = j;
      }
    }
    layout.spanLow = 127;
    layout.spanHigh = 0;
    for (const LayoutItem& item : layout.placements)
      if (item.bounds) {
        layout.spanLow = std::min<int>(layout.spanLow, item.bounds->low.key);
        layout.spanHigh = std::max<int>(layout.spanHigh, item.bounds->high.key);
      }
  }
  m_view.repaint();
}

KVUi::Transfer MappingHandler::import(KVUi::TransferSupport& support) {
  if (!m_view.dropLayout()) return KVUi::Transfer::None;
  SlotEditor& editor = m_view.editor();
  try {
    if (std::exchange(m_filesAtDrop, false)) {
      // The files have come with the drop: laid out where it lands.
      m_importer.clear();
      m_view.dropLayout()->items = m_importer.collect(support, nullptr);
      if (m_view.dropLayout()->items.empty()) return KVUi::Transfer::None;
      update(support);
    }
    Editor::Edit all(editor, State::All);
    const MapView::DropLayout layout = *m_view.dropLayout();
    const MapView::DropOptions used = m_view.dropOptions();
    // The modifiers' flags were for this drag only.
    if (m_backup) m_view.dropOptions() = *m_backup;
    std::vector<KVLib::Ref<Region>> made = m_importer.makeRegions(support, layout.placements);
    if (made.empty()) return KVUi::Transfer::None;
    if (used.fixedKeys)
      for (const KVLib::Ref<Region>& r : made) {
        r->setRootKey(255);
        r->setLoop(std::size_t(-1));
        r->setRelease(std::size_t(-1));
      }
    int n = editor.settings().fixedKeyRange;
    if (n < 1) n = 1;
    if (!layout.replaceTarget && made.size() == 1 && !made.front()->isMatrix() && made.front()->wave() &&
        made.front()->wave()->info().hasSlices() && !made.front()->isSlice()) {
      WindowServices::Question q;
      q.title = "Layout slices";
      q.text = "Layout slices?";
      q.buttons = {"OK", "Cancel"};
      const WindowServices::Answer a = editor.window().ask(q);
      if (a.button && *a.button == 0) {
        const Region& one = *made.front();
        const Midi::Bounds start{one.bounds().low, {127, 127}};
        made = makeSliceRegions(one.wave(), one.wave()->info().loops, start, std::uint8_t(n));
      }
    }
    const std::string name = made.front()->sourceItem() ? made.front()->sourceItem()->name() : std::string();
    ensureSoundItems(editor, name);
    if (layout.replaceTarget) {
      Group::Regions& list = editor.group().regions;
      const auto at = std::find(list.begin(), list.end(), layout.replaceTarget);
      if (at != list.end()) editor.regions().setListAndSelectIndex(&list, std::size_t(at - list.begin()));
      Editor::Edit settings(editor, State::RegionMapping);
      editor.store([&] { layout.replaceTarget->setSource(static_cast<const Mapping&>(*made.front()).source()); });
      return KVUi::Transfer::Copy;
    }
    Editor::Edit lists(editor, {State::RegionList, State::GroupParams, State::GroupName});
    if (used.autoMap) {
      AutoMapperOptions options = used.mapper;
      AutoMapResult mapped = runAutoMapper(editor, made, options);
      if (!mapped.regions.empty()) {
        made = std::move(mapped.regions);
        if (mapped.name) {
          editor.store([&] { editor.group().name = *mapped.name; });
        }
        // Kept past the drag's end, which puts the options from before the drag back.
        m_view.dropOptions().mapper = options;
        if (m_backup) m_backup->mapper = options;
      }
    }
    Group& group = editor.group();
    editor.store([&] { group.regions.insert(group.regions.end(), made.begin(), made.end()); });
  } catch (...) {
    return KVUi::Transfer::None;
  }
  return KVUi::Transfer::Copy;
}

void MappingHandler::endDrag() {
  m_filesAtDrop = false;
  if (m_backup) m_view.dropOptions() = *m_backup;
  m_backup.reset();
  m_view.dropLayout().reset();
  m_importer.clear();
}

void MappingHandler::dropDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  (void)support, (void)action;
  endDrag();
  m_view.repaint();
  m_view.optionsChanged().notify();
}

std::unique_ptr<KVUi::Transferable> MappingHandler::create(KVUi::Component& component) { return m_regions->create(component); }

void MappingHandler::exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) { m_regions->exportDone(support, action); }

} // namespace OM::Ui::KeyMap
