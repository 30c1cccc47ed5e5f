/*
 * Turns text from instrument files into typed parameter values. The readers parse first and clamp
 * afterwards, so a number out of range lands on the nearest limit, while text that cannot be
 * parsed throws. Blank text has a value of its own only in readMidi7 and readOptKey. The key
 * readers try a plain number before the note-name parser.
 */
#include <om/import/readers.h>

#include <kvlib/text/lexical.h>
#include <kvplug/midi/keytext.h>
#include <kvplug/midi/note.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/units.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <cmath>
#include <sstream>

namespace OM::Import {

namespace {

[[noreturn]] void fail(const std::string& text, const char* target) {
  throw KVLib::bad_lexical_cast("bad lexical cast: \"" + text + "\" is no " + target);
}

// NaN fails both comparisons and comes out as lo; std::clamp would pass it on.
template <typename T>
T clampValue(T v, T lo, T hi) {
  if (v > hi) return hi;
  if (v >= lo) return v;
  return lo;
}

std::string_view skipSpace(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  return t;
}

// A signed integer at the start of the text, in the base the text gives ("0x10", "010") or in
// decimal; wide, so that a large number clamps. Read by hand: a stream per value costs a locale.
long long readInteger(const std::string& text, bool detectBase, const char* target) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  // Reading stops at the first character that does not fit, so "12abc" is 12. On overflow strtoll
  // returns the limit of long long, which the callers then clamp. With base 0, "0x10" is 16 and
  // "010" is 8.
  const long long v = std::strtoll(begin, &end, detectBase ? 0 : 10);
  if (end == begin) fail(text, target);
  return v;
}

float readFloat(const std::string& text, const char* target) {
  try {
    // The limits lie inside the range of float, so a huge double does not overflow in the
    // conversion.
    return float(std::clamp(KVLib::parseDouble(skipSpace(text)), -3.0e38, 3.0e38));
  } catch (const std::invalid_argument&) {
    fail(text, target);
  }
}

std::string_view firstWord(std::string_view text) {
  text = skipSpace(text);
  std::size_t n = 0;
  while (n < text.size() && !std::isspace(static_cast<unsigned char>(text[n]))) ++n;
  return text.substr(0, n);
}

} // namespace

// A plain key number, the usual form in files, read without the note-name scanner.
std::optional<int> plainNumber(std::string_view word) {
  std::size_t i = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
  // Refuses an empty word and a lone sign. The length limit also keeps v far from overflow.
  if (i == word.size() || word.size() > 12) return std::nullopt;
  long long v = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return std::nullopt;
    v = v * 10 + (word[i] - '0');
  }
  v = word[0] == '-' ? -v : v;
  // "200" gives 127 and "-5" gives 0.
  return int(std::clamp<long long>(v, 0, 127));
}

std::int8_t readMidiNote(const std::string& text) {
  const std::string_view word = firstWord(text);
  if (word.empty()) fail(text, "MIDI note");
  if (auto n = plainNumber(word)) return std::int8_t(*n);
  // Note names depend on the octave offset of the current display settings, so the same text can
  // give another key under another setting.
  const std::int8_t key = Midi::parseKey(word, KVPlug::KeyDisplaySettings::current().octaveOffset);
  return key < 0 ? 0 : key;
}

std::uint8_t readMidi7(const std::string& text) {
  if (firstWord(text).empty()) return 0;
  return std::uint8_t(clampValue<long long>(readInteger(text, false, "7-bit number"), 0, 127));
}

// -1 stands for no key: blank text, "no" and a name that parses below 0 end there.
std::int8_t readOptKey(const std::string& text) {
  const std::string_view word = firstWord(text);
  if (word.empty() || word == "no") return -1;
  if (auto n = plainNumber(word)) return std::int8_t(*n);
  const std::int8_t key = Midi::parseKey(word, KVPlug::KeyDisplaySettings::current().octaveOffset);
  return key < 0 ? std::int8_t(-1) : key;
}

std::uint8_t readByte127(const std::string& text) {
  return std::uint8_t(clampValue<long long>(readInteger(text, true, "number"), 0, 127));
}

std::uint8_t readSeqCount(const std::string& text) {
  return std::uint8_t(clampValue<long long>(readInteger(text, true, "number"), 0, 100));
}

std::int32_t readCents1200(const std::string& text) {
  return std::int32_t(clampValue<long long>(readInteger(text, true, "number"), -1200, 1200));
}

std::int32_t readCutoff(const std::string& text) {
  std::istringstream in(text);
  float v = 0;
  if (!KVPlug::freq_type::read(in, v)) fail(text, "frequency");
  // Clamped while still a float, so the cast sees only 20 .. 20000.
  return std::int32_t(clampValue(std::trunc(v), 20.0f, 20000.0f));
}

float readRate(const std::string& text) {
  std::istringstream in(text);
  float v = 0;
  if (!KVPlug::freq_type::read(in, v)) fail(text, "frequency");
  return clampValue(v, 0.0f, 500.0f);
}

float readGain(const std::string& text) {
  std::istringstream in(text);
  float v = 0;
  if (!KVPlug::db_type::read(in, v)) fail(text, "gain");
  return clampValue(v, 0.0f, 64.0f);
}

float readUnit01(const std::string& text) { return clampValue(readFloat(text, "number"), 0.0f, 1.0f); }

float readBpm(const std::string& text) { return clampValue(readFloat(text, "number"), 0.0f, 500.0f); }

// Errors come straight from parseFloat, without the wording of fail().
float readClamped(const std::string& text, float lo, float hi) { return clampValue(KVLib::parseFloat(text), lo, hi); }

// "1.5" gives 1500; "250" is first cut to 100 seconds and gives 100000.
float readSeconds(const std::string& text) {
  return clampValue(readClamped(text, 0.0f, 100.0f) * 1000.0f, 0.0f, 100000.0f);
}

} // namespace OM::Import
