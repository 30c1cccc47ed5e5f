#include "kernelsets.h"

#include <atomic>
#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace KVPlug::Synth::detail {

namespace {

#if defined(KV_KERNELS_WIDE_BUILT)
// The XCR0 bits of the state the OS saves on a switch.
std::uint64_t savedState() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return 0;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return std::uint64_t(hi) << 32 | lo;
}
// AVX2 and FMA on the CPU, and an OS that saves the SSE and AVX registers.
bool avx2Usable() noexcept {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return false;
  return (savedState() & 6u) == 6u;
}
// And AVX-512 (foundation, vector lengths, bytes and words, doublewords and quadwords), the OS
// saving the mask registers and all 32 vector registers whole too.
bool avx512Usable() noexcept {
  if (!avx2Usable() || !__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl") ||
      !__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("avx512dq"))
    return false;
  return (savedState() & 0xe6u) == 0xe6u;
}

const KernelSet avx2Set{KernelIsa::Avx2, "avx2", avx2::ramKernels, avx2::tableKernels, avx2::streamKernels};
const KernelSet avx512Set{KernelIsa::Avx512, "avx512", avx512::ramKernels, avx512::tableKernels,
                          avx512::streamKernels};
#endif

const KernelSet baselineSet{KernelIsa::Baseline, "baseline", baseline::ramKernels, baseline::tableKernels,
                              baseline::streamKernels};

const KernelSet* setOf(KernelIsa isa) noexcept {
#if defined(KV_KERNELS_WIDE_BUILT)
  if (isa == KernelIsa::Avx2) return &avx2Set;
  if (isa == KernelIsa::Avx512) return &avx512Set;
#endif
  return isa == KernelIsa::Baseline ? &baselineSet : nullptr;
}

} // namespace

std::atomic<const KernelSet*> activeKernels{nullptr};
std::atomic<const RamKernel*> ramKernelsInUse{nullptr};

bool kernelSetAvailable(KernelIsa isa) noexcept {
#if defined(KV_KERNELS_WIDE_BUILT)
  static const bool avx2 = avx2Usable(), avx512 = avx512Usable();
  if (isa == KernelIsa::Avx2) return avx2;
  if (isa == KernelIsa::Avx512) return avx512;
#endif
  return isa == KernelIsa::Baseline;
}

const KernelSet& chooseKernels() noexcept {
  const KernelSet* s = activeKernels.load(std::memory_order_relaxed);
  if (!s) {
    // The widest set available: the list runs narrowest first, and the baseline always runs.
    for (const KernelIsa isa : everyKernelSet)
      if (kernelSetAvailable(isa)) s = setOf(isa);
    activeKernels.store(s, std::memory_order_relaxed);
    ramKernelsInUse.store(s->ram, std::memory_order_relaxed);
  }
  return *s;
}

namespace {
// Chosen while the module loads, before any play renders.
[[maybe_unused]] const KernelSet& chosenAtLoad = kernels();
} // namespace

bool useKernelSet(KernelIsa isa) noexcept {
  if (!kernelSetAvailable(isa)) return false;
  activeKernels.store(setOf(isa), std::memory_order_relaxed);
  ramKernelsInUse.store(setOf(isa)->ram, std::memory_order_relaxed);
  return true;
}

} // namespace KVPlug::Synth::detail
