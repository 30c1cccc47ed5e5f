// The narrow interface the parameter layer needs of whatever owns its parameters (the plug-in
// core implements it): the mutex every parameter access holds, the handler, and the services
// through which host and editor reach a parameter. Parameters, groups and handlers depend on
// this, never on the plug-in object.
#pragma once

#include <kvlib/core/refcount.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace KVPlug {

class Parameter;
class ParameterGroup;
class ParameterHandler;
class ParameterRef;

// The plug-in mutex: a recursive mutex that knows whether the calling thread holds it, so that
// debug builds can assert what must never run under it (listener calls, edits that wait). Only
// locks taken through this type count; the base's own lock and unlock are not to be mixed with
// them on one hold.
class PluginMutex : public std::recursive_mutex {
public:
  void lock() {
    std::recursive_mutex::lock();
    enter();
  }
  bool try_lock() noexcept {
    if (!std::recursive_mutex::try_lock()) return false;
    enter();
    return true;
  }
  void unlock() {
    leave();
    std::recursive_mutex::unlock();
  }
  // Only the holder writes its own id, so a thread reads its own id here exactly while it holds.
  bool heldByThisThread() const noexcept { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
  void enter() noexcept {
    if (m_depth++ == 0) m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void leave() noexcept {
    if (--m_depth == 0) m_owner.store(std::thread::id(), std::memory_order_relaxed);
  }

  std::atomic<std::thread::id> m_owner{};
  int m_depth = 0;  // guarded by the mutex itself
};

using ParameterPtr = KVLib::Ref<Parameter>;
using ParameterGroupPtr = KVLib::Ref<ParameterGroup>;

class ParameterHost {
public:
  virtual ParameterHandler& hostParameterHandler() noexcept = 0;

  // The services, each checking the index (std::out_of_range "parameter index: ") and holding
  // the mutex; the host-side setters inform listeners.
  virtual ParameterPtr parameter(int index) = 0;
  virtual double parameterNormalized(int index) = 0;
  virtual void setParameterNormalized(int index, double normalized) = 0;
  virtual void setParameterNormalizedQuietly(int index, double normalized) = 0;
  // Stores the object of the index and hands back the previous one, telling both and the host.
  virtual ParameterPtr setParameter(int index, ParameterPtr parameter) = 0;

  // The plug-in mutex: held by the wrappers for every block, taken by every parameter access
  // and by every lifecycle, bus and model change; recursive. Mutable: const readers of what the
  // audio thread writes take it too.
  mutable PluginMutex mutex;

protected:
  ParameterHost() = default;
  ~ParameterHost() = default;
  ParameterHost(const ParameterHost&) = delete;
  ParameterHost& operator=(const ParameterHost&) = delete;
};

} // namespace KVPlug
