// Single-threaded asynchronous results: futures, promises, continuations, eager coroutines and async.
#pragma once

#include <kvlib/async/framepool.h>
#include <kvlib/async/scheduler.h>
#include <kvlib/async/task.h>
#include <kvlib/async/thread.h>

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace KVLib::Async {

template <class... T>
class Future;
template <class... T>
class Promise;

namespace detail {

// Logs a result or a waiter that had to be dropped. In debug builds (assertions on) a fatal
// report aborts, so the fault is found where it happens; release builds go on.
void reportDropped(const char* what, std::exception_ptr error, bool fatalInDebug = true) noexcept;
// std::logic_error "broken promise": the outcome of work that can never complete.
std::exception_ptr brokenPromise();

// The outcome slot shared by futures, promises and continuations.
template <class... T>
class Result {
public:
  enum : int32_t { Empty = 0, Pending = 1, Value = 2, Error = 3 };
  struct EmptyTag {};

  Result() noexcept : m_state(Pending) {}
  explicit Result(EmptyTag) noexcept : m_state(Empty) {}
  Result(Result&& o) noexcept : m_state(o.m_state) { takeFrom(o); }
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      destroy();
      m_state = o.m_state;
      takeFrom(o);
    }
    return *this;
  }
  ~Result() { destroy(); }

  int32_t state() const noexcept { return m_state; }
  bool ready() const noexcept { return m_state >= Value; }

  template <class... U>
  void setValue(U&&... v) {
    destroy();
    m_state = Empty;
    ::new (static_cast<void*>(&m_value)) std::tuple<T...>(std::forward<U>(v)...);
    m_state = Value;
  }
  void setError(std::exception_ptr e) noexcept {
    destroy();
    ::new (static_cast<void*>(&m_error)) std::exception_ptr(std::move(e));
    m_state = Error;
  }
  void reset(int32_t state = Empty) noexcept {
    destroy();
    m_state = state;
  }
  std::tuple<T...>& value() noexcept { return m_value; }
  const std::exception_ptr& error() const noexcept { return m_error; }
  std::exception_ptr takeError() noexcept {
    std::exception_ptr e = std::move(m_error);
    reset();
    return e;
  }

private:
  void destroy() noexcept {
    switch (m_state) {
    case Empty:
    case Pending: break;
    case Value: m_value.~tuple(); break;
    case Error: m_error.~exception_ptr(); break;
    default: std::abort();
    }
  }
  void takeFrom(Result& o) noexcept {
    switch (m_state) {
    case Empty:
    case Pending: break;
    case Value: ::new (static_cast<void*>(&m_value)) std::tuple<T...>(std::move(o.m_value)); break;
    case Error: ::new (static_cast<void*>(&m_error)) std::exception_ptr(std::move(o.m_error)); break;
    default: std::abort();
    }
    o.reset();
  }

  int32_t m_state;
  union {
    std::tuple<T...> m_value;
    std::exception_ptr m_error;
  };
};

template <class X>
struct IsFuture : std::false_type {};
template <class... U>
struct IsFuture<Future<U...>> : std::true_type {};
template <class X>
inline constexpr bool isFuture = IsFuture<std::remove_cvref_t<X>>::value;

// The future that a callable's result stands for: itself, Future<> for nothing, Future<V> for a value.
template <class R>
struct Futurize {
  using type = Future<R>;
};
template <>
struct Futurize<void> {
  using type = Future<>;
};
template <class... U>
struct Futurize<Future<U...>> {
  using type = Future<U...>;
};
template <class R>
using futurize_t = typename Futurize<std::remove_cvref_t<R>>::type;

template <class... T>
class ContinuationBase : public Task {
public:
  Result<T...> input; // the awaited promise delivers here
};

template <class F, class R, class... T>
class Continuation;
template <class... T>
class Waiter;
template <class P, class... T>
struct CoroutineReturn;
template <class... T>
class CoroutinePromise;
template <class F>
class ThreadImpl;

template <class R, class Fn>
R invokeToFuture(Fn&& fn) noexcept;

} // namespace detail

template <class... T>
Future<T...> makeReadyFuture(T... values);
template <class... T>
Future<T...> makeFailedFuture(std::exception_ptr error) noexcept;

// The producer side: delivers the values or the error to whoever observes it.
template <class... T>
class Promise {
public:
  Promise() noexcept : m_target(&m_result) {}
  Promise(Promise&& o) noexcept { takeFrom(o); }
  Promise& operator=(Promise&& o) noexcept {
    if (this != &o) {
      release();
      takeFrom(o);
    }
    return *this;
  }
  Promise(const Promise&) = delete;
  Promise& operator=(const Promise&) = delete;
  // A bound future keeps what it has and is detached (pending stays pending: "broken promise"
  // on get); a waiting coroutine or thread gets "broken promise"; a continuation is destroyed.
  ~Promise() { release(); }

  Future<T...> getFuture() noexcept;

  template <class... U>
  void setValue(U&&... values) {
    if (!m_target) return;
    m_target->setValue(std::forward<U>(values)...);
    handOn();
  }
  void setException(std::exception_ptr error) noexcept {
    if (!m_target) return;
    m_target->setError(std::move(error));
    handOn();
  }

  bool hasFuture() const noexcept { return m_future != nullptr; }
  bool hasContinuation() const noexcept { return m_continuation != nullptr; }

private:
  template <class...>
  friend class Future;
  template <class...>
  friend class detail::Waiter;

  void handOn() noexcept {
    if (Task* t = m_continuation) {
      m_continuation = nullptr;
      m_target = nullptr; // a second delivery is dropped
      Scheduler::scheduleDelivery(t);
    }
  }

  // A waiter replaces whatever continuation was held: that one will never get the outcome.
  void setContinuation(detail::Result<T...>* target, Task* task) noexcept {
    Task* old = std::exchange(m_continuation, task);
    detail::Result<T...>* oldTarget = std::exchange(m_target, target);
    if (old) abandonTask(old, oldTarget);
  }

  void dropContinuation(Task* task) noexcept {
    if (m_continuation == task) {
      m_continuation = nullptr;
      m_target = nullptr;
    }
  }

  static void abandonTask(Task* task, detail::Result<T...>* target) noexcept {
    if (target) target->setError(detail::brokenPromise());
    task->abandon();
  }

  void release() noexcept;

  void takeFrom(Promise& o) noexcept {
    m_future = std::exchange(o.m_future, nullptr);
    m_continuation = std::exchange(o.m_continuation, nullptr);
    if (o.m_target == &o.m_result) {
      m_result = std::move(o.m_result);
      m_target = &m_result;
    } else {
      m_result.reset(detail::Result<T...>::Pending);
      m_target = o.m_target;
    }
    o.m_target = nullptr;
    if (m_future) m_future->m_promise = this;
  }

  Future<T...>* m_future = nullptr;
  detail::Result<T...> m_result;
  detail::Result<T...>* m_target = nullptr;
  Task* m_continuation = nullptr;
};

// The consumer side of values T... that arrive later, or of the error that ends that work.
// Move-only. Every future that can fail must be awaited, got, chained or forwarded.
template <class... T>
class [[nodiscard]] Future {
public:
  using promise_type = detail::CoroutinePromise<T...>;
  using promise_t = Promise<T...>;

  // An empty future (taken or moved from).
  Future() noexcept : m_result(typename detail::Result<T...>::EmptyTag{}) {}
  // A ready future holding values.
  template <class... U>
    requires(sizeof...(T) > 0 && sizeof...(U) == sizeof...(T) &&
             std::is_constructible_v<std::tuple<T...>, U && ...> &&
             !(sizeof...(U) == 1 && (std::is_same_v<std::remove_cvref_t<U>, Future> || ...)))
  Future(U&&... values) {
    m_result.setValue(std::forward<U>(values)...);
  }
  Future(Future&& o) noexcept : m_promise(std::exchange(o.m_promise, nullptr)), m_result(std::move(o.m_result)) {
    if (m_promise) {
      m_promise->m_future = this;
      m_promise->m_target = &m_result;
    }
  }
  Future& operator=(Future&& o) noexcept {
    if (this != &o) {
      abandonResult();
      m_promise = std::exchange(o.m_promise, nullptr);
      m_result = std::move(o.m_result);
      if (m_promise) {
        m_promise->m_future = this;
        m_promise->m_target = &m_result;
      }
    }
    return *this;
  }
  Future(const Future&) = delete;
  Future& operator=(const Future&) = delete;
  // A bound promise's later outcome is dropped. An error nobody took is reported.
  ~Future() { abandonResult(); }

  bool available() const noexcept { return m_result.ready(); }
  bool failed() const noexcept { return m_result.state() == detail::Result<T...>::Error; }
  bool empty() const noexcept { return m_result.state() == detail::Result<T...>::Empty; }
  // Its value, bound to no promise: nothing is left to do but take it or drop it.
  bool holdsValueAlone() const noexcept { return m_result.state() == detail::Result<T...>::Value && !m_promise; }
  // A failed future's error, taken (the future is then empty); null for any other.
  std::exception_ptr takeError() noexcept { return failed() ? m_result.takeError() : nullptr; }

  // The value (nothing, one value, or a tuple of several). Waits when it is not there yet:
  // inside a cooperative thread by suspending it, elsewhere by running this OS thread's current
  // scheduler until it arrives. Rethrows the error; "broken promise" when nothing can arrive.
  decltype(auto) get() {
    if (m_result.state() < detail::Result<T...>::Value) wait();
    detach();
    if (m_result.state() == detail::Result<T...>::Error) std::rethrow_exception(m_result.takeError());
    return extract();
  }

  // F(Future<T...>) -> Future<U...>, called with this future once it is ready.
  template <class F>
  auto then_wrapped(F&& f) -> detail::futurize_t<std::invoke_result_t<std::decay_t<F>&, Future&&>> {
    using R = detail::futurize_t<std::invoke_result_t<std::decay_t<F>&, Future&&>>;
    static_assert(detail::isFuture<std::invoke_result_t<std::decay_t<F>&, Future&&>>,
                  "then_wrapped: the callable must return a Future");
    if (!waitable()) {
      Future in = takeReady();
      return detail::invokeToFuture<R>([&]() -> R { return callWrapped<R>(f, in); });
    }
    auto* c = new detail::Continuation<std::decay_t<F>, R, T...>(std::forward<F>(f));
    R out = c->m_promise.getFuture();
    Promise<T...>* p = std::exchange(m_promise, nullptr);
    p->m_future = nullptr;
    p->setContinuation(&c->input, c);
    m_result.reset();
    return out;
  }

  // F(T...) -> Future<U...> or nothing; an error skips F and passes on.
  template <class F>
  auto then(F&& f) {
    using R0 = std::invoke_result_t<std::decay_t<F>&, T&&...>;
    static_assert(std::is_void_v<R0> || detail::isFuture<R0>, "then: the callable must return a Future or nothing");
    using R = detail::futurize_t<R0>;
    return then_wrapped([fn = std::forward<F>(f)](Future&& in) mutable -> R {
      if (in.failed()) return makeFailedFuture<>(in.m_result.takeError()).template rebind<R>();
      std::tuple<T...> values = std::move(in.m_result.value());
      in.m_result.reset();
      if constexpr (std::is_void_v<R0>) {
        std::apply(fn, std::move(values));
        return R(makeReadyFuture<>());
      } else {
        return std::apply(fn, std::move(values));
      }
    });
  }

  // F() -> nothing or Future<>, called whatever the outcome; the outcome passes on unless
  // F's future fails, whose error then replaces it.
  template <class F>
  Future finally(F&& f) {
    return then_wrapped([fn = std::forward<F>(f)](Future&& in) mutable -> Future {
      Future<> done = detail::invokeToFuture<Future<>>([&]() -> Future<> {
        if constexpr (std::is_void_v<std::invoke_result_t<std::decay_t<F>&>>) {
          fn();
          return makeReadyFuture<>();
        } else {
          return fn();
        }
      });
      return done.then_wrapped([kept = std::move(in)](Future<>&& d) mutable -> Future {
        if (d.failed()) {
          kept.m_result.reset(); // replaced by the callable's error
          return makeFailedFuture<T...>(d.m_result.takeError());
        }
        return std::move(kept);
      });
    });
  }

  // Succeeds when this future succeeds, fails with its error.
  Future<> discard_result() {
    return then([](auto&&...) {});
  }

  // The destination's observers receive this future's outcome, now or later; this future is
  // empty afterwards.
  void forward(Promise<T...>& destination) noexcept {
    if (m_result.ready() || !m_promise) {
      Future in = takeReady();
      if (in.failed()) {
        destination.setException(in.m_result.takeError());
      } else {
        std::apply([&](auto&&... v) { destination.setValue(std::move(v)...); }, std::move(in.m_result.value()));
        in.m_result.reset();
      }
      return;
    }
    Promise<T...>* source = std::exchange(m_promise, nullptr);
    source->m_future = nullptr;
    source->m_target = nullptr;
    m_result.reset();
    if (source != &destination) *source = std::move(destination);
  }

  // A wait that its owner can take back. `task` is scheduled once the outcome of this pending
  // future has arrived in it; the future stays bound to its producer until then. Only for a
  // future that is not available.
  void notify(Task& task) noexcept { m_promise->setContinuation(&m_result, &task); }
  // Takes back a notify whose outcome has not arrived: the task will not be scheduled, and
  // the producer's later outcome is dropped. A task already scheduled stays scheduled.
  void withdraw(Task& task) noexcept {
    if (m_promise) m_promise->dropContinuation(&task);
    detach();
    if (!m_result.ready()) m_result.reset();
  }

  // co_await
  bool await_ready() const noexcept { return !waitable(); }
  template <class P>
  void await_suspend(std::coroutine_handle<P> awaiting) noexcept {
    Task& task = awaiting.promise();
    Promise<T...>* p = std::exchange(m_promise, nullptr);
    p->m_future = nullptr;
    p->setContinuation(&m_result, &task);
  }
  decltype(auto) await_resume() { return get(); }
  // co_await f.settled() resumes once f can change no more, taking neither its value nor its
  // error: the caller asks available() and failed(), and nothing throws.
  struct Settled {
    Future& f;
    bool await_ready() const noexcept { return f.await_ready(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> awaiting) noexcept {
      f.await_suspend(awaiting);
    }
    void await_resume() const noexcept {}
  };
  Settled settled() noexcept { return {*this}; }

private:
  template <class...>
  friend class Future;
  template <class...>
  friend class Promise;
  template <class...>
  friend class detail::Waiter;
  template <class, class, class...>
  friend class detail::Continuation;
  template <class... U>
  friend Future<U...> makeFailedFuture(std::exception_ptr) noexcept;
  template <class... U>
  friend Future<U...> makeReadyFuture(U...);
  template <class R, class Fn>
  friend R detail::invokeToFuture(Fn&&) noexcept;

  struct BindTag {};
  Future(BindTag, Promise<T...>* p) noexcept : m_promise(p), m_result(std::move(p->m_result)) {
    if (p->m_future) p->m_future->m_promise = nullptr;
    p->m_future = this;
    p->m_target = &m_result;
  }

  // Only a pending future with a promise can still change.
  bool waitable() const noexcept { return m_promise && m_result.state() == detail::Result<T...>::Pending; }

  void detach() noexcept {
    if (m_promise) {
      m_promise->m_future = nullptr;
      m_promise->m_target = nullptr;
      m_promise = nullptr;
    }
  }

  void abandonResult() noexcept {
    detach();
    if (m_result.state() == detail::Result<T...>::Error) {
      detail::reportDropped("a future was destroyed holding an error nobody took", m_result.error());
      m_result.reset();
    }
  }

  // The outcome moved into an unbound future; pending without a promise is "broken promise".
  Future takeReady() noexcept {
    detach();
    if (!m_result.ready()) m_result.setError(detail::brokenPromise());
    Future in;
    in.m_result = std::move(m_result);
    return in;
  }

  template <class R, class F>
  static R callWrapped(F& f, Future& in) {
    R out = std::invoke(f, std::move(in));
    // A callable that took the input by reference and left its error there: the error passes on.
    if (in.failed()) {
      if (out.failed()) {
        in.m_result.reset();
      } else {
        out.abandonResult();
        out = makeFailedFuture<>(in.m_result.takeError()).template rebind<R>();
      }
    }
    return out;
  }

  // A failed Future<> as a failed future of another type.
  template <class R>
  R rebind() noexcept {
    if constexpr (std::is_same_v<R, Future>) {
      return std::move(*this);
    } else {
      R r;
      r.m_result.setError(m_result.takeError());
      return r;
    }
  }

  void wait();

  static bool arrivedOrUnbound(const void* p) noexcept {
    auto* f = static_cast<const Future*>(p);
    return f->m_result.ready() || !f->m_promise;
  }

  decltype(auto) extract() {
    if constexpr (sizeof...(T) == 0) {
      return;
    } else if constexpr (sizeof...(T) == 1) {
      auto& values = m_result.value();
      using V = std::tuple_element_t<0, std::tuple<T...>>;
      if constexpr (std::is_copy_constructible_v<V>) return V(std::get<0>(values));
      else return V(std::move(std::get<0>(values)));
    } else {
      auto& values = m_result.value();
      if constexpr (std::is_copy_constructible_v<std::tuple<T...>>) return std::tuple<T...>(values);
      else return std::tuple<T...>(std::move(values));
    }
  }

  Promise<T...>* m_promise = nullptr;
  detail::Result<T...> m_result;
};

// Two stores: a call around them would cost more than they do.
template <class... T>
[[gnu::always_inline]] inline Future<T...> makeReadyFuture(T... values) {
  if constexpr (sizeof...(T) == 0) {
    Future<> f;
    f.m_result.setValue();
    return f;
  } else {
    return Future<T...>(std::move(values)...);
  }
}

template <class... T>
Future<T...> makeFailedFuture(std::exception_ptr error) noexcept {
  Future<T...> f;
  f.m_result.setError(std::move(error));
  return f;
}

template <class... T>
Future<T...> Promise<T...>::getFuture() noexcept {
  return Future<T...>(typename Future<T...>::BindTag{}, this);
}

template <class... T>
void Promise<T...>::release() noexcept {
  if (m_future) {
    if (m_target && m_target != &m_future->m_result) m_future->m_result = std::move(*m_target);
    m_future->m_promise = nullptr;
    m_future = nullptr;
  }
  if (Task* t = std::exchange(m_continuation, nullptr)) abandonTask(t, m_target);
  m_target = nullptr;
  m_result.reset();
}

namespace detail {

template <class R, class Fn>
R invokeToFuture(Fn&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    R r;
    r.m_result.setError(std::current_exception());
    return r;
  }
}

// Runs a callable once the awaited promise has delivered; deletes itself at the end of run.
template <class F, class R, class... T>
class Continuation final : public ContinuationBase<T...> {
public:
  explicit Continuation(F&& f) : m_fn(std::move(f)) {}
  explicit Continuation(const F& f) : m_fn(f) {}

  void run() override {
    {
      Future<T...> in;
      in.m_result = std::move(this->input);
      R out = invokeToFuture<R>([&]() -> R { return Future<T...>::template callWrapped<R>(m_fn, in); });
      out.forward(m_promise);
    }
    delete this;
  }

  typename R::promise_t m_promise;

private:
  F m_fn;
};

// The wait of Future::get inside a cooperative thread; lives on that thread's stack.
template <class... T>
class Waiter final : public ContinuationBase<T...> {
public:
  Waiter(Thread* thread, Future<T...>* future) noexcept : m_thread(thread), m_future(future) {}
  ~Waiter() {
    if (!m_done) detail::reportDropped("a cooperative thread waiting for a result was destroyed from outside", nullptr);
  }

  void run() override {
    m_future->m_result = std::move(this->input);
    m_done = true;
    m_thread->resume(); // the waiter is gone once this returns
  }
  // Never to run: the waiting thread is unwound instead of left hanging.
  void discard() noexcept override {
    m_done = true;
    m_thread->unwind();
  }
  // The awaited promise died: input holds "broken promise"; resume the thread with it.
  void abandon() noexcept override { Scheduler::scheduleDelivery(this, true); }

  bool done() const noexcept { return m_done; }

private:
  Thread* m_thread;
  Future<T...>* m_future;
  bool m_done = false;
};

template <class P, class... T>
struct CoroutineReturn {
  template <class U>
    requires(sizeof...(T) == 1)
  void return_value(U&& value) {
    static_cast<P*>(this)->m_promise.setValue(std::forward<U>(value));
  }
  void return_value(std::tuple<T...> values)
    requires(sizeof...(T) > 1)
  {
    std::apply([this](auto&&... v) { static_cast<P*>(this)->m_promise.setValue(std::move(v)...); },
               std::move(values));
  }
};

template <class P>
struct CoroutineReturn<P> {
  void return_void() { static_cast<P*>(this)->m_promise.setValue(); }
};

// The promise of every coroutine returning Future<T...>: eager, no final suspension; the
// frame (and this task) is destroyed as soon as the body ends.
template <class... T>
class CoroutinePromise final : public Task, public CoroutineReturn<CoroutinePromise<T...>, T...> {
public:
  Future<T...> get_return_object() noexcept { return m_promise.getFuture(); }
  std::suspend_never initial_suspend() const noexcept { return {}; }
  std::suspend_never final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { m_promise.setException(std::current_exception()); }
  // What co_await failWith(e) does: the future fails with e; the frame goes at once after.
  void fail(std::exception_ptr error) noexcept { m_promise.setException(std::move(error)); }

  void run() override { handle().resume(); }
  void discard() noexcept override { handle().destroy(); }
  void abandon() noexcept override { Scheduler::scheduleDelivery(this, true); }

  // Frames come from the thread's frame pool: a coroutine that waits takes nothing from the
  // system once the pool holds frames of its size. Without a frame the call throws nothing: it
  // answers a future failed with std::bad_alloc (frameExhausted).
  static void* operator new(std::size_t size) noexcept { return tryAllocateFrame(size); }
  static void operator delete(void* frame) noexcept { freeFrame(frame); }
  static Future<T...> get_return_object_on_allocation_failure() noexcept {
    return makeFailedFuture<T...>(frameExhausted());
  }

private:
  friend struct CoroutineReturn<CoroutinePromise<T...>, T...>;
  std::coroutine_handle<CoroutinePromise> handle() noexcept {
    return std::coroutine_handle<CoroutinePromise>::from_promise(*this);
  }
  Promise<T...> m_promise;
};

template <class F>
using AsyncResult = std::invoke_result_t<F&>;

// The cooperative thread of async, at the top of its own stack chunk. It destroys itself on
// the resumer's side once its body is done, and only then does the chunk go back to the pool.
template <class F>
class ThreadImpl final : public Thread {
public:
  using R = futurize_t<AsyncResult<F>>;

  template <class G>
  ThreadImpl(Stack stack, void* sp, G&& fn) : Thread(std::move(stack), sp), m_fn(std::forward<G>(fn)) {}

  void run() override {
    try {
      if constexpr (isFuture<AsyncResult<F>>) {
        std::invoke(m_fn).forward(m_promise);
      } else if constexpr (std::is_void_v<AsyncResult<F>>) {
        std::invoke(m_fn);
        m_promise.setValue();
      } else {
        m_promise.setValue(std::invoke(m_fn));
      }
    } catch (...) {
      rethrowIfUnwinding(); // boost.context's forced unwinding must reach the fiber's entry
      m_promise.setException(std::current_exception());
    }
  }

  typename R::promise_t m_promise;

protected:
  void finished() noexcept override { destroyOnOwnStack(this, takeStack()); }

private:
  F m_fn;
};

} // namespace detail

// co_await failWith(e) ends the coroutine there, its future failed with e, without a throw: a
// coroutine on the audio thread passes a failure on as a value. The coroutine's locals are
// destroyed as at a co_return.
struct FailWith {
  std::exception_ptr error;
  bool await_ready() const noexcept { return false; }
  template <class... T>
  void await_suspend(std::coroutine_handle<detail::CoroutinePromise<T...>> self) noexcept {
    self.promise().fail(std::move(error));
    self.destroy();  // this awaiter lived in the frame: nothing of it is touched after
  }
  void await_resume() const noexcept {}
};
inline FailWith failWith(std::exception_ptr error) noexcept { return {std::move(error)}; }

template <class... T>
void Future<T...>::wait() {
  if (!m_promise) {
    m_result.setError(detail::brokenPromise());
    return;
  }
  if (Thread* thread = Thread::current()) {
    detail::Waiter<T...> waiter(thread, this);
    Promise<T...>* p = std::exchange(m_promise, nullptr);
    p->m_future = nullptr;
    // The promise lets go of the waiter when it delivers, before this frame can end.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    p->setContinuation(&waiter.input, &waiter);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    while (!waiter.done()) thread->suspend();
    return;
  }
  // A plain OS thread: drive its scheduler until the result is there.
  if (Scheduler* current = Scheduler::currentOrNull()) {
    current->runUntil(&arrivedOrUnbound, this);
  } else {
    Scheduler& own = Scheduler::thisThread();
    Scheduler::Scope scope(own);
    own.runUntil(&arrivedOrUnbound, this);
  }
  if (!m_result.ready()) {
    detach();
    m_result.setError(detail::brokenPromise());
  }
}

// Runs F, which returns a Future or a plain value, in a new cooperative thread started at once.
// Throws std::bad_alloc when the thread's stack pool yields no stack.
template <class F>
auto async(F&& fn) -> detail::futurize_t<detail::AsyncResult<std::decay_t<F>>> {
  using Impl = detail::ThreadImpl<std::decay_t<F>>;
  Thread::Stack stack = Thread::Stack::allocate();
  auto top = reinterpret_cast<std::uintptr_t>(stack.top());
  constexpr std::uintptr_t align = std::max<std::uintptr_t>(alignof(Impl), 64);
  void* at = reinterpret_cast<void*>((top - sizeof(Impl)) & ~(align - 1));
  Impl* impl = ::new (at) Impl(std::move(stack), at, std::forward<F>(fn));
  auto future = impl->m_promise.getFuture();
  impl->resume(); // may end, and destroy itself, at once
  return future;
}

} // namespace KVLib::Async
