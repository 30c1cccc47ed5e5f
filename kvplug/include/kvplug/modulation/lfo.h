// The LFO: its modes and wave shapes as parameters, presets and the editor name them, its
// settings, the five wave tables, the run state with its rate, phase and fade-in set-up, the
// sequencer's run table and reset shapes, and the offsets between two LFO records. The tables
// are constants; the noise generator behind the Noise reset shape is shared by the whole process
// and locked (only the editor resets steps).
#pragma once

#include <kvplug/modulation/curve.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/param/typed/beat.h>
#include <kvplug/synth/lfophase.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVPlug::Modulation {

struct LFO {
  // Free running in Hz, or locked to the host's tempo by a beat length.
  enum class Mode : std::uint8_t { Normal = 0, Tempo = 1 };
  // Parameters offer the first five; the sequencer's shape menu adds Noise.
  enum class Type : std::uint8_t { Sinus = 0, Triangle, Sawtooth, Square, Exponent, Noise };

  // std::out_of_range for a position without a name.
  static std::string_view modeName(std::size_t position);
  static std::string_view typeName(std::size_t position);

  // The settings; the effects' LFOs start from these defaults.
  Mode mode = Mode::Normal;
  float rate = 0.5f;  // Hz
  BeatTraits::Length beat = BeatTraits::Length(34);  // 1/16
  float fadeIn = 0.0f;  // ms
  float pos = 0.0f;     // start phase, in cycles
  Type type = Type::Sinus;
  float depth = 1.0f;

  using Phase = LFOPhase;

  // What the LFO reads of the render context, as plain values.
  struct Timing {
    double sampleRate = 44100;
    double tempo = 120;           // beats per minute
    double beatPosition = 0;      // the host's musical position
    double samplePosition = 0;    // a clock common to all voices
    bool playing = false;
  };

  // The run state of one LFO (also the first part of a sequencer's).
  struct State {
    std::int32_t value = 0;  // left to the advancing code
    Phase phase;
    float fadeStep = 0.0f;   // per sample
    float fadeLevel = 0.0f;  // 0..1
    Mode mode = Mode::Normal;
  };

  // A sequencer's run state: one cycle of its steps, 256 entries.
  struct SeqState {
    State state;
    std::array<std::int8_t, 256> table{};
  };

  // How a start aligns the phase: to another state, or (flag set, none given) to the song
  // position in Tempo mode while the host plays, else to the common sample clock.
  struct Sync {
    const State* other = nullptr;
    bool synchronised = false;
  };

  // The difference of two records. beatChange: the low byte a length, the high byte 1 when
  // a change is present.
  struct Offsets {
    float rate = 0;
    std::uint16_t beatChange = 0;
    float fadeIn = 0;
    float pos = 0;
  };

  // std::runtime_error "should not reach" for Noise and beyond.
  static const std::array<float, 256>& waveTable(Type type);
  // The next noise value in -scale..scale.
  static float noise(float scale) noexcept;

  // The rate in Hz: the beat length at the tempo in Tempo mode, else the record's.
  static double rateOf(const LFO& p, const Timing& t) noexcept;
  static void setRate(State& s, const Timing& t, const LFO& p, float multiplier) noexcept;
  static void updateRate(State& s, const Timing& t, const LFO& p) noexcept;
  static void start(State& s, const Timing& t, const LFO& p, Sync sync) noexcept;
  // The rate (one step per beat length in Tempo mode with sync mode Step) and the run table.
  static void startSequence(SeqState& s, const Timing& t, const LFO& p, const Curve::Sequence& steps,
                            bool smooth, bool stepSync) noexcept;
  // A sequencer's steps reset to a shape (0..4 the wave types, 5 Noise): Curve::Sequence::reset.
  static void resetSteps(Curve::Sequence& seq, std::size_t shape) { seq.reset(shape); }
  // The phase as a fraction of a cycle.
  static float position(std::uint32_t phase) noexcept;

  // std::out_of_range when the beat change names no length 0..44.
  static void addOffsets(LFO& p, const Offsets& o);
  static Offsets difference(const LFO& a, const LFO& b) noexcept;
};

} // namespace KVPlug::Modulation

template <>
struct KVPlug::enum_names<KVPlug::Modulation::LFO::Mode> {
  static constexpr std::array<std::string_view, 2> names = {"Normal", "Tempo"};
};

template <>
struct KVPlug::enum_names<KVPlug::Modulation::LFO::Type> {
  static constexpr std::array<std::string_view, 6> names = {"Sinus",  "Triangle", "Sawtooth",
                                                            "Square", "Exponent", "Noise"};
};

inline std::string_view KVPlug::Modulation::LFO::modeName(std::size_t position) {
  return enumName(position, enum_names<Mode>::names);
}
inline std::string_view KVPlug::Modulation::LFO::typeName(std::size_t position) {
  return enumName(position, enum_names<Type>::names);
}
