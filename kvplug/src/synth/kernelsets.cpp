#include "kernelsets.h"

#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace KVPlug::Synth::detail {

namespace {

#if defined(KV_KERNELS_AVX2_BUILT)
// AVX2 and FMA on the CPU, and an OS that saves the AVX registers on a switch (OSXSAVE set,
// XCR0 holding the SSE and AVX state bits).
bool avx2Usable() noexcept {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 6u) == 6u;
}
#endif

const KernelSet baselineSet{KernelIsa::Baseline, "baseline", baseline::ramKernels, baseline::tableKernels,
                              baseline::streamKernels};
#if defined(KV_KERNELS_AVX2_BUILT)
const KernelSet avx2Set{KernelIsa::Avx2, "avx2", avx2::ramKernels, avx2::tableKernels, avx2::streamKernels};
#endif

bool avx2Present() noexcept {
#if defined(KV_KERNELS_AVX2_BUILT)
  static const bool present = avx2Usable();
  return present;
#else
  return false;
#endif
}

const KernelSet* setOf(KernelIsa isa) noexcept {
#if defined(KV_KERNELS_AVX2_BUILT)
  if (isa == KernelIsa::Avx2) return &avx2Set;
#endif
  return isa == KernelIsa::Baseline ? &baselineSet : nullptr;
}

} // namespace

std::atomic<const KernelSet*> activeKernels{nullptr};
std::atomic<const RamKernel*> ramKernelsInUse{nullptr};

bool kernelSetAvailable(KernelIsa isa) noexcept {
  return isa == KernelIsa::Baseline || (isa == KernelIsa::Avx2 && avx2Present());
}

const KernelSet& chooseKernels() noexcept {
  const KernelSet* s = activeKernels.load(std::memory_order_relaxed);
  if (!s) {
    s = setOf(avx2Present() ? KernelIsa::Avx2 : KernelIsa::Baseline);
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
