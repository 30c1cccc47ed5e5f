// The arpeggiator's note engine: while it is on, the keys held on a program slot's channel are
// not played directly; a step pattern turns them into notes at a tempo-synced rate, once per
// render slice on the audio thread (the slice's events go in, the events the voices should see
// come out). It allocates nothing once its event lists have grown to a slice's events, reads no
// clock and takes no lock; Random mode draws from a generator seeded once per arpeggiator.
// The editor's grid reads phase, step and stepPosition at idle without a lock while the audio
// thread plays: they are relaxed atomics (KVLib::Relaxed), published from the note engine's own
// state at the end of every slice and at a reset, so a reader never sees a step half advanced.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvlib/core/relaxed.h>
#include <kvlib/settings/inifile.h>
#include <kvplug/midi/event.h>
#include <kvplug/param/dataadaptor.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/param/typed/beat.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace KVPlug::FX {

class Arpeggiator {
public:
  enum class Mode : std::int32_t { Up = 0, Down, UpDown, UpDown2, Random, Poly };
  // std::out_of_range for a position without a name.
  static std::string_view modeName(std::size_t position);
  // A mode from a raw value; std::out_of_range "invalid array<T, N> subscript" for one that is
  // no mode.
  static Mode makeMode(std::int32_t raw) {
    using List = KVLib::enum_sequence<Mode, 6>;
    return List::value(List::index(Mode(raw)));
  }

  struct Step {
    std::uint8_t on = 1;        // off: a rest
    std::int8_t octave = 0;
    std::int8_t semi = 0;
    std::uint8_t length = 4;    // quarter steps; a note lasts ceil(length / 4) steps
    std::uint8_t velocity = 100;
    friend bool operator==(const Step&, const Step&) = default;
  };

  struct Params {
    std::uint8_t size = 16;  // steps used, 1..32
    std::uint8_t restartStep = 0;
    BeatTraits::Length rate = BeatTraits::Length(34);  // 1/16
    float shuffle = 0.0f;  // delay of odd steps, in half steps
    Mode mode = Mode::Up;
    float length = 1.0f;   // the gate, in steps
    std::int32_t octave = 0;
    float strum = 1.0f;    // spread of a Poly step's notes, in half steps
    std::array<Step, 32> steps{};

    // Floats are equal unless one is less or greater than the other.
    friend bool operator==(const Params& a, const Params& b) noexcept;

    // The preset keys in "Global": the eight settings, then "On", "Octave", "Semi", "Length"
    // and "Velocity" of all 32 steps with their index. Missing keys take the defaults of a
    // fresh pattern (a strum of 0); numbers are limited, never refused.
    void readPreset(const KVLib::IniFile& doc);
    void writePreset(KVLib::IniFile& doc) const;
  };

  static constexpr std::int8_t none = -1;

  Arpeggiator();

  // Runs one slice of `frames` samples: `events` (every frame below `frames` counts as part of
  // this slice) is read and replaced by what the voices should play. Tempo in beats per minute.
  void process(double sampleRate, double tempo, const Params& pattern, std::vector<MidiEvent>& events,
               std::size_t frames, bool on, bool hold) noexcept;
  // Idle, without sending anything: everything held or sounding forgotten.
  void reset() noexcept;

  // As the last slice left them.
  KVLib::Relaxed<std::int32_t> phase;  // 0 idle, 1 a step is due, 2 a step sounds
  KVLib::Relaxed<std::uint8_t> step;
  KVLib::Relaxed<double> stepPosition{-1};  // progress of the current step after the slice, in steps
  std::bitset<128> held;
  double stepStart = 0, now = 0, sliceStart = 0;  // beats
  double beatsPerFrame = 0, stepLength = 0;
  double noteOffset = 0;
  std::int32_t octaveOffset = 0;
  std::uint32_t processedFrames = 0;
  std::int8_t lastNote = none;
  std::vector<std::uint8_t> sounding;
  std::uint8_t direction = 0;  // 0 up, 1 down

private:
  void publish() noexcept;
  void advance(std::size_t n) noexcept;
  void releaseAt(std::int32_t frame) noexcept;
  void idle() noexcept;
  std::int32_t frameOf(double t) const noexcept;
  void emit(int key, const Step& s, std::int32_t frame) noexcept;
  int findUp(int from) const noexcept;
  int findDown(int from) const noexcept;
  int chooseSingle() noexcept;
  bool playPoly(double startTime, std::size_t n) noexcept;

  std::int32_t m_phase = 0;
  std::uint8_t m_step = 0;
  double m_stepPosition = -1;
  const Params* m_pattern = nullptr;
  bool m_hold = false;
  std::vector<MidiEvent> m_events;
  std::mt19937 m_random;
};

} // namespace KVPlug::FX

template <>
struct KVPlug::enum_names<KVPlug::FX::Arpeggiator::Mode> {
  static constexpr std::array<std::string_view, 6> names = {"Up", "Down", "UpDown", "UpDown2", "Random", "Poly"};
};

inline std::string_view KVPlug::FX::Arpeggiator::modeName(std::size_t position) {
  return enumName(position, enum_names<Mode>::names);
}

namespace KVPlug::FX {
// The adaptor of the arpeggiator preset store.
const SimpleInitFileDataAdaptor<Arpeggiator::Params>& arpeggiatorPresetAdaptor();
} // namespace KVPlug::FX

template <>
struct KVPlug::IniPreset<KVPlug::FX::Arpeggiator::Params> {
  static FX::Arpeggiator::Params make() { return {}; }
  static void read(const KVLib::IniFile& doc, FX::Arpeggiator::Params& p) { p.readPreset(doc); }
  static void write(KVLib::IniFile& doc, const FX::Arpeggiator::Params& p) { p.writePreset(doc); }
  static bool equal(const FX::Arpeggiator::Params& a, const FX::Arpeggiator::Params& b) { return a == b; }
};
