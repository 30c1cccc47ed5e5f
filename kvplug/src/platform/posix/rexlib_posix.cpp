// Where the REX library is looked for on this system, and what it says of itself.
#include <kvplug/wave/formats/rexlib.h>

#include <dlfcn.h>
#include <link.h>

namespace KVPlug::Wave::Rex {

const char* const LibraryFileName = "REX Shared Library.so";

namespace detail {

std::optional<std::string> modulePath(void* module) {
  struct link_map* map = nullptr;
  if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || map->l_name[0] != '/')
    return std::nullopt;
  return std::string(map->l_name);
}

} // namespace detail

// A shared library carries no version record here: the version is unknown, and the entry
// points decide whether the library serves.
std::optional<Version> fileVersion(const std::string&) { return std::nullopt; }

std::string commonLibraryPath() {
  return std::string("/usr/local/lib/Propellerhead Software/Rex/") + LibraryFileName;
}

} // namespace KVPlug::Wave::Rex
