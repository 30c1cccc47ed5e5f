// Named log categories with level thresholds, "{}" message patterns, listeners as sinks; exception
// texts for messages and a scope timer.
#pragma once

#include <kvlib/core/notifications.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

namespace KVLib {

// Writes the exception's type and message, then each nested exception after the separator.
std::ostream& printException(std::ostream& os, std::exception_ptr e);
std::ostream& printException(std::ostream& os, std::exception_ptr e, const std::string& separator);
std::ostream& printException(std::ostream& os, const std::exception& e);
std::ostream& printException(std::ostream& os, const std::exception& e, const std::string& separator);
std::string exceptionString(std::exception_ptr e, const std::string& separator = "\n\t");
std::string exceptionString(const std::exception& e, const std::string& separator = "\n\t");

class Logger {
public:
  // Levels: a logger lets through messages up to its level.
  static constexpr int NONE = 0, ERROR = 1, WARN = 2, INFO = 3, DEBUG = 4, TRACE = 5;
  static const char* const levelNames[6];
  // The level's name, "?" outside 0 to 5.
  static const char* levelName(int level) noexcept;

  struct Record {
    const Logger* logger;
    int level;
    const std::string* text;  // without a line end; valid only during the call
  };

  // The printer of one message argument; lives on the caller's stack while the text is made.
  struct _Str {
    virtual ~_Str() = default;
    virtual void print(std::ostream& os) const = 0;
  };
  template <typename T>
  struct _StrT final : _Str {
    explicit _StrT(const T& v) noexcept : value(&v) {}
    void print(std::ostream& os) const override {
      if constexpr (std::is_same_v<T, std::exception_ptr>) printException(os, *value);
      else os << *value;
    }
    const T* value;
  };

  // The listener table. Delivery and listener changes are serialised by the logger's own
  // (recursive) mutex, so that several threads may log at once and a listener may log again.
  class Records : public Notifications<const Record&> {
  public:
    using Base = Notifications<const Record&>;
    template <typename F>
      requires std::invocable<std::decay_t<F>&, const Record&>
    notification_added bind(F&& f) {
      std::lock_guard lock(m_mutex);
      return Base::bind(std::forward<F>(f));
    }
    notification_added bind(invokable<void()> f) override;
    void remove(std::uint64_t id) override;
    void setHandle(std::uint64_t id, NotificationBinder::Handle* handle) override;

  private:
    friend class Logger;
    void deliver(const Record& r);
    std::recursive_mutex m_mutex;
  };

  explicit Logger(const std::string& name);
  // lockRegistry false is only for a logger built before any other thread runs.
  Logger(const std::string& name, bool lockRegistry);
  // Named after the class: the part of its type name after the last ':'.
  explicit Logger(const std::type_info& type);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Below the threshold this is one comparison: no argument is touched.
  template <typename... A>
  void log(int level, std::string_view pattern, const A&... args) {
    if (m_level.load(std::memory_order_relaxed) < level) return;
    print<A...>(level, pattern, _StrT<A>(args)...);
  }
  // Formats and delivers; the arguments are already wrapped.
  void log(int level, std::string_view pattern, std::span<const _Str* const> args);

  bool admits(int level) const noexcept { return m_level.load(std::memory_order_relaxed) >= level; }
  int level() const noexcept { return m_level.load(std::memory_order_relaxed); }
  void setLevel(int level) noexcept { m_level.store(level, std::memory_order_relaxed); }
  const std::string& name() const noexcept { return m_name; }
  Records& records() noexcept { return m_records; }

  // The module's own category, named after the module file without folder and extension.
  static Logger& root();

  // Logs "{} took {} ms" when stopped (or destroyed) while running.
  class ScopedTimer {
  public:
    explicit ScopedTimer(std::string name, bool start = true);
    ScopedTimer(Logger& logger, std::string name, bool start, int level);
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

    void restart();
    void stop();
    bool running() const noexcept { return m_start != 0; }

  private:
    std::string m_name;
    std::int64_t m_start = 0;  // steady-clock nanoseconds; 0 when idle
    Logger* m_logger;
    int m_level;
  };

private:
  template <typename... A>
  void print(int level, std::string_view pattern, const _StrT<A>&... printers) {
    const _Str* list[sizeof...(A) + 1] = {&printers..., nullptr};
    log(level, pattern, std::span<const _Str* const>(list, sizeof...(A)));
  }
  void initialize();

  std::atomic<int> m_level{0};
  std::string m_name;
  Records m_records;
  bool m_lockRegistry;
};

} // namespace KVLib
