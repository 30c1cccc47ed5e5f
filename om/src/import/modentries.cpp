/*
 * Moves imported numbers into engine parameters: enum values out of range throw before the cast,
 * while amounts and key scale are clamped.
 */
#include <om/import/modentries.h>

#include <omengine/modamount.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace OM::Import {

// The result comes back through `value`, which Amount is built on; it stays 0 when fromNormalized
// refuses.
float typedAmount(OMEngine::Modulation::Dest destination, double x) {
  float value = 0;
  const OMEngine::Modulation::Amount amount{destination, value};
  KVPlug::Value typed;
  if (amount.fromNormalized(std::clamp(x, 0.0, 1.0), typed)) amount.set(typed);
  return value;
}

// A full matrix leaves both the rows and `used` as they were.
bool addModEntry(SoundParams& shape, std::size_t& used, const OMEngine::Modulation::Entry& entry) {
  if (used >= shape.modulation.size()) return false;
  shape.modulation[used++] = entry;
  return true;
}

void setPlayMode(GroupParams& group, int value) {
  if (value < 0 || value > 4) throw std::out_of_range("invalid play mode " + std::to_string(value));
  group.playMode = OMEngine::Layer::PlayMode(value);
}

void setLfoTrigger(OMEngine::detail::LfoParams& lfo, int value) {
  if (value < 0 || value > 3) throw std::out_of_range("invalid LFO trigger " + std::to_string(value));
  lfo.sync = OMEngine::Sync(value);
}

void setKeyScale(GroupParams& group, int value) { group.scale = std::clamp(value, -1200, 1200); }

} // namespace OM::Import
