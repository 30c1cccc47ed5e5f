// The editor's selections over lists the model owns (the bank's performances and waves, a
// program's groups, a group's regions, a sound's modulation rows) and over a wave matrix's
// cells. A selection holds positions, never items: when its list changes it re-binds, keeping
// what still lies inside the list and falling back to the last item when everything selected
// went, while another list (or the same list of another bank) starts empty. Items are found by
// identity, never by name or value. Listeners are told only of real changes, with the
// selection's state from before the change at hand. UI thread only.
#pragma once

#include <om/model/wavematrix.h>

#include <kvlib/core/notifications.h>
#include <kvlib/core/refcount.h>
#include <kvlib/core/selectionset.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <type_traits>

namespace OM::Ui {

namespace detail {
template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<KVLib::Ref<T>> : std::true_type {};

// What an entry of a list stands for: the object a counted reference names, else the entry.
template <class E> auto identity(const E& e) noexcept {
  if constexpr (IsRef<E>::value) return static_cast<const typename E::element_type*>(e.get());
  else return &e;
}
template <class E> using Item = std::remove_const_t<std::remove_pointer_t<decltype(identity(std::declval<const E&>()))>>;

// Sets the flag for a scope and puts the old value back on every way out.
struct Updating {
  Updating(bool& flag) noexcept : flag(flag), old(flag) { flag = true; }
  ~Updating() { flag = old; }
  bool& flag;
  bool old;
};
} // namespace detail

// List: a std::vector of KVLib::Ref or a std::array. A single selection holds at most one index.
template <class List> class Selection : public KVLib::notifier_selection_set<List> {
  using Base = KVLib::notifier_selection_set<List>;

public:
  using Entry = typename List::value_type;
  using Item = detail::Item<Entry>;
  static constexpr std::size_t none = Base::none;

  // The smallest selected index and the list's size before a change; zeros when nothing was
  // selected.
  struct Previous {
    std::size_t first = 0;
    std::size_t count = 0;
  };

  explicit Selection(const List* list = nullptr, bool single = false, std::uint64_t generation = 0)
      : Base(list, single), m_count(list ? list->size() : 0), m_generation(generation) {}

  const List* list() const noexcept { return this->container(); }
  // The list's size when the selection last looked at it.
  std::size_t count() const noexcept { return m_count; }
  bool updating() const noexcept { return m_updating; }
  const Previous& previous() const noexcept { return m_previous; }

  // Makes key the lead and selects it; with clear, drops the others first (unless key alone is
  // selected and lead). A key past the list selects nothing. Whether anything changed.
  bool select(std::size_t key, bool clear) {
    if (key != none && key >= listSize()) key = none;
    bool changed = false;
    if (clear && !(this->size() == 1 && this->first() == key && this->lead() == key)) {
      changed = !this->empty() || this->lead() != none;
      Base::clear();
    }
    if (key == none) return changed;
    return Base::select(key, false) || changed;
  }

  // Re-binds after the list may have changed (see the header); no listener is told.
  bool setList(const List* list, std::uint64_t generation = 0) {
    const std::size_t n = list ? list->size() : 0;
    if (list != this->container() || generation != m_generation) {
      if (list == this->container()) Base::rebind(nullptr);
      Base::rebind(list);
      m_count = n;
      m_generation = generation;
      return true;
    }
    bool changed = n != m_count;
    m_count = n;
    const bool hadLead = this->lead() != none;
    while (!this->empty() && *this->indices().rbegin() >= n) {
      Base::deselect(*this->indices().rbegin());
      changed = true;
    }
    Base::rebind(list);
    if (this->empty() && hadLead && n > 0) changed = Base::select(n - 1, true) || changed;
    return changed;
  }

  // The notifying forms: listeners are told once, when something changed.
  bool setListAndNotify(const List* list, std::uint64_t generation = 0) {
    return run([&] { return setList(list, generation); });
  }
  // Re-binds, then makes the selection exactly that index (none past the list).
  bool setListAndSelectIndex(const List* list, std::size_t index, std::uint64_t generation = 0) {
    return run([&] { return setListAndSelectOnly(list, index, generation); });
  }
  bool setListAndSelectOnly(const List* list, std::size_t index, std::uint64_t generation = 0) {
    const bool rebound = setList(list, generation);
    return select(index, true) || rebound;
  }
  // Re-binds, then selects the item's position alone unless the item is selected already; an
  // item not in the list leaves the selection empty.
  bool setListAndSelect(const List* list, const Item* item, std::uint64_t generation = 0) {
    return run([&] {
      bool changed = setList(list, generation);
      if (this->empty() || leadItem() != item) changed = select(indexOf(item), true) || changed;
      return changed;
    });
  }
  bool selectItem(const Item* item, bool clear) {
    return run([&] { return select(indexOf(item), clear); });
  }
  bool selectAndNotify(std::size_t key, bool clear) {
    return run([&] { return select(key, clear); });
  }
  bool clearAndNotify() {
    return run([&] {
      const bool changed = !this->empty() || this->lead() != none;
      Base::clear();
      return changed;
    });
  }
  // Tells the listeners when changed; answers changed.
  bool notify(bool changed) {
    if (changed) Base::notify();
    return changed;
  }

  // The position of the entry that is the item, or none.
  std::size_t indexOf(const Item* item) const {
    if (!item || !list()) return none;
    for (std::size_t i = 0; i < list()->size(); ++i)
      if (detail::identity((*list())[i]) == item) return i;
    return none;
  }
  // The item at the lead, null without one. std::out_of_range when the lead lies past the list.
  // The list is the model's, reached through a constant view: its items are the model's own.
  Item* leadItem() const {
    if (this->lead() == none) return nullptr;
    if (!list() || this->lead() >= list()->size()) throw std::out_of_range("invalid vector subscript");
    return const_cast<Item*>(detail::identity((*list())[this->lead()]));
  }

private:
  std::size_t listSize() const noexcept { return list() ? list()->size() : 0; }
  template <class F> bool run(F&& op) {
    detail::Updating guard(m_updating);
    m_previous = this->empty() ? Previous{} : Previous{this->first(), m_count};
    return notify(op());
  }

  std::size_t m_count;
  std::uint64_t m_generation;
  bool m_updating = false;
  Previous m_previous;
};

// The selected cells of a wave matrix, in row order.
class CellSelection {
public:
  struct Cell {
    std::uint8_t x = 255;
    std::uint8_t y = 255;
    friend bool operator==(const Cell&, const Cell&) = default;
    // Row by row, as the matrix stores its cells.
    friend bool operator<(const Cell& a, const Cell& b) noexcept { return a.y != b.y ? a.y < b.y : a.x < b.x; }
  };
  static constexpr Cell none{255, 255};
  struct Previous {
    Cell first{0, 0};
    Cell end{0, 0};  // the cell count as a position: count % columns, count / columns
  };
  using Listeners = KVLib::Notifications<CellSelection&>;

  explicit CellSelection(const WaveMatrix* matrix = nullptr, std::uint64_t generation = 0);
  CellSelection(const CellSelection&) = delete;
  CellSelection& operator=(const CellSelection&) = delete;

  const WaveMatrix* matrix() const noexcept { return m_matrix; }
  const std::set<Cell>& cells() const noexcept { return m_cells; }
  Cell lead() const noexcept { return m_lead; }
  bool empty() const noexcept { return m_cells.empty(); }
  std::size_t size() const noexcept { return m_cells.size(); }
  bool contains(Cell c) const { return m_cells.count(c) != 0; }
  bool updating() const noexcept { return m_updating; }
  const Previous& previous() const noexcept { return m_previous; }
  Listeners& listeners() noexcept { return m_listeners; }

  // As Selection::select: a cell outside the matrix selects nothing.
  bool select(Cell cell, bool clear);
  // The lead moves to the next selected cell after it, else the last one left.
  bool deselect(Cell cell);
  void clear() noexcept {
    m_cells.clear();
    m_lead = none;
  }
  // Another matrix starts empty; the same one drops the cells outside its size and, when that
  // empties a selection that had a lead, selects the last cell.
  bool setList(const WaveMatrix* matrix, std::uint64_t generation = 0);
  bool setListAndNotify(const WaveMatrix* matrix, std::uint64_t generation = 0);
  bool selectAndNotify(Cell cell, bool clear);
  bool notify(bool changed);

  // The mapping at the lead cell. std::out_of_range "invalid vector subscript" outside the
  // matrix's cells (also without a lead).
  const Mapping& leadCellMapping() const;
  Mapping& leadCellMapping();

private:
  bool inside(Cell c) const noexcept {
    return m_matrix && c.x < m_matrix->columns() && c.y < m_matrix->rows();
  }
  template <class F> bool run(F&& op);

  const WaveMatrix* m_matrix;
  std::size_t m_columns, m_rows;
  std::uint64_t m_generation;
  std::set<Cell> m_cells;
  Cell m_lead = none;
  bool m_updating = false;
  Previous m_previous;
  Listeners m_listeners;
};

} // namespace OM::Ui
