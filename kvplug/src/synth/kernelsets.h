// The playback kernels of the RAM, wavetable and stream plays, compiled once for baseline x86-64 and
// once for cores with AVX2 and FMA. The set is chosen once, at start-up, by what the CPU and
// the OS support; both sets give the same values at levels 0 to 2 and agree within 1e-6 of
// full scale at the sinc levels.
#pragma once

#include <kvplug/synth/ramosc.h>
#include <kvplug/synth/wavetable.h>

#include "kernelcore.h"  // opens this unit's set as the inline one

#include <atomic>
#include <cstdint>

namespace KVPlug::Synth::detail {

enum class KernelIsa : std::uint8_t { Baseline, Avx2 };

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
// too, the other set's stays a plain namespace.
#if defined(KV_KERNELS_AVX2)
namespace baseline {
#else
inline namespace baseline {
#endif
extern const RamKernel ramKernels[2 * loneRamKernels];
extern const TableKernel tableKernels[7];
extern const StreamKernel streamKernels[7][3];
} // namespace baseline
#if defined(KV_KERNELS_AVX2)
inline namespace avx2 {
#else
namespace avx2 {
#endif
extern const RamKernel ramKernels[2 * loneRamKernels];
extern const TableKernel tableKernels[7];
extern const StreamKernel streamKernels[7][3];
} // namespace avx2

struct KernelSet {
  KernelIsa isa;
  const char* name;  // "baseline", "avx2"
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
