// Intrusive reference counting (Ref), weak references (WeakRef), modification counters and memory usage.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace KVLib {

// Tag for taking over a reference that the caller already holds.
struct AdoptRef {};

// The strong count lives in the object. C is the counter's storage (int for objects used by one
// thread at a time, std::atomic<int> or std::atomic<unsigned> for objects shared across threads),
// I the integer it counts in. A new object, a copy and a moved-to object all start at 0.
template <typename C, typename I>
class RefCountedT {
public:
  RefCountedT() noexcept : count(0) {}
  RefCountedT(const RefCountedT&) noexcept : count(0) {}
  RefCountedT(RefCountedT&&) noexcept : count(0) {}
  // Assignment keeps the target's own count: counts belong to the object, not its value.
  RefCountedT& operator=(const RefCountedT&) noexcept { return *this; }
  RefCountedT& operator=(RefCountedT&&) noexcept { return *this; }

  // Called exactly once, by the release that brings the count to 0.
  virtual void dispose() noexcept { delete this; }
  virtual ~RefCountedT() = default;

  I refCount() const noexcept { return I(count); }
  void refAcquire() noexcept { ++count; }
  // Post-decrement is one seq_cst read-modify-write for the atomic counters.
  void refRelease() noexcept {
    if (count-- == I(1)) dispose();
  }

private:
  template <typename T> friend class WeakRef;
  // Takes a reference only while the object is still shared.
  bool refAcquireIfShared() noexcept {
    if (I(count) <= I(0)) return false;
    ++count;
    return true;
  }

  C count;
};

using RefCounted = RefCountedT<int, int>;
using AtomicRefCounted = RefCountedT<std::atomic<int>, int>;

// The one reference policy: acquiring increments the count, releasing decrements it and
// disposes of the object on the transition to 0.
struct _Ref {
  template <typename T> static void acquire(T* p) noexcept { p->refAcquire(); }
  template <typename T> static void release(T* p) noexcept { p->refRelease(); }
};

// An owning handle; may be empty. The object must have been allocated with new.
template <typename T, typename Policy = _Ref>
class Ref {
public:
  using element_type = T;

  constexpr Ref() noexcept = default;
  constexpr Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : m_p(p) {
    if (m_p) Policy::acquire(m_p);
  }
  Ref(T* p, AdoptRef) noexcept : m_p(p) {}
  Ref(const Ref& o) noexcept : Ref(o.m_p) {}
  Ref(Ref&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U, Policy>& o) noexcept : Ref(o.get()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U, Policy>&& o) noexcept : m_p(o.detach()) {}

  ~Ref() {
    if (m_p) Policy::release(m_p);
  }

  // The new target is acquired before the old one is released, so self-assignment is harmless.
  Ref& operator=(const Ref& o) noexcept {
    reset(o.m_p);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      T* old = std::exchange(m_p, std::exchange(o.m_p, nullptr));
      if (old) Policy::release(old);
    }
    return *this;
  }
  Ref& operator=(T* p) noexcept {
    reset(p);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  void reset() noexcept {
    if (T* old = std::exchange(m_p, nullptr)) Policy::release(old);
  }
  void reset(T* p) noexcept {
    if (p) Policy::acquire(p);
    T* old = std::exchange(m_p, p);
    if (old) Policy::release(old);
  }
  // Gives up the pointer without releasing it; the caller now holds that reference.
  [[nodiscard]] T* detach() noexcept { return std::exchange(m_p, nullptr); }

  T* get() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

  void swap(Ref& o) noexcept { std::swap(m_p, o.m_p); }

  template <typename U>
  friend bool operator==(const Ref& a, const Ref<U, Policy>& b) noexcept { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }
  template <typename U>
  friend auto operator<=>(const Ref& a, const Ref<U, Policy>& b) noexcept {
    return std::compare_three_way{}(a.get(), b.get());
  }

private:
  T* m_p = nullptr;
};

template <typename T, typename... A>
Ref<T> makeRef(A&&... args) {
  return Ref<T>(new T(std::forward<A>(args)...));
}

template <typename T, typename U>
Ref<T> static_ref_cast(const Ref<U>& r) noexcept { return Ref<T>(static_cast<T*>(r.get())); }
template <typename T, typename U>
Ref<T> dynamic_ref_cast(const Ref<U>& r) noexcept { return Ref<T>(dynamic_cast<T*>(r.get())); }

namespace detail {
// Kept in front of every weakly counted object, so that the weak count and the "destroyed" mark
// outlive the object itself; reading a destroyed object's own fields would be undefined.
struct WeakBlock {
  int weak;        // weak references plus one for all strong references together
  bool destroyed;  // the destructor has run; the memory stays while weak references remain
};
inline constexpr std::size_t weakBlockOffset(std::size_t align) noexcept {
  std::size_t a = align < alignof(std::max_align_t) ? alignof(std::max_align_t) : align;
  return (sizeof(WeakBlock) + a - 1) / a * a;
}
} // namespace detail

// Adds weak references: disposing runs the destructor, and the memory is freed once the last
// weak reference lets go. Objects must be made with plain new (not placement new, not in an
// array, not on the stack) before a WeakRef may name them.
template <typename C, typename I>
class WeakRefCountedT : public RefCountedT<C, I> {
public:
  WeakRefCountedT() noexcept = default;
  WeakRefCountedT(const WeakRefCountedT&) noexcept : RefCountedT<C, I>() {}
  WeakRefCountedT(WeakRefCountedT&&) noexcept : RefCountedT<C, I>() {}
  WeakRefCountedT& operator=(const WeakRefCountedT&) noexcept { return *this; }
  WeakRefCountedT& operator=(WeakRefCountedT&&) noexcept { return *this; }

  // Destroys the object and gives up the strong side's unit of the weak count; the deallocation
  // below frees the memory only when no weak reference is left.
  void dispose() noexcept override { delete this; }

  static void* operator new(std::size_t n) { return allocate(n, alignof(std::max_align_t)); }
  static void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, std::size_t(a)); }
  static void operator delete(void* p) noexcept { deallocate(p, alignof(std::max_align_t)); }
  static void operator delete(void* p, std::align_val_t a) noexcept { deallocate(p, std::size_t(a)); }

private:
  template <typename T> friend class WeakRef;

  static detail::WeakBlock* block(const void* p, std::size_t align) noexcept {
    return reinterpret_cast<detail::WeakBlock*>(
        const_cast<char*>(static_cast<const char*>(p)) - detail::weakBlockOffset(align));
  }
  static void* allocate(std::size_t n, std::size_t align) {
    std::size_t off = detail::weakBlockOffset(align);
    void* raw = align > alignof(std::max_align_t) ? ::operator new(n + off, std::align_val_t(align))
                                                  : ::operator new(n + off);
    ::new (raw) detail::WeakBlock{1, false};
    return static_cast<char*>(raw) + off;
  }
  static void freeBlock(detail::WeakBlock* b, std::size_t align) noexcept {
    if (align > alignof(std::max_align_t)) ::operator delete(b, std::align_val_t(align));
    else ::operator delete(b);
  }
  static void deallocate(void* p, std::size_t align) noexcept {
    if (!p) return;
    detail::WeakBlock* b = block(p, align);
    b->destroyed = true;
    if (b->weak-- == 1) freeBlock(b, align);
  }
};

using WeakRefCounted = WeakRefCountedT<int, int>;

// A weak reference to a WeakRefCounted object: keeps its memory, not the object, alive.
// T must not be over-aligned.
// GCC 12 warns of use after free wherever one weak reference is released while another one to
// the same block is used later: it cannot see that the count keeps the block alive.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
template <typename T>
class WeakRef {
  using Base = WeakRefCountedT<int, int>;

public:
  constexpr WeakRef() noexcept = default;
  WeakRef(T* p) noexcept : m_p(p), m_b(acquire(p)) {}
  WeakRef(const Ref<T>& r) noexcept : WeakRef(r.get()) {}
  // Copies go through the block alone: the object may be gone already.
  WeakRef(const WeakRef& o) noexcept : m_p(o.m_p), m_b(o.m_b) { if (m_b) ++m_b->weak; }
  WeakRef(WeakRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)), m_b(std::exchange(o.m_b, nullptr)) {}
  ~WeakRef() { release(m_b); }

  WeakRef& operator=(T* p) noexcept {
    detail::WeakBlock* b = acquire(p);
    release(std::exchange(m_b, b));
    m_p = p;
    return *this;
  }
  WeakRef& operator=(const Ref<T>& r) noexcept { return *this = r.get(); }
  WeakRef& operator=(const WeakRef& o) noexcept {
    if (o.m_b) ++o.m_b->weak;
    release(std::exchange(m_b, o.m_b));
    m_p = o.m_p;
    return *this;
  }
  WeakRef& operator=(WeakRef&& o) noexcept {
    if (this != &o) {
      release(std::exchange(m_b, std::exchange(o.m_b, nullptr)));
      m_p = std::exchange(o.m_p, nullptr);
    }
    return *this;
  }

  void reset() noexcept {
    release(std::exchange(m_b, nullptr));
    m_p = nullptr;
  }

  // The only way to reach the object: a strong reference while it is still shared, else empty.
  Ref<T> lock() const noexcept {
    if (!m_b || m_b->destroyed) return {};
    if (!static_cast<Base*>(m_p)->refAcquireIfShared()) return {};
    return Ref<T>(m_p, AdoptRef{});
  }

  bool expired() const noexcept { return !m_b || m_b->destroyed || static_cast<Base*>(m_p)->refCount() <= 0; }
  // Weak references plus one while the object lives; 0 when empty.
  int weakCount() const noexcept { return m_b ? m_b->weak : 0; }
  bool empty() const noexcept { return m_p == nullptr; }

private:
  // The block is found from the object only while it is known to live; afterwards only the
  // block is touched, so nothing reads through a pointer to a destroyed object.
  static detail::WeakBlock* acquire(T* p) noexcept {
    static_assert(alignof(T) <= alignof(std::max_align_t), "WeakRef needs a normally aligned type");
    if (!p) return nullptr;
    // The block sits before the whole object, which need not start with the counted base.
    detail::WeakBlock* b = Base::block(dynamic_cast<const void*>(static_cast<Base*>(p)), alignof(std::max_align_t));
    ++b->weak;
    return b;
  }
  static void release(detail::WeakBlock* b) noexcept {
    if (b && b->weak-- == 1) Base::freeBlock(b, alignof(std::max_align_t));
  }

  T* m_p = nullptr;
  detail::WeakBlock* m_b = nullptr;
};
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

// A modification counter with a "saved" mark. Containers override isModified and markSaved to
// include their children.
class ModCounted {
public:
  ModCounted() noexcept = default;
  ModCounted(const ModCounted&) noexcept = default;
  ModCounted(ModCounted&& o) noexcept : changes(std::exchange(o.changes, 0)), saved(std::exchange(o.saved, 0)) {}
  ModCounted& operator=(const ModCounted&) noexcept = default;
  ModCounted& operator=(ModCounted&& o) noexcept {
    if (this != &o) {
      changes = std::exchange(o.changes, 0);
      saved = std::exchange(o.saved, 0);
    }
    return *this;
  }
  virtual ~ModCounted() = default;

  virtual bool isModified() const { return saved != changes; }
  virtual void touch() { ++changes; }
  virtual void markSaved() { saved = changes; }
  // Rises with every change: a reader that kept it sees whether anything changed since.
  std::int32_t modCount() const noexcept { return changes; }
  std::int32_t savedCount() const noexcept { return saved; }
  // Undo records keep a pair apart from its object and trade it back on every step.
  void setCounts(std::int32_t changeCount, std::int32_t savedMark) noexcept {
    changes = changeCount;
    saved = savedMark;
  }
  void exchangeCounts(ModCounted& other) noexcept {
    std::swap(changes, other.changes);
    std::swap(saved, other.saved);
  }

protected:
  std::int32_t changes = 0;
  std::int32_t saved = 0;
};

// Sound objects report the bytes they hold: their own size and what they own.
class MemUsage {
public:
  virtual ~MemUsage() = default;
  virtual std::uint64_t memUsage() const = 0;
};

} // namespace KVLib

template <typename T, typename P>
struct std::hash<KVLib::Ref<T, P>> {
  std::size_t operator()(const KVLib::Ref<T, P>& r) const noexcept { return std::hash<T*>{}(r.get()); }
};
