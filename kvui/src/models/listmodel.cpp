/*
 * Turns edits of list models and list selections into events for their listeners, and builds
 * multi-row selections out of single select() calls. A list edit is stored before it is announced,
 * while a selection is compared with the lead and range last seen. A wrapper presents the
 * selection's lead row as an ordinary value model.
 */
#include <kvui/models/listmodel.h>

#include <algorithm>

namespace KVUi {

void ListModel::setValue(const Value& v, std::uint64_t index) {
  // Read before store() overwrites it; NoRow stands for the separate none value.
  Value old = index == NoRow ? noneValue() : valueAt(index);
  if (v == old) return;
  store(v, index);
  ListModelEvent e;
  e.source = this;
  e.tag = ListChangedTag;
  e.index = index;
  // Points at the caller's argument, so listeners must copy the value if they keep it.
  e.value = &v;
  e.previous = std::move(old);
  fire(e);
}

void ListModel::fireStructureChanged() {
  ListModelEvent e;
  e.source = this;
  e.tag = ListStructureTag;
  e.index = NoRow;
  fire(e);
}

void ListSelectionModel::setSelection(const std::vector<std::uint64_t>& indices, Mode mode) {
  if (indices.empty()) {
    clear();
    return;
  }
  Mode m = mode;
  {
    // Puts the flag back to its earlier value even if select() throws, and before the last index
    // is selected. With {3,5,7} and Replace, 3 replaces, 5 is added under the flag, and 7 is added
    // after it is restored.
    struct Restore {
      bool& flag;
      bool saved;
      ~Restore() { flag = saved; }
    } restore{m_updating, m_updating};
    m_updating = true;
    for (std::size_t i = 0; i + 1 < indices.size(); ++i) {
      select(indices[i], m);
      if (m == Replace) m = Add;
    }
  }
  select(indices.back(), m);
}

std::uint64_t ListSelectionModel::count() const {
  if (isEmpty()) return 0;
  // The first row is counted untested; with first 2 and last 5 the loop tests 3, 4 and 5.
  std::uint64_t n = 1;
  std::uint64_t lo = first(), hi = last();
  for (std::uint64_t i = lo; i < hi;)
    if (isSelected(++i)) ++n;
  return n;
}

std::vector<std::uint64_t> ListSelectionModel::selectedIndices() const {
  std::vector<std::uint64_t> out;
  std::uint64_t l = lead();
  if (l == NoRow) return out;
  auto [lo, end] = range();
  // The cap keeps a few rows spread over a huge range from reserving memory for all of it.
  out.reserve(std::size_t(std::min<std::uint64_t>(end - lo, 1000)));
  for (std::uint64_t i = lo; i != end; ++i)
    if (i != l && isSelected(i)) out.push_back(i);
  // The lead comes last, after the other rows in ascending order.
  out.push_back(l);
  return out;
}

// An empty list leaves the selection as it is, whereas setSelection() clears it.
void ListSelectionModel::selectIndices(const std::vector<std::uint64_t>& indices) {
  for (std::size_t i = 0; i < indices.size(); ++i) select(indices[i], i == 0 ? Replace : Add);
}

void AbstractListSelectionModel::checkNotify() {
  std::uint64_t l = lead();
  auto r = range();
  // The seen state is updated before firing, so a listener that changes the selection is compared
  // with the new state.
  std::uint64_t previousLead = std::exchange(m_seenLead, l);
  auto previousRange = std::exchange(m_seenRange, r);
  if (l == previousLead && r == previousRange) return;
  ListSelectionEvent e;
  e.source = this;
  e.tag = ListSelectionTag;
  e.previousRange = previousRange;
  e.previousLead = previousLead;
  fire(e);
}

std::shared_ptr<ListSelectionModel> makeListSelection() { return std::make_shared<ListSelectionT<>>(); }

namespace {

class ListSelectionWrapper : public ValueModel {
public:
  explicit ListSelectionWrapper(std::shared_ptr<ListSelectionModel> selection) : m_selection(std::move(selection)) {
    m_registration = m_selection->addListener([this](const ListSelectionEvent& e) {
      valueChanged(Value(e.previousLead), Value(m_selection->lead()));
    });
  }

  Value value() const override { return Value(m_selection->lead()); }
  Value defaultValue() const override { return Value(NoRow); }
  void store(const Value& v) override { m_selection->select(v.as<std::uint64_t>(), ListSelectionModel::Replace); }

private:
  std::shared_ptr<ListSelectionModel> m_selection;
  Event::Registration m_registration;
};

} // namespace

std::shared_ptr<ValueModel> wrap_selection_model(std::shared_ptr<ListSelectionModel> selection) {
  return std::make_shared<ListSelectionWrapper>(std::move(selection));
}

} // namespace KVUi
