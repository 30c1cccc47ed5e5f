// The RIFF object store: text fields.
#include <kvplug/riff/store.h>

namespace KVPlug::IO {

void RiffStore::writeText(fourcc id, KVLib::IO::Writer& writer, std::string_view text) {
  KVLib::IO::ChunkWriter chunk(writer, id);
  chunk.write(text.data(), text.size());
  chunk.close();
}

std::string RiffStore::readText(KVLib::IO::Reader& reader) {
  // A payload that claims more than the data holds gives what is there.
  const std::int64_t left = reader.remaining();
  std::string text = reader.readString(left > 0 ? static_cast<std::size_t>(left) : 0);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

} // namespace KVPlug::IO
