// Self-registration: objects of AutoRegistered<T> enter T's registry when they are made and
// leave it when they are destroyed, so static objects make themselves known at start-up.
#pragma once

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVLib {

// An empty base of T holding the list of T's registered objects in registration order.
// The list is written only while the module loads and unloads, so it takes no lock.
template <typename T>
class AutoRegistry {
public:
  using Registry = std::vector<T*>;
  static Registry& registry() {
    static Registry objects;
    return objects;
  }
};

template <typename T> class AutoRegistered;

namespace detail {

template <typename R> class RegHelp;

// Destroyed before T's part of the object, so the object leaves the registry while it is
// still whole.
template <typename T>
class RegHelp<AutoRegistered<T>> {
public:
  explicit RegHelp(T* self) noexcept : m_self(self) {}
  RegHelp(const RegHelp&) = delete;
  RegHelp& operator=(const RegHelp&) = delete;
  virtual ~RegHelp() {
    auto& r = std::remove_cv_t<T>::registry();
    r.erase(std::remove(r.begin(), r.end(), m_self), r.end());
  }

private:
  T* m_self;
};

} // namespace detail

// T must derive from AutoRegistry<T> (for an interface registered as const, from
// AutoRegistry<const T>).
template <typename T>
class AutoRegistered : public T, private detail::RegHelp<AutoRegistered<T>> {
public:
  template <typename... Args>
  explicit AutoRegistered(Args&&... args)
      : T(std::forward<Args>(args)...), detail::RegHelp<AutoRegistered<T>>(static_cast<T*>(this)) {
    std::remove_cv_t<T>::registry().push_back(static_cast<T*>(this));
  }
};

} // namespace KVLib
