// SHA-1 digests (FIPS 180-1) of byte sequences that arrive in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVLib {

// Reading the digest does not end the message: more bytes may follow, and the next digest
// covers everything given so far. Not copyable; a moved-from object must only be destroyed.
class SHA1 {
public:
  SHA1();
  SHA1(SHA1&& other) noexcept;
  SHA1& operator=(SHA1&& other) noexcept;
  SHA1(const SHA1&) = delete;
  SHA1& operator=(const SHA1&) = delete;
  ~SHA1();

  void update(const void* data, std::size_t length);

  // The 20 digest bytes, cached until the next update.
  const std::vector<std::uint8_t>& digest();
  static constexpr std::size_t size() noexcept { return 20; }
  // 40 lower-case hexadecimal digits, computed afresh on every call.
  std::string hexDigest() const;

private:
  struct State;
  std::vector<std::uint8_t> m_digestCache;
  std::unique_ptr<State> m_state;
};

} // namespace KVLib
