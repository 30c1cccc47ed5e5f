/*
 * Draws an arpeggiator pattern as a grid of steps and edits it with the mouse. m_pattern is a
 * working copy: refresh() reads it before painting and before each mouse step, and store() writes
 * it back whole after a change. A press picks one kind of drag, drag() applies it to the step in
 * m_cell, and each gesture is wrapped in beginEdit() and endEdit(). idle() compares the player's
 * position with what was last painted and repaints only the parts that differ.
 */
#include <kvplug/uix/views/arpgrid.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace KVPlug::Uix {

using KVUi::Rect;

namespace {

KVLib::Ref<KVUi::Background> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return KVLib::makeRef<KVUi::SolidColor>(KVUi::Color(r, g, b, a));
}

// Truncates toward zero and then clamps, so 6.9 in 0 to 6 gives 6 and -0.5 gives 0. Clamping as a
// double comes before the cast because casting an out-of-range double to int is undefined.
// Infinity and NaN, as from a division by zero, give the lower bound.
int clampInt(double v, int lo, int hi) {
  if (!std::isfinite(v)) return lo;
  return int(std::clamp(std::trunc(v), double(lo), double(hi)));
}

// Steps a note covers: ceil(length / 4), at least one.
std::size_t covered(const FX::Arpeggiator::Step& s) { return std::max<std::size_t>(1, (s.length + 3u) / 4u); }

} // namespace

ArpGrid::ArpGrid(Read read, Write write, Player player)
    : m_read(std::move(read)), m_write(std::move(write)), m_player(std::move(player)) {
  addStyleClass("arp-grid");
  setMouseOverride(true);
  setWantsIdle(true);
  m_step = solid(255, 255, 255, 15);
  m_stepActive = solid(255, 255, 255, 255);
  m_loop = solid(255, 255, 255, 255);
  m_play = solid(150, 200, 255, 255);
  m_volume = solid(60, 110, 255, 102);
  m_fine = solid(255, 255, 255, 153);
  // Comes after the backgrounds because layout() takes the header height from m_loop.
  refresh();
}

ArpGrid::~ArpGrid() = default;

ArpGrid::Params ArpGrid::pattern() const { return m_read(); }

void ArpGrid::refresh() {
  m_pattern = m_read();
  // At least one step keeps layout() from dividing by zero, and at most 32 bounds the step loops.
  // The layout is redone only when the number of steps differs.
  m_pattern.size = std::uint8_t(std::clamp<int>(m_pattern.size, 1, 32));
  if (m_pattern.size != m_laidSteps) layout();
}

void ArpGrid::store() { m_write(m_pattern); }

void ArpGrid::resized() { layout(); }

void ArpGrid::layout() {
  const Rect& b = bounds();
  m_content = Rect(b.x1 + m_insets.x, b.y1 + m_insets.y, b.x2 - m_insets.x, b.y2 - m_insets.y);
  m_laidSteps = m_pattern.size;
  m_stepWidth = m_content.width() / double(m_laidSteps);
  m_header = std::max(6.0, m_loop ? m_loop->size().h : 0.0);
  m_gridTop = m_content.y1 + m_header;
  // Six rows: five octaves and one below them for the semitone numbers. With 120 left under the
  // header each row is 20 high.
  m_rowHeight = (m_content.y2 - m_gridTop) / 6;
}

Rect ArpGrid::inset(const Rect& r) const noexcept {
  const double h = m_spacing / 2;
  return Rect(r.x1 + h, r.y1 + h, r.x2 - h, r.y2 - h);
}

// Octave 2 is the top row and -2 the fifth. Each semitone moves the note up by 1/22 of a row, so
// 11 semitones move it by half a row: with rows 22 high, octave 0 and semitone 11 start 44 - 11 =
// 33 below the grid's top. Lengths count quarter steps, so 6 is one and a half columns wide.
Rect ArpGrid::noteRect(std::size_t i) const noexcept {
  const auto& s = m_pattern.steps[i];
  const double x = m_content.x1 + double(i) * m_stepWidth;
  const double y = m_gridTop + (2 - s.octave) * m_rowHeight - s.semi * m_rowHeight / 22;
  return Rect(x, y, x + s.length * m_stepWidth / 4, y + m_rowHeight);
}

Rect ArpGrid::columnRect(std::size_t i) const noexcept {
  const double x = m_content.x1 + double(i) * m_stepWidth;
  return Rect(x, m_content.y1, x + m_stepWidth, m_content.y2);
}

// Rows run from 3 for the header through 2 to -2 for the octaves to -3 for the number row; -4
// comes up only at or below the bottom edge. Columns are clamped to the steps laid out.
ArpGrid::Cell ArpGrid::cellAt(const KVUi::Point& p) const noexcept {
  const double w = m_content.width();
  int c = w > 0 ? clampInt(double(m_laidSteps) * (p.x - m_content.x1) / w, 0, m_laidSteps - 1) : 0;
  // A long note answers for the columns it covers.
  for (int i = 0; i < c; ++i) {
    const auto& s = m_pattern.steps[std::size_t(i)];
    // A note at column 2 with length 9 covers (9 + 3) / 4 = 3 columns, so a point in column 4
    // answers with 2.
    if (s.on && i + int(covered(s)) > c) {
      c = i;
      break;
    }
  }
  int row = 3;
  if (p.y >= m_gridTop && m_rowHeight > 0) row = 2 - clampInt((p.y - m_gridTop) / m_rowHeight, 0, 6);
  return {std::uint8_t(c), char(row)};
}

std::uint8_t ArpGrid::playingStep() const noexcept {
  const FX::Arpeggiator* a = m_player ? m_player() : nullptr;
  if (!a || a->phase.load() == 0) return notPlaying;
  return a->step.load();
}

double ArpGrid::playLineX() const noexcept {
  const FX::Arpeggiator* a = m_player ? m_player() : nullptr;
  if (!a) return m_lastLineX;
  // The fraction within the step, clamped so that the line stays in its own column: step 3 at 0.5
  // lies 3.5 columns in.
  const double pos = std::clamp(a->stepPosition.load(), 0.0, 1.0);
  return bounds().x1 + (double(a->step.load()) + pos) * m_stepWidth;
}

void ArpGrid::applyStyle(const KVUi::Style& style) {
  Widget<>::applyStyle(style);
  style.inset(m_insets, KVUi::Point(1, 1));
  style.spacing(m_spacing, 1);
  style.applyPen(m_outline, KVUi::Pen::defaultPen());
  style.fontColor(m_textColor, KVUi::Color(0, 0, 0, 255));
  style.font(m_font, {});
  auto read = [&style](const char* name, KVLib::Ref<KVUi::Background>& out, std::uint16_t state) {
    // The present background is the default, so a style that gives none, or the empty one, leaves
    // what was there.
    const KVLib::Ref<KVUi::Background> def = out;
    style.element([&](const KVUi::Style& s) { s.background(out, def, state); }, name, "", std::vector<std::string>{});
    if (!out || out.get() == &NoBackground::instance()) out = def;
  };
  read("step", m_step, 0);
  read("step", m_stepActive, 2);
  read("loop", m_loop, 0);
  read("play", m_play, 0);
  read("volume", m_volume, 0);
  read("fine", m_fine, 0);
  // The insets and the size of the loop mark may have changed, and the header height and all cell
  // positions depend on them.
  layout();
}

KVUi::Size ArpGrid::computeMinimalSize() {
  double cw = 8, ch = 6;
  if (m_step) cw = std::max(cw, m_step->size().w), ch = std::max(ch, m_step->size().h);
  if (m_font) {
    const KVUi::Size t = m_font->measure("+0");
    cw = std::max(cw, t.w + 2), ch = std::max(ch, t.h + 2);
  }
  cw += m_spacing, ch += m_spacing;
  const KVUi::Size own = Widget<>::computeMinimalSize();
  // Counts 32 columns whatever the pattern's size, so the minimum does not change with it. With
  // cells 8 wide, spacing 1 and insets 1 the width is 32 * 9 + 2 = 290.
  return {std::max(own.w, 32 * cw + 2 * m_insets.x), std::max(own.h, 6 * ch + m_header + 2 * m_insets.y)};
}

void ArpGrid::paintComponent(KVUi::Graphics& g) {
  refresh();
  Widget<>::paintComponent(g);
  const std::size_t n = m_laidSteps;
  const Rect clip = g.clipBounds();
  auto visible = [&](std::size_t i) {
    const Rect c = columnRect(i);
    // An empty clip is taken as no clip, so everything is drawn.
    return clip.isEmpty() || (c.x2 > clip.x1 && c.x1 < clip.x2);
  };
  if (m_loop && m_pattern.restartStep < 32) {
    const double x = m_content.x1 + m_pattern.restartStep * m_stepWidth;
    m_loop->paintRect(g, inset(Rect(x, m_content.y1, x + m_stepWidth, m_content.y1 + m_header)));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!visible(i)) continue;
    const double x = m_content.x1 + double(i) * m_stepWidth;
    for (int r = 0; r < 5; ++r)
      if (m_step) m_step->paintRect(g, inset(Rect(x, m_gridTop + r * m_rowHeight, x + m_stepWidth, m_gridTop + (r + 1) * m_rowHeight)));
  }
  const double bottom = gridBottom();
  // No visible() test here or in the note loop below: a note that starts outside the clip can
  // still reach into it.
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = m_pattern.steps[i];
    if (!s.on) continue;
    const double x = m_content.x1 + double(i) * m_stepWidth;
    // The bar's height follows the velocity: 127 starts at the top of the grid and 0 at its
    // bottom.
    const double top = m_gridTop + (127 - s.velocity) / 127.0 * (bottom - m_gridTop);
    if (m_volume) m_volume->paintRect(g, inset(Rect(x, top, x + s.length * m_stepWidth / 4, bottom)));
    // Skips the steps hidden under a long note. Length 9 adds 2, and with the loop's own increment
    // the next step looked at is three further on; lengths 1 to 4 add nothing.
    i += (s.length - 1u) / 4u;
  }
  const std::uint8_t playing = playingStep();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = m_pattern.steps[i];
    if (!s.on) continue;
    const auto& bg = i == playing ? m_play : m_stepActive;
    if (bg) bg->paintRect(g, inset(noteRect(i)), 0, i == playing ? 0 : 2);
    i += (s.length - 1u) / 4u;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!visible(i)) continue;
    const auto& s = m_pattern.steps[i];
    const double x = m_content.x1 + double(i) * m_stepWidth;
    const Rect cell = inset(Rect(x, bottom, x + m_stepWidth, bottom + m_rowHeight));
    if (!s.on || s.semi == 0) {
      if (m_fine) m_fine->paintRect(g, cell);
      continue;
    }
    if (m_step) m_step->paintRect(g, cell);
    if (m_font) {
      g.setFont(m_font.get());
      g.setTextColor(m_textColor);
      g.drawText(std::to_string(std::clamp<int>(s.semi, -50, 50)), cell, 1, 1);
    }
  }
  const double lx = playLineX();
  // Remembers what is now on screen, so that idle() can tell what has moved since.
  m_lastLineX = lx;
  m_lastPlaying = playing;
  if (lx >= 0) {
    g.setPen(m_outline);
    const KVUi::Point line[2] = {{lx, m_gridTop}, {lx, bottom}};
    g.drawLines(line, 1);
  }
}

void ArpGrid::changed(bool wholeHeader) {
  store();
  if (wholeHeader) repaintRect(Rect(bounds().x1, m_content.y1, bounds().x2, m_content.y1 + m_header));
  else repaintRect(columnRect(m_cell.first));
  fireChange();
}

void ArpGrid::start(ArpDrag kind) {
  if (editing()) endEdit();
  // Set before beginEdit(), so that listeners told of the edit can already ask what kind it is.
  m_kind = kind;
  beginEdit();
}

void ArpGrid::mousePressed(KVUi::MouseEvent& e) {
  refresh();
  const Cell cell = cellAt(e.point);
  auto& s = m_pattern.steps[cell.first];
  m_press = e.point;
  m_pressSemi = s.semi;
  const bool ctrl = e.state.isControl(), alt = e.state.isAlt(), shift = e.state.isShift();
  const bool inRows = e.point.y >= m_gridTop && e.point.y < gridBottom();
  ArpDrag kind;
  // The first match wins, so the order matters. The header moves the loop mark only on the mark
  // itself or with Control. Alt beats the 5 unit grip at a note's right end, and the grip beats
  // the toggle, so a right press there changes the length instead of removing the note.
  if (cell.second == 3 && (cell.first == m_pattern.restartStep || ctrl)) kind = ArpDrag::Loop;
  else if (alt) kind = ArpDrag::Velocity;
  else if (s.on && std::abs(e.point.x - noteRect(cell.first).x2) < 5) kind = ArpDrag::Length;
  else if ((!s.on && e.button == 1) || (s.on && e.button == 3)) kind = ArpDrag::Toggle;
  else if (inRows) kind = shift ? ArpDrag::Semitone : ArpDrag::Octave;
  else return;
  m_cell = cell;
  m_pressButton = e.button;
  start(kind);
  if (kind != ArpDrag::Toggle) {
    // Applied at once, so a press without any movement already sets the value.
    drag(e.point);
    return;
  }
  s.on = s.on ? 0 : 1;
  store();
  repaintRect(columnRect(cell.first));
  deliver(KVUi::Tags::editChange);
  // The toggle is a complete edit of its own. If it switched the step on, a second edit starts
  // below, so the same press can go on to drag the new note's pitch.
  m_kind = ArpDrag::None;
  endEdit();
  if (s.on) {
    start(shift ? ArpDrag::Semitone : ArpDrag::Octave);
    drag(e.point);
  }
}

void ArpGrid::mouseDragged(KVUi::MouseEvent& e) {
  if (m_kind == ArpDrag::None || m_kind == ArpDrag::Toggle) return;
  // The whole pattern is written back after the drag, so it is read afresh first; otherwise
  // changes made elsewhere in the meantime would be lost.
  refresh();
  drag(e.point);
}

void ArpGrid::drag(const KVUi::Point& p) {
  auto& s = m_pattern.steps[m_cell.first];
  switch (m_kind) {
  case ArpDrag::Length:
    // With columns 20 wide, a pointer 50 to the right of the note's start gives 4 * 50 / 20 = 10
    // quarter steps.
    s.length = std::uint8_t(clampInt(4 * (p.x - noteRect(m_cell.first).x1) / m_stepWidth, 1, 128));
    break;
  case ArpDrag::Octave:
    // The header and the rows below the octaves give values beyond this range, so the note stops
    // at the nearest octave.
    s.octave = std::int8_t(std::clamp<int>(cellAt(p).second, -2, 2));
    break;
  case ArpDrag::Semitone:
    // Measured from the press, not from the last event, so rounding does not add up. With rows 44
    // high, moving up by 10 adds 5 semitones.
    s.semi = std::int8_t(clampInt(m_pressSemi + std::trunc((m_press.y - p.y) * 22 / m_rowHeight), -11, 11));
    break;
  case ArpDrag::Velocity: {
    const std::uint8_t column = cellAt(p).first;
    // Dragging across columns draws a velocity curve. Each column gets its own edit, and m_cell
    // changes between the two so that each is reported for the right step. The write below uses
    // column because s still refers to the old step.
    if (column != m_cell.first) {
      endEdit();
      m_cell.first = column;
      beginEdit();
    }
    const double span = gridBottom() - m_gridTop;
    m_pattern.steps[column].velocity = std::uint8_t(clampInt((gridBottom() - p.y) / span * 127, 0, 127));
    break;
  }
  case ArpDrag::Loop: {
    const double w = m_content.width();
    const int loop = w > 0 ? clampInt(double(m_laidSteps) * (p.x - bounds().x1) / w, 0, 32) : 0;
    // Nothing is written or reported while the pointer stays over the same step.
    if (loop == m_pattern.restartStep) return;
    m_pattern.restartStep = std::uint8_t(loop);
    changed(true);
    return;
  }
  default:
    return;
  }
  changed();
}

void ArpGrid::mouseReleased(KVUi::MouseEvent& e) {
  // The button that started the gesture ends it (a right press would otherwise leave it open).
  if ((e.button != 1 && e.button != m_pressButton) || !editing()) return;
  // m_kind is cleared only afterwards, so listeners told of the end can still see which gesture it
  // was.
  endEdit();
  m_kind = ArpDrag::None;
}

void ArpGrid::replacePattern(const Params& p) {
  // An edit already open is joined and left open for its owner to end; otherwise the replacement
  // is one edit of its own.
  const bool open = editing();
  if (!open) {
    m_kind = ArpDrag::Pattern;
    m_cell = {0, 0};
    beginEdit();
  }
  m_pattern = p;
  store();
  // Reads the pattern back, which also clamps its size and redoes the layout before the repaint.
  refresh();
  repaint();
  deliver(KVUi::Tags::editChange);
  if (!open) {
    endEdit();
    m_kind = ArpDrag::None;
  }
}

void ArpGrid::idle() {
  const Params now = m_read();
  if (std::clamp<int>(now.size, 1, 32) != m_laidSteps) {
    // paintComponent() refreshes the pattern and its layout, so the rest can wait for that
    // repaint.
    repaint();
    return;
  }
  const std::uint8_t playing = playingStep();
  if (playing != m_lastPlaying) {
    if (m_lastPlaying < 32) repaintRect(columnRect(m_lastPlaying));
    if (playing < 32) repaintRect(columnRect(playing));
    m_lastPlaying = playing;
  }
  const double x = playLineX();
  if (x != m_lastLineX) {
    // A negative last position means no line was drawn, so only the new place counts. The strip
    // covers the old and the new line with 2 to spare on each side: from 40 to 50 it runs from 38
    // to 52.
    const double lo = std::min(x, m_lastLineX < 0 ? x : m_lastLineX), hi = std::max(x, m_lastLineX);
    repaintRect(Rect(lo - 2, m_gridTop, hi + 2, gridBottom()));
    m_lastLineX = x;
  }
}

} // namespace KVPlug::Uix
