// A shared module built from the library, so that tests can see what the library reports about
// its own module when it lives in a plug-in rather than in the executable.
#include <kvlib/core/module.h>

#include <string>

extern "C" __attribute__((visibility("default"))) const char* kvProbeModuleFile() {
  static const std::string name = KVLib::moduleFileName();
  return name.c_str();
}

extern "C" __attribute__((visibility("default"))) void* kvProbeModuleHandle() { return KVLib::moduleHandle(); }
