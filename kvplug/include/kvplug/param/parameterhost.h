// The narrow interface the parameter layer needs of whatever owns its parameters (the plug-in
// core implements it): the mutex every parameter access holds, the handler, and the services
// through which host and editor reach a parameter. Parameters, groups and handlers depend on
// this, never on the plug-in object.
#pragma once

#include <kvlib/core/refcount.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

namespace KVPlug {

class Parameter;
class ParameterGroup;
class ParameterHandler;
class ParameterRef;

// The plug-in mutex: a recursive mutex that knows whether the calling thread holds it, so that
// debug builds can assert what must never run under it (listener calls, edits that wait). Only
// locks taken through this type count; the base's own lock and unlock are not to be mixed with
// them on one hold.
//
// It also keeps, for debug views and benchmarks, the longest hold of each named caller: a
// thread names the holds it begins through a Caller scope (the innermost one counts, and a hold
// takes the name it had when it began). Unnamed holds, the audio thread's blocks among them, are
// not timed; a named one costs two clock reads.
class PluginMutex : public std::recursive_mutex {
public:
  class Caller;
  struct Hold {
    std::string caller;  // "file:line", or the name given
    std::int64_t longest = 0;  // nanoseconds
    std::int64_t total = 0;
    std::uint64_t count = 0;
  };
  static constexpr std::size_t holdCallers = 64;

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
  // Rises as each outermost hold ends: a holder that kept it sees how many holds ended since.
  std::uint32_t releases() const noexcept { return m_releases.load(std::memory_order_relaxed); }

  // The named callers' holds since the last clear, longest first; takes the mutex. Past
  // holdCallers callers, the rest count under "(others)".
  std::vector<Hold> holds();
  void clearHolds();

private:
  struct Site {
    const char* name = nullptr;
    std::uint_least32_t line = 0;  // 0: the name alone
  };
  struct Record {
    Site site;
    std::int64_t longest = 0, total = 0;
    std::uint64_t count = 0;
  };
  static const Site*& callerSite() noexcept;

  void enter() noexcept {
    if (m_depth++ == 0) {
      m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
      if (const Site* site = callerSite()) begin(*site);
    }
  }
  void leave() noexcept {
    if (--m_depth == 0) {
      if (m_timed.name) end();
      m_owner.store(std::thread::id(), std::memory_order_relaxed);
      m_releases.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void begin(const Site& site) noexcept;
  void end() noexcept;

  std::atomic<std::thread::id> m_owner{};
  std::atomic<std::uint32_t> m_releases{0};
  int m_depth = 0;  // guarded by the mutex itself, as is everything below
  Site m_timed;
  std::int64_t m_since = 0;
  std::array<Record, holdCallers + 1> m_records{};
  std::size_t m_recordCount = 0;
};

// Names the plug-in mutex's holds that the calling thread begins while it lives.
class PluginMutex::Caller {
public:
  explicit Caller(std::source_location where = std::source_location::current()) noexcept
      : Caller(Site{where.file_name(), where.line()}) {}
  // A name that outlives every hold (a literal).
  explicit Caller(const char* name) noexcept : Caller(Site{name, 0}) {}
  ~Caller() { callerSite() = m_previous; }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

private:
  explicit Caller(Site site) noexcept : m_site(site), m_previous(callerSite()) { callerSite() = &m_site; }

  Site m_site;
  const Site* m_previous;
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
