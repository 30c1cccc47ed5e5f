#include <kvui/transfer/referencelist.h>

#include <algorithm>
#include <random>
#include <unordered_map>

namespace KVUi::detail {

namespace {

// Tokens start at a random place on every load: a payload left on the clipboard by an earlier
// load of this module at the same address then names nothing here.
std::uint64_t firstToken() {
  std::random_device rd;
  const std::uint64_t v = (std::uint64_t(rd()) << 32) ^ rd();
  return (v >> 2) | 1;
}

struct Tokens {
  std::uint64_t next = firstToken();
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

void writeLocalHead(KVLib::IO::Writer& w, const void* flavour, std::uint64_t count) {
  w.write(std::int32_t(KVLib::processId()));
  w.write(std::uint64_t(reinterpret_cast<std::uintptr_t>(KVLib::moduleHandle())));
  w.write(std::uint64_t(reinterpret_cast<std::uintptr_t>(flavour)));
  w.write(count);
}

std::uint64_t readLocalHead(KVLib::IO::Reader& r, const void* flavour, std::size_t bytes, std::size_t itemSize) {
  auto pid = r.read<std::int32_t>();
  auto module = r.read<std::uint64_t>();
  auto packer = r.read<std::uint64_t>();
  if (pid != KVLib::processId() || module != reinterpret_cast<std::uintptr_t>(KVLib::moduleHandle()) ||
      packer != reinterpret_cast<std::uintptr_t>(flavour))
    throw std::invalid_argument("Cannot read foreign memory");
  auto count = r.read<std::uint64_t>();
  constexpr std::size_t head = 28;
  if (bytes < head || count > std::uint64_t(bytes - head) / itemSize) KVLib::IO::throwEof();
  return count;
}

} // namespace KVUi::detail
