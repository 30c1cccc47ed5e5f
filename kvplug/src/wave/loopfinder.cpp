// The loop finder: flat points paired into matching loop starts and ends.
#include <kvplug/wave/loopfinder.h>

#include <kvplug/wave/analysis.h>
#include <kvplug/wave/pitch.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

// The period in frames of a key and fine tune at a sample rate, in float.
float periodOf(std::uint32_t sampleRate, int key, int fine) {
  // Key 69 without fine tune makes the exponent 0 and leaves rate / 440, about 109.09 frames at
  // 48000 Hz. Each 1200 cents more halves the period.
  return float(sampleRate) * (1.0f / 440.0f) * std::exp2(-(100.0f * float(key) + float(fine) - 6900.0f) / 1200.0f);
}

// from is an index into the block, not a position in the wave, so callers subtract base first. The
// caller also keeps from + count within the block.
float windowRms(const Data& data, std::uint8_t c, std::uint32_t from, std::uint32_t count) {
  double sum = 0;
  const float* p = data[c] + from;
  for (std::uint32_t i = 0; i < count; ++i) sum += double(p[i]) * p[i];
  return count ? static_cast<float>(std::sqrt(sum / count)) : 0.0f;
}

float windowPeak(const Data& data, std::uint8_t c, std::uint32_t from, std::uint32_t count) {
  float m = 0;
  const float* p = data[c] + from;
  for (std::uint32_t i = 0; i < count; ++i) m = std::max(m, std::fabs(p[i]));
  return m;
}

} // namespace

// Narrows the wave to a stretch u to v, either the given range or the steady part between attack
// and release, moves both ends to zero crossings and hands the result to search. With usePitch the
// searched range starts small and grows.
std::vector<Segment> LoopFinder::find(const Source& source, std::optional<Range> range, Progress progress) const {
  const DataInfo& info = source.info();
  // Every position below is a frame of the wave; the block holds the play range, so its
  // index is the position less the play range's start.
  const Data data = source.read(info.range());
  const std::uint32_t base = std::min(info.start, info.frames);
  const std::uint32_t n = data.frames();
  const Block block{data, base};
  const Range play{base, base + n};

  // The channel holding the largest sample.
  std::uint8_t channel = 0;
  // Samples are compared with their sign, so channel 0 and a top of 0 remain when none is above
  // zero.
  float top = 0;
  for (std::uint8_t c = 0; c < data.channels(); ++c)
    for (std::uint32_t i = 0; i < n; ++i)
      if (data[c][i] > top) {
        top = data[c][i];
        channel = c;
      }
  // A window of 1/20 second, 2400 frames at 48000 Hz. At least 1, as the loops below advance by W
  // and would otherwise stand still.
  const std::uint32_t W = std::max<std::uint32_t>(info.sampleRate / 20, 1);

  std::uint32_t u, v;
  if (range) {
    // Only a start beyond the wave is an error; a range that merely reaches past the play range is
    // cut to it.
    if (range->start > info.frames) throw std::out_of_range("Invalid offset");
    const Range r = range->clampTo(play);
    u = r.start;
    v = r.end;
  } else if (n < std::uint64_t(10) * W) {
    // Under ten windows, half a second, there is too little to tell attack from release, so the
    // whole play range is used.
    u = play.start;
    v = play.end;
  } else {
    const Analysis analysis(source);
    const auto stretches = analysis.find_non_silence(info.range(), 0.0001f, 0.001f, 0.001f, 0.3f);
    if (stretches.empty()) return {};
    // Only the first stretch of sound is considered; later ones, after a silence, are left out.
    const std::uint32_t s0 = stretches[0].start;
    const std::uint32_t e0 = std::min(stretches[0].end, play.end);
    if (e0 < s0 || e0 - s0 < W) return {};

    std::vector<float> rms;
    std::vector<std::uint32_t> starts;
    // Only whole windows that end before e0 are measured, so the reads stay inside the block. s is
    // 64 bits wide so that adding W cannot wrap.
    for (std::uint64_t s = s0; s + W < e0; s += W) {
      starts.push_back(std::uint32_t(s));
      rms.push_back(windowRms(data, channel, std::uint32_t(s) - base, W));
    }
    const std::size_t K = rms.size();
    std::vector<float> step(K);
    const auto steps = [&] {
      for (std::size_t k = 0; k < K; ++k) step[k] = k == 0 ? rms[0] : rms[k] - rms[k - 1];
    };
    steps();

    // Attack: until the window peaks stop rising (and the level stops climbing in the first half).
    u = base;
    // The index of the window where the attack ended. It stays at K if the peaks rise to the end;
    // u is then the block's start and the steady-run step is skipped.
    std::size_t a = K;
    float H = 0;
    for (std::size_t k = 0; k < K; ++k) {
      const float P = windowPeak(data, channel, starts[k] - base, W);
      if (P > H) {
        H = P;
        continue;
      }
      // The peak has stopped rising, but the level still climbs by 0.01 or more; this holds the
      // attack open only in the first half.
      if (step[k] >= 0.01f && starts[k] - base <= n / 2) continue;
      u = starts[k] + W;
      a = k;
      break;
    }
    // Release: back from the stretch's end to the last window still at a quarter of the top.
    v = e0;
    // Follows v backwards through the windows, so that step[b - 1] is the level step just before
    // the place being tested.
    std::size_t b = K;
    bool stopped = false;
    while (v > std::uint64_t(s0) + W) {
      const float P = windowPeak(data, channel, v - W - base, W);
      const bool steady = b > 0 && std::fabs(step[b - 1]) < 0.01f;
      if (P >= 0.25f * top && (steady || v - base < n / 2)) {
        stopped = true;
        break;
      }
      v -= W;
      if (b > 0) --b;
    }
    // No window was loud and steady enough, so the end of the play range is used.
    if (!stopped) v = play.end;
    if (u >= v) return {};

    // The steadiest run of smoothed level steps.
    for (std::size_t k = 1; k < K; ++k) rms[k] = 0.95f * rms[k - 1] + (1 - 0.95f) * rms[k];
    // Computed again from the smoothed levels; attack and release above needed the raw steps.
    steps();
    if (a < b) {
      float sum = 0;
      for (std::size_t j = a; j < b; ++j) sum += step[j];
      const float mu = sum / float(b - a);
      // The limit follows the mean step: a mean of 0.002 gives 0.006. A strongly falling level can
      // make it negative, and each run then has length 1.
      const double T = 0.5 * mu + 0.005;
      std::size_t bestFirst = a, bestLength = 0;
      for (std::size_t j = a; j < b; ++j) {
        std::size_t length = 1;
        while (j + length < b && std::fabs(step[j + length]) <= T) ++length;
        // Strictly longer, so the earliest of equal runs is kept.
        if (length > bestLength) {
          bestLength = length;
          bestFirst = j;
        }
      }
      const std::uint64_t k1 = bestFirst - a, l1 = k1 + bestLength;
      const std::uint32_t u1 = std::uint32_t(std::clamp<std::uint64_t>(u + W * k1, u, v));
      const std::uint32_t v1 = std::uint32_t(std::clamp<std::uint64_t>(u + W * l1, u1, v));
      u = u1;
      v = v1;
    }
  }

  // Snapped to zero crossings.
  const Analysis snap(source, Range(u, v));
  const std::uint32_t b1 = snap.find_zero_crossing(false, u, v - u);
  // Given no more frames to search than lie between b1 and v, and raised to b1 if it falls below,
  // so that the range b1 to e1 is never reversed.
  const std::uint32_t e1 = std::max(b1, snap.find_zero_crossing(true, v, v - std::min(b1, v)));

  std::vector<Segment> found;
  if (usePitch) {
    // The key comes from the finder's own setting, else from the wave's info, else from pitch
    // detection; -1 means not known at each step. The cast to int8 turns a stored 255 into -1.
    int key = rootKey, fine = fineTune;
    if (rootKey == -1) {
      key = static_cast<std::int8_t>(info.rootKey);
      fine = info.fineTune;
    }
    if (key == -1) {
      const RootInfo root = Analysis(source).pitch_detect(Range(b1, e1));
      key = static_cast<std::int8_t>(root.key);
      fine = root.fine;
    }
    if (key != -1) {
      const float period = periodOf(info.sampleRate, key, fine);
      // At least 1, or the loop below would not advance.
      const std::uint64_t p = std::max<std::uint64_t>(1, period > 0 ? std::uint64_t(period) : 0);
      // Starts with two periods and adds one at a time until loops are found or the end is
      // reached. A period of 109.09 frames tries 218, then 327, and so on, which favours short
      // loops near b1.
      for (std::uint64_t w = b1 + 2 * p;; w += p) {
        const auto w1 = std::uint32_t(std::min<std::uint64_t>(play.end, w));
        auto loops = search(source, info, block, Range(b1, std::max(b1, w1)), channel, progress, period);
        if (!loops.empty()) return loops;
        if (w1 >= e1) break;
      }
    }
  } else {
    found = search(source, info, block, Range(b1, e1), channel, progress);
  }

  std::vector<Segment> result;
  if (!replaceLoops) result = info.loops;
  result.insert(result.end(), found.begin(), found.end());
  return result;
}

// A points value of 0 means automatic: up to 1000 points are all kept, while 1001 are reduced to
// 500 or to the automatic maximum if that is lower.
std::uint64_t LoopFinder::keptPoints(std::uint64_t found) const noexcept {
  if (points != 0) return std::min(points, found);
  return found > 1000 ? std::min<std::uint64_t>(found / 2, MaxAutomaticPoints) : found;
}

// Collects the flat frames of one channel, whose slope is a small part of the steepest, and pairs
// them. If that gives no loop it tries again with one point per period.
std::vector<Segment> LoopFinder::search(const Source& source, const DataInfo& info, const Block& block,
                                        const Range& range, std::uint8_t channel, Progress progress,
                                        double period) const {
  const std::uint32_t rs = range.start, re = range.end;
  if (re <= rs || re - rs < 2) return {};

  const auto slope = [&](std::uint32_t k) { return std::fabs(block.at(channel, k + 1) - block.at(channel, k)); };
  float S = 0;
  // A slope reads frame k + 1, so k stops two short of the range's end.
  for (std::uint32_t k = rs; k + 2 <= re; ++k) S = std::max(S, slope(k));
  std::vector<std::uint32_t> pts;
  for (std::uint32_t k = rs; k + 2 <= re; ++k)
    if (slope(k) < S * slopeFactor) pts.push_back(k);
  auto loops = pair(info, block, range, progress, period, std::move(pts));
  if (!loops.empty()) return loops;

  // A steady tone of short period is never that flat between two frames (a sine of 100 frames
  // has at least 3 % of its steepest slope at its peaks), so few frames or none pass: take the
  // flattest frame of each period instead.
  double cycle = period;
  // Without a period from the caller the pitch is detected here. If that finds nothing, cycle
  // stays 0 and the test for p below 2 ends the search.
  if (cycle <= 0) {
    const RootInfo root = Analysis(source).pitch_detect(range);
    if (root.key != 255) cycle = periodOf(info.sampleRate, root.key, root.fine);
  }
  const auto p = std::uint32_t(std::lround(cycle));
  if (p < 2) return {};
  std::vector<std::uint32_t> flattest;
  // For 1000 to 1300 and a period of 100 this gives one point each from 1000, 1100 and 1200. The
  // points come out in rising order, as pair requires.
  for (std::uint32_t from = rs; from + 2 <= re; from += p) {
    std::uint32_t best = from;
    for (std::uint32_t k = from; k < from + p && k + 2 <= re; ++k)
      if (slope(k) < slope(best)) best = k;
    flattest.push_back(best);
  }
  return pair(info, block, range, progress, period, std::move(flattest));
}

// Needs pts in rising order: the early breaks and the unsigned differences depend on it. Each
// start is tried against the ends from the farthest inwards, and the best matches become segments.
std::vector<Segment> LoopFinder::pair(const DataInfo& info, const Block& block, const Range& range,
                                      const Progress& progress, double period, std::vector<std::uint32_t> pts) const {
  const std::uint32_t rs = range.start, re = range.end;
  const std::uint64_t C = pts.size();
  const std::uint64_t N = keptPoints(C);
  if (N < C) {
    std::vector<std::uint32_t> thin(N);
    const double ratio = double(C) / double(N);
    // Picks evenly spread points and keeps their order: 1000 reduced to 400 is a ratio of 2.5 and
    // takes the indices 0, 2, 5, 7 and so on.
    for (std::uint64_t i = 0; i < N; ++i) thin[i] = pts[std::size_t(double(i) * ratio)];
    pts = std::move(thin);
  }
  if (pts.empty()) return {};

  const std::uint32_t len = re - rs;
  // d is the least distance between two loop starts and m the least loop length. For a range of
  // 10000 frames in a wave of 100000 they are 2000 and 3333.
  const std::uint32_t d = std::max<std::uint32_t>(1, std::min(len / 5, info.frames / 25));
  const std::uint32_t m = std::max<std::uint32_t>(1, std::min(len / 3, info.frames / 5));
  const std::uint64_t Q = poolFactor * maxLoops;
  const std::uint8_t channels = std::max<std::uint8_t>(block.data.channels(), 1);
  const float theta = matchFactor * 0.2f * float(channels);

  std::vector<LoopCandidate> pool;
  const auto byScore = [](const LoopCandidate& x, const LoopCandidate& y) { return x.score < y.score; };
  const std::uint32_t last = pts.back();
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const std::uint32_t s = pts[i];
    // The neighbourhood of a start reaches two frames back into the block.
    if (s - block.base < 2) continue;
    if (progress) progress(double(i) / double(pts.size()));
    // Later starts lie even closer to the last point, so none of them can reach the least length.
    if (last - s < m) break;
    for (std::size_t j = pts.size() - 1; j > i; --j) {
      const std::uint32_t e = pts[j];
      if (e - s < m) break;
      if (period > 0) {
        // The length must be within half a frame of whole periods. With 109.09 a length of 327
        // passes, as 3 periods are 327.27 frames; 330 does not.
        const double cycles = std::round((e - s) / period);
        if (cycles < 1 || std::fabs((e - s) - cycles * period) > 0.5) continue;
      }
      float sum = 0;
      for (std::uint8_t c = 0; c < channels; ++c)
        for (int t = -2; t <= 2; ++t) {
          const float diff = block.at(c, s + t) - block.at(c, e + t);
          sum += diff * diff;
        }
      const float score = std::sqrt(sum / float(channels * 5));
      // Written as a negation so that a NaN score is rejected too.
      if (!(score < theta)) continue;
      if (!replaceLoops) {
        bool near = false;
        // Existing loops stay in this mode, so a candidate that shares an end with one, or starts
        // less than d from one, is dropped.
        for (const Segment& loop : info.loops)
          near = near || loop.end == e || (loop.start > s ? loop.start - s : s - loop.start) < d;
        if (near) continue;
      }
      // Starts only rise, so the difference cannot wrap. A start this close to the last candidate
      // replaces it only with a better score; otherwise a nearer end is tried.
      if (!pool.empty() && s - pool.back().start < d) {
        if (score >= pool.back().score) continue;
        pool.pop_back();
      }
      pool.push_back({s, e, score});
      // Keeps memory bounded by dropping the worst score once the pool is over its limit.
      if (pool.size() > Q) {
        std::stable_sort(pool.begin(), pool.end(), byScore);
        pool.resize(Q);
      }
      // Ends are tried from the far side, so the first match is the longest loop for this start.
      break;
    }
  }

  std::stable_sort(pool.begin(), pool.end(), byScore);
  const auto byPlace = [](const LoopCandidate& x, const LoopCandidate& y) {
    return x.start < y.start || (x.start == y.start && x.end < y.end);
  };
  std::set<LoopCandidate, decltype(byPlace)> chosen(byPlace);
  std::vector<LoopCandidate> picked;
  for (const LoopCandidate& c : pool) {
    if (chosen.size() >= maxLoops) break;
    // Candidates come in order of score, and picked keeps that order, so the best match is the
    // first loop returned.
    if (chosen.insert(c).second) picked.push_back(c);
  }

  std::string name = "New Loop";
  const auto taken = [&](const std::string& x) {
    return std::any_of(info.loops.begin(), info.loops.end(), [&](const Segment& s) { return s.name == x; });
  };
  while (taken(name)) name = nextNumberedName("New Loop", name);

  std::vector<Segment> loops;
  for (const LoopCandidate& c : picked) {
    Segment seg(name, c.start, c.end, Segment::Mode::Forward);
    // crossfade is a share of the loop's length: 0.25 of 4000 frames is 1000.
    if (crossfade != 0) seg.xfade = static_cast<std::uint32_t>(float(c.end - c.start) * crossfade);
    loops.push_back(std::move(seg));
  }
  return loops;
}

} // namespace KVPlug::Wave
