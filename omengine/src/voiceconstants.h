// What the voice's parts share: the layout of the accumulator's slots that have block arrays,
// the unison voices' position gains and the small helpers of the mix.
#pragma once

#include <omengine/plugin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OM_TAIL_LANES 1
#endif

namespace OMEngine::VoiceParts {

// Eight lanes: four voices' stereo pairs.
using Lanes = float __attribute__((vector_size(32)));

inline constexpr std::size_t slotCount = 25;   // accumulator slots with block arrays
inline constexpr std::size_t unisonPitch = 25;  // the detuned pitch one unison voice plays
inline constexpr std::size_t levelSlot = 23, ampSlot = 24;

// Slots 0 to slotCount - 1 to 0 in four-float stores: as a fill, GCC makes a rep stos of it,
// whose start-up costs more than the stores.
inline void clearSlots(std::array<float, blockSlots>& a) noexcept {
  using Four = float __attribute__((vector_size(16), aligned(4)));
  constexpr Four zero{};
  static_assert(slotCount % 4 == 1 && slotCount <= blockSlots);
  for (std::size_t s = 0; s + 4 <= slotCount; s += 4) std::memcpy(a.data() + s, &zero, sizeof zero);
  a[slotCount - 1] = 0;
}

// What a voice holds as its offsets when its region has none: an empty record, whose change
// counter stands at 0, so that the slice's test reads a counter without testing the pointer.
extern const SoundParameterOffsets noOffsets;

// Position gains of unison voice u of n.
inline constexpr float unisonGain[7][6] = {
    {},
    {1.0f},
    {0.8f, 0.8f},
    {0.1f, 0.9f, 0.1f},
    {0.1f, 0.5f, 0.9f, 0.5f},
    {0.1f, 0.5f, 0.9f, 0.5f, 0.1f},
    {0.1f, 0.36666667f, 0.6333333f, 0.9f, 0.6333333f, 0.36666667f},
};

inline float clamp01(float x) noexcept { return x < 0 ? 0 : x > 1 ? 1 : x; }

// f(std::integral_constant<int, n>) for n from 0 to 5.
template <typename F>
inline void withCount(int n, F&& f) noexcept {
  switch (n) {
  case 0: f(std::integral_constant<int, 0>{}); break;
  case 1: f(std::integral_constant<int, 1>{}); break;
  case 2: f(std::integral_constant<int, 2>{}); break;
  case 3: f(std::integral_constant<int, 3>{}); break;
  case 4: f(std::integral_constant<int, 4>{}); break;
  default: f(std::integral_constant<int, 5>{}); break;
  }
}

// Adds the voice into a bus at `offset`, sample i weighed by gain(i): mono into every channel,
// stereo into mono as the mean, stereo into stereo side by side.
template <typename Gain>
inline void addInto(const Plugin::Bus& bus, float* const* work, std::uint8_t channels, std::int32_t offset,
             std::int32_t frames, Gain&& gain) noexcept {
  if (bus.channels == 0 || !bus.buffers) return;
  // Each case a plain loop.
  float* l = bus.buffers[0] + offset;
  float* r = bus.channels > 1 ? bus.buffers[1] + offset : nullptr;
  const float* w0 = work[0];
  const float* w1 = work[1];
  if (channels == 1 && r) {
    for (std::int32_t i = 0; i < frames; ++i) {
      const float g = gain(i);
      l[i] += g * w0[i];
      r[i] += g * w0[i];
    }
  } else if (channels == 1) {
    for (std::int32_t i = 0; i < frames; ++i) l[i] += gain(i) * w0[i];
  } else if (!r) {
    for (std::int32_t i = 0; i < frames; ++i) l[i] += gain(i) * (w0[i] + w1[i]) * 0.5f;
  } else {
    for (std::int32_t i = 0; i < frames; ++i) {
      const float g = gain(i);
      l[i] += g * w0[i];
      r[i] += g * w1[i];
    }
  }
}

} // namespace OMEngine::VoiceParts
