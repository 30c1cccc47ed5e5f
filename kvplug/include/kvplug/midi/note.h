// The MIDI vocabulary the model, the engine, the file readers and the editor share: keys with
// their note names, notes (key and velocity), key/velocity bounds, and the conversion between a
// key with a cents offset and a frequency at the 440 Hz reference.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace Midi {

constexpr int clamp7(int v) noexcept { return v < 0 ? 0 : v > 127 ? 127 : v; }

// "C", "C#" ... "B"; printing always uses these.
extern const std::string_view sharpNames[12];
// "C", "Db" ... "B"; accepted when parsing, as are the sharp names.
extern const std::string_view flatNames[12];

// The sharp name of key % 12 followed by the octave key / 12 - 1 + octaveOffset: key 60 is "C4".
// Keys outside 0..127 are limited first.
std::string keyName(int key, int octaveOffset = 0);
// A note name ("C4", "c#4", "Db4", "C 4", "Bb-1") under the octave offset, or a plain key
// number; limited to 0..127. -1 when the text is neither.
std::int8_t parseKey(std::string_view text, int octaveOffset = 0);

// Always within 0..127.
struct Key {
  // key + octaves x 12, limited to 0..127 (never wrapped through 8 bits).
  constexpr Key(int key = 0, int octaves = 0) noexcept : key(limit(std::int64_t(key) + std::int64_t(octaves) * 12)) {}
  constexpr operator std::int8_t() const noexcept { return key; }
  std::int8_t key;

private:
  static constexpr std::int8_t limit(std::int64_t v) noexcept { return std::int8_t(v < 0 ? 0 : v > 127 ? 127 : v); }
};

// The name with octave offset 0, for log messages.
std::ostream& operator<<(std::ostream& out, Key key);

struct Note {
  std::int8_t key = 0;       // 0..127
  std::int8_t velocity = 0;  // 0..127

  friend constexpr bool operator==(Note a, Note b) noexcept = default;
  friend constexpr bool operator<(Note a, Note b) noexcept {
    return a.key < b.key || (a.key == b.key && a.velocity < b.velocity);
  }
};

// "{C4:100}": the key under the thread's key display settings.
std::ostream& operator<<(std::ostream& out, Note note);

// The keys low.key..high.key and velocities low.velocity..high.velocity, both inclusive.
struct Bounds {
  Note low;
  Note high;

  friend constexpr bool operator==(Bounds a, Bounds b) noexcept = default;
  // Lexicographic over low key, low velocity, high key, high velocity.
  friend constexpr bool operator<(Bounds a, Bounds b) noexcept {
    if (a.low.key != b.low.key) return a.low.key < b.low.key;
    if (a.low.velocity != b.low.velocity) return a.low.velocity < b.low.velocity;
    if (a.high.key != b.high.key) return a.high.key < b.high.key;
    return a.high.velocity < b.high.velocity;
  }

  bool emptyKeys() const noexcept { return low.key > high.key; }
  bool emptyVelocities() const noexcept { return low.velocity > high.velocity; }

  // Swaps ends that are the wrong way round.
  void normalize() noexcept;
  // May be empty (low above high): callers test for it.
  static Bounds intersect(Bounds a, Bounds b) noexcept;
  static Bounds unite(Bounds a, Bounds b) noexcept;
  // Moves the whole rectangle, keeping its size, as far as 0..127 allows; answers the
  // (velocity, key) shift applied.
  std::pair<std::int8_t, std::int8_t> moveWithin(int keyShift, int velocityShift) noexcept;
  // Moves each end and limits it on its own (the rectangle may shrink); answers the
  // (velocity, key) shift, 0 for a direction in which both ends fell below 0.
  std::pair<std::int8_t, std::int8_t> shift(int keyShift, int velocityShift) noexcept;
};

// "{{C2:1}, {C3:127}}".
std::ostream& operator<<(std::ostream& out, const Bounds& bounds);

// 440 x 2 ^ ((key + cents / 100 - 69) / 12), in float.
float keyToFrequency(std::int8_t key, int cents = 0) noexcept;

struct TunedKey {
  std::int32_t cents;  // -50..50
  std::int8_t key;     // 0..127
};

// The nearest key and the cents from it; 50 cents above a key stays with it. Frequencies
// beyond the keys are limited to keys 0 and 127; std::invalid_argument "frequency: " for one
// at or below 0, or NaN.
TunedKey frequencyToKey(float frequency);

} // namespace Midi
