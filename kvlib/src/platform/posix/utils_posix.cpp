#include <kvlib/core/utils.h>

#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <unistd.h>

namespace KVLib {

namespace {
void dropPrefix(std::string& s, std::string_view word) {
  if (s.compare(0, word.size(), word) == 0) s.erase(0, word.size());
}

// "[abi:cxx11]" and the like say which library ABI a name belongs to; they are no part of it.
void dropAbiTags(std::string& s) {
  for (std::size_t at; (at = s.find("[abi:")) != std::string::npos;) {
    std::size_t end = s.find(']', at);
    if (end == std::string::npos) break;
    s.erase(at, end + 1 - at);
  }
}
} // namespace

std::string typeName(const std::type_info& type) {
  const char* mangled = type.name();
  if (*mangled == '*') ++mangled;  // marks a name local to its unit
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                  std::free);
  std::string name = status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
  dropPrefix(name, "class ");
  dropPrefix(name, "struct ");
  dropAbiTags(name);
  return name;
}

void debugOutput(std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report it
    }
    p += n;
    left -= std::size_t(n);
  }
}

} // namespace KVLib
