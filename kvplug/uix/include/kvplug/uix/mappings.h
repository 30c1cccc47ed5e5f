// Assignments of parameters to sources: host automation slots and MIDI controllers. A table
// knows each key's one source and, under each source, every entry {key, parameter, filter}; the
// keys are type-erased, hashed and compared by the functions the owner gives.
#pragma once

#include <kvplug/midi/controllers.h>
#include <kvplug/param/parameter.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace KVPlug::Uix {

// A host automation slot (alternative 0) or a MIDI controller (alternative 1).
using Source = std::variant<std::int32_t, Midi::Ctrl>;
// Whether an event of the source (with the channel of a MIDI event) may act on the key.
using Filter = std::function<bool(const std::any& key, Source source, std::optional<Midi::Channel> channel)>;
using KeyHash = std::function<std::uint64_t(const std::any&)>;
using KeyEqual = std::function<bool(const std::any&, const std::any&)>;

class MappingTable {
public:
  struct Entry {
    std::any key;
    ParameterPtr parameter;
    Filter filter;
  };
  using BySource = std::unordered_multimap<std::int32_t, Entry>;

  MappingTable(KeyHash hash, KeyEqual equal);

  // Removes the key's entry under its earlier source; with a parameter, records key -> source
  // and adds the entry under the source; without one the key stays unassigned. Hands back the
  // earlier source. A failing hash or equality leaves the table as it was.
  std::optional<std::int32_t> assign(const std::any& key, std::int32_t source, ParameterPtr parameter, Filter filter);
  std::optional<std::int32_t> find(const std::any& key) const;
  // The entries under a source, in bucket order; no allocation.
  std::pair<BySource::const_iterator, BySource::const_iterator> entries(std::int32_t source) const {
    return m_bySource.equal_range(source);
  }
  bool hasEntries(std::int32_t source) const { return m_bySource.find(source) != m_bySource.end(); }
  const BySource& all() const noexcept { return m_bySource; }
  std::size_t size() const noexcept { return m_byKey.size(); }
  bool empty() const noexcept { return m_byKey.empty(); }
  void clear() noexcept;
  // Removes every entry whose key the predicate picks, visiting in table order; whether
  // anything went. What the predicate throws stops the pass; what went before stays gone.
  bool removeIf(const std::function<bool(const Entry&)>& pick);

  // The same keys with the same sources; parameters and filters are not compared.
  friend bool operator==(const MappingTable& a, const MappingTable& b);

private:
  struct Hash {
    std::size_t operator()(const std::any& k) const { return std::size_t((*fn)(k)); }
    const KeyHash* fn;
  };
  struct Equal {
    bool operator()(const std::any& a, const std::any& b) const { return (*fn)(a, b); }
    const KeyEqual* fn;
  };

  // Held apart, so that the map's functors stay valid when the table moves.
  std::shared_ptr<const std::pair<KeyHash, KeyEqual>> m_functions;
  std::unordered_map<std::any, std::int32_t, Hash, Equal> m_byKey;
  BySource m_bySource;
};

// A host-slot table and a controller table.
class Mappings {
public:
  virtual ~Mappings() = default;
  virtual const MappingTable& automation() const = 0;
  virtual MappingTable& automation() = 0;
  virtual const MappingTable& midi() const = 0;
  virtual MappingTable& midi() = 0;
};

class MappingsImpl : public Mappings {
public:
  MappingsImpl(const KeyHash& hash, const KeyEqual& equal) : m_automation(hash, equal), m_midi(hash, equal) {}

  const MappingTable& automation() const override { return m_automation; }
  MappingTable& automation() override { return m_automation; }
  const MappingTable& midi() const override { return m_midi; }
  MappingTable& midi() override { return m_midi; }

  friend bool operator==(const MappingsImpl& a, const MappingsImpl& b) {
    return a.m_automation == b.m_automation && a.m_midi == b.m_midi;
  }

private:
  MappingTable m_automation;
  MappingTable m_midi;
};

} // namespace KVPlug::Uix
