// Peak caches: the levels a display would ask for.
#include <kvplug/wave/formats/peaks.h>

#include <kvlib/io/bytestream.h>

#include <cstddef>
#include <cstdint>
#include <exception>

// Loads a peak cache, sums over the levels chosen for ordinary and extreme resolutions, 0 and the
// 32-bit maximum included, and writes the cache back. The volatile sink keeps the compiler from
// dropping reads whose result nobody uses.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    KVLib::IO::ByteInStream in(data, std::int64_t(size));
    const KVPlug::Wave::ReaPeaks peaks = KVPlug::Wave::ReaPeaks::load(in);
    volatile float sink = 0;
    for (std::uint32_t spp : {0u, 1u, 256u, 65536u, 0xFFFFFFFFu}) {
      const auto level = peaks.levelFor(spp);
      for (const auto* p = level.first; p != level.last; ++p) sink = sink + p->max - p->min;
    }
    KVLib::IO::ByteStream out;
    peaks.write(out);
  } catch (const std::exception&) {
  }
  return 0;
}
