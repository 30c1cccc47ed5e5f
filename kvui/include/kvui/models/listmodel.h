// List models and list selection. A list model hands out one Value per row and fires 'LISTCHNG'
// for a changed row and 'LISTSTRC' when rows were rebuilt. A selection model keeps the selected
// rows and the lead, applies the five gestures and fires 'LISTSLCT' once per gesture or batch,
// comparing lead and range with what its last check saw.
#pragma once

#include <kvui/models/valuemodel.h>

#include <kvlib/core/selectionset.h>

#include <cstdint>
#include <limits>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVUi {

inline constexpr std::uint64_t NoRow = std::numeric_limits<std::uint64_t>::max();

class ListModel;

struct ListModelEvent : Event::Object<ListModel> {
  std::uint64_t index = NoRow;
  const Value* value = nullptr;  // 'LISTCHNG': the new value, valid during delivery
  Value previous;                // 'LISTCHNG': the row's value before
};

inline constexpr std::uint64_t ListChangedTag = Event::tag("LISTCHNG");
inline constexpr std::uint64_t ListStructureTag = Event::tag("LISTSTRC");

class ListModel : public Event::Source<ListModelEvent> {
public:
  ~ListModel() override = default;

  // Stores v into the row (NoRow compares with noneValue) and fires 'LISTCHNG', unless v equals
  // what the row holds.
  virtual void setValue(const Value& v, std::uint64_t index);
  // std::out_of_range at or beyond size.
  virtual Value valueAt(std::uint64_t index) const = 0;
  virtual Value noneValue() const = 0;
  virtual std::uint64_t size() const = 0;
  virtual bool isEditable(std::uint64_t index) const = 0;
  // Writes a row without notification; nothing for a row that is not editable.
  virtual void store(const Value& v, std::uint64_t index) = 0;

  // Rows were added, removed or reordered.
  void fireStructureChanged();
};

// A vector of values shown as a list; editable rows take values of T only.
template <class T> class ListModelAdaptor : public ListModel {
public:
  explicit ListModelAdaptor(std::vector<T> rows = {}, bool editable = false)
      : m_rows(std::move(rows)), m_editable(editable) {}

  // std::out_of_range "invalid vector subscript" at or past the size.
  Value valueAt(std::uint64_t index) const override {
    if (index >= m_rows.size()) throw std::out_of_range("invalid vector subscript");
    return Value(m_rows[std::size_t(index)]);
  }
  Value noneValue() const override { return Value(); }
  std::uint64_t size() const override { return m_rows.size(); }
  bool isEditable(std::uint64_t index) const override { return m_editable && index < m_rows.size(); }
  // A value of another type throws std::bad_cast; rows of Values take any value.
  void store(const Value& v, std::uint64_t index) override {
    if (!isEditable(index)) return;
    if constexpr (std::is_same_v<T, Value>) m_rows[std::size_t(index)] = v;
    else m_rows[std::size_t(index)] = v.as<T>();
  }

  const std::vector<T>& rows() const noexcept { return m_rows; }
  // Replaces every row and fires 'LISTSTRC'.
  void setRows(std::vector<T> rows) {
    m_rows = std::move(rows);
    fireStructureChanged();
  }

private:
  std::vector<T> m_rows;
  bool m_editable;
};

// A container that lives elsewhere, shown read-only; it must outlive the model.
template <class Container> class ListModelView : public ListModel {
public:
  explicit ListModelView(const Container& rows) : m_rows(rows) {}
  Value valueAt(std::uint64_t index) const override {
    if (index >= std::size(m_rows)) throw std::out_of_range("invalid vector subscript");
    return Value(m_rows[std::size_t(index)]);
  }
  Value noneValue() const override { return Value(); }
  std::uint64_t size() const override { return std::size(m_rows); }
  bool isEditable(std::uint64_t) const override { return false; }
  void store(const Value&, std::uint64_t) override {}

private:
  const Container& m_rows;
};

// A container that lives elsewhere, written back through an assignment policy kept beside it: a
// callable taking the element and the value, such as AssignText or a member function bound by
// bindAssign. Every row is editable (NoRow never); the container must outlive the model.
template <class Container, class Assign> class AssigningListModel : public ListModel {
public:
  AssigningListModel(Container& rows, Assign assign) : m_rows(rows), m_assign(std::move(assign)) {}
  // std::out_of_range "invalid vector subscript" at or past the size.
  Value valueAt(std::uint64_t index) const override {
    if (index >= std::size(m_rows)) throw std::out_of_range("invalid vector subscript");
    return Value(m_rows[std::size_t(index)]);
  }
  Value noneValue() const override { return Value(); }
  std::uint64_t size() const override { return std::size(m_rows); }
  bool isEditable(std::uint64_t index) const override { return index != NoRow; }
  // std::out_of_range "invalid vector subscript" at or past the size.
  void store(const Value& v, std::uint64_t index) override {
    if (!isEditable(index)) return;
    if (index >= std::size(m_rows)) throw std::out_of_range("invalid vector subscript");
    m_assign(m_rows[std::size_t(index)], v);
  }

private:
  Container& m_rows;
  Assign m_assign;
};

// The value's text form into a string row.
struct AssignText {
  void operator()(std::string& row, const Value& v) const { row = v.toString(); }
};

// owner.f(element, value) as an assignment policy; the owner must outlive the model.
template <class Owner, class Element>
auto bindAssign(Owner& owner, void (Owner::*f)(Element, const Value&)) {
  return [&owner, f](Element element, const Value& v) { (owner.*f)(std::forward<Element>(element), v); };
}

// Suspends notification while a batch of changes is applied.
class Updating {
public:
  bool isUpdating() const noexcept { return m_updating; }

protected:
  bool m_updating = false;
};

class ListSelectionModel;

// Listeners read the new state from the model; the event holds the state before the gesture.
struct ListSelectionEvent : Event::Object<ListSelectionModel> {
  std::pair<std::uint64_t, std::uint64_t> previousRange{NoRow, NoRow};
  std::uint64_t previousLead = NoRow;
};

inline constexpr std::uint64_t ListSelectionTag = Event::tag("LISTSLCT");

class ListSelectionModel : public Event::Source<ListSelectionEvent>, public Updating {
public:
  enum Mode : std::int32_t { Replace = 0, Add = 1, Toggle = 2, Extend = 3, Remove = 4 };

  ~ListSelectionModel() override = default;

  virtual std::uint64_t lead() const = 0;
  virtual std::uint64_t first() const = 0;
  virtual std::uint64_t last() const = 0;
  // {first, last + 1}; {NoRow, 0} when nothing is selected.
  virtual std::pair<std::uint64_t, std::uint64_t> range() const { return {first(), last() + 1}; }
  virtual bool isSelected(std::uint64_t index) const = 0;
  // One gesture over many indices, one notification: after a first Replace the rest are Add.
  virtual void setSelection(const std::vector<std::uint64_t>& indices, Mode mode);
  virtual void select(std::uint64_t index, Mode mode) = 0;
  virtual bool isEmpty() const { return lead() == NoRow; }
  virtual std::uint64_t count() const;
  virtual void clear() { select(NoRow, Replace); }
  // Ascending, the lead last; empty without a lead.
  virtual std::vector<std::uint64_t> selectedIndices() const;
  // One gesture per index, each with its own notification.
  virtual void selectIndices(const std::vector<std::uint64_t>& indices);
};

// Adds the memory of the notification check: lead and range as the last check saw them.
class AbstractListSelectionModel : public ListSelectionModel {
protected:
  // Fires 'LISTSLCT' when lead or range differ from what the last check saw.
  void checkNotify();

  std::uint64_t m_seenLead = NoRow;
  std::pair<std::uint64_t, std::uint64_t> m_seenRange{NoRow, NoRow};
};

using SelectionSet = KVLib::selection_set<std::uint64_t>;

// The selection model over an index set it owns.
template <class S = SelectionSet> class ListSelectionT : public AbstractListSelectionModel {
public:
  explicit ListSelectionT(S set = S()) : m_set(std::move(set)) {}

  std::uint64_t lead() const override { return m_set.lead(); }
  std::uint64_t first() const override { return m_set.first(); }
  std::uint64_t last() const override { return m_set.last(); }
  bool isSelected(std::uint64_t index) const override { return m_set.contains(index); }
  bool isEmpty() const override { return m_set.empty(); }
  std::uint64_t count() const override { return m_set.size(); }
  std::vector<std::uint64_t> selectedIndices() const override { return m_set.toVector(); }

  void select(std::uint64_t i, Mode mode) override {
    switch (mode) {
    case Replace: m_set.select(i, true); break;
    case Add: m_set.select(i, false); break;
    case Toggle:
      if (m_set.contains(i)) m_set.deselect(i);
      else m_set.select(i, false);
      break;
    case Extend: m_set.extendTo(i); break;
    case Remove: m_set.deselect(i); break;
    default: return;
    }
    if (m_updating) return;
    checkNotify();
  }

  const S& set() const noexcept { return m_set; }

private:
  S m_set;
};

std::shared_ptr<ListSelectionModel> makeListSelection();

// A number model seen as a single selected row: selecting sets (and clamps) the number. Fires no
// selection events of its own.
class ListSelectionModelAdaptor : public AbstractListSelectionModel {
public:
  explicit ListSelectionModelAdaptor(std::shared_ptr<NumberModel> model) : m_model(std::move(model)) {}

  std::uint64_t lead() const override { return std::uint64_t(m_model->number()); }
  std::uint64_t first() const override { return lead(); }
  std::uint64_t last() const override { return lead(); }
  bool isSelected(std::uint64_t index) const override { return index == lead(); }
  void select(std::uint64_t index, Mode) override { m_model->setNumber(std::int64_t(index)); }

private:
  std::shared_ptr<NumberModel> m_model;
};

// The lead of a selection as a value model: an unsigned 64-bit Value (NoRow when none). Storing
// anything but an unsigned 64-bit integer throws std::bad_cast.
std::shared_ptr<ValueModel> wrap_selection_model(std::shared_ptr<ListSelectionModel> selection);

} // namespace KVUi
