// interval_set: a set of integers kept as disjoint runs [first, last], so that selecting all of a
// long list costs one run instead of one node per index. Membership, insertion and removal are
// logarithmic in the number of runs.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <vector>

namespace KVLib {

template <class Index> class interval_set {
public:
  bool empty() const noexcept { return m_runs.empty(); }
  // The number of indices (not runs).
  std::size_t size() const noexcept { return m_count; }
  std::size_t runs() const noexcept { return m_runs.size(); }
  void clear() noexcept {
    m_runs.clear();
    m_count = 0;
  }

  bool contains(Index i) const {
    auto it = m_runs.upper_bound(i);
    if (it == m_runs.begin()) return false;
    --it;
    return i <= it->second;
  }
  Index first() const { return m_runs.begin()->first; }
  Index last() const { return m_runs.rbegin()->second; }
  // The smallest index above i; false when there is none.
  bool nextAbove(Index i, Index& out) const {
    auto it = m_runs.upper_bound(i);
    if (it != m_runs.begin()) {
      auto prev = std::prev(it);
      if (i < prev->second) {
        out = i + 1;
        return true;
      }
    }
    if (it == m_runs.end()) return false;
    out = it->first;
    return true;
  }

  bool insert(Index i) {
    if (contains(i)) return false;
    insertRange(i, i);
    return true;
  }

  // Adds every index of [a, b] (a <= b), merging runs that touch.
  void insertRange(Index a, Index b) {
    auto it = m_runs.upper_bound(a);
    if (it != m_runs.begin()) {
      auto prev = std::prev(it);
      if (prev->second >= a || (a != 0 && prev->second == a - 1)) it = prev;
    }
    Index lo = a, hi = b;
    while (it != m_runs.end() && (it->first <= hi || it->first - 1 == hi)) {
      if (it->first < lo) lo = it->first;
      if (it->second > hi) hi = it->second;
      m_count -= std::size_t(it->second - it->first) + 1;
      it = m_runs.erase(it);
    }
    m_runs.emplace_hint(it, lo, hi);
    m_count += std::size_t(hi - lo) + 1;
  }

  bool erase(Index i) {
    auto it = m_runs.upper_bound(i);
    if (it == m_runs.begin()) return false;
    --it;
    if (i > it->second) return false;
    Index lo = it->first, hi = it->second;
    m_runs.erase(it);
    if (lo < i) m_runs.emplace(lo, i - 1);
    if (i < hi) m_runs.emplace(i + 1, hi);
    --m_count;
    return true;
  }

  // Calls f with every index in ascending order.
  template <class F> void forEach(F&& f) const {
    for (const auto& [lo, hi] : m_runs)
      for (Index k = lo;; ++k) {
        f(k);
        if (k == hi) break;
      }
  }
  std::vector<Index> toVector() const {
    std::vector<Index> out;
    out.reserve(m_count);
    forEach([&](Index k) { out.push_back(k); });
    return out;
  }

  friend bool operator==(const interval_set& a, const interval_set& b) { return a.m_runs == b.m_runs; }

private:
  std::map<Index, Index> m_runs;
  std::size_t m_count = 0;
};

} // namespace KVLib
