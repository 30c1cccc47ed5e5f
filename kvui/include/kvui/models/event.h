// Event sources of the UI models: a source is a KVLib::Notifications of one event record, the
// record starts with its source, an eight-character tag and a handled flag that firing clears.
// Listeners get the record by constant reference; pointers inside it live only while it is
// delivered.
#pragma once

#include <kvlib/core/notifications.h>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace KVUi::Event {

// Eight characters packed into 64 bits, the first in the most significant byte.
constexpr std::uint64_t tag(const char (&s)[9]) noexcept {
  std::uint64_t t = 0;
  for (int i = 0; i < 8; ++i) t = (t << 8) | static_cast<unsigned char>(s[i]);
  return t;
}

template <class S> struct Object {
  S* source = nullptr;
  std::uint64_t tag = 0;
  mutable bool handled = false;
};

using Registration = KVLib::NotificationBinder::Handle;

template <class E> class Source : public KVLib::Notifications<const E&> {
public:
  using EventType = E;

  // f is called with every event; the registration removes it again.
  template <class F>
    requires std::invocable<std::decay_t<F>&, const E&>
  [[nodiscard]] Registration addListener(F&& f) {
    return Registration(this->bind(std::forward<F>(f)));
  }
  // f is called with the events of one tag only.
  template <class F>
    requires std::invocable<std::decay_t<F>&, const E&>
  [[nodiscard]] Registration addListener(std::uint64_t t, F&& f) {
    return Registration(this->bind([t, g = std::forward<F>(f)](const E& e) mutable {
      if (e.tag == t) g(e);
    }));
  }

protected:
  void fire(const E& e) {
    e.handled = false;
    this->notify(e);
  }
};

} // namespace KVUi::Event
