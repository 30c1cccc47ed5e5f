// Cryptographically strong random bytes from the operating system.
#pragma once

#include <cstddef>

namespace KVLib::platform {

// Fills n bytes; false when the system could not deliver them.
bool randomBytes(void* out, std::size_t n) noexcept;

} // namespace KVLib::platform
