/*
 * Finds resource entries across the tables that registry() yields, the first match in registry
 * order winning. Entries with a name are reachable by name alone and the rest by id alone.
 */
#include <kvlib/res/table.h>

#include <cstring>

namespace KVLib {

namespace {

// Folds ASCII letters only, so bytes of other characters must match exactly; the length test up
// front keeps name[i] in range.
bool sameName(const char* stored, std::string_view name) noexcept {
  std::size_t n = std::strlen(stored);
  if (n != name.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(stored[i]), b = static_cast<unsigned char>(name[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

} // namespace

const ResourceTable::Entry* ResourceTable::find(std::string_view storedName) noexcept {
  for (const ResourceTable* t : registry())
    for (const Entry& e : *t)
      if (e.name && sameName(e.name, storedName)) return &e;
  return nullptr;
}

const ResourceTable::Entry* ResourceTable::find(std::uint32_t id) noexcept {
  for (const ResourceTable* t : registry())
    for (const Entry& e : *t)
      if (!e.name && e.id == id) return &e;
  return nullptr;
}

} // namespace KVLib
