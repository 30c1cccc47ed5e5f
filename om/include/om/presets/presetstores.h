// The registry of preset stores: one store per payload type that the editor's panels offer and
// one per effect type, in folders under the data folder's "presets". Made with the plug-in
// instance (every folder listed then, no preset file opened), written back when it ends.
#pragma once

#include <om/presets/splicemap.h>
#include <om/presets/wavesort.h>

#include <omengine/modulation.h>

#include <kvlib/core/enumindex.h>
#include <kvlib/fs/filename.h>
#include <kvplug/fx/unit.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/presets/presets.h>

#include <cstdint>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace OM {

// The value lists whose positions the preset payloads and panels use; a value not listed has
// the position `size`.
namespace PresetEnums {
using Channel = KVLib::enum_sequence<Midi::Channel, 17>;
using ModulationDest = KVLib::enum_sequence<OMEngine::Modulation::Dest, 46>;
using SpliceResultType = KVLib::enum_sequence<SpliceMapOptions::ResultType, 3>;
using ModulationSource = KVLib::enum_sequence<OMEngine::Modulation::Source, 293>;
using EffectType = KVPlug::FX::Unit::KindList;
using WaveSort = WaveSortIndex;
} // namespace PresetEnums

class PresetStores {
public:
  // Lists the 33 folders below dataFolder/"presets"; creates none.
  explicit PresetStores(const KVLib::FS::Filename& dataFolder);
  PresetStores(const PresetStores&) = delete;
  PresetStores& operator=(const PresetStores&) = delete;

  // The store of a payload type; std::out_of_range "invalid unordered_map<K, T> key" for a
  // type without one (effect presets are found by effect type).
  template <typename T>
  KVPlug::Presets& get() {
    return find(std::type_index(typeid(T)));
  }
  // std::out_of_range "invalid unordered_map<K, T> key" for a value outside the effect types.
  KVPlug::Presets& effect(std::int32_t type);

  // Saves the modified presets of every typed store; the first failure passes on.
  void saveAll();
  // Writes back the modified presets of every typed store, logging failures; never throws.
  // Returns the number of failures.
  std::size_t writeBack() noexcept;
  void rescanAll();

  // The folder of an effect type's store below "presets": "fx" and the type's name in lower case.
  static std::string effectFolder(std::int32_t type);

private:
  KVPlug::Presets& find(std::type_index type);

  std::unordered_map<std::type_index, KVPlug::Presets> m_typed;
  std::unordered_map<std::int32_t, KVPlug::Presets> m_effects;
};

// Writes back the typed stores before they go (the effect stores are not written back).
struct PresetStoresDeleter {
  void operator()(PresetStores* stores) const noexcept;
};
using PresetStoresPtr = std::unique_ptr<PresetStores, PresetStoresDeleter>;

PresetStoresPtr makePresetStores(const KVLib::FS::Filename& dataFolder);

} // namespace OM
