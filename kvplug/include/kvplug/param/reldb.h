// The unit of gains relative to unity: 0 is the factor 1, -1 silence, 1 the factor 2. Its text
// is the level of the factor in dB, the same text as plain gains.
#pragma once

#include <istream>
#include <ostream>

namespace KVPlug::Modulation {

struct relative_db {
  // The factor value + 1 written as a level: "0 dB", "6 dB", "-inf dB" for -1; factors below
  // 10^-6 (values below -1 included) show -90 dB.
  static std::ostream& write(std::ostream& out, float value);
  // A level in dB ("-6", "+3 dB", "-inf") as factor - 1, not clamped; a word that is not a
  // number throws std::invalid_argument and leaves the value as it was.
  static std::istream& read(std::istream& in, float& value);
};

} // namespace KVPlug::Modulation
