// How MIDI keys print and parse: note names under the thread's display settings (octave offset,
// keys as numbers), for every layer that shows a key.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace KVPlug {

// How MIDI keys print and parse on this thread. Editor code sets the fields around its
// formatting and parsing (KeyDisplayScope); everybody else sees the initial pair.
struct KeyDisplaySettings {
  std::int8_t octaveOffset = 0;  // added to printed octaves, subtracted from parsed ones
  bool keysAsNumbers = false;

  static KeyDisplaySettings& current() noexcept;
};

// Sets the thread's key display settings for a scope and restores them, also on exceptions.
class KeyDisplayScope {
public:
  KeyDisplayScope(std::int8_t octaveOffset, bool keysAsNumbers) noexcept : m_saved(KeyDisplaySettings::current()) {
    KeyDisplaySettings::current() = {octaveOffset, keysAsNumbers};
  }
  explicit KeyDisplayScope(std::int8_t octaveOffset) noexcept : KeyDisplayScope(octaveOffset, KeyDisplaySettings::current().keysAsNumbers) {}
  ~KeyDisplayScope() { KeyDisplaySettings::current() = m_saved; }
  KeyDisplayScope(const KeyDisplayScope&) = delete;
  KeyDisplayScope& operator=(const KeyDisplayScope&) = delete;

private:
  KeyDisplaySettings m_saved;
};

// A key 0..127: "C4", or "60" with keysAsNumbers. Reading takes a note name or a number; a
// word that is neither gives -1 and fails the stream.
struct MidiKeyTraits {
  static std::ostream& write(std::ostream& out, std::int8_t key);
  static std::istream& read(std::istream& in, std::int8_t& key);
};

namespace detail {
// Reads a key from a word already taken from the stream; fails the stream when the word is
// neither a note name nor a number.
std::istream& readKeyWord(std::istream& in, const std::string& word, std::int8_t& key);
} // namespace detail

} // namespace KVPlug
