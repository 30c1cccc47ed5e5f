// Text to bounded values, as instrument files and typed-in fields give them: MIDI keys and
// 7-bit numbers, and numbers in the units and ranges of particular parameters. Every reader
// clamps the value it read in its own (wide) type, so an out-of-range number gives the nearest
// bound, never a wrapped one.
#pragma once

#include <cstdint>
#include <string>

namespace OM::Import {

// A note name ("C4", "c#4", "Db4", with the thread's octave offset) or a number, clamped to
// 0..127; a word that is neither gives 0. KVLib::bad_lexical_cast for empty text.
std::int8_t readMidiNote(const std::string& text);
// A decimal number clamped to 0..127; empty text gives 0. KVLib::bad_lexical_cast for text that
// does not start with a number.
std::uint8_t readMidi7(const std::string& text);
// A note or number, or -1 (unset) for empty text, "no" or a word that is neither.
std::int8_t readOptKey(const std::string& text);
// Numbers with the base taken from the text ("0x10", "010"), clamped. bad_lexical_cast for
// text that does not start with one.
std::uint8_t readByte127(const std::string& text);
std::uint8_t readSeqCount(const std::string& text);  // 0..100
std::int32_t readCents1200(const std::string& text);
// Frequencies with an optional unit ("2kHz").
std::int32_t readCutoff(const std::string& text);  // 20..20000 Hz
float readRate(const std::string& text);           // 0..500 Hz
// A gain in dB ("-inf" silent) as a linear factor 0..64.
float readGain(const std::string& text);
float readUnit01(const std::string& text);
float readBpm(const std::string& text);  // 0..500
// A float clamped to [lo, hi]; std::invalid_argument for text that is no number.
float readClamped(const std::string& text, float lo, float hi);
// Seconds 0..100 as milliseconds.
float readSeconds(const std::string& text);

} // namespace OM::Import
