// selection_set: the selected indices of a list in an ordered set, and the lead (the index the
// user acted on last; all ones when nothing is selected). The gestures answer whether they
// changed anything, so that the owner notifies only real changes.
#pragma once

#include <kvlib/core/intervalset.h>

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <vector>

namespace KVLib {

// Set keeps the indices as runs (interval_set's operations), so that a span costs one entry.
template <class Index = std::size_t, class Set = interval_set<Index>> class selection_set {
public:
  static constexpr Index none = std::numeric_limits<Index>::max();

  selection_set() = default;
  selection_set(Set indices, Index lead) : m_set(std::move(indices)), m_lead(lead) {}
  selection_set(std::initializer_list<Index> indices, Index lead) : m_lead(lead) {
    for (Index i : indices) m_set.insert(i);
  }

  const Set& indices() const noexcept { return m_set; }
  Index lead() const noexcept { return m_lead; }
  bool empty() const noexcept { return m_set.empty(); }
  std::size_t size() const noexcept { return m_set.size(); }
  bool contains(Index i) const { return m_set.contains(i); }
  Index first() const { return m_set.empty() ? none : m_set.first(); }
  Index last() const { return m_set.empty() ? none : m_set.last(); }

  // Makes i the lead and selects it; with clear, first drops every other index. none only clears.
  bool select(Index i, bool clear) {
    bool changed = false;
    if (clear && !(m_lead == i && m_set.size() == 1 && m_set.first() == i)) {
      m_set.clear();
      m_lead = none;
      changed = true;
    }
    if (i == none) return changed;
    Index old = m_lead;
    m_lead = i;
    if (contains(i)) return changed || old != i;
    m_set.insert(i);
    return true;
  }

  // Drops i; the lead moves to the next selected index above i, else the largest left.
  bool deselect(Index i) {
    if (!m_set.erase(i)) return false;
    Index next;
    if (m_set.nextAbove(i, next)) m_lead = next;
    else m_lead = m_set.empty() ? none : m_set.last();
    return true;
  }

  // Shift-click: the span from i to the lead, or to the far end when the lead is the end nearest
  // to i; inside the span the end away from the lead stays.
  bool extendTo(Index i) {
    if (m_set.empty()) return select(i, false);
    Index lead = m_lead, lo = m_set.first(), hi = m_set.last();
    Index a, b;
    if (i < lo) {
      a = i;
      b = lead == lo ? hi : lead;
    } else if (i > hi) {
      a = lead == hi ? lo : lead;
      b = i;
    } else {
      a = lead < i ? i : lo;
      b = lead > i ? i : hi;
    }
    m_set.clear();
    m_set.insertRange(a, b);
    m_lead = i;
    return true;
  }

  void clear() {
    m_set.clear();
    m_lead = none;
  }

  // Every index but the lead in ascending order, then the lead; empty without a lead.
  std::vector<Index> toVector() const {
    std::vector<Index> out;
    out.reserve(m_set.size());
    if (m_lead == none) return out;
    m_set.forEach([&](Index k) {
      if (k != m_lead) out.push_back(k);
    });
    out.push_back(m_lead);
    return out;
  }

private:
  Set m_set;
  Index m_lead = none;
};

} // namespace KVLib
