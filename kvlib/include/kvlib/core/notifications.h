// Notification sources: ordered listener tables, removal through handles, delivery that survives
// listeners removing themselves or others and nested deliveries.
#pragma once

#include <kvlib/core/invokable.h>

#include <cstdint>
#include <map>
#include <utility>

namespace KVLib {

class notification_removable;

// What every bind returns: the source holding the registration and its id there.
struct notification_added {
  notification_removable* source = nullptr;
  std::uint64_t id = 0;
};

// The primary base of every source: lets code that does not know a source's event type attach a
// callback meaning "something changed".
class NotificationBinder {
public:
  class Handle;

  virtual ~NotificationBinder() = default;
  virtual notification_added bind(invokable<void()> f) = 0;
};

class notification_removable {
public:
  virtual ~notification_removable() = default;
  virtual void remove(std::uint64_t id) = 0;
  virtual void setHandle(std::uint64_t id, NotificationBinder::Handle* handle) = 0;
};

// Owns one registration: destroying (or resetting) the handle removes it. When the source dies
// first, the handle is detached and does nothing.
class NotificationBinder::Handle {
public:
  Handle() noexcept = default;
  Handle(const notification_added& added) : m_source(added.source), m_id(added.id) {
    if (m_source) m_source->setHandle(m_id, this);
  }
  Handle(Handle&& o) : m_source(std::exchange(o.m_source, nullptr)), m_id(o.m_id) {
    if (m_source) m_source->setHandle(m_id, this);
  }
  Handle& operator=(Handle&& o) {
    if (this != &o) {
      reset();
      m_source = std::exchange(o.m_source, nullptr);
      m_id = o.m_id;
      if (m_source) m_source->setHandle(m_id, this);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  // Removes the registration now.
  void reset() {
    if (notification_removable* s = std::exchange(m_source, nullptr)) s->remove(m_id);
  }
  // Forgets the registration without removing it; the source calls this when it goes away.
  void detach() noexcept { m_source = nullptr; }

  bool attached() const noexcept { return m_source != nullptr; }
  notification_removable* source() const noexcept { return m_source; }
  std::uint64_t id() const noexcept { return m_id; }

private:
  notification_removable* m_source = nullptr;
  std::uint64_t m_id = 0;
};

// A source of events with the arguments Args. Used by one thread at a time; delivery allocates
// nothing and does not copy the table.
template <typename... Args>
class Notifications : public NotificationBinder, public notification_removable {
public:
  using Callable = invokable<void(Args...)>;

  Notifications() = default;
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  ~Notifications() override {
    for (Delivery* d = m_deliveries; d; d = d->outer) d->sourceGone = true;
    for (auto& [id, e] : m_listeners)
      if (e.handle) e.handle->detach();
    // One at a time, so that a callable whose destruction reaches back sees a sound table.
    while (!m_listeners.empty()) {
      auto it = m_listeners.begin();
      Callable dropped = std::move(it->second.callable);
      m_listeners.erase(it);
    }
  }

  template <typename F>
    requires std::invocable<std::decay_t<F>&, Args...>
  notification_added bind(F&& f) {
    return add(Callable(std::forward<F>(f)));
  }

  // Argument-less listeners are called once per delivery, whatever the arguments.
  notification_added bind(invokable<void()> f) override {
    if constexpr (sizeof...(Args) == 0) {
      return add(std::move(f));
    } else {
      if (!f) return add(Callable());
      return add(Callable([g = std::move(f)](Args...) { g(); }));
    }
  }

  void remove(std::uint64_t id) override {
    // Running deliveries step over the entry before it goes.
    for (Delivery* d = m_deliveries; d; d = d->outer)
      if (*d->cursor != m_listeners.end() && (*d->cursor)->first == id) ++*d->cursor;
    auto it = m_listeners.find(id);
    if (it == m_listeners.end()) return;
    // The id may be bound again later; a handle that still names it must not remove the newcomer.
    if (it->second.handle) it->second.handle->detach();
    Callable dropped = std::move(it->second.callable);
    m_listeners.erase(it);
  }

  void setHandle(std::uint64_t id, Handle* handle) override {
    auto it = m_listeners.find(id);
    if (it != m_listeners.end()) it->second.handle = handle;
  }

  // Calls every listener in id order. A listener that throws ends the delivery; the exception
  // reaches the caller. A listener may destroy the source: the delivery then stops.
  void notify(Args... args) {
    auto cursor = m_listeners.begin();
    Delivery d{&cursor, m_deliveries, false};
    m_deliveries = &d;
    Restore restore{this, &d};
    while (cursor != m_listeners.end()) {
      // Held for the call so that a listener removing itself does not free its own code.
      Callable current = (cursor++)->second.callable;
      if (current) current(args...);
      if (d.sourceGone) return;
    }
  }

  std::size_t size() const noexcept { return m_listeners.size(); }
  bool empty() const noexcept { return m_listeners.empty(); }

private:
  struct Entry {
    Callable callable;
    Handle* handle = nullptr;
  };
  using Listeners = std::map<std::uint64_t, Entry>;

  struct Delivery {
    typename Listeners::iterator* cursor;
    Delivery* outer;
    bool sourceGone;
  };
  struct Restore {
    Notifications* self;
    Delivery* d;
    ~Restore() {
      if (!d->sourceGone) self->m_deliveries = d->outer;
    }
  };

  notification_added add(Callable f) {
    std::uint64_t id = m_listeners.empty() ? 1 : m_listeners.rbegin()->first + 1;
    m_listeners.emplace_hint(m_listeners.end(), id, Entry{std::move(f), nullptr});
    return {this, id};
  }

  Listeners m_listeners;
  Delivery* m_deliveries = nullptr;
};

} // namespace KVLib
