// Editable tables over the editor's lists: one model is the table's cells, its row sorter and its
// cell editor at once. A concrete list declares its columns (title, how a row's cell reads and is
// written, the one editor widget of the column, the editor state its gestures are recorded under,
// the sort comparator) and overrides a few hooks; the rest is shared:
//
// - Refresh: editor events of a state in the concerned set (the columns' states, the row-edit
//   state, the list state) become table events: during an undo or redo every cell changed; for the
//   row-edit state the selected rows changed; for the list state the structure changed ('EDITEDIT',
//   'EDITEND ', undo, redo) or every cell. Override onEditorEvent to add states (call the base).
// - Editing: a widget's gesture ('EDITBEGI' ... 'EDITEND ') is one edit scope of the editor for the
//   column's state, so one gesture is one undo step; the widget's value model writes every
//   selected row (makeModel).
// - Deferred edit: a double click edits at once; a left press held still for a second on an
//   editable cell edits that cell with the held button driving the editor; a release or a drag
//   start before that cancels. The timer belongs to the model and stops with it; its callback
//   holds the table only weakly (through a registration on the table that detaches when the table
//   goes), so neither outlives the other through it.
// - Painting: cells that are not editable show "--", booleans of editable cells a check box,
//   other values their text.
//
// Hooks (virtual): isCellEditable (every cell by default), shouldEdit (call the base for the
// deferred edit), prepareEditor (after the column's own preparation), cellComponent,
// onEditorEvent. SlotEditTableModel takes its rows from one of the slot editor's selections and
// keeps the table's selection that selection itself (SelectionModel). UI thread only.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>

#include <om/settings/settings.h>

#include <kvlib/log/logger.h>
#include <kvplug/midi/keytext.h>
#include <kvui/components/frame.h>
#include <kvui/loop/timer.h>
#include <kvui/models/listmodel.h>
#include <kvui/models/value.h>
#include <kvui/table/model.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/rowsorter.h>
#include <kvui/widgets/table.h>
#include <kvui/widgets/tablemodels.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace OM::Ui {

namespace Tables {

using Comparator = KVUi::AbstractRowSorter::Comparator;

// NaN first and NaNs equal: a strict weak order std::sort can rely on.
template <class F> bool floatBefore(F x, F y) noexcept {
  if (std::isnan(y)) return false;
  if (std::isnan(x)) return true;
  return x < y;
}

// Typed comparators over cell values; a value of another type throws std::bad_cast.
template <class T> Comparator less() {
  return [](const KVUi::Value& a, const KVUi::Value& b) {
    if constexpr (std::is_floating_point_v<T>) {
      return floatBefore(a.as<T>(), b.as<T>());
    } else {
      return a.as<T>() < b.as<T>();
    }
  };
}
// Every value equal: sorting by the column keeps the list order.
Comparator none();

// A number model over functions: the value, its limits (the default is the minimum), the write.
class FunctionNumber : public KVUi::NumberModel {
public:
  using Read = std::function<std::int64_t()>;
  using Write = std::function<void(std::int64_t)>;
  FunctionNumber(Read value, Read low, Read high, Write write)
      : m_value(std::move(value)), m_low(std::move(low)), m_high(std::move(high)), m_write(std::move(write)) {}
  std::int64_t minimum() const override { return m_low(); }
  std::int64_t maximum() const override { return m_high(); }
  std::int64_t defaultNumber() const override { return m_low(); }
  std::int64_t number() const override { return m_value(); }
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(n); }
  void storeNumber(std::int64_t n) override { m_write(n); }
  KVUi::Stepping stepping() const override { return {0, 1}; }

private:
  Read m_value, m_low, m_high;
  Write m_write;
};

// A widget's own events (its gestures), apart from the other event sources it may be.
using WidgetEvents = KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>;
template <class W>
std::function<KVUi::Event::Registration(std::function<void(std::uint64_t)>)> gesturesOf(W* w) {
  return [w](std::function<void(std::uint64_t)> f) {
    return static_cast<WidgetEvents&>(*w).addListener(
        [f = std::move(f)](const KVUi::Event::Object<KVUi::Component>& e) { f(e.tag); });
  };
}

// A cell widget's value model: reads through read (the lead row's value, a default row's
// without a lead), writes through write (every selected row); an empty text writes the default.
class RowsModel : public KVUi::ValueModel {
public:
  RowsModel(std::function<KVUi::Value()> read, std::function<void(const KVUi::Value&)> write, KVUi::Value fallback)
      : m_read(std::move(read)), m_write(std::move(write)), m_default(std::move(fallback)) {}
  // Writes even when the lead already holds v: the other selected rows may not.
  void setValue(const KVUi::Value& v) override {
    const KVUi::Value before = value();
    store(v);
    valueChanged(before, value());
  }
  KVUi::Value value() const override { return m_read(); }
  KVUi::Value defaultValue() const override { return m_default; }
  void store(const KVUi::Value& v) override {
    const std::string* text = v.get<std::string>();
    m_write(text && text->empty() ? m_default : v);
  }

private:
  std::function<KVUi::Value()> m_read;
  std::function<void(const KVUi::Value&)> m_write;
  KVUi::Value m_default;
};

// The deferred edit of a press held on a cell, apart from the model's types.
class DeferredEdit {
public:
  explicit DeferredEdit(KVLib::Logger& log);
  ~DeferredEdit();
  DeferredEdit(const DeferredEdit&) = delete;
  DeferredEdit& operator=(const DeferredEdit&) = delete;

  // Arms (again) for the cell; when the timer fires and the row is still selected, the cell is
  // made the lead and edited.
  void arm(KVUi::Table& table, KVUi::TableCell viewCell, std::uint64_t modelRow);
  void kill();
  bool armed() const noexcept { return m_timer && m_timer->running(); }
  static constexpr std::uint64_t delayMs = 1000;

private:
  void fire();

  KVLib::Logger& m_log;
  std::optional<KVUi::Timer> m_timer;
  KVUi::Table* m_table = nullptr;  // valid while m_tableMouse is attached
  KVUi::TableCell m_cell;
  std::uint64_t m_row = 0;
  KVUi::Event::Registration m_tableMouse, m_frameEvents;
};

} // namespace Tables

template <class EditorT, class Row>
class EditTableModel : public KVUi::AbstractRowSorter,
                       public KVUi::TableModelAdaptor<Row>,
                       public KVUi::ListCellEditorT<KVUi::Table, KVUi::TableCell> {
public:
  using Cell = KVUi::TableCell;
  using Comparator = Tables::Comparator;

  // One column as the concrete list declares it.
  struct Column {
    KVUi::Value title;
    std::function<KVUi::Value(const Row&)> get;
    // Writing through the table model; empty: the cell ignores it.
    std::function<void(Row&, const KVUi::Value&)> set;
    // The column's in-place editor (null: the table's text field over the value).
    KVLib::Ref<KVUi::Component> widget;
    // Subscribes to the widget's gesture tags.
    std::function<KVUi::Event::Registration(std::function<void(std::uint64_t)>)> gestures;
    // Shows the model's value in the widget before it opens.
    std::function<void(KVUi::Table&, KVUi::Component&)> prepare;
    State state = State::All;
    Comparator compare;
  };

  // A column whose widget is a KVUi::Widget (its events carry the gesture tags).
  template <class W>
  static Column column(KVUi::Value title, std::function<KVUi::Value(const Row&)> get, KVLib::Ref<W> widget, State state,
                       Comparator compare, std::function<void(KVUi::Table&, KVUi::Component&)> prepare = {}) {
    Column c;
    c.title = std::move(title);
    c.get = std::move(get);
    c.state = state;
    c.compare = std::move(compare);
    c.prepare = std::move(prepare);
    if (widget) {
      c.gestures = Tables::gesturesOf(widget.get());
      c.widget = std::move(widget);
    }
    return c;
  }

  EditTableModel(EditorT& editor, KVLib::Logger& log, std::vector<Column> columns, State rowState, State listState)
      : KVUi::AbstractRowSorter(comparators(columns)), KVUi::TableModelAdaptor<Row>(titles(columns)),
        m_editor(editor), m_log(log), m_columns(std::move(columns)), m_rowState(rowState), m_listState(listState),
        m_deferred(log) {
    m_checkbox = KVLib::makeRef<KVUi::Checkbox>(std::string(), 0, KVUi::StyleFlags(0x1000));
    m_dash = KVLib::makeRef<KVUi::Label>(std::string("--"), 0, 0);
    this->setAccessor(std::make_unique<Accessor>(*this));
    m_concerned.add(rowState);
    m_concerned.add(listState);
    for (const Column& c : m_columns) {
      if (c.state != State::All) m_concerned.add(c.state);
      if (c.gestures) {
        const State s = c.state;
        m_gestures.push_back(c.gestures([this, s](std::uint64_t tag) { gesture(tag, s); }));
      }
    }
    m_editorReg = m_editor.events().addListener([this](const Editor::Event& e) { onEditorEvent(e.tag, e.state); });
  }
  ~EditTableModel() override {
    m_editorReg = {};
    m_deferred.kill();
    m_gestures.clear();
    m_open.reset();
  }
  EditTableModel(const EditTableModel&) = delete;
  EditTableModel& operator=(const EditTableModel&) = delete;

  EditorT& editor() const noexcept { return m_editor; }
  const std::vector<Column>& columnList() const noexcept { return m_columns; }
  State rowState() const noexcept { return m_rowState; }
  State listState() const noexcept { return m_listState; }
  bool deferredArmed() const noexcept { return m_deferred.armed(); }
  bool gestureOpen() const noexcept { return bool(m_open); }

  // Unsorted, a view row is its model row: the sorter's maps are empty until its first sort.
  std::uint64_t toView(std::uint64_t modelRow) override {
    if (!this->sortKeys().empty()) return KVUi::AbstractRowSorter::toView(modelRow);
    return modelRow < std::uint64_t(std::max<std::int64_t>(0, rowCount())) ? modelRow : KVUi::RowSorter::none;
  }

  // --- rows and cells ---
  std::int64_t rowCount() override = 0;
  KVUi::Value valueAt(Cell cell) override { return KVUi::TableModelAdaptor<Row>::valueAt(cell); }
  bool isCellEditable(Cell) override { return true; }

  // --- cell editor ---
  bool isEditable(KVUi::Table&, Cell cell) override { return isCellEditable(modelCell(cell)); }
  // The text view's question of the same cells stays in reach.
  using KVUi::TableModelAdaptor<Row>::isEditable;
  bool shouldEdit(KVUi::Table& table, Cell cell, KVUi::ButtonState buttons) override {
    const Cell mc = modelCell(cell);
    // Presses carry their own button's bit, releases do not: only a left press counts.
    if (!isCellEditable(mc) || !buttons.test(KVUi::ButtonState::Left)) return false;
    if (buttons.test(KVUi::ButtonState::DoubleClick)) return true;
    m_deferred.arm(table, cell, mc.y);
    return false;
  }
  KVLib::Ref<KVUi::Component> cellComponent(KVUi::Table& table, const KVUi::Value& value, Cell cell,
                                            bool editing) override {
    if (editing) {
      if (cell.x >= m_columns.size() || !m_columns[cell.x].widget) return nullptr;
      KVUi::Component& w = *m_columns[cell.x].widget;
      {
        // Keys read as the user chose while the editor's text is made.
        KVPlug::KeyDisplayScope keys{std::int8_t(m_editor.settings().octaveOffset)};
        if (m_columns[cell.x].prepare) m_columns[cell.x].prepare(table, w);
      }
      prepareEditor(table, cell, w);
      return m_columns[cell.x].widget;
    }
    if (!isCellEditable(cell)) return m_dash;
    if (const bool* b = value.get<bool>()) {
      m_checkbox->model()->setValue(KVUi::Value(*b));
      return m_checkbox;
    }
    return nullptr;
  }

  // --- hooks ---
  virtual void prepareEditor(KVUi::Table& table, Cell cell, KVUi::Component& widget) {
    (void)table, (void)cell, (void)widget;
  }
  virtual void onEditorEvent(std::uint64_t tag, State state) {
    (void)tag;
    if (state != m_rowState && !m_concerned.contains(state)) return;
    if (m_editor.undoQueue().isApplying()) fireCell({KVUi::RowSorter::none, KVUi::RowSorter::none});
  }

  const KVLib::Ref<KVUi::Label>& dashRenderer() const noexcept { return m_dash; }
  const KVLib::Ref<KVUi::Checkbox>& checkboxRenderer() const noexcept { return m_checkbox; }

protected:
  // 'TABLCHNG' with empty values for a cell; column or row -1 for all of them.
  void fireCell(Cell cell) {
    KVUi::TableModelEvent e;
    e.source = this;
    e.tag = KVUi::TableChangedTag;
    e.cell = cell;
    this->KVUi::TableModel::fire(e);
    modelChanged(e);
  }
  void fireStructure() {
    this->KVUi::TableModel::fireStructureChanged();
    KVUi::TableModelEvent e;
    e.source = this;
    e.tag = KVUi::TableStructureTag;
    modelChanged(e);
  }
  // The view cell the table hands to the cell editor, as a model cell.
  Cell modelCell(Cell viewCell) { return {viewCell.x, toModel(viewCell.y)}; }

private:
  class Accessor : public KVUi::TableModelAdaptor<Row>::accessor {
  public:
    explicit Accessor(EditTableModel& m) : m_model(m) {}
    KVUi::Value get(const Row& row, std::uint64_t c) const override {
      if (c >= m_model.m_columns.size()) KVUi::throwSubscript();
      return m_model.m_columns[c].get(row);
    }
    void set(Row& row, std::uint64_t c, const KVUi::Value& v) const override {
      if (c >= m_model.m_columns.size()) KVUi::throwSubscript();
      if (m_model.m_columns[c].set) m_model.m_columns[c].set(row, v);
    }
    std::uint64_t size() const override { return m_model.m_columns.size(); }

  private:
    EditTableModel& m_model;
  };

  static std::vector<Comparator> comparators(const std::vector<Column>& columns) {
    std::vector<Comparator> out;
    for (const Column& c : columns) out.push_back(c.compare);
    return out;
  }
  static std::vector<KVUi::Value> titles(const std::vector<Column>& columns) {
    std::vector<KVUi::Value> out;
    for (const Column& c : columns) out.push_back(c.title);
    return out;
  }

  void gesture(std::uint64_t tag, State state) {
    if (tag == EditorTags::editBegin) {
      m_open.reset();
      m_open.emplace(m_editor, state);
    } else if (tag == EditorTags::editChange) {
      if (m_open) m_open->edited();
    } else if (tag == EditorTags::editEnd) {
      m_open.reset();
    }
  }

  EditorT& m_editor;
  KVLib::Logger& m_log;
  std::vector<Column> m_columns;
  State m_rowState, m_listState;
  StateSet m_concerned;
  KVLib::Ref<KVUi::Checkbox> m_checkbox;
  KVLib::Ref<KVUi::Label> m_dash;
  Tables::DeferredEdit m_deferred;
  std::optional<Editor::Edit> m_open;
  std::vector<KVUi::Event::Registration> m_gestures;
  KVUi::Event::Registration m_editorReg;
};

// The table's selection as one of the slot editor's selections: nothing is copied; a change made
// in the table is the slot editor's, one made elsewhere fires 'LISTSLCT' here once.
template <class Sel> class SelectionModel : public KVUi::AbstractListSelectionModel {
public:
  explicit SelectionModel(Sel& selection) : m_sel(selection) {
    m_seenLead = lead();
    m_seenRange = range();
    m_reg = m_sel.listeners().bind([this](auto&) {
      if (!m_updating) checkNotify();
    });
  }
  std::uint64_t lead() const override { return toRow(m_sel.lead()); }
  std::uint64_t first() const override { return toRow(m_sel.first()); }
  std::uint64_t last() const override { return m_sel.empty() ? KVUi::NoRow : *m_sel.indices().rbegin(); }
  std::pair<std::uint64_t, std::uint64_t> range() const override {
    if (m_sel.empty()) return {KVUi::NoRow, 0};
    return {first(), last() + 1};
  }
  bool isSelected(std::uint64_t index) const override { return m_sel.contains(std::size_t(index)); }
  bool isEmpty() const override { return m_sel.empty(); }
  std::uint64_t count() const override { return m_sel.size(); }
  std::vector<std::uint64_t> selectedIndices() const override {
    std::vector<std::uint64_t> out;
    for (std::size_t i : m_sel.indices())
      if (i != m_sel.lead()) out.push_back(i);
    if (m_sel.lead() != Sel::none && m_sel.contains(m_sel.lead())) out.push_back(m_sel.lead());
    return out;
  }
  void select(std::uint64_t index, Mode mode) override {
    const std::size_t key = index == KVUi::NoRow ? Sel::none : std::size_t(index);
    m_sel.changeSelection(key, int(mode));
    if (!m_updating) checkNotify();
  }
  Sel& selection() const noexcept { return m_sel; }

private:
  static std::uint64_t toRow(std::size_t i) { return i == Sel::none ? KVUi::NoRow : std::uint64_t(i); }

  Sel& m_sel;
  KVLib::NotificationBinder::Handle m_reg;
};

// The slot editor's form: the rows are the items of one of its selections' list, read in place.
template <class Row, class Sel> class SlotEditTableModel : public EditTableModel<SlotEditor, Row> {
  using Base = EditTableModel<SlotEditor, Row>;

public:
  using Column = typename Base::Column;
  using Selector = Sel& (*)(SlotEditor&);

  SlotEditTableModel(SlotEditor& editor, Selector selection, KVLib::Logger& log, std::vector<Column> columns,
                     State rowState, State listState)
      : Base(editor, log, std::move(columns), rowState, listState), m_sel(selection(editor)),
        m_list(m_sel.list()), m_count(m_sel.list() ? m_sel.list()->size() : 0) {
    m_selReg = m_sel.listeners().bind([this](auto&) { selectionChanged(); });
  }
  ~SlotEditTableModel() override { m_selReg.reset(); }

  Sel& selection() const noexcept { return m_sel; }
  std::int64_t rowCount() override { return m_sel.list() ? std::int64_t(m_sel.list()->size()) : 0; }
  Row& row(std::uint64_t i) override { return const_cast<Row&>(std::as_const(*this).row(i)); }
  const Row& row(std::uint64_t i) const override {
    const auto* list = m_sel.list();
    if (!list || i >= list->size()) throw std::out_of_range("invalid vector subscript");
    return (*list)[i];
  }
  KVUi::Value valueAt(KVUi::TableCell cell) override { return Base::valueAt(cell); }
  // The rows are the model's, which the voices read: a write through the table takes the mutex.
  void storeValue(const KVUi::Value& v, KVUi::TableCell cell) override {
    this->editor().store([&] { Base::storeValue(v, cell); });
  }

  // The selected rows in ascending order; the lead row (or null).
  std::vector<Row*> selectedRows() const {
    std::vector<Row*> out;
    const auto* list = m_sel.list();
    if (!list) return out;
    for (std::size_t i : m_sel.indices())
      if (i < list->size()) out.push_back(const_cast<Row*>(&(*list)[i]));
    return out;
  }
  Row* leadRow() const {
    const auto* list = m_sel.list();
    if (!list || m_sel.lead() == Sel::none || m_sel.lead() >= list->size()) return nullptr;
    return const_cast<Row*>(&(*list)[m_sel.lead()]);
  }

  void onEditorEvent(std::uint64_t tag, State state) override {
    Base::onEditorEvent(tag, state);
    if (state == this->rowState()) {
      for (std::size_t i : m_sel.indices()) this->fireCell({KVUi::RowSorter::none, std::uint64_t(i)});
    } else if (state == this->listState()) {
      // A list that grew or shrank (a drop, an import) reloads its rows whatever the tag: a cell
      // change alone would keep the row count the table read before.
      const auto* list = m_sel.list();
      const std::size_t n = list ? list->size() : 0;
      if (this->editor().undoQueue().isApplying() || tag == EditorTags::editEdit || tag == EditorTags::editEnd ||
          list != m_list || n != m_count) {
        m_list = list;
        m_count = n;
        this->fireStructure();
      } else {
        this->fireCell({KVUi::RowSorter::none, KVUi::RowSorter::none});
      }
    }
  }

private:
  void selectionChanged() {
    const auto* list = m_sel.list();
    const std::size_t n = list ? list->size() : 0;
    if (list != m_list || n != m_count) {
      m_list = list;
      m_count = n;
      this->fireStructure();
    }
  }

  Sel& m_sel;
  decltype(std::declval<Sel&>().list()) m_list;
  std::size_t m_count;
  KVLib::NotificationBinder::Handle m_selReg;
};

namespace Tables {

// The nearest sign change of the wave's samples (any channel) strictly before (backward) or after
// p over the whole data; p itself when there is none, also for a wave without data.
std::uint32_t zeroCrossing(const Wave& wave, std::uint32_t p, bool backward);

// A zero-crossing button of a cell: repeats while held (500 ms, then every 250 ms, faster later),
// running the action on each activation; the whole press is one gesture of the button.
KVLib::Ref<KVUi::Button> stepButton(std::function<void()> action, const char* styleClass);
// Opens a button cell: the frame's mouse goes to the button, its gesture begins and it is pressed
// (the action runs once at once); the mouse's release ends the press and the gesture.
void pressButton(KVUi::Table& table, KVUi::Button& button);

// The plain buttons that paint the zero-crossing cells of a list: "wave-back", "wave-forward".
struct StepButtons {
  StepButtons();
  KVLib::Ref<KVUi::Button> back, forward;
};

// Button columns: 16 wide, no inset.
void narrowColumns(KVUi::TableColumnModel& columns, std::initializer_list<std::uint64_t> indices);

// A slot list's table over its model: one row height, whole rows selected, the slot editor's
// selection in view order, sorted by the model, dragged from, its view state saved under id.
// T: the table's class, a KVUi::Table made with the table's arguments.
template <class M, class Sel, class T = KVUi::Table>
KVLib::Ref<T> makeSlotTable(const std::shared_ptr<M>& model, std::shared_ptr<KVUi::TableColumnModel> columns,
                            Sel& selection, int id) {
  auto sorted = std::make_shared<KVUi::SortedSelectionWrapper>(std::make_shared<SelectionModel<Sel>>(selection), model);
  auto table = KVLib::makeRef<T>(model, std::move(columns), sorted, model, nullptr, 0x4023);
  table->uniformRows = true;
  table->rowSelectionAllowed = true;
  table->columnSelectionAllowed = false;
  table->setDragEnabled(true);
  table->sorter(model);
  table->setComponentId(id);
  return table;
}

} // namespace Tables

// A slot list whose start and end each sit between two zero-crossing step columns: the plain step
// buttons paint those cells, and a left press runs the column's button at once (no deferred edit),
// repeating while held.
template <class Row, class Sel> class StepEditTableModel : public SlotEditTableModel<Row, Sel> {
  using Base = SlotEditTableModel<Row, Sel>;

public:
  using Column = typename Base::Column;
  using Selector = typename Base::Selector;
  // The columns before and after the start, before and after the end.
  struct StepColumns {
    std::uint64_t startBack, startForward, endBack, endForward;
  };

  StepEditTableModel(SlotEditor& editor, Selector selection, KVLib::Logger& log, std::vector<Column> columns,
                     State rowState, State listState, StepColumns steps)
      : Base(editor, selection, log, std::move(columns), rowState, listState), m_steps(steps) {}

  const StepColumns& stepColumns() const noexcept { return m_steps; }
  bool isStepColumn(std::uint64_t c) const noexcept {
    return c == m_steps.startBack || c == m_steps.startForward || c == m_steps.endBack || c == m_steps.endForward;
  }

  bool shouldEdit(KVUi::Table& table, KVUi::TableCell cell, KVUi::ButtonState buttons) override {
    if (isStepColumn(cell.x)) return buttons.test(KVUi::ButtonState::Left);
    return Base::shouldEdit(table, cell, buttons);
  }
  void prepareEditor(KVUi::Table& table, KVUi::TableCell cell, KVUi::Component& widget) override {
    if (isStepColumn(cell.x)) Tables::pressButton(table, static_cast<KVUi::Button&>(widget));
  }
  KVLib::Ref<KVUi::Component> cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                            bool editing) override {
    if (!editing) {
      if (cell.x == m_steps.startBack || cell.x == m_steps.endBack) return m_buttons.back;
      if (cell.x == m_steps.startForward || cell.x == m_steps.endForward) return m_buttons.forward;
    }
    return Base::cellComponent(table, value, cell, editing);
  }

private:
  StepColumns m_steps;
  Tables::StepButtons m_buttons;
};

} // namespace OM::Ui
