// A value that one thread at a time writes (the audio thread, or whoever holds the plug-in
// mutex) and other threads read without a lock (the editor's idle tick): every access is a
// relaxed atomic one, so a reader sees a whole value the writer stored, never a torn one, and
// nothing orders two such values against each other. On x86-64 a relaxed load or store is a
// plain move, so the writer pays nothing for it.
//
// It reads as the value it holds, and copies read the source once, so a record of such values
// stays copyable and movable. The compound assignments are a load and a store, not a locked
// read-modify-write: they are only right while writers never overlap.
#pragma once

#include <atomic>

namespace KVLib {

template <typename T>
class Relaxed {
  static_assert(std::atomic<T>::is_always_lock_free, "a published value must never take a lock");

public:
  constexpr Relaxed() noexcept : m_value(T{}) {}
  // Explicit: a value never turns into a Relaxed behind the reader's back (a conditional
  // between a number and a Relaxed stays a number).
  constexpr explicit Relaxed(T v) noexcept : m_value(v) {}
  Relaxed(const Relaxed& o) noexcept : m_value(o.load()) {}
  Relaxed& operator=(const Relaxed& o) noexcept {
    store(o.load());
    return *this;
  }
  Relaxed& operator=(T v) noexcept {
    store(v);
    return *this;
  }

  T load() const noexcept { return m_value.load(std::memory_order_relaxed); }
  void store(T v) noexcept { m_value.store(v, std::memory_order_relaxed); }
  operator T() const noexcept { return load(); }

  Relaxed& operator++() noexcept {
    store(T(load() + 1));
    return *this;
  }
  Relaxed& operator--() noexcept {
    store(T(load() - 1));
    return *this;
  }
  T operator++(int) noexcept {
    const T v = load();
    store(T(v + 1));
    return v;
  }
  Relaxed& operator+=(T v) noexcept {
    store(T(load() + v));
    return *this;
  }
  Relaxed& operator|=(T v) noexcept {
    store(T(load() | v));
    return *this;
  }
  Relaxed& operator&=(T v) noexcept {
    store(T(load() & v));
    return *this;
  }

private:
  std::atomic<T> m_value;
};

} // namespace KVLib
