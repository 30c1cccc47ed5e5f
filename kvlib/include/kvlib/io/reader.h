// Typed values of fixed width read and written in either byte order over the byte streams.
#pragma once

#include <kvlib/io/fourcc.h>
#include <kvlib/io/stream.h>

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace KVLib::IO {

enum ByteOrder : std::uint8_t { LittleEndian = 0, BigEndian = 1 };

// The orders as types, for code that fixes the order by a template argument.
struct LE {
  static constexpr ByteOrder order = LittleEndian;
};
struct BE {
  static constexpr ByteOrder order = BigEndian;
};

template <typename T>
concept ByteOrderTag = std::same_as<T, LE> || std::same_as<T, BE>;

// Integers, floating-point values and enumerations of 1, 2, 4 or 8 bytes.
template <typename T>
concept BinaryValue = (std::is_arithmetic_v<T> || std::is_enum_v<T>) &&
                      (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

static_assert(std::endian::native == std::endian::little, "the byte swapping assumes a little-endian machine");

template <BinaryValue T>
constexpr T byteSwap(T value) noexcept {
  if constexpr (sizeof(T) == 1) {
    return value;
  } else {
    using U = std::conditional_t<sizeof(T) == 2, std::uint16_t, std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
    U u = std::bit_cast<U>(value);
    if constexpr (sizeof(T) == 2) u = __builtin_bswap16(u);
    else if constexpr (sizeof(T) == 4) u = __builtin_bswap32(u);
    else u = __builtin_bswap64(u);
    return std::bit_cast<T>(u);
  }
}

// Converts between the machine's order and the given one (the same either way).
template <BinaryValue T>
constexpr T inOrder(T value, ByteOrder order) noexcept {
  return order == BigEndian ? byteSwap(value) : value;
}

// Throws std::ios_base::failure "eof" (std::io_errc::stream).
[[noreturn]] void throwEof();

class Reader {
public:
  explicit Reader(InStream& stream, ByteOrder order = LittleEndian) noexcept : m_order(order), m_stream(&stream) {}

  // A value in the reader's order; fewer bytes than it needs throw "eof".
  template <BinaryValue T>
  T read() {
    return inOrder(readRaw<T>(), m_order);
  }
  // A value in the order of the tag, whatever the reader's.
  template <BinaryValue T, ByteOrderTag Order>
  T read() {
    return inOrder(readRaw<T>(), Order::order);
  }
  // A value at an absolute position; the stream's position does not move.
  template <BinaryValue T>
  T readAt(std::int64_t position) {
    T v;
    if (m_stream->readAt(position, &v, sizeof v) != sizeof v) throwEof();
    return inOrder(v, m_order);
  }

  // Four bytes in character order, whatever the reader's order.
  fourcc readFourcc() { return fourcc(read<std::uint32_t, BE>()); }
  // Bytes up to the first zero byte, which is consumed; the end of the stream
  // ends the text too.
  std::string readCString();
  // 16-bit units up to the first zero unit or the end of the stream.
  std::u16string readWString() { return readWString(m_order); }
  std::u16string readWString(ByteOrder order);
  // n bytes, or fewer when fewer remain.
  std::string readString(std::size_t n);
  // The bytes, or the 16-bit units in the reader's order, from position first up to last, read
  // positionally: the stream's read position does not move. A range that runs backwards, or a
  // 16-bit range of an odd byte count, throws std::invalid_argument "Invalid text range"; one
  // that passes the end of the stream throws "eof" before anything is allocated.
  std::string textAt(std::int64_t first, std::int64_t last);
  std::u16string wideTextAt(std::int64_t first, std::int64_t last);

  InStream& stream() const noexcept { return *m_stream; }
  ByteOrder order() const noexcept { return m_order; }
  std::int64_t position() const noexcept { return m_stream->position(); }
  std::int64_t seek(std::int64_t offset, int whence) { return m_stream->seek(offset, whence); }
  std::int64_t remaining() { return m_stream->remaining(); }

private:
  template <BinaryValue T>
  T readRaw() {
    T v;
    if (m_stream->read(&v, sizeof v) != sizeof v) throwEof();
    return v;
  }

  ByteOrder m_order;
  InStream* m_stream;
};

} // namespace KVLib::IO
