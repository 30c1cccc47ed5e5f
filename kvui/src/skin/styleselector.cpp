// The process-wide style name tables. UI thread only; nothing is locked.
#include <kvui/skin/styleselector.h>

#include <kvui/types/hash.h>

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>

namespace KVUi {
namespace {

template <typename Value>
struct Entry {
  std::uint64_t uses = 0;
  Value value;
};

struct ValueHash {
  std::size_t operator()(const std::string& s) const noexcept { return std::size_t(fnv1a64(s)); }
  std::size_t operator()(const std::vector<std::uint16_t>& v) const noexcept {
    return std::size_t(fnv1a64(v.data(), v.size() * sizeof(std::uint16_t)));
  }
};

// The entries, with two indexes that give the answers of a scan from the first entry without
// scanning: an entry in use with an equal value (there is at most one), else the last free entry
// (the highest free position), else a new entry at the end.
template <typename Value>
struct Table {
  std::vector<Entry<Value>> entries;
  std::unordered_map<Value, std::size_t, ValueHash> inUse;
  std::set<std::size_t> free;

  std::size_t size() const noexcept { return entries.size(); }
  Entry<Value>& operator[](std::size_t i) noexcept { return entries[i]; }

  void addUse(std::size_t i) noexcept {
    // Holders own uses, so a free entry only gains one through a raw handle: it is in use again.
    if (entries[i].uses++ == 0) {
      free.erase(i);
      try { inUse.emplace(entries[i].value, i); } catch (...) {}
    }
  }
  // True when the entry became free.
  bool release(std::size_t i) noexcept {
    auto& e = entries[i];
    if (e.uses == 0) return false;
    if (--e.uses > 0) return false;
    inUse.erase(e.value);
    free.insert(i);
    return true;
  }
};

Table<std::string>& nameTable(int table) {
  static Table<std::string> tables[3];
  return tables[table];
}

Table<std::vector<std::uint16_t>>& setTable() {
  static Table<std::vector<std::uint16_t>> table;
  return table;
}

const std::string& emptyText() {
  static const std::string empty;
  return empty;
}

const std::vector<std::uint16_t>& emptySet() {
  static const std::vector<std::uint16_t> empty;
  return empty;
}

// Returns the handle and whether the entry is new.
template <typename Value>
std::pair<std::uint16_t, bool> internIn(Table<Value>& table, Value&& value) {
  if (auto it = table.inUse.find(value); it != table.inUse.end()) {
    table.addUse(it->second);
    return {static_cast<std::uint16_t>(it->second + 1), false};
  }
  std::size_t slot;
  if (!table.free.empty()) {
    slot = *table.free.rbegin();
  } else {
    // Handles are 16 bits wide and 0 means none.
    if (table.size() >= std::numeric_limits<std::uint16_t>::max())
      throw std::length_error("Too many style names");
    table.entries.emplace_back();
    slot = table.size() - 1;
  }
  table.inUse.emplace(value, slot);   // may throw: nothing has changed yet but an empty entry
  table.free.erase(slot);
  table[slot].uses = 1;
  table[slot].value = std::move(value);
  return {static_cast<std::uint16_t>(slot + 1), true};
}

template <typename Value>
Entry<Value>* entryOf(Table<Value>& table, std::uint16_t handle) noexcept {
  if (handle == 0 || handle > table.size()) return nullptr;
  return &table[handle - 1];
}

} // namespace

namespace StyleNames {

std::uint16_t intern(int table, std::string text) {
  if (text.empty()) return 0;
  return internIn(nameTable(table), std::move(text)).first;
}

void addUse(int table, std::uint16_t handle) noexcept {
  if (entryOf(nameTable(table), handle)) nameTable(table).addUse(handle - 1u);
}

void release(int table, std::uint16_t handle) noexcept {
  if (entryOf(nameTable(table), handle)) nameTable(table).release(handle - 1u);
}

const std::string& text(int table, std::uint16_t handle) noexcept {
  auto* e = entryOf(nameTable(table), handle);
  return e && e->uses > 0 ? e->value : emptyText();
}

std::uint64_t useCount(int table, std::uint16_t handle) noexcept {
  auto* e = entryOf(nameTable(table), handle);
  return e ? e->uses : 0;
}

std::size_t tableSize(int table) noexcept { return nameTable(table).size(); }

std::uint16_t internClassSet(std::vector<std::uint16_t> classes) {
  if (classes.empty()) return 0;
  std::vector<std::uint16_t> held = classes;
  // When this throws, the caller still owns its uses.
  auto r = internIn(setTable(), std::move(classes));
  // An existing set already holds its classes' uses: give the caller's back.
  if (!r.second)
    for (auto c : held) release(ClassTable, c);
  return r.first;
}

void addClassSetUse(std::uint16_t handle) noexcept {
  if (entryOf(setTable(), handle)) setTable().addUse(handle - 1u);
}

void releaseClassSet(std::uint16_t handle) noexcept {
  auto* e = entryOf(setTable(), handle);
  // A set that becomes free lets its class names go at once, so their slots can be reused.
  if (e && setTable().release(handle - 1u))
    for (auto c : e->value) release(ClassTable, c);
}

const std::vector<std::uint16_t>& classSet(std::uint16_t handle) noexcept {
  auto* e = entryOf(setTable(), handle);
  return e && e->uses > 0 ? e->value : emptySet();
}

std::uint64_t classSetUseCount(std::uint16_t handle) noexcept {
  auto* e = entryOf(setTable(), handle);
  return e ? e->uses : 0;
}

} // namespace StyleNames

StyleSelector::ClassSet::ClassSet(std::vector<ClassName> classes) {
  std::vector<std::uint16_t> raw;
  raw.reserve(classes.size());
  for (auto& c : classes) raw.push_back(c.handle());
  m_handle = StyleNames::internClassSet(raw);   // may throw: the names still own their uses
  for (auto& c : classes) c.detach();
}

std::vector<std::string> StyleSelector::nameOf(const ClassSet& s) {
  std::vector<std::string> out;
  for (auto c : s.classes()) out.push_back(className(c));
  return out;
}

void StyleSelector::mergeClasses(std::vector<ClassName> added) {
  if (added.empty()) {
    m_classes = ClassSet();
    return;
  }
  std::vector<ClassName> all;
  const auto& current = m_classes.classes();
  all.reserve(current.size() + added.size());
  for (auto c : current) {
    StyleNames::addUse(StyleNames::ClassTable, c);
    all.push_back(ClassName::adopt(c));
  }
  for (auto& c : added)
    if (c) all.push_back(std::move(c));
  std::sort(all.begin(), all.end(), [](const ClassName& a, const ClassName& b) { return a.handle() < b.handle(); });
  // Duplicates release their uses as they go.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  m_classes = ClassSet(std::move(all));
}

} // namespace KVUi
