#include <kvui/widgets/rowsorter.h>

#include <algorithm>
#include <numeric>

namespace KVUi {

AbstractRowSorter::AbstractRowSorter(std::vector<Comparator> comparators)
    : m_comparators(std::move(comparators)), m_orders(m_comparators.size(), 0) {}

void AbstractRowSorter::setSortOrder(int column, int order) {
  // Saved views and headers may name columns the sorter does not know: ignored.
  if (column < 0 || std::uint64_t(column) >= m_orders.size()) return;
  const auto c = std::uint64_t(column);
  if (m_orders[c] == order) return;
  m_orders[c] = order;
  m_sortKeys.erase(std::remove(m_sortKeys.begin(), m_sortKeys.end(), c), m_sortKeys.end());
  if (order != 0) m_sortKeys.insert(m_sortKeys.begin(), c);
  if (autoSort) sort();
}

int AbstractRowSorter::sortOrder(int column) const {
  if (column < 0 || std::uint64_t(column) >= m_orders.size()) return 0;
  return m_orders[std::size_t(column)];
}

std::uint64_t AbstractRowSorter::toModel(std::uint64_t viewRow) {
  return viewRow < m_viewToModel.size() ? m_viewToModel[viewRow] : viewRow;
}

std::uint64_t AbstractRowSorter::toView(std::uint64_t modelRow) {
  return modelRow < m_modelToView.size() ? m_modelToView[modelRow] : none;
}

void AbstractRowSorter::setComparator(std::uint64_t column, Comparator c) {
  if (column >= m_comparators.size()) return;
  m_comparators[column] = std::move(c);
  if (autoSort) sort();
}

bool AbstractRowSorter::before(std::uint64_t a, std::uint64_t b) {
  for (std::uint64_t c : m_sortKeys) {
    const std::int32_t o = m_orders[c];
    if (o == 0) continue;
    const Value va = valueAt({c, a}), vb = valueAt({c, b});
    int cmp;
    if (const Comparator& less = m_comparators[c]) {
      cmp = less(va, vb) ? -1 : less(vb, va) ? 1 : 0;
    } else {
      const int t = va.toString().compare(vb.toString());
      cmp = t < 0 ? -1 : t > 0 ? 1 : 0;
    }
    if (cmp != 0) return o == 1 ? cmp < 0 : cmp > 0;
  }
  return false;  // the stable sort keeps model order
}

void AbstractRowSorter::sort() {
  fire(sortBegin);
  const auto n = std::uint64_t(std::max<std::int64_t>(0, rowCount()));
  std::vector<std::uint64_t> order(n);
  std::iota(order.begin(), order.end(), std::uint64_t(0));
  // Sorted aside: a comparator that throws leaves the last complete order in force.
  std::stable_sort(order.begin(), order.end(), [this](std::uint64_t a, std::uint64_t b) { return before(a, b); });
  std::vector<std::uint64_t> inverse(n);
  for (std::uint64_t v = 0; v < n; ++v) inverse[order[v]] = v;
  m_viewToModel = std::move(order);
  m_modelToView = std::move(inverse);
  fire(sortEnd);
}

void AbstractRowSorter::toggleSortOrder(std::uint64_t column) {
  if (column >= m_orders.size()) return;
  setSortOrder(int(column), (m_orders[column] + 1) % 3);
}

std::vector<std::uint64_t> AbstractRowSorter::toModelRows(const std::vector<std::uint64_t>& rows) {
  std::vector<std::uint64_t> out;
  out.reserve(rows.size());
  for (auto r : rows) out.push_back(toModel(r));
  return out;
}

std::vector<std::uint64_t> AbstractRowSorter::toViewRows(const std::vector<std::uint64_t>& rows) {
  std::vector<std::uint64_t> out;
  out.reserve(rows.size());
  for (auto r : rows) out.push_back(toView(r));
  return out;
}

void AbstractRowSorter::modelChanged(const TableModelEvent& e) {
  if (e.tag == TableChangedTag) {
    if (e.cell.x < m_orders.size() && m_orders[e.cell.x] != 0) sort();
  } else if (e.tag == TableStructureTag) {
    if (std::any_of(m_orders.begin(), m_orders.end(), [](std::int32_t o) { return o != 0; })) sort();
  }
}

void AbstractRowSorter::reset() {
  m_viewToModel.clear();
  m_modelToView.clear();
}

namespace {
std::vector<AbstractRowSorter::Comparator> fitted(std::vector<AbstractRowSorter::Comparator> c, TableModel& m) {
  c.resize(m.columns());
  return c;
}
} // namespace

DefaultRowSorter::DefaultRowSorter(std::shared_ptr<TableModel> model, std::vector<Comparator> comparators)
    : AbstractRowSorter(fitted(std::move(comparators), *model)), m_model(std::move(model)) {
  m_registration = m_model->addListener([this](const TableModelEvent& e) { modelChanged(e); });
}

DefaultRowSorter::~DefaultRowSorter() { m_registration = {}; }

// ---- sorted selection ---------------------------------------------------------------------------

SortedSelectionWrapper::SortedSelectionWrapper(std::shared_ptr<ListSelectionModel> modelSelection,
                                               std::shared_ptr<RowSorter> sorter)
    : m_model(std::move(modelSelection)), m_sorter(std::move(sorter)) {
  m_registration = m_model->addListener([this](const ListSelectionEvent&) { sync(true); });
}

SortedSelectionWrapper::~SortedSelectionWrapper() { m_registration = {}; }

void SortedSelectionWrapper::own(std::uint64_t index, Mode mode) {
  const bool was = m_updating;
  m_updating = true;
  ListSelectionT<>::select(index, mode);
  m_updating = was;
}

void SortedSelectionWrapper::select(std::uint64_t index, Mode mode) {
  const bool was = m_updating;
  m_updating = true;
  own(index, mode);
  if (!isSorted()) {
    m_model->select(index, mode);
    m_updating = was;
    if (!m_updating) checkNotify();
    return;
  }
  if (mode == Add || mode == Extend || mode == Remove) {
    m_model->clear();
    std::vector<std::uint64_t> rows = set().toVector();
    std::sort(rows.begin(), rows.end());
    for (std::uint64_t v : rows) {
      const std::uint64_t m = m_sorter->toModel(v);
      if (m != NoRow) m_model->select(m, Toggle);
    }
  } else {
    m_model->select(m_sorter->toModel(index), mode);
  }
  m_updating = was;
  sync(false);
  if (!m_updating) checkNotify();
}

void SortedSelectionWrapper::sync(bool notify) {
  if (m_updating) return;
  own(NoRow, Replace);
  if (!m_model->isEmpty()) {
    const auto [first, end] = m_model->range();
    const bool sorted = isSorted();
    for (std::uint64_t m = first; m < end; ++m) {
      if (!m_model->isSelected(m)) continue;
      const std::uint64_t v = sorted ? m_sorter->toView(m) : m;
      if (v != NoRow) own(v, Add);
    }
  }
  if (notify && !m_updating) checkNotify();
}

} // namespace KVUi
