#include <kvplug/uix/mappings.h>

namespace KVPlug::Uix {

MappingTable::MappingTable(KeyHash hash, KeyEqual equal)
    : m_functions(std::make_shared<const std::pair<KeyHash, KeyEqual>>(std::move(hash), std::move(equal))),
      m_byKey(8, Hash{&m_functions->first}, Equal{&m_functions->second}) {}

std::optional<std::int32_t> MappingTable::assign(const std::any& key, std::int32_t source, ParameterPtr parameter,
                                                 Filter filter) {
  const Equal equal{&m_functions->second};
  std::optional<std::int32_t> previous;
  auto at = m_byKey.find(key);
  if (at != m_byKey.end()) {
    previous = at->second;
    auto [first, last] = m_bySource.equal_range(at->second);
    for (auto i = first; i != last; ++i)
      if (equal(i->second.key, key)) {
        m_bySource.erase(i);
        break;
      }
    m_byKey.erase(at);
  }
  if (parameter) {
    m_byKey.emplace(key, source);
    m_bySource.emplace(source, Entry{key, std::move(parameter), std::move(filter)});
  }
  return previous;
}

std::optional<std::int32_t> MappingTable::find(const std::any& key) const {
  auto at = m_byKey.find(key);
  if (at == m_byKey.end()) return std::nullopt;
  return at->second;
}

void MappingTable::clear() noexcept {
  m_byKey.clear();
  m_bySource.clear();
}

bool MappingTable::removeIf(const std::function<bool(const Entry&)>& pick) {
  bool removed = false;
  for (auto i = m_bySource.begin(); i != m_bySource.end();) {
    if (pick(i->second)) {
      m_byKey.erase(i->second.key);
      i = m_bySource.erase(i);
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

bool operator==(const MappingTable& a, const MappingTable& b) {
  if (a.m_byKey.size() != b.m_byKey.size()) return false;
  for (const auto& [key, source] : a.m_byKey) {
    auto at = b.m_byKey.find(key);
    if (at == b.m_byKey.end() || at->second != source) return false;
  }
  return true;
}

} // namespace KVPlug::Uix
