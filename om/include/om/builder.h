// The writer of the product's documents. Here so far: its value texts, one function per value
// type, each printing through a string stream in the classic locale. They are the texts the
// parameters show and the readers accept, shared by documents and preset files.
#pragma once

#include <omengine/modulation.h>

#include <kvplug/midi/controllers.h>
#include <kvplug/param/presetvalues.h>

#include <cstdint>
#include <string>

namespace OM {

class Builder {
public:
  static std::string boolToString(bool v);
  static std::string signedToString(std::int32_t v);
  static std::string unsignedToString(std::uint32_t v);
  static std::string velocityToString(std::uint8_t v);
  // "1" .. "16", "Omni".
  static std::string channelToString(Midi::Channel c);
  // The controller's name ("Main volume").
  static std::string controllerToString(std::uint8_t c);
  // "Midi CC " and the number.
  static std::string midiCCToString(std::uint8_t c);
  // A note name or number under the thread's key display settings.
  static std::string keyToString(std::uint8_t key);
  // "-6 dB", "-inf dB" for 0.
  static std::string dbToString(float gain);
  // "50%".
  static std::string levelToString(float level);
  // "250ms", "1.5s", "2m".
  static std::string timeToString(float ms);
  // The product's bus name ("Out 3").
  static std::string outputToString(std::int32_t output);
  static std::string sourceToString(OMEngine::Modulation::Source s);
  static std::string destToString(OMEngine::Modulation::Dest d);
  // An enumeration's name; KVLib::bad_lexical_cast naming the type for a value without one.
  template <typename E>
  static std::string enumToString(E v) {
    return KVPlug::PresetValue::Enum<E>::text(v);
  }
};

} // namespace OM
