// How the voices of a group sound (envelopes, LFOs, sequencers, start, unison, sends, levels,
// glide, velocity, filters and the insert), and the per-region differences added on top of a
// shared sound. Plain value data, changed under the plug-in's mutex.
#pragma once

#include <omengine/curveref.h>
#include <omengine/insert.h>
#include <omengine/sync.h>

#include <kvlib/core/refcount.h>
#include <kvplug/filters/biquad.h>
#include <kvplug/filters/svfltp.h>
#include <kvplug/modulation/curve.h>
#include <kvplug/modulation/lfo.h>
#include <kvplug/modulation/seq.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace OMEngine {

// Glide between held keys only, or from every previous key.
enum class GlideMode : std::uint8_t { Held = 0, All = 1 };

// std::out_of_range for a value outside the list.
std::string_view glideModeName(GlideMode mode);

namespace detail {

// A free envelope: levels 0..3, time i and curve i of the segment that ends at level i.
struct EnvParams {
  float amp = 1.0f;
  std::array<float, 4> level{0.0f, 1.0f, 1.0f, 0.0f};
  std::array<float, 3> time{0.0f, 500.0f, 50.0f};
  std::array<float, 3> curve{-0.5f, -0.5f, -0.5f};

  // The curves have no offsets.
  struct Offsets {
    float amp = 0;
    std::array<float, 4> level{};
    std::array<float, 3> time{};
    friend bool operator==(const Offsets&, const Offsets&) = default;
  };
};

// An LFO's settings (its depth is the amp) with what restarts its cycle.
struct LfoParams : KVPlug::Modulation::LFO {
  OMEngine::Sync sync = OMEngine::Sync::Key;

  struct Offsets {
    KVPlug::Modulation::LFO::Offsets timing;
    float amp = 0;
    friend bool operator==(const Offsets& a, const Offsets& b) {
      return a.timing.rate == b.timing.rate && a.timing.beatChange == b.timing.beatChange &&
             a.timing.fadeIn == b.timing.fadeIn && a.timing.pos == b.timing.pos && a.amp == b.amp;
    }
  };
};

// A step sequencer: the LFO's timing (its wave type unused) and its steps.
struct SeqParams : LfoParams {
  KVPlug::Modulation::Curve::Sequence steps;
  KVPlug::Modulation::Seq::StepInterpolation stepInterpolation = KVPlug::Modulation::Seq::StepInterpolation::Stepped;
  KVPlug::Modulation::Seq::SyncMode syncMode = KVPlug::Modulation::Seq::SyncMode::Cycle;
};

template <typename Env, typename Lfo, typename Seq, typename Start, typename Pwm, typename Unison, typename Spread,
          typename UnisonPan, typename UnisonStart, typename UnisonDepth>
struct SoundBase {
  std::array<Env, 2> env{};
  std::array<Lfo, 2> lfo{};
  std::array<Seq, 3> seq{};
  Start start{};
  Pwm pwm{};
  Unison unison{};
  Spread unisonSpread{};
  UnisonPan unisonPan{};
  UnisonStart unisonStart{};
  UnisonDepth unisonDepth{};
};

struct SoundSends {
  struct Send {
    std::int32_t dest = -1;  // bus, -1 none
    float level = 1.0f;
    bool preFader = false;
  };
  std::array<Send, 3> sends{};
};

using Start = KVPlug::StartOffset::Value;

} // namespace detail

class SoundParameterOffsets;

class SoundParameters
    : public KVLib::ModCounted,
      public detail::SoundBase<detail::EnvParams, detail::LfoParams, detail::SeqParams, detail::Start, float,
                               std::uint8_t, std::int32_t, float, detail::Start, float>,
      public detail::SoundSends {
public:
  enum class FilterRoute : std::int32_t { Serial = 0, Parallel = 1 };

  static std::string_view filterRouteName(FilterRoute route);

  // The amplitude envelope: levels start, after attack, after decay 1, sustain, end; times
  // attack, decay 1, decay 2, release.
  struct Aeg {
    enum : std::size_t { Start = 0, Level1 = 1, Level2 = 2, Sustain = 3, End = 4 };
    enum : std::size_t { Attack = 0, Decay1 = 1, Decay2 = 2, Release = 3 };
    float amp = 1.0f;
    std::array<float, 5> level{0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    std::array<float, 4> time{0.0f, 500.0f, 500.0f, 50.0f};
    std::array<float, 4> curve{-0.5f, -0.5f, -0.5f, -0.5f};
  };

  struct Filter1 {
    std::int32_t cutoff = 20000;  // Hz, 20..20000
    float resonance = 0.0f;
    float drive = 0.0f;
    KVPlug::Filters::Biquad::Type type = KVPlug::Filters::Biquad::Type::Off;
    KVPlug::Filters::Biquad::Poles slope = KVPlug::Filters::Biquad::Poles::dB24;
  };
  struct Filter2 {
    std::int32_t cutoff = 20000;
    float resonance = 0.0f;
    float drive = 0.0f;
    KVPlug::Filters::SvfLTP::Type type = KVPlug::Filters::SvfLTP::Type::Off;
    KVPlug::Filters::SvfLTP::Slope slope = KVPlug::Filters::SvfLTP::Slope::dB12;
  };

  SoundParameters();
  // The velocity curve is shared unless user-drawn; the insert's unit is cloned.
  SoundParameters(const SoundParameters& o);
  SoundParameters& operator=(const SoundParameters& o);
  ~SoundParameters() override = default;

  // Floats by value (an unordered comparison counts as equal), curves and inserts by content.
  friend bool operator==(const SoundParameters& a, const SoundParameters& b);

  // The offsets that turn base into this sound; none when a difference is not an offset (a
  // mode, type, curve, volume, pan, velocity curve or insert). std::bad_variant_access for a
  // start without a value.
  std::optional<SoundParameterOffsets> offsetsFrom(const SoundParameters& base) const;
  // Adds the offsets field by field, each sum limited to its field's bounds.
  // std::bad_variant_access for a start without a value.
  void applyOffsets(const SoundParameterOffsets& o);
  // The same without a throw: false, and nothing changed, for a start without a value.
  bool addOffsets(const SoundParameterOffsets& o) noexcept;
  // A playing voice's copy: every value, but no velocity curve, no insert and no sequencer
  // steps (the voice reads those from the sound itself), so it neither allocates nor frees.
  void assignValues(const SoundParameters& o) noexcept;
  // Trades every value, the counts and what is shared or owned (curve, insert) with another
  // sound: a copy made outside the plug-in's lock goes in by this, and what it replaces leaves
  // with the other, to be released after the lock.
  void swapValues(SoundParameters& o) noexcept;

  float volume = 1.0f;
  float pan = 0.0f;
  float glide = 0.0f;  // ms
  GlideMode glideMode = GlideMode::Held;
  float velocity = 1.0f;
  std::int8_t velocityOffset = 0;
  KVLib::Ref<VelocityCurve> velocityCurve;
  float delay = 0.0f;  // ms
  Aeg aeg;
  bool unisonCyclicSpread = false;
  Filter1 filter1;
  Filter2 filter2;
  FilterRoute filterRouting = FilterRoute::Serial;
  float filterBalance = 0.0f;
  Insert insert;
};

// Differences from a sound, signed: a region's start may lie before or after the shared
// sound's. The variants' values are differences of their alternative's unit.
class SoundParameterOffsets
    : public KVLib::ModCounted,
      public detail::SoundBase<detail::EnvParams::Offsets, detail::LfoParams::Offsets, detail::LfoParams::Offsets,
                               detail::Start, float, std::uint8_t, std::int32_t, float, detail::Start, float> {
public:
  struct Aeg {
    float amp = 0;
    std::array<float, 5> level{};
    std::array<float, 4> time{};
    friend bool operator==(const Aeg&, const Aeg&) = default;
  };
  struct Filter {
    std::int32_t cutoff = 0;
    float resonance = 0;
    float drive = 0;
    friend bool operator==(const Filter&, const Filter&) = default;
  };

  SoundParameterOffsets() = default;

  friend bool operator==(const SoundParameterOffsets& a, const SoundParameterOffsets& b);
  bool isZero() const;

  std::array<float, 3> sendLevel{};
  float glide = 0;
  float velocity = 0;
  std::int8_t velocityOffset = 0;
  float delay = 0;
  Aeg aeg;
  Filter filter1;
  Filter filter2;
  float filterBalance = 0;
};

} // namespace OMEngine

namespace OMEngine {

// Start offsets: v - b kept signed (only a sum is limited, so a region's start may lie before
// the sound's), a zero difference or one across kinds being (0, kind 0); and v + o in v's
// kind, limited to its bounds (frames modulo 2^32). std::bad_variant_access for a valueless one.
detail::Start startDifference(const detail::Start& v, const detail::Start& b);
detail::Start startSum(const detail::Start& v, const detail::Start& o);

} // namespace OMEngine

template <>
struct KVPlug::enum_names<OMEngine::GlideMode> {
  static constexpr std::array<std::string_view, 2> names = {"Held", "All"};
};

template <>
struct KVPlug::enum_names<OMEngine::SoundParameters::FilterRoute> {
  static constexpr std::array<std::string_view, 2> names = {"Serial", "Parallel"};
};

inline std::string_view OMEngine::glideModeName(GlideMode mode) {
  return KVPlug::enumName(std::size_t(mode), KVPlug::enum_names<GlideMode>::names);
}
inline std::string_view OMEngine::SoundParameters::filterRouteName(FilterRoute route) {
  return KVPlug::enumName(std::size_t(std::int32_t(route)), KVPlug::enum_names<FilterRoute>::names);
}
