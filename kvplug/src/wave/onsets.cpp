// Onsets by spectral flux, tempo from onset intervals, slicing, and envelope beats.
#include <kvplug/wave/onsets.h>

#include "analysis_walk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <set>
#include <string>

namespace KVPlug::Wave {

namespace {

// Finds where sounds begin in a wave and derives a tempo, slices and beats. The Onsets constructor
// reads the clipped range once and stores a spectral flux and a local average for each step of 256
// frames; pick turns these into onsets and can run again without the audio. find_tempo groups the
// distances between onsets, and find_slices spaces its slices by the first tempo returned. Both
// slicing methods replace the plain slices, keep other segments and sort by start, the order
// finish_slices needs. find_beats uses no onsets: it compares two envelope followers over the
// samples.
constexpr std::uint32_t FftSize = Analysis::Onsets::Step;
// The spectrum of real input is mirrored, so the lower 128 of the 256 magnitudes are enough for
// the flux.
constexpr std::uint32_t Bins = FftSize / 2;
using Complex = std::complex<float>;

// An in-place radix-2 transform of 256 values; only magnitudes are used, so the sign of the
// exponent is immaterial.
class Fft {
public:
  Fft() {
    for (std::uint32_t i = 0; i < FftSize / 2; ++i) {
      const double a = -2 * std::numbers::pi * i / FftSize;
      m_twiddle[i] = Complex(float(std::cos(a)), float(std::sin(a)));
    }
    for (std::uint32_t i = 0; i < FftSize; ++i) {
      std::uint32_t r = 0;
      // Reverses the 8 bits of the index, so 1 becomes 128 and 6 becomes 96. The loop bound, the
      // shift by 7 and the one-byte table all depend on a size of 256.
      for (std::uint32_t b = 0; b < 8; ++b) r |= ((i >> b) & 1u) << (7 - b);
      m_reversed[i] = static_cast<std::uint8_t>(r);
    }
    for (std::uint32_t i = 0; i < FftSize; ++i) {
      const float arg = float(i * 2 * std::numbers::pi) * (1.0f / 255.0f);
      m_window[i] = 0.54f - 0.46f * std::cos(arg);
    }
  }

  // Reorders the input by reversed index, swapping each pair once, then joins blocks of 2, 4 and
  // so on up to 256 values in place.
  void forward(std::array<Complex, FftSize>& x) const noexcept {
    for (std::uint32_t i = 0; i < FftSize; ++i)
      if (i < m_reversed[i]) std::swap(x[i], x[m_reversed[i]]);
    for (std::uint32_t len = 2; len <= FftSize; len <<= 1) {
      const std::uint32_t half = len / 2;
      // The table holds the factors of the full length; shorter blocks step through it faster, by
      // 128 at length 2 and by 1 at length 256.
      const std::uint32_t stride = FftSize / len;
      for (std::uint32_t i = 0; i < FftSize; i += len)
        for (std::uint32_t k = 0; k < half; ++k) {
          const Complex t = m_twiddle[k * stride] * x[i + k + half];
          // The upper value must be written first, because it needs x[i + k] before t is added to
          // it.
          x[i + k + half] = x[i + k] - t;
          x[i + k] += t;
        }
    }
  }

  float window(std::uint32_t i) const noexcept { return m_window[i]; }

private:
  std::array<Complex, FftSize / 2> m_twiddle;
  std::array<std::uint8_t, FftSize> m_reversed;
  std::array<float, FftSize> m_window;
};

const Fft& fft() {
  // Built on first use and read-only afterwards, so all callers share one set of tables.
  static const Fft instance;
  return instance;
}

// A group of onset distances of nearly equal length: their mean in seconds, how many there are,
// and the support gained from groups at whole multiples or fractions of that length.
struct IntervalCluster {
  double mean;
  std::uint32_t count;
  std::int32_t score;
};

// True if a is about d times b, for d from 2 to 8. The tolerance is absolute, in the unit of a:
// 1.02 against 0.5 with d = 2 is 0.02 off and passes at 0.025.
bool related(double a, double b, long d, double tolerance) { return d >= 2 && d <= 8 && std::fabs(a - d * b) < tolerance; }

std::vector<Segment> keptSegments(const DataInfo& info) {
  std::vector<Segment> kept;
  for (const Segment& s : info.loops)
    if (s.mode != Segment::Mode::Slice) kept.push_back(s);
  std::stable_sort(kept.begin(), kept.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
  return kept;
}

} // namespace

// ---------------------------------------------------------------------------
// Flux and picking

Analysis::Onsets::Onsets(const Analysis& analysis, const OnsetParams& params) : m_maxFrequency(params.max_frequency) {
  const DataInfo& info = analysis.info();
  std::uint32_t bins = Bins;
  if (params.max_frequency > 0 && params.max_frequency != 22050) {
    const std::uint32_t nyquist = info.sampleRate / 2;
    // Share of the bins below the limit: 5000 at a sample rate of 44100 gives 5000 * 128 / 22050 =
    // 29. The clamp keeps at least one bin and stays inside the arrays.
    bins = nyquist == 0 ? Bins : std::uint32_t(params.max_frequency) * Bins / nyquist;
    bins = std::clamp<std::uint32_t>(bins, 1, Bins);
  }
  const float scale = float(bins) / float(Bins);
  // The spectra live outside the callback, so the flux of a piece's first window is measured
  // against the last window of the piece before. The very first window is compared with zeros and
  // counts in full.
  std::array<float, Bins> current{};
  std::array<float, Bins> previous{};
  std::array<Complex, FftSize> x;
  const Fft& transform = fft();

  const Range r = analysis.clip(analysis.range());
  analysis.source().process(
      [&](const Data& data, std::uint32_t offset, std::uint32_t frames) {
        const std::uint8_t channels = data.channels();
        const float share = channels ? 1.0f / channels : 0.0f;
        // The flux of the window at `s` (n frames, zeros after) against the window before, and
        // whether the first half of its frames holds at least as much energy as the second.
        bool firstHalf = true;
        const auto windowFlux = [&](std::uint32_t s, std::uint32_t n) {
          float early = 0, late = 0;
          for (std::uint32_t i = 0; i < FftSize; ++i) {
            float mono = 0;
            if (i < n)
              for (std::uint8_t c = 0; c < channels; ++c) mono += data.channel(c)[offset + s + i] * share;
            (i < FftSize / 2 ? early : late) += mono * mono;
            x[i] = Complex(mono * transform.window(i), 0);
          }
          firstHalf = early >= late;
          previous = current;
          transform.forward(x);
          float flux = 0;
          for (std::uint32_t k = 0; k < bins; ++k) {
            current[k] = std::abs(x[k]) * scale;
            // Only rising bins count; a decaying sound adds nothing to the flux.
            flux += std::max(0.0f, current[k] - previous[k]);
          }
          return flux;
        };
        // The window tapers to 0.08 at the step's edges, so a click near a step boundary would
        // give a fraction of the flux of the same click mid-step and fall under the floor. A
        // window across each boundary (where the piece holds it whole) sees such a click at
        // full weight; its flux counts for the step that holds more of the sound it saw, and each
        // step keeps the largest flux counted for it.
        float carried = 0;
        for (std::uint32_t s = 0; s < frames; s += FftSize) {
          const std::uint32_t n = std::min(FftSize, frames - s);
          m_flux.push_back(std::max(carried, windowFlux(s, n)));
          carried = 0;
          // A carried flux always finds its step: this condition implies that another step begins
          // inside the same piece. With 1024 frames, the steps at 0, 256 and 512 get a window
          // across, the one at 768 does not.
          if (s + FftSize + FftSize / 2 <= frames) {
            const float across = windowFlux(s + FftSize / 2, FftSize);
            if (firstHalf) m_flux.back() = std::max(m_flux.back(), across);
            else carried = across;
          }
        }
        return true;
      },
      r.start, r.end - r.start, 0);

  const std::size_t n = m_flux.size();
  m_average.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    float sum = 0;
    const std::size_t lo = i >= 20 ? i - 20 : 0;
    const std::size_t hi = std::min(i + 20, n - 1);
    for (std::size_t j = lo; j <= hi; ++j) sum += m_flux[j];
    // The factor is fixed at 1/40 although the sum has 41 terms in the middle and fewer near the
    // ends. A constant flux of 1 gives 1.025 in the middle and 0.525 at the first step of a long
    // range.
    m_average[i] = 0.025f * sum;
  }
  pick(params);
}

void Analysis::Onsets::update(const Analysis& analysis, const OnsetParams& params) {
  // Only the frequency limit changes the stored flux. For other parameters the audio is not read
  // again, and flux and averages stay those of the earlier construction.
  if (params.max_frequency != m_maxFrequency) *this = Onsets(analysis, params);
  else pick(params);
}

// Rebuilds the onset list from the stored flux and averages alone. With fewer than two steps the
// list stays empty, as a step is picked by comparison with its successor.
void Analysis::Onsets::pick(const OnsetParams& params) {
  m_onsets.clear();
  const std::size_t n = m_flux.size();
  if (n < 2) return;
  float peak = 0;
  for (float f : m_flux) peak = std::max(peak, f);
  const float floor = peak * (params.peak_filter * 0.5f);
  // Weight of the previous threshold: smoothing 10 gives e = 0.9, so each step moves a tenth of
  // the way to the new average. At 100 the threshold follows the average directly, at 0 it keeps
  // its first value.
  const float e = 1 - params.smoothing * 0.01f;
  std::vector<float> thr(n);
  thr[0] = params.threshold * m_average[0];
  for (std::size_t i = 0; i + 1 < n; ++i) thr[i + 1] = params.threshold * m_average[i + 1] * (1 - e) + e * thr[i];
  const auto excess = [&](std::size_t i) { return std::max(0.0f, m_flux[i] - thr[i]); };
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const float x = excess(i);
    // The test looks only at the next step, so excesses of 5, 4, 3, 0 over a floor of 1 give three
    // onsets. The last step is never picked.
    if (x > excess(i + 1) && x > floor) {
      // The onset is placed one step before the one that showed it: step 5 with a flux of 2 gives
      // 4 * 256 + 1 = 1025. Step 0 is handled apart because i - 1 would wrap.
      const std::uint32_t position = i == 0 ? 0 : std::uint32_t(i - 1) * Step + (m_flux[i] >= 1.0f ? 1 : 0);
      m_onsets.push_back({position, m_flux[i], thr[i]});
    }
  }
}

// ---------------------------------------------------------------------------
// Tempo

std::vector<float> Analysis::find_tempo(const OnsetParams& params) const { return find_tempo(Onsets(*this, params)); }

// Takes the distances between all pairs of onsets, not just neighbours, so a regular beat shows up
// as groups at whole multiples of each other. The result is ordered by support and may be empty or
// repeat a tempo.
std::vector<float> Analysis::find_tempo(const Onsets& onsets) const {
  constexpr double Tolerance = 0.025;
  const auto& list = onsets.onsets();
  const double rate = m_info->sampleRate;
  std::vector<IntervalCluster> clusters;
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      const double a = (double(list[j].position) - double(list[i].position)) / rate;
      // Positions never decrease along the list, so every later onset would be farther away still.
      if (a > 2.5) break;
      if (a < 0.07) continue;
      IntervalCluster* nearest = nullptr;
      for (IntervalCluster& c : clusters) {
        const double d = std::fabs(c.mean - a);
        if (d < Tolerance && (!nearest || d < std::fabs(nearest->mean - a))) nearest = &c;
      }
      if (nearest) {
        // Running mean, which needs the old count: 0.50 from three distances joined by 0.52
        // becomes (1.5 + 0.52) / 4 = 0.505.
        nearest->mean = (nearest->count * nearest->mean + a) / (nearest->count + 1);
        ++nearest->count;
      } else {
        clusters.push_back({a, 1, 0});
      }
    }

  // Means move as distances join them, so two groups can end up within the tolerance and are
  // merged, weighted by count. After an erase j stays, since the next group has moved into its
  // place.
  for (std::size_t i = 0; i < clusters.size(); ++i)
    for (std::size_t j = i + 1; j < clusters.size();) {
      if (std::fabs(clusters[j].mean - clusters[i].mean) < Tolerance) {
        IntervalCluster& c = clusters[i];
        const IntervalCluster& o = clusters[j];
        c.mean = (c.mean * c.count + o.mean * o.count) / (c.count + o.count);
        c.count += o.count;
        c.score += o.score;
        clusters.erase(clusters.begin() + std::ptrdiff_t(j));
      } else {
        ++j;
      }
    }

  // Longest first, so that the ratio of an earlier to a later group is at least 1.
  std::sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) { return a.mean > b.mean; });
  for (std::size_t i = 0; i < clusters.size(); ++i)
    for (std::size_t j = i + 1; j < clusters.size(); ++j) {
      const long d = std::lround(clusters[i].mean / clusters[j].mean);
      if (related(clusters[i].mean, clusters[j].mean, d, Tolerance)) {
        // Small ratios weigh more: 2, 3 and 4 give 4, 3 and 2, larger ones 1. If 1.0 s was seen 3
        // times and 0.5 s 7 times, the first gains 4 * 7 = 28 and the second 4 * 3 = 12.
        const std::int32_t f = d < 5 ? std::int32_t(6 - d) : 1;
        clusters[i].score += f * std::int32_t(clusters[j].count);
        clusters[j].score += f * std::int32_t(clusters[i].count);
      }
    }
  std::stable_sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) { return a.score > b.score; });

  std::vector<float> tempos;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const IntervalCluster& c = clusters[i];
    // A group without relatives gives no tempo, and skipping it keeps total above zero.
    if (c.score == 0) continue;
    // Refines the interval as an average weighted by score, with each related group scaled to this
    // one's length: shorter means are multiplied by the ratio, longer ones divided.
    double total = c.score;
    double sum = c.score * c.mean;
    for (std::size_t j = 0; j < clusters.size(); ++j) {
      if (j == i) continue;
      const IntervalCluster& d = clusters[j];
      if (c.mean > d.mean) {
        const long e = std::lround(c.mean / d.mean);
        if (related(c.mean, d.mean, e, Tolerance)) {
          total += d.score;
          sum += d.score * e * d.mean;
        }
      } else {
        const long e = std::lround(d.mean / c.mean);
        if (e >= 2 && e <= 8 && std::fabs(c.mean * e - d.mean) < e * Tolerance) {
          total += d.score;
          sum += d.score * d.mean / e;
        }
      }
    }
    double interval = sum / total;
    // Zero and infinity must not reach the loops below, where doubling or halving would never
    // bring them into range.
    if (!(interval > 0) || !std::isfinite(interval)) continue;
    while (interval < 0.25) interval *= 2;
    while (interval > 1) interval /= 2;
    // The interval now lies between 0.25 and 1 second, so tempos run from 60 to 240: 0.2 s is
    // doubled to 0.4 s and gives 150.
    tempos.push_back(float(60 / interval));
  }
  return tempos;
}

// ---------------------------------------------------------------------------
// Slicing

std::vector<Segment> Analysis::find_slices(const OnsetParams& params) const { return find_slices(Onsets(*this, params)); }

std::vector<Segment> Analysis::find_slices(const Onsets& onsets) const {
  std::vector<Segment> kept = keptSegments(*m_info);
  const std::vector<float> tempos = find_tempo(onsets);
  const std::uint32_t rate = m_info->sampleRate;
  // With a tempo the distance is 10 / tempo seconds, a sixth of a beat, about 3675 frames at 44100
  // and 120. Without one it is a twentieth of a second.
  const std::uint32_t minDistance =
      tempos.empty() ? rate / 20
                     : std::uint32_t(std::floor(float(double(rate) * 120) * ((1.0f / 12.0f) / tempos.front())));

  // Onset positions count from the start of the analysed range.
  const std::uint32_t origin = clip(m_range).start;
  std::vector<Segment> result;
  std::uint32_t lastPosition = 0;
  float lastFlux = 0;
  for (const Onset& o : onsets.onsets()) {
    const std::uint32_t p = origin + o.position;
    if (result.empty() || p - lastPosition >= minDistance) {
      // The end is a placeholder; finish_slices sets the real one. An onset too close to the last
      // slice replaces it only if its flux is larger, and the distance then counts from the new
      // position.
      result.emplace_back(p, p + 1, Segment::Mode::Slice);
    } else if (o.flux > lastFlux) {
      result.back() = Segment(p, p + 1, Segment::Mode::Slice);
    } else {
      continue;
    }
    lastPosition = p;
    lastFlux = o.flux;
  }
  result.insert(result.end(), kept.begin(), kept.end());
  std::stable_sort(result.begin(), result.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
  if (!result.empty()) finish_slices(result, 512);
  return result;
}

// Cuts the span from start to end into count equal steps. Around each cut, half a step to either
// side, a pinned slice takes precedence; a count of 0 returns just the kept segments.
std::vector<Segment> Analysis::divide_slices(std::uint32_t count) const {
  std::vector<Segment> kept = keptSegments(*m_info);
  std::vector<Segment> result;
  const double s = m_info->start;
  const double e = m_info->end;
  if (count > 0) {
    const double x = (e - s) / count;
    const double h = std::floor(x * 0.5);
    double c = s;
    for (std::uint32_t i = 0; i < count; ++i) {
      const double lo = std::max(c - h, 0.0);
      const double hi = c + h;
      const Segment* pinned = nullptr;
      // Searched from the back, so of several overlapping pinned slices the one with the latest
      // start decides.
      for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        if (it->mode == Segment::Mode::PinnedSlice && it->start < hi && it->end > lo) {
          pinned = &*it;
          break;
        }
      if (pinned) {
        // A pinned slice ending inside this step leaves room for a slice right after it; one
        // reaching past the step leaves none.
        if (pinned->end > lo && pinned->end < hi) result.emplace_back(pinned->end, pinned->end + 1, Segment::Mode::Slice);
      } else {
        const auto at = static_cast<std::uint32_t>(c);
        result.emplace_back(at, at + 1, Segment::Mode::Slice);
      }
      // The rounded position feeds the next step: 10 frames in 4 parts give starts at 0, 3, 6 and
      // 9.
      c = std::floor(c + x + 0.5);
    }
  }
  result.insert(result.end(), kept.begin(), kept.end());
  std::stable_sort(result.begin(), result.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
  finish_slices(result, 0);
  return result;
}

// Names the plain slices and sets their ends. Segments must be sorted by start; a window of 0
// leaves the starts where they are.
void Analysis::finish_slices(std::vector<Segment>& segments, std::uint32_t window) const {
  std::set<std::string> pinnedNames;
  for (const Segment& s : segments)
    if (s.mode == Segment::Mode::PinnedSlice) pinnedNames.insert(s.name);
  std::uint32_t counter = 1;
  for (Segment& s : segments) {
    if (s.mode != Segment::Mode::Slice) continue;
    // Numbers used by pinned slices are skipped: with a pinned "Slice 2" the others become 1, 3,
    // 4.
    do s.name = "Slice " + std::to_string(counter++);
    while (pinnedNames.count(s.name));
  }

  // Goes from back to front, because a slice ends where the following plain or pinned slice
  // starts, after that start has been snapped. Segments of other modes are no boundary.
  std::uint32_t next = m_info->end;
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    Segment& seg = *it;
    if (seg.mode == Segment::Mode::Slice) {
      const std::uint32_t s = seg.start;
      if (window > 0) {
        const std::uint32_t f = std::min(find_zero(0.005f, false, s, window), find_zero_crossing(false, s, window));
        const std::uint32_t b = find_zero_crossing(true, s, window);
        // The nearer zero wins, and a tie goes to the earlier one: with s = 1000, f = 1010 and b =
        // 980 the start becomes 1010. A candidate a full window or more away is not used.
        if (f - s < s - b && f - s < window) seg.start = f;
        else if (s - b < window) seg.start = b;
      }
      // A snapped start may pass a close neighbour; the slice then stays empty, never reversed.
      seg.end = std::max(next, seg.start);
      next = seg.start;
    } else if (seg.mode == Segment::Mode::PinnedSlice) {
      next = seg.start;
    }
  }
}

// ---------------------------------------------------------------------------
// Envelope beats

std::vector<std::uint32_t> Analysis::find_beats(const Range& range, float threshold, float sensitivity, float hold,
                                                float lopass) const {
  const Range r = clip(range);
  const float rate = static_cast<float>(m_info->sampleRate);
  // Equals 2 * pi * lopass / rate, the coefficient of a one-pole low-pass: about 0.0142 for 100 Hz
  // at 44100.
  const float k = 1.0f / ((1.0f / (2 * std::numbers::pi_v<float>)) / lopass * rate);
  // Decay per frame for time constants of 1 and 10 ms in the fast follower, 7 and 15 ms in the
  // slow one.
  const float fastAttack = std::exp(-(1.0f / 0.001f) / rate);
  const float fastRelease = std::exp(-(1.0f / 0.01f) / rate);
  const float slowAttack = std::exp(-(1.0f / 0.007f) / rate);
  const float slowRelease = std::exp(-(1.0f / 0.015f) / rate);
  // A hold of 0.5 s at 44100 gives H = 22050 and D = 2205 frames. Values that are not positive
  // become 0, and large ones are capped before the conversion.
  const double holdFrames = std::floor(double(rate) * hold);
  const std::uint64_t H = holdFrames > 0 ? std::uint64_t(std::min(holdFrames, 4294967295.0)) : 0;
  const double delayFrames = std::floor(double(hold * 0.1f) * rate);
  const std::uint64_t D = delayFrames > 0 ? std::uint64_t(std::min(delayFrames, 4294967295.0)) : 0;

  std::vector<std::uint32_t> beats;
  beats.reserve(20);
  std::vector<std::array<float, 2>> lowpass;
  float fast = 0, slow = 0;
  bool first = true;
  // Starts beyond the hold, so a beat can be found at once.
  std::uint64_t holdCounter = H + 1;
  bool triggered = false;
  std::uint64_t delay = 0;
  std::uint32_t position = r.start;

  process(false, r.start, r.end - r.start, [&](const Data& data, std::uint32_t offset, std::uint32_t frames,
                                               std::uint32_t) {
    const std::uint8_t channels = data.channels();
    if (lowpass.size() < channels) lowpass.resize(channels, {0.0f, 0.0f});
    for (std::uint32_t i = 0; i < frames; ++i) {
      float level = 0;
      for (std::uint8_t c = 0; c < channels; ++c) {
        auto& y = lowpass[c];
        y[0] += k * (data.channel(c)[offset + i] - y[0]);
        y[1] += k * (y[0] - y[1]);
        level += std::fabs(y[1]);
      }
      level /= channels;
      if (first) {
        // Both followers start at the first level, so a range that begins in the middle of a sound
        // does not look like an attack.
        fast = slow = level;
        first = false;
      }
      fast = (fast - level) * (level > fast ? fastAttack : fastRelease) + level;
      slow = (slow - level) * (level > slow ? slowAttack : slowRelease) + level;
      if (holdCounter <= H) {
        // During the hold the slow follower is tied to the fast one, so their ratio starts again
        // from 1 once the H + 1 frames are over.
        slow = fast;
        ++holdCounter;
      } else if (fast > threshold && fast / slow > sensitivity) {
        triggered = true;
        delay = 0;
        holdCounter = 0;
      }
      if (triggered) {
        if (delay > D) {
          triggered = false;
          // Reported once the delay has passed, then dated back: with D = 2205, a trigger at frame
          // 10000 is stored at 12206 as 10001. A trigger too near the end of the range to complete
          // its delay gives no beat.
          beats.push_back(position - std::uint32_t(D));
        } else {
          ++delay;
        }
      }
      ++position;
    }
    return true;
  });
  return beats;
}

} // namespace KVPlug::Wave
