// The tables of embedded resources that the build generates (cmake/KVResources.cmake);
// each registers itself while the module loads.
#pragma once

#include <kvlib/core/autoregistered.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVLib {

class ResourceTable : public AutoRegistry<ResourceTable> {
public:
  struct Entry {
    // The stored name, with a backslash before every "@"; null for a numbered entry.
    const char* name;
    std::uint32_t id;
    const unsigned char* data;
    std::size_t size;
  };

  ResourceTable(const Entry* entries, std::size_t count) noexcept : m_entries(entries), m_count(count) {}
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

  // Searches every registered table in registration order; null when none has the entry.
  // Stored names compare without regard to ASCII letter case.
  static const Entry* find(std::string_view storedName) noexcept;
  static const Entry* find(std::uint32_t id) noexcept;

  const Entry* begin() const noexcept { return m_entries; }
  const Entry* end() const noexcept { return m_entries + m_count; }

private:
  const Entry* m_entries;
  std::size_t m_count;
};

} // namespace KVLib
