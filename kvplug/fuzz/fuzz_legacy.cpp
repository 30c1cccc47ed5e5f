// The legacy reader over input in memory.
#include "fuzz_wave.h"

#include <kvplug/wave/formats/legacy.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return KVFuzz::parseWith<KVPlug::Wave::QZ71>(data, size);
}
