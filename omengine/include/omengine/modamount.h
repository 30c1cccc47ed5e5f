// The value type, unit, bounds, steps and text of a modulation amount by its destination. The
// amount stays a float; every operation works on a temporary typed value made from it.
#pragma once

#include <omengine/modulation.h>

#include <kvplug/param/enumtext.h>
#include <kvplug/param/vparam.h>

#include <iosfwd>
#include <string_view>

namespace OMEngine::Modulation {

// One amount seen as a parameter: `start` is the sound's start (or unison start) for the two
// start destinations, whose amount type follows its alternative. Destinations outside 1..45
// leave each result as the caller gave it.
struct Amount {
  Dest dest;
  float& value;
  const KVPlug::StartOffset::Value* start = nullptr;

  // Each returns false when the destination has no amount type.
  bool defaultValue(KVPlug::Value& out) const;
  bool get(KVPlug::Value& out) const;
  // Converted, limited and stored back as a float.
  bool set(const KVPlug::Value& v) const;
  bool range(KVPlug::Range& out) const;
  bool fromNormalized(double x, KVPlug::Value& out) const;
  bool toNormalized(const KVPlug::Value& v, double& out) const;
  bool read(std::istream& in, KVPlug::Value& out) const;
  bool write(std::ostream& out, const KVPlug::Value& v) const;
};

// The text of a row's amount in modulation presets.
void writeAmount(std::ostream& out, Dest dest, float amount);
// KVLib::bad_lexical_cast carrying the text when it does not read.
float readAmount(Dest dest, std::string_view text);

} // namespace OMEngine::Modulation
