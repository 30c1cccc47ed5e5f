/*
 * Builds one comparison function for waves out of an ordered list of sort criteria. Each usable
 * criterion becomes a three-way level; the result asks them in order, and the first that is not a
 * tie decides.
 */
#include <om/presets/wavesort.h>

#include <om/model/wave.h>

#include <kvplug/wave/analysis.h>

#include <memory>
#include <unordered_map>

namespace OM {

namespace {

// Negative: a first; positive: b first; zero: a tie.
using Level = std::function<int(const Wave*, const Wave*)>;

template <class T> int compare(T a, T b) { return a < b ? -1 : b < a ? 1 : 0; }

Level measured(bool rms) {
  // The cache is shared by all copies of the function, since algorithms may copy their comparator,
  // so a wave is analysed once. It is keyed by address and not refreshed: waves must stay alive
  // and unchanged while the function is in use.
  auto cache = std::make_shared<std::unordered_map<const Wave*, double>>();
  return [cache, rms](const Wave* a, const Wave* b) {
    auto value = [&](const Wave* w) {
      auto it = cache->find(w);
      if (it != cache->end()) return it->second;
      const KVPlug::Wave::Analysis analysis(*w->source());
      const double v = rms ? analysis.rms() : analysis.peak();
      cache->emplace(w, v);
      return v;
    };
    return compare(value(a), value(b));
  };
}

Level level(WaveSort sort) {
  switch (sort) {
  case WaveSort::Root:
  case WaveSort::RootInverse:
    // Compared as signed bytes: 255 counts as -1 and sorts before 0.
    return [](const Wave* a, const Wave* b) {
      return compare(std::int8_t(a->info().rootKey), std::int8_t(b->info().rootKey));
    };
  case WaveSort::Peak:
  case WaveSort::PeakInverse:
    return measured(false);
  case WaveSort::RMS:
  case WaveSort::RMSInverse:
    return measured(true);
  default:
    return {};
  }
}

bool inverse(WaveSort sort) {
  return sort == WaveSort::RootInverse || sort == WaveSort::PeakInverse || sort == WaveSort::RMSInverse;
}

} // namespace

WaveSorter make_wave_sorter(const WaveSorts& sorts) {
  std::vector<std::pair<Level, bool>> levels;
  for (WaveSort s : sorts.order)
    if (Level l = level(s)) levels.emplace_back(std::move(l), inverse(s));
  // Without a usable criterion the result is an empty function, which callers must test for before
  // calling it.
  if (levels.empty()) return {};
  return [levels](const Wave* a, const Wave* b) {
    for (const auto& [l, swapped] : levels) {
      // Swapping the arguments reverses the order and leaves ties as ties for the next level.
      const int c = swapped ? l(b, a) : l(a, b);
      if (c != 0) return c < 0;
    }
    return false;
  };
}

} // namespace OM
