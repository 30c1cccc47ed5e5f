// The module's version block: the numeric file version and string table that the build generates per module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVLib {

struct VersionBlock {
  struct String {
    const char* key;
    const char* value; // UTF-8
  };
  std::uint32_t fileVersionMS; // major in the high 16 bits, minor * 100 + patch in the low 16 bits
  std::uint32_t fileVersionLS; // the build number: two 16-bit halves
  const String* strings;
  std::size_t stringCount;

  // The value stored under key, or null when the block has no such key.
  const char* find(std::string_view key) const noexcept {
    for (std::size_t i = 0; i < stringCount; ++i)
      if (strings[i].key && key == strings[i].key) return strings[i].value;
    return nullptr;
  }
};

// The block linked into this module (cmake/KVVersion.cmake generates it); the core library carries
// the project's own block, which a deliverable may replace with one of its own.
const VersionBlock* moduleVersionBlock() noexcept;

} // namespace KVLib
