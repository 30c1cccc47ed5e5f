// The RIFF object store: the records the sample formats keep in it.
#include <kvplug/riff/records.h>
#include <kvplug/riff/store.h>

#include <kvlib/io/bytestream.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

namespace {

template <class T>
void load(const std::uint8_t* data, std::size_t size) {
  try {
    KVLib::IO::ByteInStream in(data, std::int64_t(size));
    KVLib::IO::Reader reader(in, KVLib::IO::LittleEndian);
    KVPlug::IO::RiffStore store;
    const T object = store.load<T>(reader);
    // What was read writes back.
    KVLib::IO::ByteStream out;
    KVLib::IO::Writer writer(out, KVLib::IO::LittleEndian);
    store.save(writer, object);
  } catch (const std::exception&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  load<KVPlug::Wave::Info>(data, size);
  load<KVPlug::Wave::Bounds>(data, size);
  load<std::vector<KVPlug::Wave::Segment>>(data, size);
  return 0;
}
