// The ogg reader over input in memory.
#include "fuzz_wave.h"

#include <kvplug/wave/formats/ogg.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return KVFuzz::parseWith<KVPlug::Wave::OggParser>(data, size);
}
