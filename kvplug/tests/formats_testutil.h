// Helpers of the sample-format tests: building RIFF and IFF files byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace FormatsTest {

// Bytes appended in either byte order.
struct Bytes {
  std::string b;

  Bytes& u8(std::uint32_t v) {
    b.push_back(char(v & 0xFF));
    return *this;
  }
  Bytes& u16le(std::uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes& u32le(std::uint32_t v) { return u16le(v).u16le(v >> 16); }
  Bytes& u16be(std::uint32_t v) { return u8(v >> 8).u8(v); }
  Bytes& u32be(std::uint32_t v) { return u16be(v >> 16).u16be(v); }
  Bytes& f32le(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u32le(u);
  }
  // A four-character code stored as a little-endian number ("adtl" as "ltda").
  Bytes& codele(const char* c) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | std::uint8_t(c[i] ? c[i] : 0);
    return u32le(v);
  }
  Bytes& str(const std::string& s) {
    b += s;
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    b.append(n, '\0');
    return *this;
  }
  operator const std::string&() const { return b; }
};

// A chunk: id, 32-bit size, payload and a pad byte for an odd payload.
inline std::string chunk(const std::string& id, const std::string& payload, bool bigEndian = false) {
  Bytes c;
  c.str(id.substr(0, 4));
  if (bigEndian)
    c.u32be(std::uint32_t(payload.size()));
  else
    c.u32le(std::uint32_t(payload.size()));
  c.str(payload);
  if (payload.size() % 2) c.u8(0);
  return c.b;
}

inline std::string riff(const std::string& form, const std::string& chunks) {
  return chunk("RIFF", form + chunks);
}

inline std::string form(const std::string& type, const std::string& chunks) {
  return chunk("FORM", type + chunks, true);
}

// A plain format chunk (16 bytes).
inline std::string fmtChunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes f;
  const std::uint32_t block = channels * ((bits + 7) / 8);
  f.u16le(tag).u16le(channels).u32le(rate).u32le(rate * block).u16le(block).u16le(bits);
  return chunk("fmt ", f);
}

// An extensible format chunk (40 bytes) whose sub-format starts with `subTag`.
inline std::string fmtExtensible(std::uint16_t subTag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                                 std::uint16_t validBits, std::uint16_t extensionSize = 22) {
  Bytes f;
  const std::uint32_t block = channels * ((bits + 7) / 8);
  f.u16le(0xFFFE).u16le(channels).u32le(rate).u32le(rate * block).u16le(block).u16le(bits);
  f.u16le(extensionSize).u16le(validBits).u32le(0).u32le(subTag).u16le(0).u16le(0x10);
  f.str(std::string("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8));
  return chunk("fmt ", f);
}

} // namespace FormatsTest
