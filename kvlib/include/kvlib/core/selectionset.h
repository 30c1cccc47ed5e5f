// selection_set: the selected indices of a list in an ordered set, and the lead (the index the
// user acted on last; all ones when nothing is selected). The gestures answer whether they
// changed anything, so that the owner notifies only real changes.
#pragma once

#include <kvlib/core/intervalset.h>
#include <kvlib/core/notifications.h>

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace KVLib {

namespace detail {
// The span a shift-click on i makes of a selection from lo to hi with the given lead: to the
// lead, or to the far end when the lead is the end nearest to i; inside the span the end away
// from the lead stays. Answers {first, last}, first <= last unless the lead lies beyond the ends.
template <class Index> constexpr std::pair<Index, Index> extendedSpan(Index lo, Index hi, Index lead, Index i) noexcept {
  if (i < lo) return {i, lead == lo ? hi : lead};
  if (i > hi) return {lead == hi ? lo : lead, i};
  return {lead < i ? i : lo, lead > i ? i : hi};
}
} // namespace detail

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

  // Shift-click: the span of detail::extendedSpan.
  bool extendTo(Index i) {
    if (m_set.empty()) return select(i, false);
    const auto [a, b] = detail::extendedSpan(m_set.first(), m_set.last(), m_lead, i);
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

// The selection of a list over a container it is bound to (held by pointer, sized through
// size()), with its listeners: an ascending set of indices, or at most one with `single`, and a
// lead (none for no lead). The gestures change the set and answer whether (or how often) it
// changed; the owner calls notify() when it should be announced. Used by one thread.
template <class Container> class notifier_selection_set {
public:
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  using Listeners = Notifications<notifier_selection_set&>;

  explicit notifier_selection_set(const Container* container = nullptr, bool single = false)
      : m_container(container), m_seen(container ? container->size() : 0), m_single(single) {}
  notifier_selection_set(const notifier_selection_set&) = delete;
  notifier_selection_set& operator=(const notifier_selection_set&) = delete;

  const Container* container() const noexcept { return m_container; }
  const std::set<std::size_t>& indices() const noexcept { return m_set; }
  std::size_t lead() const noexcept { return m_lead; }
  bool empty() const noexcept { return m_set.empty(); }
  std::size_t size() const noexcept { return m_set.size(); }
  bool contains(std::size_t i) const { return m_set.count(i) != 0; }
  std::size_t first() const { return m_set.empty() ? none : *m_set.begin(); }
  bool single() const noexcept { return m_single; }
  Listeners& listeners() noexcept { return m_listeners; }

  void notify() { m_listeners.notify(*this); }

  void clear() {
    m_set.clear();
    m_lead = none;
  }

  // With clear the others go first (unless i alone is selected already); none selects nothing.
  // i becomes the lead.
  bool select(std::size_t i, bool clear) {
    bool changed = false;
    if ((clear || m_single) && !(m_set.size() == 1 && *m_set.begin() == i)) {
      changed = !m_set.empty() || m_lead != none;
      this->clear();
    }
    if (i == none) return changed;
    const bool inserted = m_set.insert(i).second;
    changed = changed || inserted || m_lead != i;
    m_lead = i;
    return changed;
  }

  // The lead moves to the next selected index above i, else the last one left.
  bool deselect(std::size_t i) {
    if (m_set.erase(i) == 0) return false;
    auto next = m_set.upper_bound(i);
    m_lead = next != m_set.end() ? *next : m_set.empty() ? none : *m_set.rbegin();
    return true;
  }

  // Ctrl-click: an unselected i is added as the lead, a selected one dropped. An index past the
  // container is ignored, so that nothing past the list is ever selected.
  bool toggle(std::size_t i) {
    if (i >= containerSize()) return false;
    return contains(i) ? deselect(i) : select(i, false);
  }

  // Shift-click, as selection_set::extendTo over the container's rows: an index past the end
  // extends to the last row (a huge one must not fill the set with rows that are not there).
  bool extendTo(std::size_t i) {
    const std::size_t n = containerSize();
    if (n == 0) return false;
    if (i >= n) i = n - 1;
    if (m_set.empty() || m_single) return select(i, m_single);
    const std::size_t lo = *m_set.begin(), hi = *m_set.rbegin();
    // Without a lead the span starts at the first selected row.
    const std::size_t lead = m_lead == none ? lo : m_lead;
    auto [a, b] = detail::extendedSpan(lo, hi, lead, i);
    // Rows left past the end by a shrunk container that was not rebound yet do not count.
    if (a > b) std::swap(a, b);
    if (b >= n) b = n - 1;
    if (a > b) a = b;
    const bool same = m_lead == i && m_set.size() == b - a + 1 && lo == a && hi == b;
    if (!same) {
      std::set<std::size_t> span;
      for (std::size_t k = a; k <= b; ++k) span.insert(span.end(), k);
      m_set = std::move(span);
    }
    m_lead = i;
    return !same;
  }

  // Indices at or beyond the container's size are skipped; clear applies before the first
  // index (an empty range with clear empties the selection). Answers the number of changes.
  template <class Range> std::size_t selectRange(const Range& indices, bool clear) {
    std::size_t changes = 0;
    const std::size_t n = m_container ? m_container->size() : 0;
    if (clear && !m_set.empty()) {
      this->clear();
      ++changes;
    }
    for (std::size_t i : indices) {
      if (i >= n) continue;
      if (m_set.insert(i).second) ++changes;
      m_lead = i;
      if (m_single) break;
    }
    return changes;
  }

  // Exactly the container's positions whose entries pass; notifies when that changed anything.
  // Answers the number of changes.
  template <class Pred> std::size_t selectIf(Pred&& pred) {
    std::set<std::size_t> wanted;
    const std::size_t n = m_container ? m_container->size() : 0;
    for (std::size_t i = 0; i < n; ++i)
      if (pred((*m_container)[i])) wanted.insert(i);
    if (wanted == m_set) return 0;
    std::size_t changes = 0;
    for (std::size_t i : m_set) changes += wanted.count(i) == 0;
    for (std::size_t i : wanted) changes += m_set.count(i) == 0;
    m_set = std::move(wanted);
    if (m_lead != none && !m_set.count(m_lead)) m_lead = m_set.empty() ? none : *m_set.rbegin();
    notify();
    return changes;
  }

  // After the container changed: another container clears the selection; the same one drops the
  // indices past its end and, when that empties a selection that had a lead, selects the last
  // element. Answers whether the list changed (the caller notifies).
  bool rebind(const Container* container) {
    const std::size_t n = container ? container->size() : 0;
    if (container != m_container) {
      m_container = container;
      m_seen = n;
      clear();
      return true;
    }
    bool changed = n != m_seen;
    m_seen = n;
    const bool hadLead = m_lead != none;
    while (!m_set.empty() && *m_set.rbegin() >= n) {
      m_set.erase(std::prev(m_set.end()));
      changed = true;
    }
    if (m_lead != none && m_lead >= n) m_lead = m_set.empty() ? none : *m_set.rbegin();
    if (m_set.empty() && hadLead && n > 0) {
      m_set.insert(n - 1);
      m_lead = n - 1;
      changed = true;
    }
    return changed;
  }

private:
  std::size_t containerSize() const noexcept { return m_container ? m_container->size() : 0; }

  const Container* m_container;
  std::size_t m_seen;
  bool m_single;
  std::set<std::size_t> m_set;
  std::size_t m_lead = none;
  Listeners m_listeners;
};

} // namespace KVLib
