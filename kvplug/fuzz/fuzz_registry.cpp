// Every registered sample-file parser over input in memory, in the registry's order.
#include "fuzz_wave.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return KVFuzz::parseAndRead([&] {
    KVLib::IO::ByteInStream in(data, std::int64_t(size));
    KVLib::IO::Reader reader(in);
    return KVPlug::Wave::File::parse(reader, KVPlug::Wave::File::file_source_type());
  });
}
