// The SHA-1 block function, portable and with the processor's SHA instructions where present.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KVLib::detail {

// Runs the block function over blocks * 64 bytes, updating the five chaining values.
void sha1Compress(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) noexcept;
void sha1CompressPortable(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) noexcept;
// False when the processor lacks the SHA extensions; h is then unchanged.
bool sha1CompressAccelerated(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) noexcept;

} // namespace KVLib::detail
