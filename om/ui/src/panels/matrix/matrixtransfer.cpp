/*
 * Handles drags and drops on the matrix grid. A drop is first checked and marked by its hit, then
 * turned into a list of target cells, and finally filled with copied cells or with waves. Files
 * take a detour through the base class, which loads them and calls back into the same wave
 * placement. Each placement opens its edit before it asks for targets, because a drop on a row or
 * column strip can enlarge the matrix. In the other direction, create() packs the selected cells,
 * the lead wave and the matrix into one drag.
 */
#include <om/ui/panels/matrix/matrixview.h>

#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/transfer/importing.h>

#include <kvui/components/frame.h>

#include <algorithm>

namespace OM::Ui {

namespace {

// At most this many columns or rows are made for a strip drop: with more, the evenly spaced
// thresholds i * 127 / n repeat (from 128 on, 0 and 1 both give 0) and leave columns that no
// value selects. The rest of the items are not placed, as when the targets run out.
constexpr std::size_t maxGrown = 127;

Loader::KindFilter waveFiles() { return Loader::KindFilter{{Bank::Item::Wave}, true}; }

} // namespace

using Handler = MatrixView::Impl::MatrixTransferHandler;

Handler::MatrixTransferHandler(Impl& content) : GlobalTransferHandler(content.editor(), waveFiles()), m_content(content) {
  // Called after dropped files have been loaded; m_importing is the matrix that was shown when the
  // drop began.
  m_placeLoaded = bind([this](const KVUi::TransferSupport& support, Editor&, Bank& loaded) {
    // Taking the loaded items into the bank re-binds the slot editor's lists, which leaves the
    // matrix selection empty: the matrix dropped on is selected again.
    if (m_importing && m_content.current() != m_importing.get())
      m_content.editor().matrices().selectItem(m_importing.get(), true);
    placeWaves(support, loaded.waves);
  });
}

Handler::~MatrixTransferHandler() = default;

bool Handler::offersItems(const KVUi::Transferable& t) const {
  return hasReadableFlavour(cellFlavour(), t) || hasReadableFlavour(waveFlavour(), t);
}

KVUi::Transfer Handler::canImport(KVUi::TransferSupport& support) {
  // Without a matrix there is nothing to drop on, whatever the data.
  if (!m_content.current() || !support.transferable) return KVUi::Transfer::None;
  bool files = false;
  try {
    // Another program's file list is taken on trust while its drag moves; import asks again.
    files = !offersItems(*support.transferable) && GlobalTransferHandler::canImport(support) != KVUi::Transfer::None;
  } catch (const std::bad_any_cast&) {
    files = false;
  }
  if (offersItems(*support.transferable) || files) return dropAction(support);
  return KVUi::Transfer::None;
}

// Also has a side effect: it records the hit for the drop marker, or clears it on refusal, and
// repaints in both cases.
KVUi::Transfer Handler::dropAction(KVUi::TransferSupport& support) {
  auto refuse = [&] {
    m_content.setDropHit(std::nullopt);
    m_content.repaint();
    return KVUi::Transfer::None;
  };
  // A transfer without a location goes to the lead cell and so needs a selected one.
  if (!support.location) return m_content.editor().cells().empty() ? refuse() : KVUi::Transfer::Copy;
  const Hit hit = m_content.hitAt(support.location->point);
  // A single -1 stands for a strip: x for a whole row, y for a whole column. Both at once name no
  // target.
  if (hit.x == -1 && hit.y == -1) return refuse();
  WaveMatrix* m = m_content.current();
  if (m && hit.x >= 0 && hit.y >= 0 && hit.column < m->columns() && hit.row < m->rows() && support.transferable &&
      hasReadableFlavour(cellFlavour(), *support.transferable)) {
    // A cell is never dropped onto itself.
    const Mapping* under = &m->cell(hit.column, hit.row);
    // Cells are compared by address. A single dragged cell that is the one under the pointer
    // refuses the whole drop, even when others are dragged with it. References that no longer
    // resolve are passed over.
    const auto cells = std::any_cast<CellListFlavour::Value>(support.transferable->data(cellFlavour()));
    for (const CellRef& c : cells) {
      try {
        if (&c.mapping() == under) return refuse();
      } catch (const std::out_of_range&) {
      }
    }
  }
  m_content.setDropHit(hit);
  m_content.repaint();
  return KVUi::Transfer::Copy;
}

// Asks canImport() again, which sets the drop hit as it does during the drag; for that reason the
// hit is cleared after that call and not before.
KVUi::Transfer Handler::import(KVUi::TransferSupport& support) {
  if (m_content.dropHit()) m_content.repaint();
  const KVUi::Transfer answer = canImport(support);
  m_content.setDropHit(std::nullopt);
  if (answer == KVUi::Transfer::None) return answer;
  const KVUi::Transferable& t = *support.transferable;
  // Cells come before waves, because a drag from the grid can carry both and should then place the
  // complete cell.
  if (hasReadableFlavour(cellFlavour(), t)) {
    placeCells(support, std::any_cast<CellListFlavour::Value>(t.data(cellFlavour())));
    return KVUi::Transfer::Copy;
  }
  if (hasReadableFlavour(waveFlavour(), t)) {
    placeWaves(support, takeWaveList(waveFlavour(), t));
    return KVUi::Transfer::Copy;
  }
  // Holds a reference to the matrix while the base class loads, for the load callback to compare
  // with.
  m_importing = KVLib::Ref<WaveMatrix>(m_content.current());
  const KVUi::Transfer done = GlobalTransferHandler::import(support);
  m_importing = nullptr;
  return done;
}

void Handler::dropDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  GlobalTransferHandler::dropDone(support, action);
  m_content.setDropHit(std::nullopt);
}

void Handler::exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  KVUi::TransferHandler::exportDone(support, action);
  m_content.setDropHit(std::nullopt);
}

// Lists the cells to fill, in order, and grows the matrix if a strip is too short. Dropping 5
// items on the strip of row 2 in a matrix of 3 columns makes 5 columns and gives (0,2) to (4,2).
// With 200 items it grows to 127.
std::vector<MatrixView::Impl::Cell> Handler::targets(const KVUi::TransferSupport& support, std::size_t items) {
  std::vector<Cell> out;
  WaveMatrix* m = m_content.current();
  if (!m || items == 0) return out;
  auto& cells = m_content.editor().cells();
  if (!support.location) {
    if (!cells.empty()) out.push_back(cells.lead());
    return out;
  }
  const Hit hit = m_content.hitAt(support.location->point);
  const std::size_t n = std::min(items, maxGrown);
  if (hit.x >= 0 && hit.y >= 0) {
    // A hit beyond the last row or column yields no target, so nothing is placed.
    if (hit.column < m->columns() && hit.row < m->rows())
      out.push_back(Cell{std::uint8_t(hit.column), std::uint8_t(hit.row)});
  } else if (hit.x == -1 && hit.y >= 0) {
    // Grows only: a matrix that is already wide enough keeps its size. The list may then be longer
    // than the items, and callers use the shorter of the two counts.
    if (m->columns() < n) {
      m_content.editor().store([&] { m->setColumnCount(n, true); });
    }
    if (hit.row < m->rows())
      for (std::size_t x = 0; x < m->columns(); ++x) out.push_back(Cell{std::uint8_t(x), std::uint8_t(hit.row)});
  } else if (hit.y == -1 && hit.x >= 0) {
    if (m->rows() < n) {
      m_content.editor().store([&] { m->setRowCount(n, true); });
    }
    if (hit.column < m->columns())
      for (std::size_t y = 0; y < m->rows(); ++y) out.push_back(Cell{std::uint8_t(hit.column), std::uint8_t(y)});
  }
  return out;
}

void Handler::placeCells(const KVUi::TransferSupport& support, const std::vector<CellRef>& dragged) {
  SlotEditor& editor = m_content.editor();
  WaveMatrix* m = m_content.current();
  if (!m) return;
  // Opened before targets() so that a growing matrix and the changed cells belong to the same
  // edit.
  Editor::Edit edit(editor, OM::Ui::State::WaveMatrix);
  const std::vector<Cell> to = targets(support, dragged.size());
  KVUi::ButtonState mods;
  if (modifiers) mods = *modifiers;
  else if (KVUi::Frame* f = m_content.frame()) mods = f->modifiers();
  // Shift asks for an exchange instead of a copy, but only in a drop with a location and without
  // Alt.
  const bool shift = support.location && !mods.isAlt() && mods.isShift();
  const std::size_t count = std::min(to.size(), dragged.size());
  // A copied cell that plays a wave this bank does not list (another instance's) gets the
  // bank's own copy of it, taken in before the cells change.
  std::vector<std::optional<Mapping::Source>> sources(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      const Mapping& from = dragged[i].mapping();
      // Index 0 is the alternative that holds a wave. Cells of this same matrix are skipped, and
      // their entry stays empty so that the copied source is kept.
      if (from.source().index() == 0 && dragged[i].matrix.get() != m) sources[i] = ensureWave(editor, from.wave());
    } catch (const std::out_of_range&) {
    }
  }
  editor.store([&] {
    for (std::size_t i = 0; i < count; ++i) {
      Mapping* from = nullptr;
      try {
        // Looked up only now, since targets() may have resized the matrix; a pointer taken earlier
        // might no longer be valid.
        from = &dragged[i].mapping();
      } catch (const std::out_of_range&) {
        continue;  // its matrix shrank since the drag began
      }
      Mapping& target = m->cell(to[i].x, to[i].y);
      if (from == &target) continue;
      // Only a cell of this matrix is exchanged: one of another matrix lies outside this step's
      // undo record.
      if (shift && dragged[i].matrix.get() == m) {
        std::swap(*from, target);
      } else {
        // Copies the whole mapping and then replaces just the source, so the other values of a
        // foreign cell are kept.
        target = *from;
        if (sources[i]) target.setSource(*sources[i]);
      }
    }
  });
}

// Only the source of each target cell changes. Surplus waves are not placed, and surplus targets
// stay as they are.
void Handler::placeWaves(const KVUi::TransferSupport& support, const std::vector<KVLib::Ref<Wave>>& waves) {
  SlotEditor& editor = m_content.editor();
  WaveMatrix* m = m_content.current();
  if (!m) return;
  Editor::Edit edit(editor, OM::Ui::State::WaveMatrix);
  const std::vector<Cell> to = targets(support, waves.size());
  const std::size_t count = std::min(to.size(), waves.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Taken into the bank first (its own list's step, inside this one).
    Mapping::Source source = ensureWave(editor, waves[i].get());
    // One store per wave, because ensureWave() may edit the bank and has to run outside it.
    editor.store([&] { m->cell(to[i].x, to[i].y).setSource(std::move(source)); });
  }
}

// Returns null, and so starts no drag, without a matrix, while a pressed hit is set, or when the
// pointer is outside the grid.
std::unique_ptr<KVUi::Transferable> Handler::create(KVUi::Component&) {
  WaveMatrix* m = m_content.current();
  if (!m || m_content.pressedHit()) return nullptr;
  if (KVUi::Frame* f = m_content.frame()) {
    const KVUi::Point p = m_content.pointFromRoot(f->mousePosition());
    const KVUi::Rect& g = m_content.grid();
    // The right and bottom edges no longer belong to the grid.
    if (!(p.x >= g.x1 && p.x < g.x2 && p.y >= g.y1 && p.y < g.y2)) return nullptr;
  }
  std::vector<std::unique_ptr<KVUi::Transferable>> list;
  auto& cells = m_content.editor().cells();
  if (!cells.empty()) {
    CellListFlavour::Value refs;
    // Each entry names the matrix and a position, not the mapping itself, so it is resolved at the
    // drop and can fail if the matrix has shrunk since.
    for (const Cell& c : cells.cells()) refs.push_back(CellRef{KVLib::Ref<WaveMatrix>(m), CellPoint{c.x, c.y}});
    list.push_back(std::make_unique<KVUi::SimpleSelection<CellListFlavour::Value>>(cellFlavour(), std::move(refs)));
    Wave* w = nullptr;
    try {
      w = cells.leadCellMapping().wave();
    } catch (const std::out_of_range&) {
    }
    // Only the lead cell's wave is offered, even when several cells are selected.
    if (w && Wave::isNotNone(w))
      list.push_back(std::make_unique<KVUi::SimpleSelection<std::vector<KVLib::Ref<Wave>>>>(
          waveFlavour(), std::vector<KVLib::Ref<Wave>>{KVLib::Ref<Wave>(w)}));
  }
  // The matrix is part of every drag, also when no cell is selected, so the list is never empty.
  list.push_back(std::make_unique<KVUi::SimpleSelection<std::vector<KVLib::Ref<WaveMatrix>>>>(
      matrixFlavour(), std::vector<KVLib::Ref<WaveMatrix>>{KVLib::Ref<WaveMatrix>(m)}));
  return std::make_unique<KVUi::ProxyTransferable>(std::move(list));
}

} // namespace OM::Ui
