// Strings read from byte streams, and the file-owning writer.
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>

#include <algorithm>
#include <ios>

namespace KVLib::IO {

void throwEof() {
  throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream));
}

std::string Reader::readCString() {
  std::string out;
  char c;
  while (m_stream->read(&c, 1) == 1 && c != '\0') out.push_back(c);
  return out;
}

std::u16string Reader::readWString(ByteOrder order) {
  std::u16string out;
  char16_t u;
  while (m_stream->read(&u, 2) == 2) {
    u = inOrder(u, order);
    if (u == 0) break;
    out.push_back(u);
  }
  return out;
}

std::string Reader::readString(std::size_t n) {
  // Grown as the bytes arrive, so that a corrupt length cannot claim memory
  // the stream does not hold.
  constexpr std::size_t Step = 64 * 1024;
  std::string out;
  while (out.size() < n) {
    const std::size_t have = out.size();
    const std::size_t want = std::min(Step, n - have);
    out.resize(have + want);
    const std::size_t got = m_stream->read(out.data() + have, want);
    out.resize(have + got);
    if (got < want) break;
  }
  return out;
}

FileWriter::FileWriter(std::string_view name, ByteOrder order)
    : FileWriterStream{FileOutStream(name)}, Writer(FileWriterStream::file, order) {}

FileWriter::FileWriter(FS::File f, ByteOrder order)
    : FileWriterStream{FileOutStream(std::move(f))}, Writer(FileWriterStream::file, order) {}

} // namespace KVLib::IO
