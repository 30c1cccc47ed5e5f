// The current wave matrix of a slot editor as a zoomable grid: one rectangle per cell placed by
// the axis thresholds (row 0 lowest), the cells' wave names, the cell selection, the hovered and
// the sounding cells, an optional attenuation and pan overlay, and axis labels in strips left of
// and below the grid. Clicks, Shift/Control clicks, a rubber band from a label strip, arrow keys
// and Control+A select cells; a threshold is dragged in one undo step; Alt+click splits the
// column and row at the pointer; Alt+arrows move the selected cells. Cells, waves and wave files
// are dropped or pasted on a cell, a row (left strip) or a column (bottom strip), growing the
// matrix as needed; a drag from the grid carries the selected cells, the lead's wave and the
// matrix. Writes hold the plug-in mutex. UI thread only; the slot editor and the preview player
// outlive the view.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/selection.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/handlers.h>
#include <om/ui/widgets/previewpainter.h>

#include <om/model/wavematrix.h>

#include <kvplug/uix/zoomscrollpane.h>
#include <kvui/components/component.h>
#include <kvui/graphics/background.h>
#include <kvui/graphics/font.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace OMEngine {
class OscillatorSource;
}

namespace OM::Ui {

class AutoPlayer;
class SlotEditor;

// Where the grid's parts lie and what a point hits: pure functions over the grid rectangle (in
// the view's coordinates) and the matrix.
namespace MatrixGrid {

using Cell = CellSelection::Cell;

// What lies under a point: its axis values (0..127, -1 left of or below the grid), the column
// and row (the count when none) and a threshold near the point on each axis.
struct Hit {
  std::int8_t x = -1, y = -1;
  std::size_t column = 0, row = 0;
  std::size_t columnThreshold = 0;
  bool hasColumnThreshold = false;
  std::size_t rowThreshold = 0;
  bool hasRowThreshold = false;
  friend bool operator==(const Hit&, const Hit&) = default;
};

// A grid with no width or no height (a view smaller than its label strips) has no inside.
bool usable(const KVUi::Rect& grid) noexcept;
// -1 left of the grid (x) or below it (y); right of and above it read 127. Both -1 for a grid
// that is not usable.
std::pair<std::int8_t, std::int8_t> axisValues(const KVUi::Rect& grid, const KVUi::Point& p) noexcept;
// A threshold is near within 2 of its line; from column 0 (row 0) none is named.
Hit hitTest(const WaveMatrix& matrix, std::int8_t x, std::int8_t y);
double columnX(const KVUi::Rect& grid, std::int8_t threshold) noexcept;
double rowY(const KVUi::Rect& grid, std::int8_t threshold) noexcept;
// Empty (all zero) for a column or row outside the matrix.
KVUi::Rect cellRect(const KVUi::Rect& grid, const WaveMatrix& matrix, std::size_t column, std::size_t row);
// The cells played by the sources, row by row; sources that are no cell of the matrix are left
// out.
std::vector<Cell> playingCells(const WaveMatrix& matrix, std::span<const OMEngine::OscillatorSource* const> sources);
// The lead moved by the step, wrapping at the borders.
Cell stepped(Cell lead, int dx, int dy, std::size_t columns, std::size_t rows) noexcept;

// A cell's level as the overlay shows it ("-6 dB", "-inf dB"): the dB parameter's text.
std::string levelText(float level);

// The view's smallest size at the zoom levels (0..5), label strips not counted.
KVUi::Size minimalSize(std::pair<int, int> zoom, KVUi::Point inset) noexcept;
// The levels after a zoom step: zooming in goes on to the first level whose size exceeds the
// visible size (or 5); zooming out while the size fits goes back to 0.
std::pair<int, int> zoomed(std::pair<int, int> zoom, int dx, int dy, KVUi::Size visible, KVUi::Point inset) noexcept;

// The selection gestures on the cells of the selection's matrix; the listeners are told once.
void select(CellSelection& selection, Cell cell, bool exclusive);
void toggle(CellSelection& selection, Cell cell);
// The rectangle from the selection's span to the cell, which becomes the lead.
void extend(CellSelection& selection, Cell cell);
void selectAll(CellSelection& selection);
// Makes the selection exactly the cells, the largest the lead; whether it changed.
bool setCells(CellSelection& selection, const std::set<Cell>& cells);

} // namespace MatrixGrid

class MatrixView : public KVPlug::Uix::ZoomScrollPane {
public:
  class Impl;

  MatrixView(SlotEditor& editor, AutoPlayer& player);
  ~MatrixView() override;
  Impl& content() const noexcept { return *m_content; }

private:
  explicit MatrixView(KVLib::Ref<Impl> content);
  KVLib::Ref<Impl> m_content;
  KVUi::Event::Registration m_zoom;
};

class MatrixView::Impl : public KVUi::Component, public KVPlug::Uix::Zoomed {
public:
  using Hit = MatrixGrid::Hit;
  using Cell = MatrixGrid::Cell;
  class MatrixTransferHandler;

  Impl(SlotEditor& editor, AutoPlayer& player);
  ~Impl() override;

  SlotEditor& editor() const noexcept { return m_editor; }
  AutoPlayer& player() const noexcept { return m_player; }
  // The lead selected matrix; null when none is selected.
  WaveMatrix* current() const;

  std::pair<int, int> zoom() const override { return m_zoomLevels; }
  void zoomBy(int dx, int dy);

  bool drawAttenuation() const noexcept { return m_drawAttenuation; }
  bool drawPan() const noexcept { return m_drawPan; }
  void setDrawAttenuation(bool on);
  void setDrawPan(bool on);

  const KVUi::Rect& grid() const noexcept { return m_grid; }
  std::pair<std::int8_t, std::int8_t> axisValues(const KVUi::Point& p) const noexcept {
    return MatrixGrid::axisValues(m_grid, p);
  }
  // The empty hit without a current matrix or on an unusable grid.
  Hit hitTest(std::int8_t x, std::int8_t y) const;
  Hit hitAt(const KVUi::Point& p) const;
  KVUi::Rect cellRect(std::size_t column, std::size_t row) const;

  const std::optional<Hit>& pressedHit() const noexcept { return m_pressed; }
  const std::optional<Hit>& hoveredHit() const noexcept { return m_hovered; }
  const std::optional<Hit>& dropHit() const noexcept { return m_drop; }
  void setDropHit(std::optional<Hit> hit) { m_drop = hit; }
  const std::optional<KVUi::Rect>& rubberBand() const noexcept { return m_band; }
  const std::vector<Cell>& playing() const noexcept { return m_playing; }
  bool thresholdDragging() const noexcept { return m_dragEdit.has_value(); }
  double handleWidth() const noexcept { return m_handleWidth; }
  // The cursor kind last asked for (0 arrow, 2 west-east, 3 north-south, 4 move).
  int cursor() const noexcept { return m_cursor; }

  // The playing cells from these sources; repaints the cells that changed.
  void updatePlaying(std::span<const OMEngine::OscillatorSource* const> sources);

  KVUi::Size computeMinimalSize() override;
  void resized() override;
  void paintComponent(KVUi::Graphics& g) override;
  void focusLost() override;
  void applyStyle(const KVUi::Style& style) override;
  void idle() override;

  // Input (the component's listeners call them).
  void mouse(const KVUi::MouseEvent& e);
  // Whether the key was handled.
  bool key(const KVUi::KeyCode& key);

private:
  void hover(const KVUi::Point& p);
  void press(const KVUi::Point& p, KVUi::ButtonState state);
  void drag(const KVUi::Point& p, KVUi::ButtonState state);
  void release(std::uint8_t button);
  void repaintCell(const std::optional<Hit>& hit);
  void repaintThreshold(bool column, std::size_t index);
  void setCursorKind(int kind);
  void paintCells(KVUi::Graphics& g, const WaveMatrix& m);
  void paintOverlay(KVUi::Graphics& g, const WaveMatrix& m);
  void paintBoundaries(KVUi::Graphics& g, const WaveMatrix& m);

  SlotEditor& m_editor;
  AutoPlayer& m_player;
  PreviewPainter m_preview;
  std::pair<int, int> m_zoomLevels{0, 0};
  bool m_drawAttenuation = false, m_drawPan = false;
  std::vector<Cell> m_playing;
  KVUi::Rect m_grid;
  KVUi::Point m_inset{0, 0};
  KVUi::Size m_label{0, 0};
  KVUi::Size m_labelMargin{2.0, 2.0};
  std::optional<Hit> m_pressed, m_hovered, m_drop;
  std::optional<KVUi::Rect> m_band;
  KVUi::Point m_bandStart;
  bool m_bandActive = false;
  std::optional<Editor::Edit> m_dragEdit;
  bool m_reselect = false;
  // Per state (normal, over, active).
  std::array<KVLib::Ref<KVUi::Background>, 3> m_cellBackground;
  std::array<std::optional<KVUi::Pen>, 3> m_cellFrame;
  KVLib::Ref<KVUi::Font> m_labelFont, m_cellFont, m_overlayFont;
  KVLib::Ref<KVUi::Brush> m_cellText, m_overlayText;
  KVUi::Pen m_axisPen, m_bandPen, m_overlayPen;
  double m_handleWidth = 0;
  bool m_suppressRepaint = false;
  int m_cursor = 0;
  KVLib::Ref<MatrixTransferHandler> m_transfer;
  std::vector<KVLib::NotificationBinder::Handle> m_listeners;
  KVUi::Event::Registration m_editorEvents, m_mouse, m_keys;
};

// Drops and pastes of cells, waves and wave files onto the grid; drags of the selected cells,
// the lead's wave and the matrix out of it.
class MatrixView::Impl::MatrixTransferHandler : public GlobalTransferHandler {
public:
  explicit MatrixTransferHandler(Impl& content);
  ~MatrixTransferHandler() override;

  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  void dropDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override;
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;
  void exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;

  // The cells the items land on, in order (the matrix grown first for a strip drop); for tests
  // and the placing.
  std::vector<Cell> targets(const KVUi::TransferSupport& support, std::size_t items);
  // The modifiers at a drop: the frame's, unless set (a test's or a drag's own).
  std::optional<KVUi::ButtonState> modifiers;

private:
  void placeCells(const KVUi::TransferSupport& support, const std::vector<CellRef>& cells);
  void placeWaves(const KVUi::TransferSupport& support, const std::vector<KVLib::Ref<Wave>>& waves);
  bool offersItems(const KVUi::Transferable& t) const;

  Impl& m_content;
  // The matrix a file drop lands on, while its files load.
  KVLib::Ref<WaveMatrix> m_importing;
  KVLib::NotificationBinder::Handle m_placeLoaded;
};

} // namespace OM::Ui
