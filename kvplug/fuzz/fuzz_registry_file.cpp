// Every registered sample-file parser over a file: the formats that stream read from it.
#include "fuzz_wave.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A name without an extension: no parser is preferred.
  static const std::string path = "/tmp/kvfuzz-registry-" + std::to_string(::getpid());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (written) KVFuzz::parseAndRead([&] { return KVPlug::Wave::File::parse(path); });
  }
  std::remove(path.c_str());
  return 0;
}
