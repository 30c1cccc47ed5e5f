#include <kvlib/core/library.h>
#include <kvlib/core/error.h>

#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>

namespace KVLib {

void LibraryHandle::reset() noexcept {
  if (m_handle) {
    dlclose(m_handle);
    m_handle = nullptr;
  }
}

LibraryHandle loadLibrary(const std::string& name) {
  dlerror();
  void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    std::string msg = "Could not load library : " + name;
    if (why) msg += std::string(" (") + why + ")";
    throw syscall_error(errno ? errno : ENOENT, msg);
  }
  return LibraryHandle(h);
}

LibraryHandle loadLibrary(std::u16string_view name) {
  // Library names are plain ASCII in practice; anything else is encoded as UTF-8.
  std::string utf8;
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
    if (c < 0x80) utf8 += char(c);
    else if (c < 0x800) { utf8 += char(0xC0 | (c >> 6)); utf8 += char(0x80 | (c & 0x3F)); }
    else if (c < 0x10000) { utf8 += char(0xE0 | (c >> 12)); utf8 += char(0x80 | ((c >> 6) & 0x3F)); utf8 += char(0x80 | (c & 0x3F)); }
    else { utf8 += char(0xF0 | (c >> 18)); utf8 += char(0x80 | ((c >> 12) & 0x3F)); utf8 += char(0x80 | ((c >> 6) & 0x3F)); utf8 += char(0x80 | (c & 0x3F)); }
  }
  return loadLibrary(utf8);
}

void* getProcAddress(void* module, const std::string& name) {
  dlerror();
  void* p = module ? dlsym(module, name.c_str()) : nullptr;
  if (!p) throw std::invalid_argument("Could not find procedure : " + name);
  return p;
}

bool freeLibrary(void* module) noexcept { return module && dlclose(module) == 0; }

namespace {
// An address inside this module; dladdr maps it back to the module.
const char moduleAnchor = 0;
}

void* thisModule() {
  static std::once_flag once;
  static void* handle = nullptr;
  std::call_once(once, [] {
    Dl_info info{};
    if (!dladdr(&moduleAnchor, &info) || !info.dli_fbase) throw syscall_error(EINVAL, "Could not resolve HMODULE");
    // The base address identifies the module without taking a reference on it.
    handle = info.dli_fbase;
  });
  return handle;
}

} // namespace KVLib
