#include <kvlib/core/error.h>
#include <kvlib/core/library.h>
#include <kvlib/core/module.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace KVLib {

namespace {
std::string executableFile() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0) throw syscall_error("Could not resolve the module file name");
  return std::string(buf, std::size_t(n));
}
} // namespace

std::string moduleFileName() {
  Dl_info info{};
  link_map* map = nullptr;
  if (!::dladdr1(thisModule(), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
    throw syscall_error(EINVAL, "Could not resolve the module file name");
  // The main program's entry has no name: this code is linked into the executable itself.
  if (!map->l_name || !*map->l_name) return executableFile();
  std::string name = map->l_name;
  if (name.front() != '/') {
    // Loaded through a relative path: make it absolute while it still resolves.
    if (char* real = ::realpath(name.c_str(), nullptr)) {
      name = real;
      std::free(real);
    }
  }
  return name;
}

int processId() { return int(::getpid()); }

} // namespace KVLib
