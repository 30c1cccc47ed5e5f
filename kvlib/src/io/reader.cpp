// Strings read from byte streams, and the file-owning writer.
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>

#include <algorithm>
#include <ios>
#include <stdexcept>

namespace KVLib::IO {

// Reads strings from byte streams in two ways: the sequential readers advance the stream and
// return what they got when it ends early, while the range readers go through readAt and throw
// when bytes are missing. Both range readers first turn their byte offsets into a checked unit
// count, so a bad range fails before any text is allocated. The file-owning writers hand the file
// held in their first base to the Writer base.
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
  // A lone last byte makes the read return 1, so it ends the string without being added.
  while (m_stream->read(&u, 2) == 2) {
    u = inOrder(u, order);
    if (u == 0) break;
    out.push_back(u);
  }
  return out;
}

namespace {

// The unit count of first..last, checked against the bytes the stream really has.
std::size_t rangeUnits(InStream& stream, std::int64_t first, std::int64_t last, std::int64_t unit) {
  // Wide text has unit 2: 10..16 gives 3 units, 10..15 is refused, and first == last is valid and
  // gives 0.
  if (first < 0 || last < first || (last - first) % unit != 0) throw std::invalid_argument("Invalid text range");
  const std::int64_t end = stream.position() + stream.remaining();
  if (last > end) throwEof();
  return std::size_t((last - first) / unit);
}

} // namespace

std::string Reader::textAt(std::int64_t first, std::int64_t last) {
  std::string out(rangeUnits(*m_stream, first, last, 1), '\0');
  if (!out.empty() && m_stream->readAt(first, out.data(), out.size()) != out.size()) throwEof();
  return out;
}

std::u16string Reader::wideTextAt(std::int64_t first, std::int64_t last) {
  std::u16string out(rangeUnits(*m_stream, first, last, 2), u'\0');
  if (!out.empty() && m_stream->readAt(first, out.data(), out.size() * 2) != out.size() * 2) throwEof();
  for (char16_t& u : out) u = inOrder(u, m_order);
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
    // For n = 100000 the rounds ask for 65536 and 34464 bytes; after a short read this trims the
    // string to what arrived.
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
