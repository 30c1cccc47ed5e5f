// The mp3 reader over input in memory.
#include "fuzz_wave.h"

#include <kvplug/wave/formats/mp3.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return KVFuzz::parseWith<KVPlug::Wave::Mp3Parser>(data, size);
}
