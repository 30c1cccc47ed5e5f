// The multi-sample container: every zone's wave is read.
#include "fuzz_wave.h"

#include <kvplug/wave/formats/multisample.h>

// Opens the input as a container and reads from every zone's source, so that wave data is
// exercised beyond the container's own parsing. The stream is declared before the container and
// therefore outlives it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const KVLib::URL url(std::string("file:///fuzz/input.lms"));
  try {
    KVLib::IO::ByteInStream in(data, std::int64_t(size));
    const KVPlug::Wave::MultiSample m(url, in, KVPlug::Wave::File::file_source_type());
    for (const auto& [key, zone] : m.zones()) KVFuzz::readSome(*zone.source);
  } catch (const std::exception&) {
  }
  return 0;
}
