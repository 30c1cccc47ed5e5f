// Helpers of the tests that drive our plug-in modules from outside: a command's output (its
// exit status left to the test, as scanners may be cut short), and the sanitizer runtimes an
// unsanitized host needs preloaded to load our sanitized module.
#pragma once

#include <cstdio>
#include <string>

namespace HostTest {

inline std::string output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Empty in a build without the sanitizers.
inline std::string sanitizerPreload() {
  std::string preload;
#if defined(KV_SANITIZE)
  for (const char* lib : {"libasan.so", "libubsan.so"}) {
    std::string path = output(std::string("gcc -print-file-name=") + lib);
    while (!path.empty() && path.back() == '\n') path.pop_back();
    preload += path + " ";
  }
#endif
  return preload;
}

} // namespace HostTest
