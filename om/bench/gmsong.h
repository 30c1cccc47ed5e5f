// A dense General MIDI song made from a seed: sixteen channels (drums on channel 10), chords,
// pads, arpeggios, bass and melodies over one chord progression, the sustain pedal on the
// piano, pitch bends on two leads and the modulation wheel on a pad; some 60 notes sound at
// once. The same events as a Standard MIDI File, so that another synthesizer plays the very
// song the benchmark renders.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace GMSong {

// 120 beats a minute, 480 ticks a beat: 960 ticks a second.
inline constexpr int ticksPerBeat = 480;
inline constexpr double ticksPerSecond = 960.0;

struct Event {
  std::uint32_t tick = 0;
  std::uint8_t status = 0, data1 = 0, data2 = 0;
  std::uint8_t size = 3;  // 2 for a program change
  std::uint32_t order = 0;  // ties: note-offs first, then as made
};

// What a channel plays over each bar's chord.
enum class Role { Chords, Pad, Arp, Bass, Melody, Drums };

struct Part {
  int program;
  Role role;
  int octave;  // the chord's root key on it
  int step;    // ticks between notes (chords: their length)
  int velocity;
};

// Program, role, root key, step in ticks, velocity; channel 10 (index 9) holds the drums.
inline constexpr Part parts[16] = {
    {0, Role::Chords, 60, 960, 90},    // piano, with the sustain pedal
    {48, Role::Pad, 48, 1920, 70},     // strings
    {33, Role::Bass, 36, 240, 100},    // fingered bass
    {4, Role::Arp, 60, 120, 80},       // electric piano
    {61, Role::Chords, 60, 240, 95},   // brass stabs
    {73, Role::Melody, 72, 240, 85},   // flute
    {24, Role::Arp, 48, 240, 85},      // nylon guitar
    {52, Role::Pad, 60, 1920, 65},     // choir
    {16, Role::Chords, 48, 960, 75},   // organ
    {0, Role::Drums, 36, 120, 100},    // the standard kit
    {40, Role::Melody, 72, 480, 80},   // violin, bent
    {80, Role::Melody, 84, 120, 75},   // square lead, bent
    {12, Role::Arp, 72, 120, 80},      // marimba
    {46, Role::Arp, 60, 120, 70},      // harp
    {89, Role::Pad, 48, 1920, 60},     // warm pad, with the wheel
    {56, Role::Melody, 72, 480, 90},   // trumpet
};

class Maker {
public:
  explicit Maker(std::uint32_t seed) : m_rng(seed) {}

  std::vector<Event> make(double seconds) {
    const std::uint32_t bar = 4 * ticksPerBeat;
    const auto bars = std::uint32_t(seconds * ticksPerSecond / bar);
    for (int ch = 0; ch < 16; ++ch) add(0, 0xC0 | ch, parts[ch].program, 0, 2);
    // A minor-key progression: chord roots in semitones above A, with their seventh chords.
    static constexpr int roots[] = {0, 5, 7, 3, 8, 10, 2};
    for (std::uint32_t b = 0; b < bars; ++b) {
      const std::uint32_t t0 = b * bar;
      const int root = roots[pick(0, 6)] + 9 - 12;
      const int chord[4] = {root, root + (pick(0, 1) ? 3 : 4), root + 7, root + 10};
      for (int ch = 0; ch < 16; ++ch) playBar(ch, t0, bar, chord);
      // The piano's pedal down over each bar, up just before the next.
      add(t0 + 10, 0xB0, 64, 127);
      add(t0 + bar - 20, 0xB0, 64, 0);
      // The wheel rises over every bar on the pad.
      for (int k = 0; k < 8; ++k) add(t0 + std::uint32_t(k) * bar / 8, 0xBE, 1, 16 * k);
    }
    const std::uint32_t end = bars * bar + 4 * ticksPerSecond;
    add(end, 0xFF, 0x2F, 0, 0);  // the end marker, written as a meta event
    std::stable_sort(m_events.begin(), m_events.end(), [](const Event& a, const Event& b) {
      if (a.tick != b.tick) return a.tick < b.tick;
      const bool offA = isOff(a), offB = isOff(b);
      if (offA != offB) return offA;
      return a.order < b.order;
    });
    return m_events;
  }

private:
  static bool isOff(const Event& e) { return (e.status & 0xF0) == 0x80; }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

  void add(std::uint32_t tick, int status, int d1, int d2, std::uint8_t size = 3) {
    m_events.push_back({tick, std::uint8_t(status), std::uint8_t(d1 & 0x7F), std::uint8_t(d2 & 0x7F), size,
                        std::uint32_t(m_events.size())});
  }
  void note(int ch, std::uint32_t on, std::uint32_t length, int key, int velocity) {
    key = std::clamp(key, 0, 127);
    add(on, 0x90 | ch, key, std::clamp(velocity + pick(-15, 15), 1, 127));
    add(on + std::max<std::uint32_t>(length, 1), 0x80 | ch, key, 64);
  }

  void playBar(int ch, std::uint32_t t0, std::uint32_t bar, const int (&chord)[4]) {
    const Part& p = parts[ch];
    const auto step = std::uint32_t(p.step);
    switch (p.role) {
    case Role::Chords:
      for (std::uint32_t t = 0; t < bar; t += step) {
        if (p.step == 240 && (t / 240) % 2 == 0) continue;  // stabs off the beat
        const int notes = pick(3, 4);
        for (int i = 0; i < notes; ++i) note(ch, t0 + t, step * 9 / 10, p.octave + chord[i], p.velocity);
      }
      break;
    case Role::Pad:
      for (int i = 0; i < 4; ++i) note(ch, t0, bar - 10, p.octave + chord[i] + (i == 3 ? -12 : 0), p.velocity);
      break;
    case Role::Arp:
      for (std::uint32_t t = 0, i = 0; t < bar; t += step, ++i) {
        const int k = chord[(i + std::uint32_t(pick(0, 1))) % 4] + 12 * int(i / 4 % 2);
        note(ch, t0 + t, step * 2, p.octave + k, p.velocity);
      }
      break;
    case Role::Bass:
      for (std::uint32_t t = 0; t < bar; t += step)
        note(ch, t0 + t, step * 8 / 10, p.octave + chord[0] + (pick(0, 3) == 0 ? 7 : 0), p.velocity);
      break;
    case Role::Melody: {
      static constexpr int scale[] = {0, 2, 3, 5, 7, 8, 10};
      for (std::uint32_t t = 0; t < bar; t += step) {
        if (pick(0, 5) == 0) continue;  // a rest
        m_degree = std::clamp(m_degree + pick(-2, 2), 0, 13);
        const int key = p.octave + chord[0] + 12 * (m_degree / 7) + scale[m_degree % 7] - 12;
        note(ch, t0 + t, step, key, p.velocity);
      }
      // Bends on the two leads: a slow swing of up to a whole tone every other bar.
      if ((ch == 10 || ch == 11) && (t0 / bar) % 2 == 1) {
        for (std::uint32_t t = 0; t < bar; t += 20) {
          const double x = std::sin(2 * M_PI * double(t) / double(bar) * (ch == 10 ? 2 : 3));
          const int v = std::clamp(8192 + int(std::lround(x * 8191)), 0, 16383);
          add(t0 + t, 0xE0 | ch, v & 0x7F, v >> 7);
        }
        add(t0 + bar - 1, 0xE0 | ch, 0, 64);
      }
      break;
    }
    case Role::Drums:
      for (std::uint32_t t = 0; t < bar; t += step) {
        const std::uint32_t beat = t / ticksPerBeat, sub = t % ticksPerBeat;
        if (sub == 0 && beat % 2 == 0) note(ch, t0 + t, 100, 36, 110);        // kick
        if (sub == 0 && beat % 2 == 1) note(ch, t0 + t, 100, 38, 105);        // snare
        if (sub == 240 && pick(0, 3) == 0) note(ch, t0 + t, 100, 36, 80);    // a ghost kick
        note(ch, t0 + t, 60, sub % 240 == 0 ? 42 : 44, sub % 240 == 0 ? 90 : 60);  // hi-hats
        if (pick(0, 11) == 0) note(ch, t0 + t, 100, 41 + 2 * pick(0, 4), 95);  // toms
      }
      if ((t0 / bar) % 4 == 0) note(ch, t0, 200, 49, 110);  // crash
      if (pick(0, 1)) note(ch, t0 + 2 * ticksPerBeat, 200, 51, 80);  // ride
      break;
    }
  }

  std::mt19937 m_rng;
  std::vector<Event> m_events;
  int m_degree = 7;
};

inline std::vector<Event> make(std::uint32_t seed, double seconds) { return Maker(seed).make(seconds); }

// A format-0 Standard MIDI File of the events: 120 beats a minute, 480 ticks a beat.
inline std::string smf(const std::vector<Event>& events) {
  std::string track;
  const auto varLen = [&](std::uint32_t v) {
    char buf[5];
    int n = 0;
    buf[n++] = char(v & 0x7F);
    while (v >>= 7) buf[n++] = char(0x80 | (v & 0x7F));
    while (n > 0) track += buf[--n];
  };
  track += std::string("\0\xFF\x51\x03\x07\xA1\x20", 7);  // the tempo: 500,000 us a beat
  std::uint32_t at = 0;
  for (const Event& e : events) {
    varLen(e.tick - at);
    at = e.tick;
    if (e.status == 0xFF) {
      track += std::string("\xFF\x2F\x00", 3);
      break;
    }
    track += char(e.status);
    track += char(e.data1);
    if (e.size == 3) track += char(e.data2);
  }
  const auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  return std::string("MThd\0\0\0\6\0\0\0\1", 12) + char(ticksPerBeat >> 8) + char(ticksPerBeat & 0xFF) + "MTrk" +
         be32(std::uint32_t(track.size())) + track;
}

} // namespace GMSong
