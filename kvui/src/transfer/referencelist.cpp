#include <kvui/transfer/referencelist.h>

#include <algorithm>
#include <unordered_map>

namespace KVUi::detail {

namespace {

struct Tokens {
  std::uint64_t next = 1;
  std::size_t pruneAt = 64;
  std::unordered_map<std::uint64_t, ReferenceRegistry::Entry> entries;
};

Tokens& tokens() {
  static Tokens t;
  return t;
}

} // namespace

std::uint64_t ReferenceRegistry::add(Entry e) {
  Tokens& t = tokens();
  // Pruning whenever the table doubles keeps it within twice the live entries, at a constant
  // cost per token.
  if (t.entries.size() >= t.pruneAt) {
    std::erase_if(t.entries, [](const auto& kv) { return !kv.second.alive(kv.second.weak.get()); });
    t.pruneAt = std::max<std::size_t>(64, 2 * t.entries.size());
  }
  std::uint64_t token = t.next++;
  t.entries.emplace(token, std::move(e));
  return token;
}

const ReferenceRegistry::Entry* ReferenceRegistry::find(std::uint64_t token) {
  Tokens& t = tokens();
  auto it = t.entries.find(token);
  return it == t.entries.end() ? nullptr : &it->second;
}

std::size_t ReferenceRegistry::size() { return tokens().entries.size(); }

} // namespace KVUi::detail
