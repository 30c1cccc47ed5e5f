#include <om/import/modentries.h>

#include <omengine/modamount.h>

#include <algorithm>

namespace OM::Import {

float typedAmount(OMEngine::Modulation::Dest destination, double x) {
  float value = 0;
  const OMEngine::Modulation::Amount amount{destination, value};
  KVPlug::Value typed;
  if (amount.fromNormalized(std::clamp(x, 0.0, 1.0), typed)) amount.set(typed);
  return value;
}

bool addModEntry(SoundParams& shape, std::size_t& used, const OMEngine::Modulation::Entry& entry) {
  if (used >= shape.modulation.size()) return false;
  shape.modulation[used++] = entry;
  return true;
}

} // namespace OM::Import
