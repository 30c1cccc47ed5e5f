/*
 * Lays out children along one axis with draggable separators, in two forms. The two-child pane
 * stores a single fraction: its handle turns drags into a new fraction, and doPack() turns that
 * into bounds. The pane for many children keeps a list of entries with sizes, minimums, limits and
 * gaps, which the minimal-size pass builds and bounds, doPack() fits to the available length, and
 * dragging edits. Adding or removing a child empties that list, so layout and restore ask for
 * minimalSize() first. Both forms save their state as 8-byte doubles.
 */
#include <kvui/widgets/splitpane.h>

#include <kvui/components/frame.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ios>
#include <sstream>
#include <system_error>

namespace KVUi {

namespace {

KVLib::Logger& splitLog() {
  static KVLib::Logger log("SplitPane");
  return log;
}

// Shifting fixes the byte order as lowest first on any host: 1.0 becomes six zero bytes, then 0xF0
// and 0x3F. getDouble() reverses it.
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

// ---- split pane ---------------------------------------------------------------------------------

SplitPane::SplitPane(KVLib::Ref<Component> first, KVLib::Ref<Component> second, std::uint32_t flags, double position)
    : Component(0), UseStyleFlags(flags), m_position(position) {
  setStyleType("splitpane");
  addStyleClass("ui-splitpane");
  Component::add(std::move(first));
  Component::add(KVLib::makeRef<Separator>(flags));
  Component::add(std::move(second));
  forceRecomputeTree(false);
  repaint();
}

SplitPane::~SplitPane() = default;

void SplitPane::setPosition(Component*, double position) {
  m_position = position;
  forceRecomputeTree(false);
  repaint();
}

// Inverse of the placement in doPack(), with p as the wanted top-left of the handle. For a width
// of 210, a handle of 10 and p.x of 50 the fraction is 0.25, and 200 * 0.25 gives 50 back. Values
// outside 0 to 1 are stored as they come; doPack() applies the minimums.
void SplitPane::separatorMoved(Separator* s, const Point& p) {
  const Size sep = s->bounds().size();
  setPosition(s, sideBySide() ? p.x / (bounds().width() - sep.w) : p.y / (bounds().height() - sep.h));
}

std::optional<std::vector<std::uint8_t>> SplitPane::saveState() {
  std::vector<std::uint8_t> out;
  putDouble(out, m_position);
  return out;
}

void SplitPane::restoreState(const std::vector<std::uint8_t>& state) {
  if (state.size() < 8) throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream));
  const double p = getDouble(state.data());
  // From a saved project: NaN or infinity would lay both children out at NaN.
  if (!std::isfinite(p)) return;
  m_position = p;
  forceRecomputeTree(false);
}

Size SplitPane::computeMinimalSize() {
  const Size a = first()->minimalSize(), b = second()->minimalSize(), s = separator()->minimalSize();
  if (sideBySide()) return {a.w + s.w + b.w, std::max(a.h, b.h)};
  return {std::max(a.w, b.w), a.h + s.h + b.h};
}

void SplitPane::doPack() {
  const Size sz = bounds().size();
  const bool h = sideBySide();
  const double W = h ? sz.w : sz.h, H = h ? sz.h : sz.w;
  const Size m1 = first()->minimalSize(), m2 = second()->minimalSize(), sm = separator()->minimalSize();
  const double d = h ? sm.w : sm.h;
  const double min1 = h ? m1.w : m1.h, min2 = h ? m2.w : m2.h;
  // The second child's minimum is applied last, so it wins when both cannot fit. With W 100, d 10,
  // position 0.5 and minimums 60 and 50, x goes from 45 to 60 and then back to 40. m_position
  // keeps the requested fraction, so enlarging the pane later brings the split back.
  double x = std::max((W - d) * m_position, min1);
  if (min2 > W - (x + d)) x = W - min2 - d;
  const double s1 = std::round(x), len = std::ceil(d);
  // Takes coordinates as along, across pairs and swaps them for a stacked pane, so the placement
  // is written once.
  auto rect = [h](double a1, double b1, double a2, double b2) { return h ? Rect(a1, b1, a2, b2) : Rect(b1, a1, b2, a2); };
  first()->setBounds(rect(0, 0, s1, H));
  separator()->setBounds(rect(s1, 0, s1 + len, H));
  second()->setBounds(rect(s1 + len, 0, W, H));
}

SplitPane::Separator::Separator(std::uint32_t flags) : Component(0), UseStyleFlags(flags) {
  addStyleClass("ui-splitpane-handle");
  setFlag(NoBackground, true);
  setMouseOverride(true);
}

SplitPane::Separator::~Separator() = default;

Size SplitPane::Separator::computeMinimalSize() {
  return Size(2 * m_inset.x + m_lineWidth, 2 * m_inset.y + m_lineWidth).ceil();
}

void SplitPane::Separator::paintComponent(Graphics& g) {
  Component::paintComponent(g);
  g.setLineWidth(m_lineWidth);
  g.setStrokeColor(m_color);
  g.setLineStyle(m_lineStyle);
  const Rect& b = bounds();
  const Point c = b.center();
  Point line[2];
  if (hasStyleFlag(SideBySide)) line[0] = {c.x, b.y1 + m_inset.y}, line[1] = {c.x, b.y2 - m_inset.y};
  else line[0] = {b.x1 + m_inset.x, c.y}, line[1] = {b.x2 - m_inset.x, c.y};
  g.drawLines(line, 1);
}

void SplitPane::Separator::cursor(int shape) {
  if (Frame* f = frame()) f->setCursor(shape);
}

void SplitPane::Separator::mousePressed(MouseEvent& e) {
  if (e.button != 1) return;
  // In m_state, value 1 marks a held button and value 2 a hovering pointer; the two change
  // independently.
  m_state |= 1;
  m_press = e.point;
  m_pressBounds = bounds();
  repaint();
  mouseDragged(e);
}

// Works from the bounds saved at the press plus the whole pointer travel, so limits hit in earlier
// steps leave no accumulated error. With the handle at 100, pressed at 103 and the pointer now at
// 120, the new left edge is 117.
void SplitPane::Separator::mouseDragged(MouseEvent& e) {
  if (!(m_state & 1) || (e.point.x == m_press.x && e.point.y == m_press.y)) return;
  auto* pane = dynamic_cast<SplitPane*>(parent());
  if (!pane) return;
  Point tl = m_pressBounds.topLeft();
  if (hasStyleFlag(SideBySide)) tl.x += e.point.x - m_press.x;
  else tl.y += e.point.y - m_press.y;
  pane->separatorMoved(this, tl);
}

void SplitPane::Separator::mouseReleased(MouseEvent& e) {
  if (e.button != 1 || !(m_state & 1)) return;
  m_state &= std::uint8_t(~1u);
  repaint();
}

void SplitPane::Separator::mouseEntered(MouseEvent&) {
  m_state |= 2;
  repaint();
  cursor(hasStyleFlag(SideBySide) ? 2 : 3);
}

void SplitPane::Separator::mouseExited(MouseEvent&) {
  m_state &= std::uint8_t(~2u);
  repaint();
  cursor(0);
}

void SplitPane::Separator::onDetached(Component* parent) {
  // A handle removed while hovered may get no exit event, so the frame's cursor is reset here.
  if (m_state & 2) cursor(0);
  Component::onDetached(parent);
}

void SplitPane::Separator::applyStyle(const Style& style) {
  Component::applyStyle(style);
  style.inset(m_inset, Point(2, 2));
  style.lineStyle(m_lineStyle, LineStyle());
}

// ---- multi-split pane ---------------------------------------------------------------------------

MultiSplitPane::MultiSplitPane(std::uint32_t flags, double growth) : Component(0), UseStyleFlags(flags), m_growth(growth) {
  setStyleType("multisplitpane");
  addStyleClass("ui-multisplit-pane");
  setMouseOverride(true);
  m_mouseReg = mouseEvents().addListener([this](const MouseEvent& e) { mouse(e); });
}

MultiSplitPane::~MultiSplitPane() { m_mouseReg = {}; }

std::string MultiSplitPane::describe() const {
  std::ostringstream os;
  os << (vertical() ? "V{" : "H{") << '\n';
  for (const Entry& e : m_entries)
    os << "   " << (e.resizable ? 'R' : 'F') << '[' << e.size << ", " << e.minimum << ", " << e.limit << ", " << e.gap
       << ", " << *e.component << "]\n";
  os << '}';
  return os.str();
}

// A gap belongs to the entry before it, so the walk runs backwards to find the last visible entry,
// which gets none unless it is resizable and m_growth is nonzero. With spacing 2, thickness 6 and
// entries resizable, fixed, resizable, the gaps are 6, 2, 0, or 6, 2, 6 with growth. Hidden
// entries take no room.
void MultiSplitPane::walkGaps(bool preferred, double& sum) {
  double spacing = 0, thickness = m_growth != 0 ? m_thickness : 0;
  sum = 0;
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    if (!it->component->isVisible()) {
      it->gap = 0;
      continue;
    }
    it->gap = it->resizable ? thickness : spacing;
    spacing = m_spacing;
    thickness = m_thickness;
    sum += it->gap + (preferred ? it->limit : (m_growth != 0 ? it->size : it->minimum));
  }
}

// Besides measuring, this refreshes the minimum, limit, size and gap that doPack() and the drag
// code read afterwards. A new entry starts from its child's current bounds, so laid-out sizes
// carry over when the list is rebuilt.
Size MultiSplitPane::computeMinimalSize() {
  if (m_entries.empty())
    for (auto& c : children()) {
      Entry e;
      e.component = c.get();
      e.size = along(c->bounds().size());
      m_entries.push_back(e);
    }
  const double g = std::max(m_growth, 1.0);
  double cross = 0;
  for (Entry& e : m_entries) {
    Component* c = e.component;
    e.resizable = c->stretch() & (vertical() ? 2 : 1);
    const Size m = c->minimalSize();
    e.minimum = along(m);
    e.limit = e.resizable ? std::max(g * along(c->preferredSize()), g * e.minimum) : e.minimum;
    // A fixed entry has its limit equal to its minimum and is pinned there. With growth 1.5,
    // minimum 40 and preferred 100 the limit is 150, so a size of 200 drops to 150; with growth 0
    // a resizable entry keeps 200. The inner max stops the upper bound falling below the lower
    // one, which std::clamp does not allow.
    if (m_growth != 0 || !e.resizable) e.size = std::clamp(e.size, e.minimum, std::max(e.minimum, e.limit));
    else e.size = std::max(e.size, e.minimum);
    e.size = std::ceil(e.size);
    cross = std::max(cross, across(m));
  }
  double sum;
  walkGaps(false, sum);
  splitLog().log(KVLib::Logger::TRACE, "minimalSize: {}", describe());
  const double a = 2 * (vertical() ? m_inset.y : m_inset.x) + std::ceil(sum);
  const double b = 2 * (vertical() ? m_inset.x : m_inset.y) + cross;
  return (vertical() ? Size(b, a) : Size(a, b)).ceil();
}

Size MultiSplitPane::computePreferredSize() {
  minimalSize();
  double sum;
  walkGaps(true, sum);
  double cross = 0;
  for (auto& c : children()) cross = std::max(cross, across(c->preferredSize()));
  splitLog().log(KVLib::Logger::TRACE, "preferredSize: {}", describe());
  const double a = 2 * (vertical() ? m_inset.y : m_inset.x) + std::ceil(sum);
  const double b = 2 * (vertical() ? m_inset.x : m_inset.y) + cross;
  return (vertical() ? Size(b, a) : Size(a, b)).ceil();
}

void MultiSplitPane::doPack() {
  minimalSize();
  const Rect inner(m_inset.x, m_inset.y, bounds().width() - m_inset.x, bounds().height() - m_inset.y);
  const double A = along(inner.size());
  double total = 0, weights = 0;
  int count = 0;
  std::vector<double> wanted(m_entries.size());
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (!e.component->isVisible()) continue;
    wanted[i] = std::max(e.size, std::clamp(e.userSize, e.minimum, std::max(e.minimum, e.limit)));
    total += wanted[i] + e.gap;
    if (e.resizable) {
      ++count;
      weights += double(e.component->weight() + e.component->weightAdjust());
    }
  }
  const double spare = A - total;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (!e.component->isVisible()) continue;
    if (spare != 0 && count > 0 && m_growth == 0 && e.resizable) {
      const double w = double(e.component->weight() + e.component->weightAdjust());
      // Counting weight plus one gives a zero-weight entry a share too: a spare of 60 over weights
      // 0 and 1 splits into 20 and 40. A negative spare takes length away in the same ratio.
      wanted[i] += weights <= 0 ? spare / count : (w + 1) * spare / (count + weights);
    }
    e.size = wanted[i];
  }
  double x = start(inner);
  const double crossStart = vertical() ? inner.x1 : inner.y1, crossSize = across(inner.size());
  for (Entry& e : m_entries) {
    if (!e.component->isVisible()) continue;
    const double a = std::ceil(x), len = std::ceil(e.size);
    e.component->setBounds(vertical() ? Rect(crossStart, a, crossStart + crossSize, a + len)
                                      : Rect(a, crossStart, a + len, crossStart + crossSize));
    // Advancing by the unrounded size keeps rounding from adding up along the row. From x 2, a
    // size of 10.5 and a gap of 6 give a child from 2 to 13 and the next one starting at 19.
    x += e.size + e.gap;
  }
  splitLog().log(KVLib::Logger::TRACE, "pack: {}", describe());
}

// p is in the parent's coordinates, like bounds(), and is converted before it meets child bounds.
// The result is the index of the entry before the gap, or -1. Edges do not count: an entry ending
// at 100 with a gap of 6 is hit at 103, not at 100 or 106.
int MultiSplitPane::separatorAt(const Point& p) {
  const Rect in(bounds().x1 + m_inset.x, bounds().y1 + m_inset.y, bounds().x2 - m_inset.x, bounds().y2 - m_inset.y);
  if (!in.contains(p) || childAt(p)) return -1;
  const double x = coord(pointFromParent(p));
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    const Entry& e = m_entries[i];
    if (!e.component->isVisible()) continue;
    const double r = end(e.component->bounds());
    if (x < r) return -1;
    if (e.resizable && r < x && x < r + e.gap) return int(i);
  }
  return -1;
}

void MultiSplitPane::dragStep(const Point& p) {
  Entry& e = m_entries[std::size_t(m_drag)];
  const double old = e.size;
  const double size = std::clamp(coord(pointFromParent(p)) - start(e.component->bounds()) - m_offset, m_lower,
                                 std::max(m_lower, m_upper));
  // Both are set because doPack() takes the larger of size and the bounded userSize; an older
  // userSize could otherwise undo a shrink.
  e.size = e.userSize = size;
  if (m_growth == 0) {
    // The change is passed on to the following entries, each giving way down to its minimum.
    // Growing from 100 to 130 asks 30 of the next entry; at size 50 and minimum 30 it yields 20,
    // and the remaining 10 moves on.
    double diff = old - size;
    for (std::size_t j = std::size_t(m_drag) + 1; j < m_entries.size() && diff != 0; ++j) {
      Entry& n = m_entries[j];
      const double want = n.size + diff;
      n.size = std::max(n.minimum, want);
      diff = want - n.size;
    }
  }
  splitLog().log(KVLib::Logger::TRACE, "MD {}", e.size);
  forceRecomputeTree(false);
  doPack();
  repaint();
}

void MultiSplitPane::mouse(const MouseEvent& e) {
  // Without entries there is nothing to hit, so this event only requests a layout.
  if (m_entries.empty() && hasChildren()) {
    forceRecomputeTree(false);
    return;
  }
  if (e.tag == MouseEvent::Pressed && e.button == 1) {
    m_drag = separatorAt(e.point);
    if (m_drag < 0) return;
    Entry& en = m_entries[std::size_t(m_drag)];
    m_offset = coord(pointFromParent(e.point)) - end(en.component->bounds());
    m_lower = en.minimum;
    if (m_growth != 0) {
      if (en.resizable) en.limit = std::max(m_growth * en.minimum, along(en.component->preferredSize()));
      m_upper = en.limit;
    } else {
      double after = 0;
      for (std::size_t j = std::size_t(m_drag) + 1; j < m_entries.size(); ++j) after += m_entries[j].minimum + m_entries[j].gap;
      // Leaves room for the minimums and gaps of what follows. For a length of 300, inset 2, own
      // gap 6, start 2 and one later entry of minimum 50 without a gap, the upper size is 240.
      m_upper = along(bounds().size()) - (vertical() ? m_inset.y : m_inset.x) - after - en.gap - start(en.component->bounds());
    }
    splitLog().log(KVLib::Logger::TRACE, "MP {} -> {}:{}", en.size, m_lower, m_upper);
    return;
  }
  // Ending the drag before the hover test lets the release itself refresh the cursor.
  if (e.tag == MouseEvent::Released && e.button == 1) m_drag = -1;
  if (e.tag == MouseEvent::Moved || e.tag == MouseEvent::Entered || e.tag == MouseEvent::Exited ||
      e.tag == MouseEvent::Dragged || e.tag == MouseEvent::Released) {
    if (m_drag < 0) {
      const bool over = separatorAt(e.point) >= 0;
      if (over != m_hover) {
        m_hover = over;
        if (Frame* f = frame()) f->setCursor(over ? (vertical() ? 3 : 2) : 0);
      }
    } else if (e.tag != MouseEvent::Released && e.state.test(ButtonState::Left)) {
      dragStep(e.point);
    }
  }
}

void MultiSplitPane::paintComponent(Graphics& g) {
  Component::paintComponent(g);
  if (!m_separator) return;
  Graphics::TransformScope local(g, Matrix::translation(bounds().x1, bounds().y1));
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    const Entry& e = m_entries[i];
    if (!e.component->isVisible() || !e.resizable) continue;
    const Rect& b = e.component->bounds();
    const Rect r = vertical() ? Rect(b.x1, b.y2, b.x2, b.y2 + m_thickness) : Rect(b.x2, b.y1, b.x2 + m_thickness, b.y2);
    m_separator->paintRect(g, r, 0, int(i) == m_drag ? 1 : 0);
  }
}

void MultiSplitPane::childAdded(Component* child, const std::any& constraints) {
  m_entries.clear();
  Component::childAdded(child, constraints);
  forceRecompute();
}

void MultiSplitPane::childRemoving(Component* child, std::size_t position) {
  // Entries hold raw child pointers, so they go before the child does.
  m_entries.clear();
  Component::childRemoving(child, position);
  forceRecompute();
}

void MultiSplitPane::applyStyle(const Style& style) {
  Component::applyStyle(style);
  style.inset(m_inset, Point(2, 2));
  style.spacing(m_spacing, 2.0);
  KVLib::Ref<Background> bg = m_separator;
  style.element([&](const Style& s) { s.background(bg, m_separator); }, "", "", "ui-splitpane-handle");
  m_separator = bg;
  // Without a background the gap still gets a thickness of 6, which leaves a strip to grab.
  m_thickness = m_separator ? along(m_separator->size()) : 6.0;
}

std::optional<std::vector<std::uint8_t>> MultiSplitPane::saveState() {
  std::vector<std::uint8_t> out;
  for (const Entry& e : m_entries) putDouble(out, e.size);
  return out;
}

void MultiSplitPane::restoreState(const std::vector<std::uint8_t>& state) {
  minimalSize();
  // Reads only whole values that have an entry: 20 bytes with three entries restore the first two.
  for (std::size_t i = 0; i < m_entries.size() && 8 * (i + 1) <= state.size(); ++i) {
    const double v = getDouble(state.data() + 8 * i);
    if (!std::isfinite(v)) continue;  // keeps the current size
    m_entries[i].size = std::max(m_entries[i].minimum, v);
  }
  forceRecomputeTree(false);
}

} // namespace KVUi
