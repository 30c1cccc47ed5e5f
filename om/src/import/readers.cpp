#include <om/import/readers.h>

#include <kvlib/text/lexical.h>
#include <kvplug/midi/keytext.h>
#include <kvplug/midi/note.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/units.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace OM::Import {

namespace {

[[noreturn]] void fail(const std::string& text, const char* target) {
  throw KVLib::bad_lexical_cast("bad lexical cast: \"" + text + "\" is no " + target);
}

template <typename T>
T clampValue(T v, T lo, T hi) {
  if (v > hi) return hi;
  if (v >= lo) return v;
  return lo;
}

// A signed integer in the base the text gives; wide, so a large number clamps.
long long readInteger(const std::string& text, bool detectBase, const char* target) {
  std::istringstream in(text);
  if (detectBase) in.unsetf(std::ios_base::basefield);
  long long v = 0;
  if (!(in >> v)) {
    // Beyond even 64 bits: the stream gives the nearest bound and fails; keep the bound.
    if (v == 0) fail(text, target);
  }
  return v;
}

float readFloat(const std::string& text, const char* target) {
  std::istringstream in(text);
  float v = 0;
  if (!(in >> v)) fail(text, target);
  return v;
}

std::string firstWord(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

} // namespace

std::int8_t readMidiNote(const std::string& text) {
  const std::string word = firstWord(text);
  if (word.empty()) fail(text, "MIDI note");
  const std::int8_t key = Midi::parseKey(word, KVPlug::KeyDisplaySettings::current().octaveOffset);
  return key < 0 ? 0 : key;
}

std::uint8_t readMidi7(const std::string& text) {
  if (firstWord(text).empty()) return 0;
  return std::uint8_t(clampValue<long long>(readInteger(text, false, "7-bit number"), 0, 127));
}

std::int8_t readOptKey(const std::string& text) {
  const std::string word = firstWord(text);
  if (word.empty() || word == "no") return -1;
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

float readClamped(const std::string& text, float lo, float hi) { return clampValue(KVLib::parseFloat(text), lo, hi); }

float readSeconds(const std::string& text) {
  return clampValue(readClamped(text, 0.0f, 100.0f) * 1000.0f, 0.0f, 100000.0f);
}

} // namespace OM::Import
