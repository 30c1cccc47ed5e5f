// The common base of the UI's shared objects: a plain (UI-thread) reference count and the
// receiver of 8-character tagged notifications.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvui/models/event.h>

#include <cstdint>

namespace KVUi {

class Component;

// Eight characters packed into a 64-bit tag, the first in the most significant byte.
constexpr std::uint64_t tag(const char (&s)[9]) noexcept {
  std::uint64_t t = 0;
  for (int i = 0; i < 8; ++i) t = (t << 8) | static_cast<unsigned char>(s[i]);
  return t;
}

class Notified {
public:
  virtual ~Notified() = default;
  // Other tags than the receiver knows are ignored. A receiver that acts on it may set handled.
  virtual void notify(const Event::Object<Component>& event) { (void)event; }
};

class BaseObject : public KVLib::RefCounted, public Notified {};

// Pseudo-class bits of a paint state.
enum PsuedoClass : std::uint8_t {
  Over = 0x01, Active = 0x02, FirstChild = 0x04, LastChild = 0x08,
  Bidirectional = 0x10, Horizontal = 0x20, Vertical = 0x40,
};

} // namespace KVUi
