// ListT: what lists, tables and trees share. The concrete view T supplies geometry and model
// access (isSelected ... layoutRows); the base binds the selection model, tracks the row under the
// mouse, selects by mouse and keys (each user change inside an edit gesture), edits cells in place
// through a cell editor (by default a text field over the cell's value) and keeps row heights.
//
// K names one cell: a row for lists and trees, {column, row} for tables; ListKey<K>::none() is the
// none key. Rows lie from y = 0 down over the full width. UI thread only.
#pragma once

#include <kvui/components/frame.h>
#include <kvui/components/widget.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>
#include <kvui/models/listmodel.h>
#include <kvui/models/listsearch.h>
#include <kvui/models/simplemodel.h>
#include <kvui/skin/style.h>
#include <kvui/widgets/rowbottoms.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/textfield.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace KVUi {

template <class K> struct ListKey;
template <> struct ListKey<std::uint64_t> {
  static constexpr std::uint64_t none() noexcept { return NoRow; }
  static constexpr std::uint64_t row(std::uint64_t k) noexcept { return k; }
  static constexpr std::uint64_t fromRow(std::uint64_t r) noexcept { return r; }
};

// Makes the components that show or edit one cell and decides about editing.
template <class T, class K> class ListCellEditorT {
public:
  virtual ~ListCellEditorT() = default;
  virtual bool isEditable(T& view, K key) = 0;
  // Asked on a press or release with the view key.
  virtual bool shouldEdit(T& view, K key, ButtonState buttons) = 0;
  // With the model key; empty: none (the view draws text and edits with a text field).
  virtual KVLib::Ref<Component> cellComponent(T& view, const Value& value, K key, bool editing) = 0;
};

namespace ListFlags {
inline constexpr std::uint32_t Separator = 0x1;
inline constexpr std::uint32_t EditOnDoubleClick = 0x4000;
inline constexpr std::uint32_t EditOnShiftClick = 0x8000;
inline constexpr std::uint32_t NotEditable = 0x10000;
inline constexpr std::uint32_t SelectOnRelease = 0x100000;
} // namespace ListFlags

template <class T, class K>
class ListT : public Widget<Component, Event::Object<Component>>, public ListCellEditorT<T, K> {
public:
  using Key = K;
  using Editor = ListCellEditorT<T, K>;
  static constexpr K none() noexcept { return ListKey<K>::none(); }

  ListT(std::shared_ptr<ListSelectionModel> selection, std::shared_ptr<Editor> cellEditor, std::uint32_t flags)
      : m_styleFlags(flags), m_selection(selection ? std::move(selection) : makeListSelection()),
        m_cellEditor(std::move(cellEditor)) {
    m_selectionReg = m_selection->addListener([this](const ListSelectionEvent& e) { selectionChanged(e); });
    setFocusable(true);
    setStyleClasses({"ui-editor", "ui-list-widget"});
    m_keyReg = keyEvents().addListener([this](const KeyEvent& e) { keyDown(e); });
    m_mouseReg = mouseEvents().addListener([this](const MouseEvent& e) { mouse(e); });
  }
  ~ListT() override {
    m_selectionReg = {};
    m_frameMouseReg = {};
    m_keyReg = {};
    m_mouseReg = {};
  }

  // What the concrete view supplies.
  virtual bool isSelected(K key) = 0;
  virtual Value valueAt(K key) = 0;
  virtual void setValueAt(const Value& v, K key) = 0;
  virtual void select(K key, ListSelectionModel::Mode mode) = 0;
  virtual Rect cellBounds(K key) = 0;
  virtual Rect highlightBounds(K key) = 0;
  virtual std::pair<Rect, K> hitTest(const Point& p) = 0;
  virtual bool pressHook(const MouseEvent& e, K key) { (void)e; (void)key; return false; }
  virtual K modelKey(K key) = 0;
  virtual bool isValidKey(K key) = 0;
  virtual std::uint64_t count() = 0;
  virtual Size cellInsets(K key) { (void)key; return {}; }
  virtual void layoutRows() = 0;

  // The default cell editor.
  bool isEditable(T&, K) override { return !(m_styleFlags & ListFlags::NotEditable); }
  bool shouldEdit(T& view, K key, ButtonState buttons) override {
    if (!editorOf().isEditable(view, key) || m_lastButton != 1) return false;
    if (m_styleFlags & ListFlags::EditOnDoubleClick) return buttons.test(ButtonState::DoubleClick);
    if (m_styleFlags & ListFlags::EditOnShiftClick) return buttons.test(ButtonState::Shift);
    return false;
  }
  KVLib::Ref<Component> cellComponent(T&, const Value&, K, bool) override { return nullptr; }

  const std::shared_ptr<ListSelectionModel>& selectionModel() const noexcept { return m_selection; }
  std::uint32_t listFlags() const noexcept { return m_styleFlags; }
  TextAttributes& textAttributes() noexcept { return m_text; }
  double rowGap() const noexcept { return m_rowGap; }
  void setRowGap(double g) noexcept { m_rowGap = g; }
  double rowHeight() const noexcept { return m_rowHeight; }
  void setRowHeight(double h) noexcept { m_rowHeight = h; }
  const RowBottoms& rowBottoms() const noexcept { return m_rowBottoms; }
  std::uint64_t minimumRows() const noexcept { return m_minimumRows; }
  void setMinimumRows(std::uint64_t n) noexcept { m_minimumRows = n; }
  K hoverKey() const noexcept { return m_hoverKey; }
  const Rect& hoverRect() const noexcept { return m_hoverRect; }
  K editKey() const noexcept { return m_editKey; }
  K markedKey() const noexcept { return m_markedKey; }
  K dropKey() const noexcept { return m_dropKey; }
  const KVLib::Ref<Component>& editorComponent() const noexcept { return m_editor; }
  const KVLib::Ref<Component>& hoverComponent() const noexcept { return m_hover; }
  const KVLib::Ref<Background>& selectedBackground() const noexcept { return m_selectedBackground; }
  const KVLib::Ref<Background>& dropBackground() const noexcept { return m_dropBackground; }
  bool uniformRows = false;

  // Rows with their own heights: each bottom is the previous one plus the gap plus the height,
  // so that every row, the first included, keeps its measured height.
  void setRowHeights(const std::vector<double>& heights) {
    std::vector<double> pitches(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) pitches[i] = m_rowGap + heights[i];
    m_rowBottoms.assign(pitches.data(), pitches.size());
  }
  // Rows [index, index + count) just inserted with these heights: their bottoms go in and the
  // ones below move down, so that expanding many nodes does not remeasure the whole view.
  void insertRowHeights(std::uint64_t index, const double* heights, std::uint64_t count) {
    std::vector<double> pitches(count);
    for (std::uint64_t i = 0; i < count; ++i) pitches[i] = m_rowGap + heights[i];
    m_rowBottoms.insert(index, pitches.data(), count);
  }
  // Rows [first, last) removed: the ones below move up by what they took.
  void eraseRowHeights(std::uint64_t first, std::uint64_t last) { m_rowBottoms.erase(first, last); }

  Rect rowBounds(std::uint64_t row) const {
    const double w = bounds().width();
    if (row == NoRow) return {0, 0, w, bounds().height()};
    if (row < m_rowBottoms.size()) {
      const double top = row == 0 ? 0 : m_rowBottoms[row - 1];
      return {0, top, w, m_rowBottoms[row] - m_rowGap};
    }
    if (m_rowHeight > 0) {
      const double top = (m_rowHeight + m_rowGap) * double(row);
      return {0, top, w, top + m_rowHeight};
    }
    return {0, m_rowBottoms.empty() ? 0 : m_rowBottoms.back(), w, bounds().height()};
  }

  std::uint64_t indexAt(const Point& p) {
    if (!m_rowBottoms.empty()) {
      const std::uint64_t i = m_rowBottoms.lowerBound(p.y);
      return i == m_rowBottoms.size() ? NoRow : i;
    }
    const double pitch = m_rowGap + m_rowHeight;
    if (pitch <= 0) return NoRow;
    const double q = std::trunc((m_rowGap + p.y) / pitch);
    if (!(q >= 0) || q >= double(count())) return NoRow;
    return std::uint64_t(q);
  }

  void edit(K key) {
    const K mk = modelKey(key);
    const Value value = valueAt(mk);
    KVLib::Ref<Component> c = editorOf().cellComponent(self(), value, mk, true);
    if (!c) {
      auto model = std::make_shared<SimpleModel<Value>>(value);
      auto field = KVLib::makeRef<TextField>(model, 0, 0);
      field->attributes().font = m_text.font;
      field->attributes().brush = m_text.brush;
      field->attributes().insets = m_text.insets;
      field->attributes().halign = m_text.halign;
      field->attributes().valign = m_text.valign;
      field->setDragEnabled(isDragEnabled());
      field->keepAlive(std::make_shared<Event::Registration>(model->addListener([this, model, mk](const ValueModelEvent& e) {
        if (e.tag == ValueChangedTag) setValueAt(model->value(), mk);
      })));
      c = std::move(field);
    }
    setHoverComponent(nullptr);
    editor(std::move(c), key, true);
    repaintLocal(m_hoverRect);
  }
  void editHovered() { edit(m_hoverKey); }

  bool setHoverComponent(KVLib::Ref<Component> c) {
    if (c.get() == m_hover.get()) return false;
    const bool had = bool(m_hover);
    m_hover = std::move(c);
    if (m_hover && isAttached()) m_hover->onAttached(this);
    return had;
  }
  bool updateHover() { return setHoverComponent(hoverFor(m_hoverKey)); }

  void setMarkedRow(std::uint64_t row) {
    const K old = m_markedKey;
    m_markedKey = ListKey<K>::fromRow(row);
    if (old != m_markedKey) repaintLocal(rowBounds(ListKey<K>::row(old)));
    repaintLocal(rowBounds(row));
  }
  void setDropKey(K key) {
    const K old = m_dropKey;
    m_dropKey = key;
    repaintHighlights(old, key);
  }

  void scrollToVisible(std::uint64_t row) {
    if (parent()) parent()->scrollRectToVisible(rectToParent(rowBounds(row)));
  }

  void repaintRows(std::uint64_t first, std::uint64_t end) {
    repaintLocal({0, rowBounds(first).y1, bounds().width(), rowBounds(end).y1});
  }

  double oneLineHeight() const {
    const double h = m_text.font ? m_text.font->measure("A").h : 0;
    return std::ceil(h + 2 * m_text.insets.h);
  }

  Size computeMinimalSize() override {
    const double rows = double(std::max(count(), m_minimumRows));
    if (m_rowHeight > 0) return {m_minimalWidth, (rows - 1) * m_rowGap + rows * m_rowHeight};
    if (m_rowBottoms.empty()) return {m_minimalWidth, (rows - 1) * m_rowGap + rows * oneLineHeight()};
    return {m_minimalWidth, m_rowBottoms.back()};
  }
  Size preferredViewportSize() override {
    const double n = double(m_minimumRows);
    const double h = m_rowHeight > 0 ? m_rowHeight : (!m_rowBottoms.empty() ? m_rowBottoms.front() : oneLineHeight());
    return {0, (n - 1) * m_rowGap + n * h};
  }
  std::uint8_t stretch() override { return 3; }
  Rect focusRect() override {
    if (m_selection->isEmpty()) return {};
    Rect r = rowBounds(m_selection->first());
    r.unite(rowBounds(m_selection->last()));
    return rectToParent(r);
  }

  void onAttached(Component* p) override {
    if (m_editor) m_editor->onAttached(this);
    if (m_hover) m_hover->onAttached(this);
    layoutRows();
    if (auto* pane = dynamic_cast<ScrollPane*>(p ? p->parent() : nullptr); pane || dynamic_cast<ScrollPane*>(p)) {
      ScrollPane* sp = pane ? pane : static_cast<ScrollPane*>(p);
      if (background()) sp->setBackground(background());
      setFlag(NoBackground, true);
    }
    Widget::onAttached(p);
  }
  void onDetached(Component* p) override {
    endEditing(true);
    setHoverComponent(nullptr);
    Widget::onDetached(p);
  }
  void childRemoving(Component* child, std::size_t position) override {
    if (child == m_editor.get()) editor(nullptr, K{}, false);
    Widget::childRemoving(child, position);
  }

  void notify(const Event::Object<Component>& e) override {
    if (e.tag == Tags::recompute) {
      if (m_painting && isAncestorOf(e.source, m_painting)) return;
      if (!m_layoutGuard && m_rowBottoms.size() != count() && m_rowHeight <= 0) layoutRows();
    } else if (e.tag == Tags::sizeChanged) {
      return;
    } else if ((e.tag == Tags::editDone && e.source == m_editor.get()) || e.tag == Tags::focusGained ||
               e.tag == Tags::focusLost) {
      if (!focusInsideEditor()) endEditing(true);
    } else if (e.tag == Tags::frameOpen) {
      if (!m_selection->isEmpty()) scrollToVisible(m_selection->lead());
    }
    Component::notify(e);
  }

  void applyStyle(const Style& style) override {
    Widget::applyStyle(style);
    style.font(m_text.font, m_text.font);
    style.fontBrush(m_text.brush, m_text.brush);
    m_rowGap = style.spacingValue(0);
    m_separator = style.pen(Pen());
    const KVLib::Ref<Background> solid = SolidColor::gray();
    KVLib::Ref<Background> sel = solid, drop = solid;
    style.element([&](const Style& s) { s.background(sel, solid); }, "", "", "selected");
    style.element([&](const Style& s) { s.background(drop, solid); }, "", "", "drop");
    m_selectedBackground = sel;
    m_dropBackground = drop;
    if (style.changed()) {
      if (uniformRows) m_rowHeight = oneLineHeight();
      layoutRows();
      send(Tags::recompute);
    }
  }

protected:
  T& self() { return static_cast<T&>(*this); }
  Editor& editorOf() { return m_cellEditor ? *m_cellEditor : static_cast<Editor&>(*this); }

  // A rectangle in the view's coordinates.
  void repaintLocal(const Rect& r) { repaintRect(rectToParent(r)); }

  // Installs c as the editor of key; empty ends editing.
  void editor(KVLib::Ref<Component> c, K key, bool detachOld) {
    if (c.get() == m_editor.get()) return;
    KVLib::Ref<Component> old = std::move(m_editor);
    m_editor = std::move(c);
    if (old) {
      old->invalidate(false);
      const Rect ob = old->bounds();
      const Size in = cellInsets(hitTest(ob.center()).second);
      repaintLocal({ob.x1 - in.w, ob.y1 - in.h, ob.x2 + in.w, ob.y2 + in.h});
      if (detachOld && isChild(old.get())) Component::remove(old.get(), false);
    }
    m_editKey = none();
    m_frameMouseReg = {};
    if (!m_editor) return;
    const bool guard = m_layoutGuard;
    m_layoutGuard = true;
    m_editKey = key;
    Component* e = m_editor.get();
    insert(KVLib::Ref<Component>(m_editor), {}, nullptr, true);
    const Rect cb = cellBounds(key);
    const Size in = cellInsets(key);
    e->setBounds({cb.x1 + in.w, cb.y1 + in.h, cb.x2 - in.w, cb.y2 - in.h});
    if (Frame* f = frame()) {
      m_frameMouseReg = f->componentMouseEvents().addListener([this](const MouseEvent& me) {
        if (me.tag == MouseEvent::Pressed && !isAncestorOf(this, me.source)) endEditing(true);
      });
    }
    if (e->isFocusable()) e->requestFocus();
    m_layoutGuard = guard;
  }
  void endEditing(bool detachOld) { editor(nullptr, K{}, detachOld); }

  // Paints the selected, hovered, marked and drop looks of one row's rectangle.
  void paintRowLook(Graphics& g, K key, const Rect& r) {
    if (m_selectedBackground) {
      if (isSelected(key)) m_selectedBackground->paintRect(g, r, 0, focusWithin() ? 2 : 0);
      else if (key == m_hoverKey || key == m_markedKey) m_selectedBackground->paintRect(g, r, 0, 1);
    }
    if (key == m_dropKey && m_dropBackground) m_dropBackground->paintRect(g, r, 0, 0);
    if (m_styleFlags & ListFlags::Separator) {
      g.setPen(m_separator);
      const Point line[2] = {{r.x1, r.y2 - 0.5}, {r.x2, r.y2 - 0.5}};
      g.drawLines(line, 1);
    }
  }
  bool focusWithin() const {
    const Frame* f = frame();
    return f && f->focusOwner() && isAncestorOf(this, f->focusOwner());
  }
  // Lends c for painting one cell: recompute requests from it are swallowed meanwhile.
  struct Lend {
    Lend(ListT& v, Component* c) : view(v) { view.m_painting = c; }
    ~Lend() { view.m_painting = nullptr; }
    ListT& view;
  };

  TextAttributes m_text;
  std::uint32_t m_styleFlags;
  double m_rowGap = 0;
  Pen m_separator;
  std::uint64_t m_minimumRows = 2;
  std::shared_ptr<ListSelectionModel> m_selection;
  std::shared_ptr<Editor> m_cellEditor;
  KVLib::Ref<Component> m_editor, m_hover;
  KVLib::Ref<Background> m_selectedBackground, m_dropBackground;
  Rect m_hoverRect;
  K m_hoverKey = none(), m_markedKey = none(), m_editKey = none(), m_dropKey = none();
  double m_minimalWidth = 0;
  double m_rowHeight = 0;
  RowBottoms m_rowBottoms;
  bool m_layoutGuard = false;
  Component* m_painting = nullptr;
  bool m_pendingClick = false;

private:
  KVLib::Ref<Component> hoverFor(K key) {
    if (key == none() || key == m_editKey || !isValidKey(key)) return nullptr;
    const K mk = modelKey(key);
    return editorOf().cellComponent(self(), valueAt(mk), mk, false);
  }

  bool focusInsideEditor() const {
    const Frame* f = frame();
    if (!f || !m_editor) return false;
    return f->focusOwner() && isAncestorOf(m_editor.get(), f->focusOwner());
  }

  void repaintHighlights(K a, K b) {
    if (a == b) return;
    const Rect ra = highlightBounds(a), rb = highlightBounds(b);
    if (ra.x1 != rb.x1 || ra.y1 != rb.y1 || ra.x2 != rb.x2 || ra.y2 != rb.y2) {
      repaintLocal(ra);
      repaintLocal(rb);
    }
  }

  void selectionChanged(const ListSelectionEvent& e) {
    // The rows of both ranges; an empty one (first NoRow, as before any notification) adds none.
    std::uint64_t from = NoRow, to = 0;
    for (const auto& r : {m_selection->range(), e.previousRange})
      if (r.first != NoRow && r.second != NoRow && r.first < r.second) {
        from = std::min(from, r.first);
        to = std::max(to, r.second);
      }
    if (from != NoRow) repaintRows(from, to);
    if (!isSelected(m_editKey)) endEditing(true);
    if (m_selection->lead() != NoRow) scrollToVisible(m_selection->lead());
    if (editing()) fireChange();
  }

  void userSelect(K key, ListSelectionModel::Mode mode) {
    EditScope gesture(*this);
    select(key, mode);
  }

  void mouse(const MouseEvent& e) {
    const K before = m_hoverKey;
    const Point p = pointFromParent(e.point);
    m_lastButton = e.button;
    if (e.tag == MouseEvent::Entered || e.tag == MouseEvent::Moved) {
      auto [r, key] = hitTest(p);
      m_hoverRect = r;
      m_hoverKey = key;
      if (key != before) {
        if (setHoverComponent(hoverFor(key))) repaintLocal(cellBounds(before));
        if (m_hover) repaintLocal(m_hoverRect);
      }
      if (e.tag == MouseEvent::Entered) repaintLocal(m_hoverRect);
    } else if (e.tag == MouseEvent::Exited) {
      repaintLocal(m_hoverRect);
      setHoverComponent(nullptr);
      m_hoverRect = {};
      m_hoverKey = none();
    } else if (e.tag == MouseEvent::Pressed) {
      m_pendingClick = false;
      endEditing(true);
      auto [r, key] = hitTest(p);
      m_hoverRect = r;
      m_hoverKey = key;
      if (key != none() && !pressHook(e, key)) {
        m_pendingClick = (m_styleFlags & ListFlags::SelectOnRelease) ||
                         (isSelected(key) && m_selection->first() != m_selection->last());
        ListSelectionModel::Mode mode = ListSelectionModel::Replace;
        if (e.state.test(ButtonState::Shift)) mode = ListSelectionModel::Extend, m_pendingClick = false;
        else if (e.state.test(ButtonState::Control)) mode = ListSelectionModel::Toggle, m_pendingClick = false;
        if (!m_pendingClick) userSelect(key, mode);
        if (isSelected(key) && editorOf().shouldEdit(self(), key, e.state)) {
          edit(key);
        } else if (!m_pendingClick) {
          setHoverComponent(hoverFor(key));
        }
      }
    } else if (e.tag == MouseEvent::Released) {
      const bool pending = m_pendingClick;
      m_pendingClick = false;
      if (m_hoverKey != none() && !e.state.test(0x3E)) {
        if (pending) userSelect(m_hoverKey, ListSelectionModel::Replace);
        else if (isSelected(m_hoverKey) && editorOf().shouldEdit(self(), m_hoverKey, e.state)) edit(m_hoverKey);
      }
    }
    if (m_hoverKey != before) repaintHighlights(before, m_hoverKey);
  }

  void keyDown(const KeyEvent& e) {
    if (e.tag != KeyEvent::Down) return;
    const std::uint64_t n = count(), lead = m_selection->lead();
    const bool shift = e.key.isShift(), control = e.key.isControl();
    if (control && e.key.character == 'A' && e.key.special == 0) {
      EditScope gesture(*this);
      m_selection->select(0, ListSelectionModel::Replace);
      m_selection->select(n - 1, ListSelectionModel::Extend);
      e.handled = true;
      return;
    }
    std::uint64_t step;
    switch (e.key.special) {
    case TextView::EndKey: step = n - lead - 1; break;
    case TextView::HomeKey: step = std::uint64_t(0) - lead; break;
    case TextView::UpKey: step = std::uint64_t(-1); break;
    case TextView::DownKey: step = 1; break;
    case TextView::PageUp: step = std::uint64_t(0) - std::min(page(), lead); break;
    case TextView::PageDown: step = std::min(page(), n - lead - 1); break;
    default: return;
    }
    e.handled = true;
    if (step == 0) return;
    EditScope gesture(*this);
    const std::uint64_t target = lead + step;
    if (target < n) {
      m_selection->select(target, shift ? ListSelectionModel::Extend
                                        : control ? ListSelectionModel::Toggle : ListSelectionModel::Replace);
    } else if (!shift && !control) {
      m_selection->select(lead, ListSelectionModel::Replace);
    }
    m_hoverRect = {};
    m_hoverKey = none();
  }

  std::uint64_t page() {
    const Rect v = rectFromParent(visibleRect());
    return indexAt(v.bottomLeft()) - indexAt(v.topLeft());
  }

  Event::Registration m_selectionReg, m_frameMouseReg, m_keyReg, m_mouseReg;
  std::uint8_t m_lastButton = 0;
};

// Type-ahead on a row view: hands the view's typed characters to search. Named keys (arrows,
// Home, paging) are left out: they move the lead, and a search from there would pull it back to
// the typed prefix. The search must outlive the registration.
[[nodiscard]] inline Event::Registration addTypeAhead(Component& view, ListModelSearch& search) {
  return view.keyEvents().addListener([&search](const KeyEvent& e) {
    if (e.handled || e.key.special != 0 || e.key.character == 0) return;
    search.handleKey(e.tag, char32_t(e.key.character), e.key.modifiers.bits);
  });
}

} // namespace KVUi
