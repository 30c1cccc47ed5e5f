/*
 * Builds UUIDs from text, random bytes, raw bytes, two integers or a SHA-1 hash, and writes them
 * as 36 lower-case characters. Bytes are held in the order they are printed, and malformed input
 * throws instead of giving a partial value.
 */
#include <kvlib/core/uuid.h>

#include <kvlib/core/sha1.h>

#include "platform/random.h"

#include <cstring>
#include <istream>
#include <stdexcept>

namespace KVLib {
namespace {

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool isDashAt(std::size_t i) noexcept { return i == 8 || i == 13 || i == 18 || i == 23; }

} // namespace

UUID UUID::parse(std::string_view text) {
  UUID u;
  bool ok = text.size() == 36;
  for (std::size_t i = 0, byte = 0; ok && i < 36;) {
    if (isDashAt(i)) {
      ok = text[i] == '-';
      ++i;
      continue;
    }
    // The length check and the fixed dash places keep i + 1 in range: the last pair is 34 and 35.
    // A bad digit still stores a byte, but u is then lost to the throw.
    const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    ok = hi >= 0 && lo >= 0;
    u.m_bytes[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  if (!ok) throw std::invalid_argument("Could not parse UUID string: " + std::string(text));
  return u;
}

UUID UUID::create() {
  UUID u;
  if (!platform::randomBytes(u.m_bytes, sizeof u.m_bytes)) throw std::runtime_error("Could not create UUID");
  // Marks version 4 in the high half of byte 6, and the variant in the top two bits of byte 8:
  // 0xFF becomes 0xBF.
  u.m_bytes[6] = static_cast<std::uint8_t>((u.m_bytes[6] & 0x0F) | 0x40);
  u.m_bytes[8] = static_cast<std::uint8_t>((u.m_bytes[8] & 0x3F) | 0x80);
  return u;
}

UUID UUID::fromBytes(std::string_view bytes) {
  if (bytes.size() != 16) throw std::invalid_argument("Invalid length");
  UUID u;
  std::memcpy(u.m_bytes, bytes.data(), 16);
  return u;
}

UUID UUID::fromHalves(std::uint64_t high, std::uint64_t low) noexcept {
  UUID u;
  for (int i = 0; i < 8; ++i) {
    u.m_bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    u.m_bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  return u;
}

UUID UUID::fromSHA1(SHA1&& hash) {
  SHA1 consumed(std::move(hash));
  const auto& digest = consumed.digest();
  UUID u;
  // Only the first 16 of the 20 digest bytes are used; the marks below are for version 5.
  std::memcpy(u.m_bytes, digest.data(), 16);
  u.m_bytes[6] = static_cast<std::uint8_t>((u.m_bytes[6] & 0x0F) | 0x50);
  u.m_bytes[8] = static_cast<std::uint8_t>((u.m_bytes[8] & 0x3F) | 0x80);
  return u;
}

UUID UUID::fromName(const std::vector<std::uint8_t>& name) {
  SHA1 hash;
  // Just the given bytes are hashed; a namespace UUID has to be part of name already.
  hash.update(name.data(), name.size());
  return fromSHA1(std::move(hash));
}

std::string UUID::toString() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[m_bytes[i] >> 4]);
    out.push_back(digits[m_bytes[i] & 15]);
  }
  return out;
}

std::istream& operator>>(std::istream& in, UUID& uuid) {
  std::string word;
  // A failed read leaves uuid alone, while a malformed word throws from parse().
  if (in >> word) uuid = UUID::parse(word);
  return in;
}

} // namespace KVLib
