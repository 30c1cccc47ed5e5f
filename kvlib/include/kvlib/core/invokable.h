// invokable: a shared, type-erased callable whose copies share one reference-counted object.
#pragma once

#include <kvlib/core/refcount.h>

#include <atomic>
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace KVLib {

template <typename Sig> class invokable_impl;

// The counter is atomic so that copies may be made and dropped on different threads.
template <typename R, typename... Args>
class invokable_impl<R(Args...)> : public RefCountedT<std::atomic<int>, int> {
public:
  virtual R operator()(Args... args) = 0;
};

template <typename F, typename Sig> class invokable_impl_wrapper;

template <typename F, typename R, typename... Args>
class invokable_impl_wrapper<F, R(Args...)> final : public invokable_impl<R(Args...)> {
public:
  template <typename G>
  explicit invokable_impl_wrapper(G&& g) : m_f(std::forward<G>(g)) {}
  R operator()(Args... args) override {
    if constexpr (std::is_void_v<R>) std::invoke(m_f, std::forward<Args>(args)...);
    else return std::invoke(m_f, std::forward<Args>(args)...);
  }

private:
  F m_f;
};

template <typename Sig> class invokable;

namespace detail {
template <typename T> struct is_std_function : std::false_type {};
template <typename S> struct is_std_function<std::function<S>> : std::true_type {};
} // namespace detail

template <typename R, typename... Args>
class invokable<R(Args...)> {
  using Impl = invokable_impl<R(Args...)>;

public:
  invokable() noexcept = default;
  invokable(std::nullptr_t) noexcept {}

  // Wraps any callable, move-only ones included; one allocation. A null function pointer or an
  // empty std::function gives an empty invokable.
  template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, invokable> && std::invocable<std::decay_t<F>&, Args...> &&
             (std::is_void_v<R> || std::convertible_to<std::invoke_result_t<std::decay_t<F>&, Args...>, R>))
  invokable(F&& f) {
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D> || detail::is_std_function<D>::value) {
      if (!f) return;
    }
    m_impl = Ref<Impl>(new invokable_impl_wrapper<D, R(Args...)>(std::forward<F>(f)));
  }

  // Calling an empty invokable throws std::bad_function_call.
  R operator()(Args... args) const {
    if (!m_impl) throw std::bad_function_call();
    return (*m_impl)(std::forward<Args>(args)...);
  }

  explicit operator bool() const noexcept { return bool(m_impl); }
  void reset() noexcept { m_impl.reset(); }

  // The shared callable object; copies of one invokable compare equal.
  Impl* get() const noexcept { return m_impl.get(); }
  friend bool operator==(const invokable& a, const invokable& b) noexcept { return a.m_impl == b.m_impl; }

private:
  Ref<Impl> m_impl;
};

} // namespace KVLib
