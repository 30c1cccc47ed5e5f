// The COM-style object every VST3 class of ours is built on: one atomic count and
// queryInterface over a list of interfaces, each a sub-object of its own.
#pragma once

#include <kvplug/vst3/abi.h>

#include <atomic>
#include <string>
#include <type_traits>

namespace KVLib {
class Logger;
}

namespace KVPlug::VST3 {

// The "vst3" log category.
KVLib::Logger& vst3Log();
// 32 upper-case hex digits, the bytes in order.
std::string uidText(const char* uid);
void logQuery(const void* object, const char* iid, const void* answer) noexcept;

template <typename I>
inline bool answersFor(const char* iid) noexcept {
  if (uidEqual(iid, I::iid.bytes)) return true;
  if constexpr (std::is_same_v<typename I::Parent, FUnknown>) return false;
  else return answersFor<typename I::Parent>(iid);
}

// Derived is the final class; it is deleted by the release that takes the count to 0.
template <typename Derived, typename First, typename... Rest>
class VST3Object : public First, public Rest... {
public:
  tresult queryInterface(const TUID iid, void** obj) override {
    if (!obj) return kInvalidArgument;
    void* found = nullptr;
    if (iid) {
      if (uidEqual(iid, FUnknown::iid.bytes)) found = static_cast<First*>(this);
      else find<First, Rest...>(iid, found);
    }
    *obj = found;
    if (found) addRef();
    logQuery(this, iid, found);
    return found ? kResultOk : kNoInterface;
  }
  uint32 addRef() override { return m_count.fetch_add(1) + 1; }
  uint32 release() override {
    const uint32 n = m_count.fetch_sub(1) - 1;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }
  uint32 refCount() const noexcept { return m_count.load(); }
  FUnknown* unknown() noexcept { return static_cast<First*>(this); }

protected:
  VST3Object() noexcept = default;
  ~VST3Object() = default;

private:
  template <typename I, typename... More>
  void find(const char* iid, void*& found) noexcept {
    if (answersFor<I>(iid)) {
      found = static_cast<I*>(this);
      return;
    }
    if constexpr (sizeof...(More) > 0) find<More...>(iid, found);
  }

  std::atomic<uint32> m_count{0};
};

// A counted reference to a host object.
template <typename T>
class HostRef {
public:
  HostRef() noexcept = default;
  explicit HostRef(T* p) noexcept : m_p(p) {
    if (m_p) m_p->addRef();
  }
  HostRef(const HostRef& o) noexcept : HostRef(o.m_p) {}
  HostRef& operator=(const HostRef& o) noexcept {
    reset(o.m_p);
    return *this;
  }
  ~HostRef() { reset(); }
  // Takes over a reference the caller holds (as queryInterface hands one out).
  static HostRef adopt(T* p) noexcept {
    HostRef r;
    r.m_p = p;
    return r;
  }
  void reset(T* p = nullptr) noexcept {
    if (p) p->addRef();
    T* old = m_p;
    m_p = p;
    if (old) old->release();
  }
  T* get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

private:
  T* m_p = nullptr;
};

// The interface I of a host object, as a new counted reference; empty when it has none.
template <typename I>
HostRef<I> queryHost(FUnknown* object) noexcept {
  if (!object) return {};
  void* p = nullptr;
  if (object->queryInterface(I::iid.bytes, &p) != kResultOk || !p) return {};
  return HostRef<I>::adopt(static_cast<I*>(p));
}

} // namespace KVPlug::VST3
