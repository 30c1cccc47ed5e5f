// Objects the module builds while it loads: built in the order of explicit ordinals rather than
// the order in which units happen to be linked, destroyed in reverse, their failures kept for
// later instead of thrown into the host's loader, and recorded so that the catalogue can list
// what exists once the module is loaded.
//
// Rules for every start-up object:
// - it reaches another unit's objects only through function-local statics (registries, the
//   module handle, the logger registry), which exist whichever unit asks first;
// - it touches no display, no font and no file beyond the settings folder;
// - it never lets an exception escape (Object does this for it);
// - its unit must be linked whole, or the linker drops what nothing else names; a registering
//   unit of a library its users do not link whole (kvlib) is kept by naming one of its symbols
//   in the list in src/core/startup_core.cpp.
#pragma once

#include <kvplug/startup/phases.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace KVPlug::Startup {

enum class Kind : std::uint8_t {
  Constant,        // fixed when the module is built
  Computed,        // derived at load from constants or the system
  SharedInstance,  // one reference-counted object, one reference held by a process-wide static
  LazySingleton,   // empty at load, set by its first user
  Registration,    // enters a registry when built, leaves it when destroyed
  Registry,        // a container that registrations enter; always a function-local static
};

const char* kindName(Kind kind) noexcept;

const char* catalogueName(Catalogue catalogue) noexcept;

// One object of the catalogue: where it is built and what exists once it is.
struct Row {
  Phase phase;
  int step;
  Kind kind;
  const char* what;
  constexpr int ordinal() const { return Startup::ordinal(phase, step); }
  constexpr Catalogue catalogue() const noexcept { return catalogueOf(phase); }
};

// Places a namespace-scope object at its row's ordinal:
//   constexpr Startup::Row myRow{Startup::Phase::Codecs, 0, Startup::Kind::Registration, "sample-file reader Wav"};
//   KVP_STARTUP(myRow) const File::Registered<Wav> wavParser;
// Objects without an ordinal are built after every object that has one.
#define KVP_STARTUP(row) __attribute__((init_priority((row).ordinal())))

struct Failure {
  Row row;
  std::string message;
};

// The rows whose object exists, in the order they were built (a destroyed object leaves the
// list). Empty before the first.
std::vector<const Row*> built();
// The rows whose object failed to build, with the failure's description.
std::vector<Failure> failures();
// Logs every failure not logged before at ERROR on the root category; the first entry point a
// host calls does this, since nothing may be reported while the module loads.
void reportFailures() noexcept;

namespace detail {
void noteBuilt(const Row& row) noexcept;
void noteFailed(const Row& row, std::exception_ptr error) noexcept;
void noteDestroyed(const Row& row) noexcept;
[[noreturn]] void throwNotBuilt(const Row& row);
} // namespace detail

// Tag: build the value from what a function returns.
struct built_by_t {
  explicit constexpr built_by_t() = default;
};
inline constexpr built_by_t built_by{};

// A start-up object of type T, built in its constructor without letting an exception escape.
// When building fails the object is absent: get() answers null, operator* throws.
template <typename T>
class Object {
public:
  template <typename... Args>
  explicit Object(const Row& row, Args&&... args) noexcept : m_row(row) {
    try {
      ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
      m_built = true;
      detail::noteBuilt(m_row);
    } catch (...) {
      detail::noteFailed(m_row, std::current_exception());
    }
  }
  template <typename F>
  Object(const Row& row, built_by_t, F&& make) noexcept : m_row(row) {
    try {
      ::new (static_cast<void*>(m_storage)) T(std::forward<F>(make)());
      m_built = true;
      detail::noteBuilt(m_row);
    } catch (...) {
      detail::noteFailed(m_row, std::current_exception());
    }
  }
  ~Object() {
    if (!m_built) return;
    detail::noteDestroyed(m_row);
    get()->~T();
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  T* get() noexcept { return m_built ? std::launder(reinterpret_cast<T*>(m_storage)) : nullptr; }
  const T* get() const noexcept { return m_built ? std::launder(reinterpret_cast<const T*>(m_storage)) : nullptr; }
  explicit operator bool() const noexcept { return m_built; }
  T& operator*() {
    if (!m_built) detail::throwNotBuilt(m_row);
    return *get();
  }
  const T& operator*() const {
    if (!m_built) detail::throwNotBuilt(m_row);
    return *get();
  }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }
  const Row& row() const noexcept { return m_row; }

private:
  const Row m_row;
  alignas(T) unsigned char m_storage[sizeof(T)];
  bool m_built = false;
};

// The first registered T (a type with KVLib::AutoRegistry<T>) that satisfies the predicate, or
// null; an empty registry simply finds nothing.
template <typename T, typename Pred>
T* findRegistered(Pred&& pred) {
  for (T* item : T::registry())
    if (pred(*item)) return item;
  return nullptr;
}

} // namespace KVPlug::Startup
