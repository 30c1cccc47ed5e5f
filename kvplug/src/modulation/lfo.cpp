// LFO wave tables, run state set-up, sequencer tables and reset shapes, and the noise generator.
#include <kvplug/modulation/lfo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace KVPlug::Modulation {

namespace {

// One full turn of a 32-bit phase, so overflow of the counter is the wrap into the next cycle.
constexpr double Cycle = 4294967296.0;

using Table = std::array<float, 256>;

Table makeTable(LFO::Type type) {
  Table t{};
  const double e = std::numbers::e;
  for (int i = 0; i < 256; ++i) {
    float v = 0;
    switch (type) {
    case LFO::Type::Sinus: v = float(std::sin(2 * std::numbers::pi * i / 256.0)); break;
    case LFO::Type::Triangle:
      v = i <= 64 ? float(i / 64.0) : i <= 192 ? float(2 - i / 64.0) : float(i / 64.0 - 4);
      break;
    case LFO::Type::Sawtooth: v = float(i / 128.0 - 1); break;
    case LFO::Type::Square: v = i < 128 ? 1.0f : -1.0f; break;
    case LFO::Type::Exponent: {
      const int j = i <= 128 ? i : 256 - i;
      v = float(2 * (std::exp(j / 128.0) - 1) / (e - 1) - 1);
      break;
    }
    default: break;
    }
    t[std::size_t(i)] = v;
  }
  // The sine's peaks exactly.
  if (type == LFO::Type::Sinus) {
    t[0] = 0;
    t[64] = 1;
    t[128] = 0;
    t[192] = -1;
  }
  return t;
}

// Indexed by the numeric value of Type and by the shape number in Curve::Sequence::reset, so the
// order must match both.
const std::array<Table, 5> tables = {makeTable(LFO::Type::Sinus), makeTable(LFO::Type::Triangle),
                                     makeTable(LFO::Type::Sawtooth), makeTable(LFO::Type::Square),
                                     makeTable(LFO::Type::Exponent)};

std::mutex noiseLock;
std::uint32_t noiseState[2] = {0x67452301u, 0xefcdab89u};

std::uint32_t truncated(double x) noexcept {
  if (!(x > -9.2e18 && x < 9.2e18)) return 0;
  return std::uint32_t(std::uint64_t(std::int64_t(x)));
}

} // namespace

const std::array<float, 256>& LFO::waveTable(Type type) {
  const auto i = std::size_t(type);
  if (i >= tables.size()) throw std::runtime_error("should not reach");
  return tables[i];
}

// Callers share one number sequence under the lock. A call runs 512 steps and uses the 510th,
// while the last two are kept for the next call. The factor is 1 / 2^31, which brings the signed
// value into -scale..scale.
float LFO::noise(float scale) noexcept {
  std::lock_guard lock(noiseLock);
  std::uint32_t prev = noiseState[0], cur = noiseState[1];
  std::uint32_t u510 = 0;
  for (int k = 1; k <= 512; ++k) {
    const std::uint32_t next = (k & 1) ? (cur ^ prev) : (cur + prev);
    prev = cur;
    cur = next;
    if (k == 510) u510 = cur;
  }
  noiseState[0] = prev;
  noiseState[1] = cur;
  return scale * 4.656612873e-10f * float(std::int32_t(u510));
}

double LFO::rateOf(const LFO& p, const Timing& t) noexcept {
  return p.mode == Mode::Tempo ? BeatTraits::frequency(p.beat < BeatTraits::Length(BeatTraits::lengthCount + 1)
                                                           ? p.beat
                                                           : BeatTraits::Length(BeatTraits::lengthCount),
                                                       t.tempo)
                               : double(p.rate);
}

// The stored scale turns cycles per second into phase units per sample, so updateRate can follow a
// new rate without the multiplier: 1 Hz at 44100 samples per second gives 97391. Run this before a
// synchronised start, which reads scale or increment when it has no other state to copy.
void LFO::setRate(State& s, const Timing& t, const LFO& p, float multiplier) noexcept {
  s.phase.scale = double(multiplier) * (1.0 / t.sampleRate) * Cycle;
  updateRate(s, t, p);
}

void LFO::updateRate(State& s, const Timing& t, const LFO& p) noexcept {
  s.phase.increment = truncated(rateOf(p, t) * s.phase.scale);
}

void LFO::start(State& s, const Timing& t, const LFO& p, Sync sync) noexcept {
  s.mode = p.mode;
  // A pos of 1 is a full turn and wraps to 0.
  s.phase.phase = truncated(double(p.pos) * Cycle);
  if (p.fadeIn > 0) {
    // Sized so that fadeIn milliseconds of samples add up to 1: 100 at 44100 samples per second
    // makes 4410 steps.
    s.fadeStep = float(double(1.0f / (p.fadeIn * 44.1f)) * (44100.0 / t.sampleRate));
    s.fadeLevel = 0;
  } else {
    s.fadeStep = 0;
    s.fadeLevel = 1;
  }
  if (!sync.synchronised) return;
  if (sync.other) {
    // This replaces the phase set from pos, while the branches below add to it.
    s.phase.phase = sync.other->phase.phase;
  } else if (p.mode == Mode::Tempo && t.playing) {
    // Recovers the multiplier setRate was given. Only the fraction of the cycle count is then
    // used, so a long song position stays within truncated's range.
    const double multiplier = s.phase.scale / ((1.0 / t.sampleRate) * Cycle);
    const double x = multiplier * BeatTraits::cyclesPerBeat(p.beat) * t.beatPosition;
    s.phase.phase += truncated((x - std::trunc(x)) * Cycle);
  } else {
    s.phase.phase += truncated(double(s.phase.increment) * t.samplePosition);
  }
}

// With stepSync in tempo mode the beat length is that of one step, so n steps run at 1 / n of the
// rate. The table stays zero unless n divides 256.
void LFO::startSequence(SeqState& s, const Timing& t, const LFO& p, const Curve::Sequence& steps, bool smooth,
                        bool stepSync) noexcept {
  const std::size_t n = steps.steps.values.size();
  const float multiplier = p.mode == Mode::Tempo && stepSync && n > 0 ? 1.0f / float(n) : 1.0f;
  setRate(s.state, t, p, multiplier);
  s.table.fill(0);
  if (n == 0 || n > 256 || 256 % n != 0) return;
  const std::size_t per = 256 / n;
  const auto& v = steps.steps.values;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < per; ++j) {
      if (smooth) {
        // Blends toward the next step, and from the last toward the first: with 8 steps, entry 16
        // lies halfway between v[0] and v[1].
        const float f = float(j) / float(per);
        s.table[i * per + j] = std::int8_t(std::trunc((1 - f) * float(v[i]) + f * float(v[(i + 1) % n])));
      } else {
        s.table[i * per + j] = v[i];
      }
    }
  }
}

// Shapes 0 to 4 follow the wave tables and 5 is noise. Above that, step mode throws while spline
// mode falls back to a flat line.
void Curve::Sequence::reset(std::size_t shape) {
  auto& v = steps.values;
  const std::size_t n = v.size();
  if (n == 0) return;
  using K = Curve::Knot;
  if (!isSplineMode()) {
    if (shape < 5) {
      const Table& t = tables[shape];
      // With 8 steps the triangle is read at 0, 32, 64 and so on, giving 0, 63, 127 for the first
      // three.
      for (std::size_t k = 0; k < n; ++k) v[k] = std::int8_t(std::trunc(t[k * (256 / n)] * 127.0f));
    } else if (shape == 5) {
      for (std::size_t k = 0; k < n; ++k) v[k] = std::int8_t(std::trunc(LFO::noise(0.9f) * 127.0f));
    } else {
      throw std::runtime_error("should not reach");
    }
    return;
  }
  std::vector<K>& knots = spline.knots;
  switch (shape) {
  case 0: knots = {K{-1, 0, 0, 0, 0}, K{-0.5f, 1, 0, 0, -1}, K{0, 0, 0, 0, 0}, K{0.5f, -1, 0, 0, -1}, K{1, 0, 0, 0, 0}}; break;
  case 1: knots = {K{-1, 0, 0, 0, 1}, K{-0.5f, 1, 0, 0, 1}, K{0, 0, 0, 0, 1}, K{0.5f, -1, 0, 0, 1}, K{1, 0, 0, 0, 1}}; break;
  case 2: knots = {K{-1, -1, 0, 0, 1}, K{0, 0, 0, 0, 1}, K{1, 1, 0, 0, 1}}; break;
  // Two knots at x = 0 make the vertical edge.
  case 3: knots = {K{-1, 1, 0, 0, 1}, K{0, 1, 0, 0, 1}, K{0, -1, 0, 0, 1}, K{1, -1, 0, 0, 1}}; break;
  case 4: {
    const Table& e = tables[4];
    knots = {K{-1, -1, 0, 0, 0}, K{-0.5f, e[64], 0, 0, 0}, K{0, 1, 0, 0, 1}, K{0.5f, e[192], 0, 0, 0}, K{1, -1, 0, 0, 0}};
    break;
  }
  case 5:
    knots.clear();
    for (int k = 0; k <= 16; ++k) knots.push_back(K{-1.0f + float(k) / 8.0f, std::clamp(LFO::noise(0.9f), -1.0f, 1.0f)});
    break;
  default: knots = {K{-1, 0, 0, 0, 1}, K{1, 0, 0, 0, 1}}; break;
  }
  renderFromSpline();
}

// Both parts convert to float exactly, which leaves one rounding in the sum. The result can reach
// 1: phase 0xffffffff gives 1.0.
float LFO::position(std::uint32_t phase) noexcept {
  return float(phase >> 24) / 256.0f + float(phase & 0xffffffu) / 4294967296.0f;
}

void LFO::addOffsets(LFO& p, const Offsets& o) {
  p.rate = std::clamp(p.rate + o.rate, 0.0f, 500.0f);
  // A nonzero high byte marks a change, which tells beat length 0 from no change; difference sets
  // it.
  if (o.beatChange >> 8) {
    const std::uint8_t b = std::uint8_t(o.beatChange & 0xFF);
    if (b >= BeatTraits::lengthCount) throw std::out_of_range("invalid beat length");
    p.beat = BeatTraits::Length(b);
  }
  p.fadeIn = std::clamp(p.fadeIn + o.fadeIn, 0.0f, 100000.0f);
  p.pos = std::clamp(p.pos + o.pos, 0.0f, 1.0f);
}

LFO::Offsets LFO::difference(const LFO& a, const LFO& b) noexcept {
  Offsets o;
  o.rate = a.rate - b.rate;
  o.beatChange = a.beat == b.beat ? 0 : std::uint16_t(0x100 | std::uint8_t(b.beat));
  o.fadeIn = a.fadeIn - b.fadeIn;
  o.pos = a.pos - b.pos;
  return o;
}

} // namespace KVPlug::Modulation
