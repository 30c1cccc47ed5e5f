// Typed values written in either byte order over an output stream, and a writer that owns its file.
#pragma once

#include <kvlib/io/filestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/stream.h>

#include <concepts>
#include <cstdint>
#include <string_view>

namespace KVLib::IO {

class Writer {
public:
  explicit Writer(OutStream& stream, ByteOrder order = LittleEndian) noexcept : m_order(order), m_stream(&stream) {}

  template <BinaryValue T>
  Writer& write(T value) {
    value = inOrder(value, m_order);
    m_stream->write(&value, sizeof value);
    return *this;
  }
  template <ByteOrderTag Order, BinaryValue T>
  Writer& write(T value) {
    value = inOrder(value, Order::order);
    m_stream->write(&value, sizeof value);
    return *this;
  }
  // Always in character order. Only a fourcc itself is taken, so that a text
  // passed by mistake is not cut to four characters.
  template <std::same_as<fourcc> F>
  Writer& write(F code) {
    return write<BE>(code.value);
  }
  Writer& write(const void* bytes, std::size_t n) {
    m_stream->write(bytes, n);
    return *this;
  }
  // Places bytes at an absolute position; the write position does not move.
  Writer& writeAt(std::int64_t position, const void* bytes, std::size_t n) {
    m_stream->writeAt(position, bytes, n);
    return *this;
  }

  std::int64_t position() const noexcept { return m_stream->position(); }
  Writer& seek(std::int64_t offset, int whence) {
    m_stream->seek(offset, whence);
    return *this;
  }
  // Write failures surface here, not in destructors.
  Writer& flush() {
    m_stream->flush();
    return *this;
  }

  OutStream& stream() const noexcept { return *m_stream; }
  ByteOrder order() const noexcept { return m_order; }

protected:
  ByteOrder m_order;
  OutStream* m_stream;
};

namespace Detail {
struct FileWriterStream {
  FileOutStream file;
};
} // namespace Detail

// A Writer with its own file. Call close() to learn whether the data arrived;
// the destructor only writes what is left as a last resort.
class FileWriter : private Detail::FileWriterStream, public Writer {
public:
  explicit FileWriter(std::string_view name, ByteOrder order = LittleEndian);
  explicit FileWriter(FS::File file, ByteOrder order = LittleEndian);

  void close() { file.close(); }
};

} // namespace KVLib::IO
