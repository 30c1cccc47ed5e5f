// Binding code at run time: shared libraries by name, procedures by name, the module's own handle,
// and the Windows version test that some features ask before they use newer system functions.
#pragma once

#include <kvlib/fs/paths.h>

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

// The absolute folders in which a library given by bare name is looked for, in order: the
// module's own folder, then the absolute folders of the system loader's search list. Relative
// and empty entries (which the loader would resolve against the current folder) are left out.
FS::Paths librarySearchFolders();

// Loads a library. An absolute path is loaded as it is; a bare file name is looked for in
// librarySearchFolders() (or the given folders, of which only absolute ones count) and loaded
// by the absolute path found, so nothing is ever loaded through the current folder; a relative
// path with a folder part is refused. Throws syscall_error "Could not load library : <name>"
// followed by the loader's reason.
LibraryHandle loadLibrary(const std::string& name);
LibraryHandle loadLibrary(std::u16string_view name);
LibraryHandle loadLibrary(const std::string& name, const FS::Paths& folders);

// Throws std::invalid_argument "Could not find procedure : <name>" when missing.
void* getProcAddress(void* module, const std::string& name);

template <typename Fn>
Fn getProcAddress(void* module, const std::string& name) {
  return reinterpret_cast<Fn>(getProcAddress(module, name));
}

// The procedure's address, or null when the module lacks it.
void* findProcAddress(void* module, const std::string& name) noexcept;

// A function that only some systems have: loads the library (by the rules of loadLibrary) and
// keeps it for the life of the process, then answers the procedure's address, or null when the
// library or the procedure is missing. Never throws, so start-up objects may call it.
void* optionalProcAddress(const std::string& library, const std::string& name) noexcept;

// Releases a library handle; answers whether the release succeeded.
bool freeLibrary(void* module) noexcept;

// The module holding this library's code (the plug-in file itself); found once,
// never reference counted. Throws syscall_error "Could not resolve HMODULE".
void* thisModule();

struct OSVersionInfo;

// True when the version is Windows 6.2 or later (major above 6, or 6 with minor 2 or more).
bool isWindows62OrLater(const OSVersionInfo& version) noexcept;
// The same for this system's fixed version record (osVersion()).
bool isWindows62OrLater() noexcept;

} // namespace KVLib
