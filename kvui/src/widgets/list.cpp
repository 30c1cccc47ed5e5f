/*
 * Shows the rows of a ListModel, measures and paints them, and turns the selection into saved
 * bytes or clipboard text. Model events drive it: modelEvent repaints one row or, after a
 * structural change, measures the rows again through layoutRows and scrolls to the lead. A cell
 * comes from the cell editor when that supplies a component, and otherwise from the value's text.
 * Copying asks the list for its selected rows through a transfer handler shared by the lists.
 */
#include <kvui/widgets/list.h>

#include <kvui/transfer/clipboard.h>

#include <algorithm>
#include <ios>
#include <system_error>

namespace KVUi {

namespace {
[[noreturn]] void eof() { throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream)); }

std::string escapeHtml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}
} // namespace

List::List(std::shared_ptr<ListModel> model, std::shared_ptr<ListSelectionModel> selection,
           std::shared_ptr<Editor> cellEditor, std::uint64_t widthInChars, std::uint32_t flags)
    : ListT(std::move(selection), std::move(cellEditor), flags), m_model(std::move(model)), m_widthInChars(widthInChars) {
  m_modelReg = m_model->addListener([this](const ListModelEvent& e) { modelEvent(e); });
  setStyleType("list");
  addStyleClass("ui-list");
  setFocusable(true);
  setTransferHandler(ListTransferHandler::shared());
  TransferHandler::installClipboardKeys(*this);
}

// The listener captures this, so its registration is dropped before the members it uses are
// destroyed.
List::~List() { m_modelReg = {}; }

void List::setPrototypeValue(Value v) {
  m_prototype = std::move(v);
  // A height left from the old prototype could make layoutRows return early, so it is zeroed
  // first.
  m_rowHeight = 0;
  layoutRows();
}

// Tries three sources in order: the editor's component, the caller's fallback, then the measured
// text with insets on both sides. Text of 40.2 by 12 with insets of 2 and 1 gives 44.2 by 14,
// rounded up to 45 by 14. Without a font the insets alone count.
Size List::cellSize(const std::shared_ptr<Editor>& editor, const Value& v, std::uint64_t row, std::optional<Size> fallback) {
  if (editor)
    if (auto c = editor->cellComponent(*this, v, row, false)) return c->minimalSize();
  if (fallback) return *fallback;
  const Size s = m_text.font ? m_text.font->measure(v.toString()) : Size();
  return Size(s.w + 2 * m_text.insets.w, s.h + 2 * m_text.insets.h).ceil();
}

std::pair<Rect, std::uint64_t> List::hitTest(const Point& p) {
  const std::uint64_t row = indexAt(p);
  return {rowBounds(row), row};
}

bool List::isEditable(List&, std::uint64_t row) {
  return !(m_styleFlags & ListFlags::NotEditable) && m_model->isEditable(row);
}

void List::layoutRows() {
  // Measuring hands the list to editor code, which may call back; the guard keeps a nested call
  // from clearing m_rowBottoms halfway, and Unguard lifts it on return or exception.
  if (!isAttached() || m_layoutGuard) return;
  m_layoutGuard = true;
  struct Unguard {
    bool& g;
    ~Unguard() { g = false; }
  } unguard{m_layoutGuard};
  forceRecompute();
  m_rowBottoms.clear();
  if (!uniformRows) m_rowHeight = 0;
  m_minimalWidth = 0;
  if (m_widthInChars != 0 && m_text.font) m_minimalWidth = m_text.font->widthOfChars(std::size_t(m_widthInChars));
  if (m_rowHeight > 0 && m_minimalWidth > 0) return;
  if (!m_prototype.empty()) {
    const Size s = cellSize(m_cellEditor, m_prototype, NoRow, std::nullopt);
    m_minimalWidth = s.w;
    m_rowHeight = s.h;
    return;
  }
  double widest = 0;
  std::vector<double> heights;
  const std::uint64_t n = m_model->size();
  for (std::uint64_t i = 0; i < n; ++i) {
    const Size s = cellSize(m_cellEditor, m_model->valueAt(i), i, std::nullopt);
    widest = std::max(widest, s.w);
    if (uniformRows) {
      m_rowHeight = s.h;
      // With the width already fixed by m_widthInChars, the first row settles the height and a
      // long model need not be walked.
      if (m_minimalWidth > 0) break;
    } else {
      heights.push_back(s.h);
    }
  }
  if (!uniformRows) setRowHeights(heights);
  if (m_minimalWidth <= 0) m_minimalWidth = widest;
}

void List::paintCellComponent(Graphics& g, Component& c, const Rect& r) {
  Lend lend(*this, &c);
  KVLib::Ref<Component> held(&c);
  c.setBounds(r);
  Component::add(KVLib::Ref<Component>(held));
  Component::paintChild(g, &c);
  Component::remove(&c, false);
}

void List::paintComponent(Graphics& g) {
  paintBackground(g, bounds(), 0, paintState());
  // The clip is in the parent's coordinates; rows are in ours (scrolled, or placed anywhere).
  const Rect clip = rectFromParent(g.clipBounds());
  Graphics::TransformScope local(g, Matrix::translation(bounds().x1, bounds().y1));
  const std::uint64_t n = m_model->size();
  auto same = [](const Rect& a, const Rect& b) { return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2; };
  // Starts at the row under the clip's top; an index past the end is capped to n, which skips the
  // loop.
  for (std::uint64_t i = std::min(indexAt(clip.topLeft()), n); i < n; ++i) {
    const Rect row = rowBounds(i);
    if (row.y1 > clip.y2 || row.y2 < clip.y1) break;
    paintRowLook(g, i, row);
    Graphics::ClipScope cut(g, clip.clampedTo(row));
    // A row covered exactly by the editor or hover component gets its row look but no cell, which
    // would otherwise be drawn underneath as well.
    if (m_editor && same(m_editor->bounds(), row)) continue;
    if (m_hover && same(m_hover->bounds(), row)) continue;
    const Value v = m_model->valueAt(i);
    KVLib::Ref<Component> comp;
    if (m_cellEditor) comp = m_cellEditor->cellComponent(*this, v, i, false);
    if (comp) paintCellComponent(g, *comp, row);
    else m_text.paintText(g, v.toString(), row, 0);
  }
}

void List::modelEvent(const ListModelEvent& e) {
  if (e.tag == ListChangedTag) {
    repaintLocal(rowBounds(e.index));
  } else if (e.tag == ListStructureTag) {
    // The range ends one past the last selected row: rows 2 to 4 give an end of 5, which survives
    // in a model of 5 rows but clears the whole selection in one of 4.
    if (!m_selection->isEmpty() && m_selection->range().second > m_model->size()) m_selection->clear();
    endEditing(true);
    send(Tags::recompute);
    layoutRows();
    repaint();
    scrollToVisible(m_selection->isEmpty() ? 0 : m_selection->lead());
  }
}

// Writes a four-byte mark, a little-endian 32-bit byte count and the rows as little-endian 64-bit
// numbers, with the lead last. Rows 2 and 3 with lead 3 make three numbers, so the count is 24 and
// the result 32 bytes. An empty selection still writes the 8-byte header.
std::optional<std::vector<std::uint8_t>> List::saveState() {
  std::vector<std::uint64_t> rows;
  if (!m_selection->isEmpty()) {
    const auto [first, end] = m_selection->range();
    for (std::uint64_t r = first; r < end; ++r)
      if (m_selection->isSelected(r)) rows.push_back(r);
    rows.push_back(m_selection->lead());
  }
  std::vector<std::uint8_t> out{'S', 'E', 'L', 'E'};
  const std::uint64_t length = 8 * rows.size();
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(length >> (8 * i)));
  for (auto r : rows)
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(r >> (8 * i)));
  return out;
}

void List::restoreState(const std::vector<std::uint8_t>& state) {
  std::size_t at = 0;
  const std::size_t size = state.size();
  while (at < size) {
    if (size - at < 8) eof();
    const bool sele = std::equal(state.begin() + std::ptrdiff_t(at), state.begin() + std::ptrdiff_t(at + 4), "SELE");
    std::uint64_t length = 0;
    for (int i = 0; i < 4; ++i) length |= std::uint64_t(state[at + 4 + std::size_t(i)]) << (8 * i);
    at += 8;
    if (length > size - at) eof();
    if (sele) {
      m_selection->clear();
      const std::uint64_t rows = m_model->size();
      for (std::uint64_t k = 0; 8 * (k + 1) <= length; ++k) {
        std::uint64_t r = 0;
        for (int i = 0; i < 8; ++i) r |= std::uint64_t(state[at + 8 * k + std::size_t(i)]) << (8 * i);
        // Rows the model no longer has stay out.
        if (r < rows) m_selection->select(r, ListSelectionModel::Add);
      }
    }
    // Records advance by an even length, so 5 bytes move on by 6; the clamp below accepts a last
    // record without its pad byte. Records with another mark are skipped the same way.
    at += std::size_t(length) + (length % 2);
    if (at > size) at = size;
  }
  repaint();
}

std::unique_ptr<TextSelection> List::createTransferable() {
  if (m_selection->isEmpty()) return nullptr;
  std::string text, html = "<html>\n<body>\n<ul>\n";
  const std::uint64_t first = m_selection->first(), last = m_selection->last();
  bool any = false;
  for (std::uint64_t r = first; r <= last && r < m_model->size(); ++r) {
    if (!m_selection->isSelected(r)) continue;
    const std::string item = m_model->valueAt(r).toString();
    // The flag, not text.empty(), decides on the newline, because a first item with empty text
    // must still get its own line.
    if (any) text += '\n';
    text += item;
    any = true;
    html += "<li>" + escapeHtml(item) + "</li>\n";
  }
  html += "</ul>\n</body>\n</html>";
  return std::make_unique<TextSelection>(std::move(text), std::move(html));
}

std::unique_ptr<Transferable> List::ListTransferHandler::create(Component& component) {
  auto* list = dynamic_cast<List*>(&component);
  return list ? list->createTransferable() : nullptr;
}

const KVLib::Ref<List::ListTransferHandler>& List::ListTransferHandler::shared() {
  static const KVLib::Ref<ListTransferHandler> handler = KVLib::makeRef<ListTransferHandler>();
  return handler;
}

bool List::copyToClipboard() {
  auto t = createTransferable();
  if (!t) return false;
  setClipboard(std::move(t));
  return true;
}

} // namespace KVUi
