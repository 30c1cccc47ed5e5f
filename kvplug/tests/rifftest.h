// Helpers of the object store tests: chunk bytes made by hand, saving to and loading from memory.
#pragma once

#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>
#include <kvplug/riff/store.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ios>
#include <string>
#include <string_view>
#include <system_error>

namespace RiffTest {

using Bytes = std::string;

// Shifts put the lowest byte first whatever the host's byte order: 0x01020304 gives 04 03 02 01.
// The braces list single chars, so zero bytes are kept.
inline Bytes le32(std::uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
inline Bytes le16(std::uint16_t v) { return {char(v), char(v >> 8)}; }
inline Bytes f32(float f) {
  std::uint32_t u;
  // Copies the bit pattern rather than converting the value, so 1.0f is written as 00 00 80 3F.
  std::memcpy(&u, &f, 4);
  return le32(u);
}
inline Bytes id4(std::string_view id) {
  Bytes b(id);
  // Shorter ids are filled with zero bytes and longer ones cut, which keeps a chunk header at 8
  // bytes.
  b.resize(4, '\0');
  return b;
}
// A chunk with its pad byte; `size` overrides the payload length in the header.
inline Bytes chunk(std::string_view id, const Bytes& payload, std::int64_t size = -1) {
  // Only a negative size means the real length; 0 is written as given. The payload goes in whole
  // either way, so a header can claim more or less than follows.
  Bytes b = id4(id) + le32(size < 0 ? std::uint32_t(payload.size()) : std::uint32_t(size)) + payload;
  // Parity comes from the real payload, not the override, and the pad is not counted: 3 bytes make
  // 8 + 3 + 1 = 12, with 3 in the header.
  if (payload.size() & 1) b += '\0';
  return b;
}

template <typename T>
Bytes save(const T& object) {
  KVLib::IO::ByteStream out;
  KVLib::IO::Writer writer(out);
  KVPlug::IO::RiffStore store;
  store.save(writer, object);
  const auto& d = out.data();
  return Bytes(d.begin(), d.end());
}

// Fills the caller's object, which stays available for checks even if loading throws.
template <typename T>
void loadInto(T& object, const Bytes& bytes) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  KVLib::IO::Reader reader(in);
  KVPlug::IO::RiffStore store;
  store.load_impl(object, reader);
}

template <typename T>
T load(const Bytes& bytes) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  KVLib::IO::Reader reader(in);
  KVPlug::IO::RiffStore store;
  return store.load<T>(reader);
}

inline bool isEof(const std::ios_base::failure& e) { return e.code() == std::io_errc::stream; }

} // namespace RiffTest

// Exceptions of other types pass through to the caller.
#define EXPECT_EOF(statement)                                                   \
  do {                                                                          \
    try {                                                                       \
      statement;                                                                \
      ADD_FAILURE() << "no eof from " #statement;                               \
    } catch (const std::ios_base::failure& e) {                                 \
      EXPECT_TRUE(RiffTest::isEof(e)) << e.what();                              \
    }                                                                           \
  } while (0)
