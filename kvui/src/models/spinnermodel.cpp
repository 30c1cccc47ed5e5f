/*
 * Lets a spinner step through either the numbers of a NumberModel or the rows of a ListModel.
 * Neither adapter stores a value of its own: reads and writes go to the underlying model or
 * selection, and that object's change event comes back through a registered listener to become the
 * spinner's event. An empty Value from previousValue() or nextValue() means there is no further
 * step.
 */
#include <kvui/models/spinnermodel.h>

namespace KVUi {

namespace {

class NumberSpinner : public SpinnerModel {
public:
  explicit NumberSpinner(std::shared_ptr<NumberModel> model) : m_model(std::move(model)) {
    m_registration =
        m_model->addChangeListener([this](const ValueModelEvent& e) { valueChanged(e.previous, *e.value); });
  }

  // The number model's own event, relayed, is the one notice of a change: firing again here
  // would tell listeners of one edit twice.
  void setValue(const Value& v) override {
    if (v != value()) store(v);
  }
  Value value() const override { return m_model->value(); }
  Value defaultValue() const override { return m_model->defaultValue(); }
  void store(const Value& v) override { m_model->setValue(v); }
  // The bound is tested before subtracting, so the step cannot overflow; at the minimum the result
  // is empty.
  Value previousValue() const override {
    std::int64_t n = m_model->number();
    return n > m_model->minimum() ? m_model->valueOf(n - 1) : Value();
  }
  Value nextValue() const override {
    std::int64_t n = m_model->number();
    return n < m_model->maximum() ? m_model->valueOf(n + 1) : Value();
  }

private:
  std::shared_ptr<NumberModel> m_model;
  Event::Registration m_registration;
};

// The current value is the list's value at the selection's lead row. Passing a selection shares it
// with its other users; a null one is replaced by a private selection.
class ListSpinner : public SpinnerModel {
public:
  ListSpinner(std::shared_ptr<ListModel> list, std::shared_ptr<ListSelectionModel> selection)
      : m_selection(selection ? std::move(selection) : makeListSelection()), m_list(std::move(list)) {
    m_registration = m_selection->addListener([this](const ListSelectionEvent& e) {
      // The row that was the lead may no longer exist, in which case the previous value is
      // reported as empty.
      Value previous = e.previousLead < m_list->size() ? m_list->valueAt(e.previousLead) : Value();
      valueChanged(previous, value());
    });
  }

  // As for numbers: the selection's event, relayed, is the one notice, and a value no row holds
  // selects nothing and so fires nothing.
  void setValue(const Value& v) override { store(v); }
  Value value() const override {
    std::uint64_t l = m_selection->lead();
    return l < m_list->size() ? m_list->valueAt(l) : Value();
  }
  Value defaultValue() const override { return m_list->valueAt(0); }
  void store(const Value& v) override {
    // Keeps the lead where it is when values repeat: with rows A, B, A and lead 2, storing A
    // changes nothing, while storing B and then A ends at row 0, the first match.
    if (v == value()) return;
    std::uint64_t l = m_selection->lead(), n = m_list->size();
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i == l) continue;
      if (m_list->valueAt(i) == v) {
        m_selection->select(i, ListSelectionModel::Replace);
        return;
      }
    }
  }
  Value previousValue() const override {
    std::uint64_t l = m_selection->lead();
    // A lead equal to the size is accepted, since the row before it exists: with 3 rows and lead 3
    // the result is row 2.
    if (l == 0 || l == NoRow || l > m_list->size()) return Value();
    return m_list->valueAt(l - 1);
  }
  Value nextValue() const override {
    std::uint64_t l = m_selection->lead();
    // NoRow is ruled out before 1 is added to the lead.
    if (l == NoRow || l + 1 >= m_list->size()) return Value();
    return m_list->valueAt(l + 1);
  }

  const std::shared_ptr<ListSelectionModel>& selection() const noexcept { return m_selection; }

private:
  std::shared_ptr<ListSelectionModel> m_selection;
  std::shared_ptr<ListModel> m_list;
  // Declared last so that it is destroyed first, before the selection and list its listener reads.
  Event::Registration m_registration;
};

} // namespace

// The model must not be null, as the adapter registers on it at once.
std::shared_ptr<SpinnerModel> make_spinner_model(std::shared_ptr<NumberModel> model) {
  return std::make_shared<NumberSpinner>(std::move(model));
}

std::shared_ptr<SpinnerModel> make_spinner_model(std::shared_ptr<ListModel> list,
                                                 std::shared_ptr<ListSelectionModel> selection) {
  return std::make_shared<ListSpinner>(std::move(list), std::move(selection));
}

} // namespace KVUi
