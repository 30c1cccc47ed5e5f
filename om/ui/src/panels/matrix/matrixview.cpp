#include <om/ui/panels/matrix/matrixview.h>

#include <om/ui/commands/load.h>
#include <om/ui/commands/matrix.h>
#include <om/ui/core/playpositions.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/widgets/autoplayer.h>

#include <kvui/components/frame.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>
#include <kvui/widgets/rangedwidget.h>

#include <algorithm>

namespace OM::Ui {

namespace {

constexpr int cursorArrow = 0, cursorWestEast = 2, cursorNorthSouth = 3, cursorMove = 4;

KVLib::Ref<KVUi::Brush> solid(const KVUi::Color& c) { return KVLib::makeRef<KVUi::SolidColor>(c); }
KVUi::Color named(const char* name) { return KVUi::Color::names().at(name); }
KVUi::LineStyle dotted() {
  KVUi::LineStyle s;
  s.dashes = {1, 1};
  return s;
}

bool touches(const KVUi::Rect& a, const KVUi::Rect& b) noexcept {
  return a.x2 >= b.x1 && a.x1 <= b.x2 && a.y2 >= b.y1 && a.y1 <= b.y2;
}

KVUi::Rect shrunk(const KVUi::Rect& r, double d) { return KVUi::Rect(r.x1 + d, r.y1 + d, r.x2 - d, r.y2 - d); }

void fill(KVUi::Graphics& g, const KVUi::Rect& r, const KVLib::Ref<KVUi::Background>& b) {
  if (b) b->paintRect(g, r);
}

void line(KVUi::Graphics& g, double x1, double y1, double x2, double y2) {
  const KVUi::Point pts[2] = {{x1, y1}, {x2, y2}};
  g.drawLines(pts, 1);
}

} // namespace

// ---- the pane ----

MatrixView::MatrixView(SlotEditor& editor, AutoPlayer& player) : MatrixView(KVLib::makeRef<Impl>(editor, player)) {}

MatrixView::MatrixView(KVLib::Ref<Impl> content)
    : KVPlug::Uix::ZoomScrollPane(content, 3), m_content(std::move(content)) {
  addStyleClass("matrix-view-scroller");
  m_zoom = zoomEvents().addListener([this](const KVPlug::Uix::ZoomEvent& e) { m_content->zoomBy(e.dx, e.dy); });
}

MatrixView::~MatrixView() { m_zoom = {}; }

// ---- the content ----

MatrixView::Impl::Impl(SlotEditor& editor, AutoPlayer& player)
    : KVUi::Component(0), m_editor(editor), m_player(player),
      m_preview([&editor] { return editor.preview().previewing(); }) {
  m_editorEvents = m_editor.events().addListener([this](const Editor::Event& e) {
    if ((e.state == State::WaveMatrix || e.state == State::CellMapping) && !m_suppressRepaint) repaintRect(m_grid);
  });
  m_listeners.push_back(m_editor.matrices().listeners().bind([this] {
    m_hovered.reset();
    m_pressed.reset();
    repaint();
  }));
  m_listeners.push_back(m_editor.cells().listeners().bind([this] {
    if (!m_suppressRepaint) repaintRect(m_grid);
  }));
  m_mouse = mouseEvents().addListener([this](const KVUi::MouseEvent& e) { mouse(e); });
  m_keys = keyEvents().addListener(KVUi::KeyEvent::Down, [this](const KVUi::KeyEvent& e) {
    if (!e.handled && key(e.key)) e.handled = true;
  });
  addKeyedListener(KVUi::KeyCode{'A', 0, KVUi::ButtonState::Control}, [this](KVUi::Component*) {
    if (!current()) return;
    MatrixGrid::selectAll(m_editor.cells());
    repaint();
  }, 0);
  m_transfer = KVLib::makeRef<MatrixTransferHandler>(*this);
  setTransferHandler(m_transfer);
  setWantsIdle(true);
  setFocusable(true);
  setComponentId(3);
  addStyleClass("matrix-view");
  // The look before (and beneath) any skin.
  m_labelFont = KVUi::Font::stock(5);
  m_cellFont = KVUi::Font::stock(5);
  m_overlayFont = KVUi::Font::stock(6);
  m_cellText = solid(named("white"));
  m_overlayText = solid(named("white"));
  m_axisPen = KVUi::Pen(solid(named("black")), KVUi::LineStyle::solid(), 1.0);
  m_bandPen = KVUi::Pen(solid(named("white")), dotted(), 0.5);
  m_overlayPen = KVUi::Pen(solid(named("white")), KVUi::LineStyle::solid(), 1.5);
  const char* backgrounds[3] = {"deepskyblue", "skyblue", "lightskyblue"};
  for (std::size_t i = 0; i < 3; ++i) m_cellBackground[i] = KVLib::makeRef<KVUi::SolidColor>(named(backgrounds[i]));
  m_cellFrame = {KVUi::Pen(solid(named("cornflowerblue")), dotted(), 1), KVUi::Pen(solid(named("dodgerblue")), dotted(), 1),
                 KVUi::Pen(solid(named("royalblue")), KVUi::LineStyle::solid(), 1.5)};
  m_handleWidth = 1.5;
  const KVUi::Size label = m_labelFont->measure("127");
  m_label = {label.w + 2 * m_labelMargin.w, label.h + 2 * m_labelMargin.h};
}

MatrixView::Impl::~Impl() {
  m_dragEdit.reset();
  setTransferHandler(nullptr);
  m_transfer = nullptr;
  m_keys = {};
  m_mouse = {};
  m_editorEvents = {};
  m_listeners.clear();
}

WaveMatrix* MatrixView::Impl::current() const {
  WaveMatrix& m = m_editor.matrix();
  return &m == WaveMatrix::none() ? nullptr : &m;
}

void MatrixView::Impl::zoomBy(int dx, int dy) {
  const Component* viewport = parent() ? parent() : this;
  const KVUi::Size visible{viewport->bounds().width(), viewport->bounds().height()};
  const auto z = MatrixGrid::zoomed(m_zoomLevels, dx, dy, visible, m_inset);
  if (z == m_zoomLevels) return;
  m_zoomLevels = z;
  forceRecomputeTree(false);
  repaint();
}

void MatrixView::Impl::setDrawAttenuation(bool on) {
  if (on == m_drawAttenuation) return;
  m_drawAttenuation = on;
  repaint();
}

void MatrixView::Impl::setDrawPan(bool on) {
  if (on == m_drawPan) return;
  m_drawPan = on;
  repaint();
}

MatrixView::Impl::Hit MatrixView::Impl::hitTest(std::int8_t x, std::int8_t y) const {
  const WaveMatrix* m = current();
  if (!m || !MatrixGrid::usable(m_grid)) return Hit{};
  return MatrixGrid::hitTest(*m, x, y);
}

MatrixView::Impl::Hit MatrixView::Impl::hitAt(const KVUi::Point& p) const {
  const auto [x, y] = axisValues(p);
  return hitTest(x, y);
}

KVUi::Rect MatrixView::Impl::cellRect(std::size_t column, std::size_t row) const {
  const WaveMatrix* m = current();
  if (!m || !MatrixGrid::usable(m_grid)) return KVUi::Rect(0, 0, 0, 0);
  return MatrixGrid::cellRect(m_grid, *m, column, row);
}

KVUi::Size MatrixView::Impl::computeMinimalSize() { return MatrixGrid::minimalSize(m_zoomLevels, m_inset); }

void MatrixView::Impl::resized() {
  const KVUi::Rect& b = bounds();
  m_grid = KVUi::Rect(b.x1 + m_inset.x + m_label.w, b.y1 + m_inset.y, b.x2 - m_inset.x, b.y2 - m_inset.y - m_label.h);
}

void MatrixView::Impl::focusLost() { m_dragEdit.reset(); }

void MatrixView::Impl::applyStyle(const KVUi::Style& style) {
  KVUi::Component::applyStyle(style);
  bool changed = false;
  KVLib::Ref<KVUi::Font> stock5(KVUi::Font::stock(5)), stock6(KVUi::Font::stock(6));
  changed |= style.font(m_labelFont, stock5);
  changed |= style.inset(m_inset, KVUi::Point{0, 0});
  changed |= style.applyPen(m_axisPen, KVUi::Pen(solid(named("black")), KVUi::LineStyle::solid(), 1.0));
  style.element(
      [&](const KVUi::Style& s) {
        const char* backgrounds[3] = {"deepskyblue", "skyblue", "lightskyblue"};
        const KVUi::Pen frames[3] = {KVUi::Pen(solid(named("cornflowerblue")), dotted(), 1),
                                     KVUi::Pen(solid(named("dodgerblue")), dotted(), 1),
                                     KVUi::Pen(solid(named("royalblue")), KVUi::LineStyle::solid(), 1.5)};
        for (std::uint16_t i = 0; i < 3; ++i) {
          changed |= s.background(m_cellBackground[i], KVLib::makeRef<KVUi::SolidColor>(named(backgrounds[i])), i);
          KVUi::Pen pen = m_cellFrame[i].value_or(frames[i]);
          changed |= s.applyPen(pen, frames[i], i);
          m_cellFrame[i] = pen;
        }
        changed |= s.font(m_cellFont, stock5);
        changed |= s.fontBrush(m_cellText, solid(named("white")));
      },
      "", "", "matrix");
  style.element([&](const KVUi::Style& s) { changed |= s.applyPen(m_bandPen, KVUi::Pen(solid(named("white")), dotted(), 0.5)); },
                "", "", "select");
  style.element(
      [&](const KVUi::Style& s) {
        changed |= s.font(m_overlayFont, stock6);
        changed |= s.fontBrush(m_overlayText, solid(named("white")));
        changed |= s.applyPen(m_overlayPen, KVUi::Pen(solid(named("white")), KVUi::LineStyle::solid(), 1.5));
      },
      "", "", "pan-att");
  if (changed || style.changed()) {
    // Never narrower than before: a strip once repainted that wide stays covered.
    for (const auto& pen : m_cellFrame)
      if (pen) m_handleWidth = std::max(m_handleWidth, pen->width);
    if (m_labelFont) {
      const KVUi::Size label = m_labelFont->measure("127");
      m_label = {label.w + 2 * m_labelMargin.w, label.h + 2 * m_labelMargin.h};
    }
  }
  m_preview.applyStyle(style);
}

void MatrixView::Impl::idle() {
  const WaveMatrix* m = current();
  updatePlaying(m ? playingSources(m_editor) : std::vector<const OMEngine::OscillatorSource*>{});
}

void MatrixView::Impl::updatePlaying(std::span<const OMEngine::OscillatorSource* const> sources) {
  const WaveMatrix* m = current();
  std::vector<Cell> now = m ? MatrixGrid::playingCells(*m, sources) : std::vector<Cell>{};
  if (now == m_playing) return;
  std::vector<Cell> changed;
  std::set_symmetric_difference(now.begin(), now.end(), m_playing.begin(), m_playing.end(), std::back_inserter(changed));
  m_playing = std::move(now);
  for (const Cell& c : changed) repaintRect(cellRect(c.x, c.y));
}

// ---- painting ----

void MatrixView::Impl::paintComponent(KVUi::Graphics& g) {
  KVUi::Component::paintComponent(g);
  const KVUi::Rect& b = bounds();
  const double cx = (m_grid.x1 + m_grid.x2) / 2, cy = (m_grid.y1 + m_grid.y2) / 2;
  g.setFont(m_labelFont.get());
  g.setPen(m_axisPen);
  g.setTextBrush(m_axisPen.brush);
  for (double x : {m_grid.x1, cx, m_grid.x2}) line(g, x, b.y1 + m_inset.y, x, b.y2 - m_inset.y);
  for (double y : {m_grid.y1, cy, m_grid.y2}) line(g, b.x1 + m_inset.x, y, b.x2 - m_inset.x, y);
  const double mw = m_labelMargin.w, mh = m_labelMargin.h;
  const double lx1 = b.x1 + m_inset.x, lx2 = lx1 + m_label.w;
  const std::pair<double, const char*> rows[] = {{m_grid.y1, "127"}, {cy, "64"}, {m_grid.y2, "0"}};
  for (const auto& [y, text] : rows) g.drawText(text, KVUi::Rect(lx1 + mw, y + mh, lx2 - mw, y + m_label.h - mh), 2, 1);
  const double ly1 = m_grid.y2, ly2 = ly1 + m_label.h;
  const std::pair<double, const char*> columns[] = {{cx, "64"}, {m_grid.x2, "127"}};
  for (const auto& [x, text] : columns)
    g.drawText(text, KVUi::Rect(x - m_label.w + mw, ly1 + mh, x - mw, ly2 - mh), 2, 1);

  const WaveMatrix* m = current();
  // A grid smaller than its strips shows no cells.
  if (!m || !MatrixGrid::usable(m_grid)) return;
  fill(g, m_grid, m_cellBackground[0]);
  paintCells(g, *m);
  if (m_drawAttenuation || m_drawPan) paintOverlay(g, *m);
  auto& cells = m_editor.cells();
  if (m_editor.slotEditor() == &m_editor && !cells.empty() && m_editor.preview().mode() == 3)
    m_preview.paint(g, cellRect(cells.lead().x, cells.lead().y));
  if (m_cellFrame[0]) {
    g.setPen(*m_cellFrame[0]);
    g.paintRect(m_grid, KVUi::Graphics::Stroke);
  }
  paintBoundaries(g, *m);
  if (m_band) {
    g.setPen(m_bandPen);
    g.paintRect(*m_band, KVUi::Graphics::Stroke);
  }
}

void MatrixView::Impl::paintCells(KVUi::Graphics& g, const WaveMatrix& m) {
  const auto& selection = m_editor.cells();
  const AutoPlayer::Target previewed = m_player.playing();
  KVUi::TextAttributes text(m_cellFont, m_cellText, KVUi::Size{0, 0});
  text.halign = 1;
  text.valign = 0;
  for (std::size_t y = 0; y < m.rows(); ++y)
    for (std::size_t x = 0; x < m.columns(); ++x) {
      const Cell c{std::uint8_t(x), std::uint8_t(y)};
      const KVUi::Rect r = MatrixGrid::cellRect(m_grid, m, x, y);
      const bool selected = selection.contains(c);
      const bool over = m_hovered && m_hovered->column == x && m_hovered->row == y;
      if (selected) fill(g, r, m_cellBackground[2]);
      else if (over) fill(g, r, m_cellBackground[1]);
      if (m_drop && m_drop->column == x && m_drop->row == y) fill(g, shrunk(r, 2), m_cellBackground[1]);
      const Mapping& cell = m.cell(x, y);
      const auto* p = std::get_if<const Mapping*>(&previewed);
      if (std::binary_search(m_playing.begin(), m_playing.end(), c) || (p && *p == &cell)) {
        fill(g, shrunk(r, 2), m_cellBackground[selected ? 1 : 2]);
        if (m_cellFrame[0]) {
          g.setPen(*m_cellFrame[0]);
          g.paintRect(shrunk(r, 2), KVUi::Graphics::Stroke);
        }
      }
      const Wave* wave = cell.wave();
      const std::string name = wave ? wave->name() : Wave::none()->name();
      // Tall cells turn the name on its side; others shrink it to fit.
      const std::uint32_t flags = r.height() > r.width() ? KVUi::StyleFlags::Vertical : KVUi::StyleFlags::ShrinkToFit;
      KVUi::Graphics::ClipScope clip(g, r);
      text.paintText(g, name, r, flags);
    }
}

void MatrixView::Impl::paintOverlay(KVUi::Graphics& g, const WaveMatrix& m) {
  g.setFont(m_overlayFont.get());
  g.setTextBrush(m_overlayText);
  g.setPen(m_overlayPen);
  const double lineHeight = m_overlayFont ? m_overlayFont->lineHeight() : 0;
  for (std::size_t y = 0; y < m.rows(); ++y)
    for (std::size_t x = 0; x < m.columns(); ++x) {
      const KVUi::Rect r = MatrixGrid::cellRect(m_grid, m, x, y);
      const Mapping& cell = m.cell(x, y);
      KVUi::Graphics::ClipScope clip(g, r);
      if (m_drawAttenuation) {
        g.drawText(MatrixGrid::levelText(cell.level[0]), KVUi::Rect(r.x1 + 2, r.y2 - lineHeight - 2, r.x2 - 2, r.y2 - 2), 2, 1);
      }
      if (m_drawPan) {
        const double q = m_overlayPen.width + 1, h = (r.x2 - r.x1 - 2 * q) / 2;
        const double from = r.x1 + q + h, p = cell.pan[0];
        line(g, from, r.y1 + q, from + h * p, r.y1 + q);
      }
    }
}

void MatrixView::Impl::paintBoundaries(KVUi::Graphics& g, const WaveMatrix& m) {
  auto pen = [&](bool column, std::size_t i) -> const std::optional<KVUi::Pen>& {
    auto names = [&](const std::optional<Hit>& h) {
      return h && (column ? h->hasColumnThreshold && h->columnThreshold == i : h->hasRowThreshold && h->rowThreshold == i);
    };
    if (names(m_hovered) && m_cellFrame[1]) return m_cellFrame[1];
    if (names(m_pressed) && m_cellFrame[2]) return m_cellFrame[2];
    return m_cellFrame[0];
  };
  const auto rows = m.rowThresholds();
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (const auto& p = pen(false, i)) {
      g.setPen(*p);
      const double y = MatrixGrid::rowY(m_grid, rows[i]);
      line(g, m_grid.x1, y, m_grid.x2, y);
    }
  const auto cols = m.columnThresholds();
  for (std::size_t i = 1; i < cols.size(); ++i)
    if (const auto& p = pen(true, i)) {
      g.setPen(*p);
      const double x = MatrixGrid::columnX(m_grid, cols[i]);
      line(g, x, m_grid.y1, x, m_grid.y2);
    }
}

// ---- input ----

void MatrixView::Impl::mouse(const KVUi::MouseEvent& e) {
  if (!current()) return;
  switch (e.tag) {
  case KVUi::MouseEvent::Entered:
  case KVUi::MouseEvent::Moved: hover(e.point); break;
  case KVUi::MouseEvent::Exited: {
    const std::optional<Hit> before = m_hovered;
    m_hovered.reset();
    m_pressed.reset();
    setCursorKind(cursorArrow);
    repaintCell(before);
    break;
  }
  case KVUi::MouseEvent::Pressed:
    if (e.button == 1) press(e.point, e.state);
    break;
  case KVUi::MouseEvent::Dragged: drag(e.point, e.state); break;
  case KVUi::MouseEvent::Released: release(e.button); break;
  default: break;
  }
}

void MatrixView::Impl::repaintCell(const std::optional<Hit>& hit) {
  if (!hit || (hit->x == -1 && hit->y == -1)) return;
  const KVUi::Rect r = cellRect(hit->column, hit->row);
  if (!r.isEmpty()) repaintRect(r);
}

void MatrixView::Impl::repaintThreshold(bool column, std::size_t index) {
  const WaveMatrix* m = current();
  if (!m) return;
  const double w = m_handleWidth / 2 + 1;
  if (column) {
    const auto t = m->columnThresholds();
    if (index >= t.size()) return;
    const double x = MatrixGrid::columnX(m_grid, t[index]);
    repaintRect(KVUi::Rect(x - w, m_grid.y1, x + w, m_grid.y2));
  } else {
    const auto t = m->rowThresholds();
    if (index >= t.size()) return;
    const double y = MatrixGrid::rowY(m_grid, t[index]);
    repaintRect(KVUi::Rect(m_grid.x1, y - w, m_grid.x2, y + w));
  }
}

void MatrixView::Impl::setCursorKind(int kind) {
  m_cursor = kind;
  if (KVUi::Frame* f = frame()) f->setCursor(kind);
}

void MatrixView::Impl::hover(const KVUi::Point& p) {
  const std::optional<Hit> before = m_hovered;
  const bool inside = p.x >= m_grid.x1 && p.x < m_grid.x2 && p.y >= m_grid.y1 && p.y < m_grid.y2;
  m_hovered = hitAt(p);
  // Both strips are repainted when the named threshold moves: the old one loses its highlight,
  // the new one gains it.
  const Hit none;
  const Hit& was = before ? *before : none;
  if (was.hasColumnThreshold != m_hovered->hasColumnThreshold || was.columnThreshold != m_hovered->columnThreshold) {
    if (was.hasColumnThreshold) repaintThreshold(true, was.columnThreshold);
    if (m_hovered->hasColumnThreshold) repaintThreshold(true, m_hovered->columnThreshold);
  }
  if (was.hasRowThreshold != m_hovered->hasRowThreshold || was.rowThreshold != m_hovered->rowThreshold) {
    if (was.hasRowThreshold) repaintThreshold(false, was.rowThreshold);
    if (m_hovered->hasRowThreshold) repaintThreshold(false, m_hovered->rowThreshold);
  }
  repaintCell(m_hovered);
  repaintCell(before);
  if (!inside) {
    m_hovered.reset();
    setCursorKind(cursorArrow);
    return;
  }
  const bool col = m_hovered->hasColumnThreshold, row = m_hovered->hasRowThreshold;
  setCursorKind(col && row ? cursorMove : col ? cursorWestEast : row ? cursorNorthSouth : cursorArrow);
}

void MatrixView::Impl::press(const KVUi::Point& p, KVUi::ButtonState state) {
  WaveMatrix* m = current();
  Hit hit = hitAt(p);
  auto& cells = m_editor.cells();
  const bool inside = p.x >= m_grid.x1 && p.x < m_grid.x2 && p.y >= m_grid.y1 && p.y < m_grid.y2 &&
                      hit.column < m->columns() && hit.row < m->rows();
  const Cell cell{std::uint8_t(hit.column), std::uint8_t(hit.row)};
  const Wave* wave = nullptr;
  if (inside) {
    requestFocus();
    if (state.isShift()) MatrixGrid::extend(cells, cell);
    else if (state.isControl()) MatrixGrid::toggle(cells, cell);
    else {
      const bool was = cells.contains(cell);
      m_reselect = was;
      MatrixGrid::select(cells, cell, !was);
    }
    wave = m->cell(cell.x, cell.y).wave();
  }
  m_dragEdit.reset();
  Editor::Edit pressEdit(m_editor, State::All);
  const bool colThreshold = hit.column < m->columns(), rowThreshold = hit.row < m->rows();
  if (state.isAlt()) {
    Editor::Edit split(m_editor, State::WaveMatrix);
    m_editor.store([&] {
      try {
        if (colThreshold && m->columnThresholds()[hit.column] != hit.x) {
          m->insertColumn(hit.column + 1, hit.x);
          hit.columnThreshold = hit.column + 1;
          hit.hasColumnThreshold = true;
        }
        if (rowThreshold && m->rowThresholds()[hit.row] != hit.y) {
          m->insertRow(hit.row + 1, hit.y);
          hit.rowThreshold = hit.row + 1;
          hit.hasRowThreshold = true;
        }
      } catch (const std::length_error&) {
        // 255 columns or rows: nothing more to split.
      }
    });
  } else if (!colThreshold || !rowThreshold) {
    cells.clear();
    cells.notify(true);
    m_editor.preview().setMode(0);
    m_bandStart = p;
    m_bandActive = true;
    return;
  } else if (state.test(KVUi::ButtonState::DoubleClick) && !cells.empty()) {
    loadCell(m_editor);
    return;
  }
  if (hit.hasColumnThreshold || hit.hasRowThreshold) {
    m_pressed = hit;
    m_hovered = hit;
    m_dragEdit.reset();
    m_dragEdit.emplace(m_editor, State::WaveMatrix);
  } else if (wave && Wave::isNotNone(wave)) {
    m_player.selectMapping(&m->cell(cell.x, cell.y));
    repaintRect(cellRect(cell.x, cell.y));
  }
}

void MatrixView::Impl::drag(const KVUi::Point& p, KVUi::ButtonState state) {
  WaveMatrix* m = current();
  if (m_pressed) {
    const auto [x, y] = axisValues(p);
    {
      m_editor.store([&] {
        if (m_pressed->hasColumnThreshold && m_pressed->columnThreshold < m->columns())
          m->setColumnThreshold(m_pressed->columnThreshold, x);
        if (m_pressed->hasRowThreshold && m_pressed->rowThreshold < m->rows())
          m->setRowThreshold(m_pressed->rowThreshold, y);
      });
    }
    if (m_dragEdit) m_dragEdit->edited();
    return;
  }
  if (!m_bandActive) return;
  KVUi::Rect band(std::min(m_bandStart.x, p.x), std::min(m_bandStart.y, p.y), std::max(m_bandStart.x, p.x),
                  std::max(m_bandStart.y, p.y));
  m_band = band.clampedTo(bounds());
  auto& cells = m_editor.cells();
  std::set<Cell> now;
  if (state.isShift() || state.isControl()) now = cells.cells();
  for (std::size_t y = 0; y < m->rows(); ++y)
    for (std::size_t x = 0; x < m->columns(); ++x)
      if (touches(MatrixGrid::cellRect(m_grid, *m, x, y), *m_band)) now.insert(Cell{std::uint8_t(x), std::uint8_t(y)});
  MatrixGrid::setCells(cells, now);
  repaint();
}

void MatrixView::Impl::release(std::uint8_t button) {
  if (button == 1) {
    m_dragEdit.reset();
    m_pressed.reset();
    m_bandActive = false;
    m_band.reset();
    m_player.selectMapping(nullptr);
    repaint();
  }
  if (m_reselect) {
    m_reselect = false;
    auto& cells = m_editor.cells();
    if (!cells.empty()) MatrixGrid::select(cells, cells.lead(), true);
  }
  setCursorKind(cursorArrow);
}

bool MatrixView::Impl::key(const KVUi::KeyCode& key) {
  const WaveMatrix* m = current();
  auto& cells = m_editor.cells();
  if (!m || cells.empty()) return false;
  int dx = 0, dy = 0;
  switch (key.special) {
  case KVUi::Keys::Left: dx = -1; break;
  case KVUi::Keys::Right: dx = 1; break;
  case KVUi::Keys::Up: dy = 1; break;
  case KVUi::Keys::Down: dy = -1; break;
  default: return false;
  }
  if (key.isAlt()) {
    moveMatrixCells(m_editor, CellOffset{std::uint8_t(dx), std::uint8_t(dy)});
    return true;
  }
  const Cell target = MatrixGrid::stepped(cells.lead(), dx, dy, m->columns(), m->rows());
  if (target == cells.lead()) return true;
  const bool before = m_suppressRepaint;
  m_suppressRepaint = true;
  if (key.isShift()) MatrixGrid::extend(cells, target);
  else if (key.isControl()) MatrixGrid::toggle(cells, target);
  else MatrixGrid::select(cells, target, true);
  repaintRect(m_grid);
  m_suppressRepaint = before;
  return true;
}

} // namespace OM::Ui
