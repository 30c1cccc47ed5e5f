// The playback kernels of the RAM, wavetable and stream plays, compiled once for baseline x86-64,
// once for cores with AVX2 and FMA and once for cores with AVX-512 too. The set is chosen once,
// at start-up, by what the CPU and the OS support; every set gives the same values at levels 0
// to 2, and the baseline agrees with the others within 1e-6 of full scale at the sinc levels,
// where the AVX-512 set gives the AVX2 set's values.
#pragma once

#include <kvplug/synth/ramosc.h>
#include <kvplug/synth/wavetable.h>

#include "kernelcore.h"  // opens this unit's set as the inline one

#include <atomic>
#include <cstdint>

namespace KVPlug::Synth::detail {

enum class KernelIsa : std::uint8_t { Baseline, Avx2, Avx512 };
// Every set, the narrowest first: the tests and benchmarks that run each one take them from here.
inline constexpr KernelIsa everyKernelSet[] = {KernelIsa::Baseline, KernelIsa::Avx2, KernelIsa::Avx512};

// RamKernel: ramosc.h.
using TableKernel = RenderResult (*)(WtPlayInfoBase& play, const DSPContext& context, float* const* outputs,
                                     int offset, int frames, int blockLength, std::uint8_t channels,
                                     Oscillator::PlayState& state, short keyScale) noexcept;

// The stream oscillator's loop: plays frames of `channels` (1 or 2) channels while the
// position is below `until` and the block has room; s points to two sources of one kind (0 the
// head forwards, 1 reversed, 2 the ring).
struct StreamPlay;
using StreamKernel = void (*)(StreamPlay& play, const void* s, int channels, double until) noexcept;

// One per set and interpolation level (and stream source kind), defined by the kernel units.
// kernelcore.h opened this unit's own set as the inline namespace; its reopening here says so
// too, the other sets' stay plain namespaces.
#define KV_KERNEL_TABLES                                    \
  extern const RamKernel ramKernels[2 * loneRamKernels]; \
  extern const TableKernel tableKernels[7];               \
  extern const StreamKernel streamKernels[7][3];
#if !defined(KV_KERNELS_AVX2) && !defined(KV_KERNELS_AVX512)
inline namespace baseline {
#else
namespace baseline {
#endif
KV_KERNEL_TABLES
} // namespace baseline
#if defined(KV_KERNELS_AVX2)
inline namespace avx2 {
#else
namespace avx2 {
#endif
KV_KERNEL_TABLES
} // namespace avx2
#if defined(KV_KERNELS_AVX512)
inline namespace avx512 {
#else
namespace avx512 {
#endif
KV_KERNEL_TABLES
} // namespace avx512
#undef KV_KERNEL_TABLES

struct KernelSet {
  KernelIsa isa;
  const char* name;  // "baseline", "avx2", "avx512"
  const RamKernel* ram;
  const TableKernel* table;
  const StreamKernel (*stream)[3];
};

// Whether this build holds the set and this machine can run it.
bool kernelSetAvailable(KernelIsa isa) noexcept;
// The set in use, null until it is picked; chooseKernels picks the best one available.
extern std::atomic<const KernelSet*> activeKernels;
const KernelSet& chooseKernels() noexcept;
// The set in use: the best one available, picked at start-up. Inline: every play's every
// call asks for it.
inline const KernelSet& kernels() noexcept {
  const KernelSet* s = activeKernels.load(std::memory_order_relaxed);
  return s ? *s : chooseKernels();
}
// Puts another available set in use (tests and benchmarks, with no render running); false,
// and nothing changed, when it is not available.
bool useKernelSet(KernelIsa isa) noexcept;

} // namespace KVPlug::Synth::detail
