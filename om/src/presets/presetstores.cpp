/*
 * Builds the preset stores under the "presets" folder of a data folder and hands them out by key:
 * settings types through find(), effect kinds through effect(). The constructor registers them
 * all, and both lookups throw on a key it did not register. PresetStoresDeleter writes the typed
 * stores back before it destroys the object.
 */
#include <om/presets/presetstores.h>

#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>
#include <om/presets/samplerpreset.h>
#include <om/presets/splicemap.h>
#include <om/presets/wavesort.h>

#include <omengine/curvepreset.h>
#include <omengine/modpreset.h>

#include <kvplug/fx/arpeggiator.h>
#include <kvplug/fx/unit.h>

#include <cctype>
#include <stdexcept>

namespace OM {

namespace {

const std::string extension = ".preset";

// [[noreturn]] lets find() and effect() use the iterator straight after their end check.
[[noreturn]] void noStore() { throw std::out_of_range("invalid unordered_map<K, T> key"); }

} // namespace

// A kind named "Delay" gets the folder fx/delay; two kinds whose names differ only in case would
// share a folder.
std::string PresetStores::effectFolder(std::int32_t type) {
  std::string name(KVPlug::FX::Unit::kindName(type));
  // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative, hence the cast.
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return KVLib::FS::joinPath(std::string("fx"), name);
}

PresetStores::PresetStores(const KVLib::FS::Filename& dataFolder) {
  const std::string root = KVLib::FS::joinPath(dataFolder.str(), std::string("presets"));
  // The type is the lookup key, so find() must be given exactly the one registered here. emplace
  // keeps the first entry if a type is registered twice.
  auto typed = [&](const char* folder, const KVPlug::DataAdaptor& adaptor, std::type_index type) {
    m_typed.emplace(type, KVPlug::Presets(adaptor, KVLib::FS::Filename::join(root, folder), extension));
  };
  typed("modulation", OMEngine::Modulation::matrixPresetAdaptor(), typeid(OMEngine::Modulation::Matrix));
  // The two curve stores are keyed by the Ref to the curve, not by the curve type itself.
  typed("curves", OMEngine::modCurveAdaptor(), typeid(KVLib::Ref<OMEngine::ModCurve>));
  typed("velocity", OMEngine::velocityCurveAdaptor(), typeid(KVLib::Ref<OMEngine::VelocityCurve>));
  typed("automapper", autoMapperPresetAdaptor(), typeid(AutoMapperOptions));
  typed("matrixgenerator", matrixGenPresetAdaptor(), typeid(MatrixGenOptions));
  typed("arpeggiator", KVPlug::FX::arpeggiatorPresetAdaptor(), typeid(KVPlug::FX::Arpeggiator::Params));
  typed("sampler", samplerPresetAdaptor(), typeid(SamplerPreset));
  typed("wavereorder", waveSortPresetAdaptor(), typeid(WaveSorts));
  typed("splicemapper", spliceMapPresetAdaptor(), typeid(SpliceMapOptions));
  for (std::int32_t type : KVPlug::FX::Unit::KindList::values)
    m_effects.emplace(type, KVPlug::Presets(KVPlug::FX::unitPresetAdaptor(),
                                            KVLib::FS::Filename::join(root, effectFolder(type)), extension));
}

KVPlug::Presets& PresetStores::find(std::type_index type) {
  const auto it = m_typed.find(type);
  if (it == m_typed.end()) noStore();
  return it->second;
}

KVPlug::Presets& PresetStores::effect(std::int32_t type) {
  const auto it = m_effects.find(type);
  if (it == m_effects.end()) noStore();
  return it->second;
}

// Stores without presets are passed over.
void PresetStores::saveAll() {
  for (auto& [type, store] : m_typed)
    if (store.size() > 0) store.saveAll();
}

// Adds up what the stores report, going on to the next store after one has failures. Being
// noexcept, it ends the program if a store throws.
std::size_t PresetStores::writeBack() noexcept {
  std::size_t failures = 0;
  for (auto& [type, store] : m_typed) failures += store.writeBack();
  return failures;
}

void PresetStores::rescanAll() {
  for (auto& [type, store] : m_typed) store.rescan();
}

void PresetStoresDeleter::operator()(PresetStores* stores) const noexcept {
  if (stores == nullptr) return;
  stores->writeBack();
  delete stores;
}

PresetStoresPtr makePresetStores(const KVLib::FS::Filename& dataFolder) {
  return PresetStoresPtr(new PresetStores(dataFolder));
}

} // namespace OM
