/*
 * Converts MIDI keys between number, name and frequency, and does the arithmetic on ranges of
 * notes. Parsed and moved values are clamped to 0..127 by limit7, which leaves -1 free as
 * parseKey's mark for text it cannot read. keyName and parseKey share the name tables and the
 * octave rule, so they must change together. The Bounds methods treat key and velocity as two
 * independent ranges.
 */
#include <kvplug/midi/note.h>

#include <kvlib/text/format.h>
#include <kvlib/text/lexical.h>
#include <kvplug/midi/keytext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace Midi {

const std::string_view sharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const std::string_view flatNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

namespace {

std::int8_t limit7(long long v) noexcept { return std::int8_t(v < 0 ? 0 : v > 127 ? 127 : v); }
std::int8_t toInt8(int v) noexcept { return std::int8_t(v < -128 ? -128 : v > 127 ? 127 : v); }

// The casts are needed because std::tolower is undefined for negative char values other than EOF.
bool equalNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

} // namespace

// Octaves start at C, and with offset 0 key 60 is C4, as 60 / 12 - 1 = 4. Key 0 is C-1.
std::string keyName(int key, int octaveOffset) {
  key = clamp7(key);
  std::string s;
  KVLib::appendFormat(s, "%s%d", std::string(sharpNames[key % 12]).c_str(), key / 12 - 1 + octaveOffset);
  return s;
}

std::int8_t parseKey(std::string_view text, int octaveOffset) {
  const std::string t(text);
  char name[3] = {};
  int octave = 0;
  // The run of note letters and "#" is consumed whole; its first two characters are the name.
  if (KVLib::sscanf(t, "%2[abcdefgABCDEFG#]%d", name, sizeof name, &octave) == 2) {
    // Sharp and flat spellings both match. The octave rule is keyName's turned round: "C#5" with
    // offset 1 gives 1 + 60 - 12 + 12 = 61.
    for (int i = 0; i < 12; ++i)
      if (equalNoCase(name, sharpNames[i]) || equalNoCase(name, flatNames[i]))
        return limit7(i + (long long)octave * 12 - (long long)octaveOffset * 12 + 12);
  }
  int key = 0;
  if (KVLib::sscanf(t, "%d", &key) == 1) return limit7(key);
  return -1;
}

std::ostream& operator<<(std::ostream& out, Key key) { return out << keyName(key.key); }

std::ostream& operator<<(std::ostream& out, Note note) {
  out << '{';
  KVPlug::MidiKeyTraits::write(out, note.key);
  // Without the cast the int8_t would print as a character.
  return out << ':' << int(note.velocity) << '}';
}

std::ostream& operator<<(std::ostream& out, const Bounds& b) { return out << '{' << b.low << ", " << b.high << '}'; }

void Bounds::normalize() noexcept {
  if (high.key < low.key) std::swap(low.key, high.key);
  if (high.velocity < low.velocity) std::swap(low.velocity, high.velocity);
}

namespace {

std::int8_t nonNegative(std::int8_t v) noexcept { return v < 0 ? 0 : v; }

} // namespace

// Disjoint ranges come out with low above high: keys 10..20 and 30..40 give low 30, high 20.
// normalize would turn that into a real range, so test for it first.
Bounds Bounds::intersect(Bounds a, Bounds b) noexcept {
  return {{nonNegative(std::max(a.low.key, b.low.key)), nonNegative(std::max(a.low.velocity, b.low.velocity))},
          {nonNegative(std::min(a.high.key, b.high.key)), nonNegative(std::min(a.high.velocity, b.high.velocity))}};
}

Bounds Bounds::unite(Bounds a, Bounds b) noexcept {
  return {{nonNegative(std::min(a.low.key, b.low.key)), nonNegative(std::min(a.low.velocity, b.low.velocity))},
          {nonNegative(std::max(a.high.key, b.high.key)), nonNegative(std::max(a.high.velocity, b.high.velocity))}};
}

// Keeps the width by cutting the shift where an end would leave 0..127: keys 10..120 moved by 20
// move by 7, to 17..127. The shifts applied are returned velocity first, the reverse of the
// parameters.
std::pair<std::int8_t, std::int8_t> Bounds::moveWithin(int keyShift, int velocityShift) noexcept {
  int dv = std::min(std::max(velocityShift, -int(low.velocity)), 127 - int(high.velocity));
  int dk = std::min(std::max(keyShift, -int(low.key)), 127 - int(high.key));
  auto moved = [](std::int8_t v, int d) { return limit7(int(v) + d); };
  low.key = moved(low.key, dk);
  high.key = moved(high.key, dk);
  low.velocity = moved(low.velocity, dv);
  high.velocity = moved(high.velocity, dv);
  return {toInt8(dv), toInt8(dk)};
}

// Clamps each end on its own, so a range can narrow: keys 100..120 moved by 20 become 120..127.
std::pair<std::int8_t, std::int8_t> Bounds::shift(int keyShift, int velocityShift) noexcept {
  const long long lk = (long long)low.key + keyShift, hk = (long long)high.key + keyShift;
  const long long lv = (long long)low.velocity + velocityShift, hv = (long long)high.velocity + velocityShift;
  low.key = limit7(lk);
  high.key = limit7(hk);
  low.velocity = limit7(lv);
  high.velocity = limit7(hv);
  return {toInt8(lv < 0 && hv < 0 ? 0 : velocityShift), toInt8(lk < 0 && hk < 0 ? 0 : keyShift)};
}

float keyToFrequency(std::int8_t key, int cents) noexcept {
  return 440.0f * std::exp2((float(key) + float(cents) / 100.0f - 69.0f) / 12.0f);
}

TunedKey frequencyToKey(float frequency) {
  // Written as a negation so that NaN is refused too.
  if (!(frequency > 0)) {
    std::ostringstream text;
    text << "frequency: " << frequency;
    throw std::invalid_argument(text.str());
  }
  // 17.31234 is 12 / ln 2.
  float x = std::log(frequency * (1.0f / 440.0f)) * 17.31234f + 69.0f;
  x = std::min(std::max(x, 0.0f), 127.0f);
  int k = int(x);
  int c = int((x - float(k)) * 100.0f);
  // Rounds to the nearest key: 60.75 splits into 60 and 75 cents, then becomes 61 and -25.
  if (c > 50) {
    k += 1;
    c -= 100;
  }
  if (c < -50) {
    c += 100;
    k -= 1;
  }
  return {c, std::int8_t(k)};
}

} // namespace Midi
