// 64-bit FNV-1a: the hash that the caches of the drawing layer key their maps with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVUi {

constexpr std::uint64_t fnv1a64(const void* data, std::size_t n,
                                std::uint64_t h = 14695981039346656037ull) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
inline std::uint64_t fnv1a64(std::string_view s) noexcept { return fnv1a64(s.data(), s.size()); }

// Identity hash of an object's address over its eight bytes.
struct AddressHash {
  std::size_t operator()(const void* p) const noexcept { return std::size_t(fnv1a64(&p, sizeof p)); }
};

} // namespace KVUi
