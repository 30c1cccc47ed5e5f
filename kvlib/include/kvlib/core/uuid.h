// 128-bit identifiers: parsed and printed in the 8-4-4-4-12 form, made at random, or derived
// from a name with SHA-1 (version 5).
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace KVLib {

class SHA1;

// Sixteen bytes in RFC 4122 order; the default value is the nil UUID. Ordering is byte-wise,
// which is the order of the text form.
class UUID {
public:
  constexpr UUID() noexcept = default;

  // Exactly 36 characters, 8-4-4-4-12 hexadecimal digits in either case, no braces.
  // Throws std::invalid_argument "Could not parse UUID string: <text>".
  static UUID parse(std::string_view text);
  // A new random (version 4) identifier; throws std::runtime_error "Could not create UUID".
  static UUID create();
  // The sixteen bytes as they are; any other length throws std::invalid_argument "Invalid length".
  static UUID fromBytes(std::string_view bytes);
  // high gives bytes 0-7, low bytes 8-15, each most significant byte first.
  static UUID fromHalves(std::uint64_t high, std::uint64_t low) noexcept;
  // Version 5 from the first 16 digest bytes of a hash; the hash is consumed.
  static UUID fromSHA1(SHA1&& hash);
  // Version 5 from the SHA-1 of exactly these bytes; no namespace is put in front.
  static UUID fromName(const std::vector<std::uint8_t>& name);

  // Lower case, for example "6ba7b810-9dad-11d1-80b4-00c04fd430c8".
  std::string toString() const;
  const std::uint8_t* bytes() const noexcept { return m_bytes; }

  friend constexpr bool operator==(const UUID&, const UUID&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const UUID&, const UUID&) noexcept = default;

private:
  std::uint8_t m_bytes[16] = {};
};

// Reads one white-space-delimited word and parses it as UUID::parse does (throwing likewise).
std::istream& operator>>(std::istream& in, UUID& uuid);

} // namespace KVLib
