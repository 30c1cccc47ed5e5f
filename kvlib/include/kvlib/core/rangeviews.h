// Lazy views over collections: ranges, and iterators that transform, filter and flatten what
// they walk, composed by transform, filter and flatten. Functions are type-erased, so a view
// built with any lambda has one iterator type per element and underlying iterator; copying an
// iterator copies its functions. Elements come in container order, each once per pass; nothing is
// collected. For the editor's walks over small model collections, never the audio path.
//
// A filter erases its whole search, not the predicate: one erased call finds the next accepted
// element with the predicate inlined, so a walk pays per element kept, not per element seen. A
// range hands out its ends by reference, so `it == r.end()` in a loop copies no functions.
//
// An iterator whose function is empty throws std::bad_function_call when it calls it; the
// builders always install one. Ends are never dereferenced.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>

namespace KVLib {

template <class It> struct range {
  It first{};
  It last{};
  const It& begin() const { return first; }
  const It& end() const { return last; }
  bool empty() const { return first == last; }
};

template <class It> range<It> make_range(It first, It last) { return {std::move(first), std::move(last)}; }
template <class C> auto make_range(C& c) { return make_range(std::begin(c), std::end(c)); }

template <class It> using reference_of = decltype(*std::declval<const It&>());

// The function of the underlying element, computed on each dereference.
template <class It, class R> class transform_iterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = std::remove_cvref_t<R>;
  using difference_type = std::ptrdiff_t;
  using reference = R;
  using pointer = void;

  transform_iterator() = default;
  transform_iterator(It it, std::function<R(reference_of<It>)> f) : m_it(std::move(it)), m_f(std::move(f)) {}

  R operator*() const { return m_f(*m_it); }
  transform_iterator& operator++() {
    ++m_it;
    return *this;
  }
  transform_iterator operator++(int) {
    transform_iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const transform_iterator& a, const transform_iterator& b) { return a.m_it == b.m_it; }
  const It& base() const noexcept { return m_it; }

private:
  It m_it{};
  std::function<R(reference_of<It>)> m_f;
};

// The elements for which the predicate holds: it stands on one of them or at the end.
template <class It> class filter_iterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = typename std::iterator_traits<It>::value_type;
  using difference_type = std::ptrdiff_t;
  using reference = reference_of<It>;
  using pointer = void;

  filter_iterator() = default;
  // Any predicate callable with a reference; it is called from inside the erased search.
  template <class P>
  filter_iterator(It current, It end, P pred)
      : m_current(std::move(current)), m_end(std::move(end)), m_seek(seeker(std::move(pred))) {
    seek();
  }

  reference operator*() const { return *m_current; }
  filter_iterator& operator++() {
    ++m_current;
    seek();
    return *this;
  }
  filter_iterator operator++(int) {
    filter_iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const filter_iterator& a, const filter_iterator& b) { return a.m_current == b.m_current; }

private:
  using Seek = std::function<void(It&, const It&)>;

  void seek() {
    if (!(m_current == m_end)) m_seek(m_current, m_end);
  }

  template <class P> struct is_function_object : std::false_type {};
  template <class S> struct is_function_object<std::function<S>> : std::true_type {};

  template <class P> static Seek seeker(P pred) {
    if constexpr (is_function_object<P>::value || std::is_pointer_v<P>) {
      // An empty function stays refused on first use, as a std::function would.
      if (!pred) return {};
    }
    return [pred = std::move(pred)](It& at, const It& end) mutable {
      if constexpr (requires { at.find_next(pred, end); })
        at.find_next(pred, end);
      else
        while (!(at == end) && !pred(*at)) ++at;
    };
  }

  It m_current{};
  It m_end{};
  Seek m_seek;
};

// The elements of the ranges an outer walk yields, one range after the other; empty ranges are
// skipped wherever they stand.
template <class Outer> class ranges_iterator {
  using InnerRange = std::remove_cvref_t<reference_of<Outer>>;
  using Inner = std::remove_cvref_t<decltype(std::declval<InnerRange>().begin())>;

public:
  using iterator_category = std::input_iterator_tag;
  using value_type = typename std::iterator_traits<Inner>::value_type;
  using difference_type = std::ptrdiff_t;
  using reference = reference_of<Inner>;
  using pointer = void;

  ranges_iterator() = default;
  ranges_iterator(Outer current, Outer end, bool atEnd) : m_outer(std::move(current)), m_outerEnd(std::move(end)), m_atEnd(atEnd) {
    if (!m_atEnd) step();
  }

  reference operator*() const { return *m_inner; }
  ranges_iterator& operator++() {
    step();
    return *this;
  }
  ranges_iterator operator++(int) {
    ranges_iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const ranges_iterator& a, const ranges_iterator& b) {
    if (a.m_atEnd || b.m_atEnd) return a.m_atEnd == b.m_atEnd;
    return a.m_outer == b.m_outer && a.m_inner == b.m_inner;
  }

  // Moves on to the first element from here, up to end, that the predicate accepts. Towards the
  // end of the whole walk it loops over each inner range directly.
  template <class P> void find_next(P& pred, const ranges_iterator& end) {
    if (!end.m_atEnd) {
      while (!(*this == end) && !pred(**this)) step();
      return;
    }
    while (!m_atEnd) {
      for (; !(m_inner == m_innerEnd); ++m_inner)
        if (pred(*m_inner)) return;
      nextRange();
    }
  }

private:
  void step() {
    if (!(m_inner == m_innerEnd)) {
      ++m_inner;
      if (!(m_inner == m_innerEnd)) return;
    }
    nextRange();
  }

  // The first element of the next range that has one, or the end.
  void nextRange() {
    do {
      if (m_outer == m_outerEnd) {
        m_atEnd = true;
        return;
      }
      InnerRange r = *m_outer;
      ++m_outer;
      m_inner = r.begin();
      m_innerEnd = r.end();
    } while (m_inner == m_innerEnd);
  }

  Inner m_inner{};
  Inner m_innerEnd{};
  Outer m_outer{};
  Outer m_outerEnd{};
  bool m_atEnd = false;
};

// An iterator whose element is the position itself, for transforms that need positions.
template <class It> class iterator_iterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = It;
  using difference_type = std::ptrdiff_t;
  using reference = It;
  using pointer = void;

  iterator_iterator() = default;
  explicit iterator_iterator(It it) : m_it(std::move(it)) {}
  It operator*() const { return m_it; }
  iterator_iterator& operator++() {
    ++m_it;
    return *this;
  }
  iterator_iterator operator++(int) {
    iterator_iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const iterator_iterator& a, const iterator_iterator& b) { return a.m_it == b.m_it; }

private:
  It m_it{};
};

template <class It> range<iterator_iterator<It>> positions(const range<It>& r) {
  return {iterator_iterator<It>(r.first), iterator_iterator<It>(r.last)};
}

template <class It, class F> auto transform(const range<It>& r, F f) {
  using R = std::invoke_result_t<F&, reference_of<It>>;
  return range<transform_iterator<It, R>>{{r.first, f}, {r.last, std::move(f)}};
}

template <class It, class P> range<filter_iterator<It>> filter(const range<It>& r, P pred) {
  return {{r.first, r.last, pred}, {r.last, r.last, std::move(pred)}};
}

template <class Outer> range<ranges_iterator<Outer>> flatten(const range<Outer>& r) {
  return {{r.first, r.last, false}, {r.last, r.last, true}};
}

} // namespace KVLib
