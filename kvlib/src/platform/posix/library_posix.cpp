#include <kvlib/core/library.h>
#include <kvlib/core/error.h>
#include <kvlib/core/module.h>

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace KVLib {

void LibraryHandle::reset() noexcept {
  if (m_handle) {
    dlclose(m_handle);
    m_handle = nullptr;
  }
}

namespace {

[[noreturn]] void loadFailed(const std::string& name, int code, const char* why) {
  std::string msg = "Could not load library : " + name;
  if (why && *why) msg += std::string(" (") + why + ")";
  throw syscall_error(code, msg);
}

struct LoadError {
  int code = 0;
  std::string why;
};

void* openPath(const std::string& path, LoadError& error) {
  dlerror();
  errno = 0;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    error.code = errno ? errno : ENOENT;
    error.why = why ? why : "";
  }
  return h;
}

bool hasFolderPart(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

// The folders the system loader would search for a bare name on behalf of the program.
void addLoaderFolders(FS::Paths& folders) {
  void* self = dlopen(nullptr, RTLD_LAZY);
  if (!self) return;
  Dl_serinfo size{};
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::unique_ptr<unsigned char[]> buf(new unsigned char[size.dls_size]);
    auto* info = reinterpret_cast<Dl_serinfo*>(buf.get());
    info->dls_size = size.dls_size;
    info->dls_cnt = size.dls_cnt;
    if (dlinfo(self, RTLD_DI_SERINFO, info) == 0)
      for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const char* dir = info->dls_serpath[i].dls_name;
        // An empty entry or a relative one in LD_LIBRARY_PATH or a run path means the current folder.
        if (dir && dir[0] == '/') folders.add(dir);
      }
  }
  dlclose(self);
}

} // namespace

FS::Paths librarySearchFolders() {
  FS::Paths folders;
  try {
    std::string own = moduleFolder();
    if (!own.empty() && own.front() == '/') folders.add(own);
  } catch (const std::exception&) {
    // Without its own folder the module still finds the system's libraries.
  }
  addLoaderFolders(folders);
  return folders;
}

LibraryHandle loadLibrary(const std::string& name, const FS::Paths& folders) {
  LoadError error;
  if (!name.empty() && name.front() == '/') {
    if (void* h = openPath(name, error)) return LibraryHandle(h);
    loadFailed(name, error.code, error.why.c_str());
  }
  if (name.empty() || hasFolderPart(name))
    loadFailed(name, EINVAL, "only absolute paths and bare file names are loaded");
  LoadError first;
  for (const auto& folder : folders) {
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate = folder;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (::access(candidate.c_str(), F_OK) != 0) continue;
    // Like the loader, go on past a file it cannot use (another architecture, say).
    if (void* h = openPath(candidate, error)) return LibraryHandle(h);
    if (!first.code) first = error;
  }
  if (first.code) loadFailed(name, first.code, first.why.c_str());
  loadFailed(name, ENOENT, "not found in the library folders");
}

LibraryHandle loadLibrary(const std::string& name) { return loadLibrary(name, librarySearchFolders()); }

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

void* findProcAddress(void* module, const std::string& name) noexcept {
  return module ? dlsym(module, name.c_str()) : nullptr;
}

void* optionalProcAddress(const std::string& library, const std::string& name) noexcept {
  try {
    // The reference is never given back: the address must stay valid until the process ends.
    return findProcAddress(loadLibrary(library).release(), name);
  } catch (...) {
    return nullptr;
  }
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
