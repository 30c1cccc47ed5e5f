// Binding code at run time: shared libraries by name, procedures by name, the module's own handle.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace KVLib {

// A loaded shared library; the holder releases it when destroyed.
class LibraryHandle {
public:
  LibraryHandle() noexcept = default;
  explicit LibraryHandle(void* handle) noexcept : m_handle(handle) {}
  LibraryHandle(LibraryHandle&& o) noexcept : m_handle(std::exchange(o.m_handle, nullptr)) {}
  LibraryHandle& operator=(LibraryHandle&& o) noexcept {
    if (this != &o) { reset(); m_handle = std::exchange(o.m_handle, nullptr); }
    return *this;
  }
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
  ~LibraryHandle() { reset(); }

  void* get() const noexcept { return m_handle; }
  explicit operator bool() const noexcept { return m_handle != nullptr; }
  void* release() noexcept { return std::exchange(m_handle, nullptr); }
  void reset() noexcept;

private:
  void* m_handle = nullptr;
};

// Loads a library; throws syscall_error "Could not load library : <name>" on failure.
LibraryHandle loadLibrary(const std::string& name);
LibraryHandle loadLibrary(std::u16string_view name);

// Throws std::invalid_argument "Could not find procedure : <name>" when missing.
void* getProcAddress(void* module, const std::string& name);

template <typename Fn>
Fn getProcAddress(void* module, const std::string& name) {
  return reinterpret_cast<Fn>(getProcAddress(module, name));
}

// Releases a library handle; answers whether the release succeeded.
bool freeLibrary(void* module) noexcept;

// The module holding this library's code (the plug-in file itself); found once,
// never reference counted. Throws syscall_error "Could not resolve HMODULE".
void* thisModule();

} // namespace KVLib
