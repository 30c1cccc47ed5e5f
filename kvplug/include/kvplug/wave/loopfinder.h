// Proposes sustain loops: flat points of the waveform paired into loop starts and ends whose
// neighbourhoods match, searched over the steady part of the first sounding stretch (or a
// given range), optionally in windows of whole pitch periods for single-cycle loops.
#pragma once

#include <kvlib/text/numbered.h>

#include <kvplug/wave/source.h>
#include <kvplug/wave/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KVPlug::Wave {

struct LoopCandidate {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  float score = 0;
};

class LoopFinder {
public:
  // A fraction from 0 up to 1; it may throw to cancel the search.
  using Progress = std::function<void(double)>;

  // At most this many candidate points are paired when `points` is 0, so that a long
  // sustain stays a matter of seconds.
  static constexpr std::uint64_t MaxAutomaticPoints = 2000;

  float slopeFactor = 0.02f;     // a candidate point's slope is below this share of the largest
  float matchFactor = 0.6f;      // a pair matches below matchFactor x 0.2 x channels
  float crossfade = 0;           // share of a loop's length written as its crossfade
  std::uint64_t points = 0;      // candidate points kept after thinning; 0 = automatic
  std::uint64_t maxLoops = 6;
  std::uint64_t poolFactor = 10; // the pool holds poolFactor x maxLoops pairs
  bool usePitch = false;         // windows of whole pitch periods
  bool replaceLoops = false;     // false: the wave's loops stay first and new ones keep away
  std::int8_t rootKey = -1;      // the wave's pitch for usePitch; -1 = its own root key
  std::int8_t fineTune = 0;      // cents added to rootKey

  LoopFinder() = default;

  // The wave's new loop list. Positions are frames of the wave; a given range is searched
  // within the play range. std::out_of_range "Invalid offset" for a play range beyond the
  // wave; an exception of the progress function passes through.
  std::vector<Segment> find(const Source& source, std::optional<Range> range = std::nullopt,
                            Progress progress = {}) const;

  // How many of `found` candidate points are paired: `points`, or without it half of them
  // once there are more than 1000, at most MaxAutomaticPoints.
  std::uint64_t keptPoints(std::uint64_t found) const noexcept;

private:
  // The samples of the play range, addressed by frames of the wave.
  struct Block {
    const Data& data;
    std::uint32_t base;
    float at(std::uint8_t channel, std::uint32_t frame) const noexcept { return data[channel][frame - base]; }
  };

  // `period` (frames, 0 when unknown) makes every loop a whole number of periods.
  std::vector<Segment> search(const Source& source, const DataInfo& info, const Block& block, const Range& range,
                              std::uint8_t channel, Progress progress, double period = 0) const;
  // Pairs candidate points (ascending frames) into loops.
  std::vector<Segment> pair(const DataInfo& info, const Block& block, const Range& range, const Progress& progress,
                            double period, std::vector<std::uint32_t> points) const;
};

using KVLib::nextNumberedName;

} // namespace KVPlug::Wave
