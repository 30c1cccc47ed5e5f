// Curves, LFO shapes and run state, beat lengths, chords and the arpeggiator. Shapes, wave
// tables, splines and the noise sequence are compared with an independent Python transcription
// of their formulas (tests/data/modulation/transcription.py); the rest are the cases their
// behaviour is known by.
#include "valuetest.h"

#include <kvplug/fx/arpeggiator.h>
#include <kvplug/fx/chordizer.h>
#include <kvplug/fx/lfodrive.h>
#include <kvplug/modulation/curve.h>
#include <kvplug/modulation/lfo.h>
#include <kvplug/param/typed/values.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::Modulation;
using ValueTest::message;

namespace {

using Uni = Curve::Mapping<char, 128, 0, 1>;
using Bi = Curve::Mapping<char, 256, -1, 1>;

// Runs the script and reads one table per line, a name followed by its numbers. If the pipe cannot
// be opened, or the script prints nothing, the map is empty and the at() lookups in the tests
// throw, which fails those tests instead of comparing nothing.
std::map<std::string, std::vector<double>> transcription() {
  std::map<std::string, std::vector<double>> out;
  const std::string cmd = std::string("python3 ") + KV_TEST_DATA_DIR + "/modulation/transcription.py";
  // The deleter is pclose, since a stream from popen must not be closed with fclose. It runs on
  // every return once the pipe is open.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return out;
  // The whole output is gathered before it is split, because a table's line may be longer than the
  // buffer and would otherwise be cut in the middle of a number.
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    out[name] = v;
  }
  return out;
}

// The script runs once, on the first call, and its tables stay alive to the end of the process, so
// tests can keep references into them.
const auto& python() {
  static const auto t = transcription();
  return t;
}

TEST(ModulationCurves, NoiseIsTheTranscribedSequence) {
  // First in this file: the generator is the process's.
  const auto& n = python().at("noise");
  // Each call advances the sequence, so there must be exactly one call per index, in order. A draw
  // made anywhere earlier would shift every value compared here.
  for (std::size_t i = 0; i < n.size(); ++i) EXPECT_NEAR(LFO::noise(1.0f), n[i], 1e-6) << i;
}

TEST(ModulationCurves, WaveTablesAreTheTranscribedFormulas) {
  for (int t = 0; t < 5; ++t) {
    const auto& want = python().at("wave" + std::to_string(t));
    const auto& got = LFO::waveTable(LFO::Type(t));
    for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << t << " " << i;
  }
  const auto& sine = LFO::waveTable(LFO::Type::Sinus);
  // Entry 64 of 256 is a quarter cycle and entry 192 three quarters, where the sine peaks exactly.
  EXPECT_EQ(sine[64], 1.0f);
  EXPECT_EQ(sine[192], -1.0f);
  // The sawtooth rises by 2/256 per entry from -1, so its last entry is -1 + 510/256 = 0.9921875
  // and never reaches 1.
  EXPECT_EQ(LFO::waveTable(LFO::Type::Sawtooth)[255], 0.9921875f);
  EXPECT_EQ(LFO::waveTable(LFO::Type::Square)[127], 1.0f);
  EXPECT_EQ(LFO::waveTable(LFO::Type::Square)[128], -1.0f);
  // Noise is drawn value by value and has no table, so asking for one throws.
  EXPECT_EQ(message<std::runtime_error>([] { LFO::waveTable(LFO::Type::Noise); }), "should not reach");
}

TEST(ModulationCurves, ShapeTablesAndPresetSplinesAreTheTranscribedOnes) {
  for (int s = 0; s < 15; ++s) {
    SCOPED_TRACE(s);
    const Uni uni{Curve::Shape(s)};
    const Bi bi{Curve::Shape(s)};
    const auto& u = python().at("shape128_" + std::to_string(s));
    const auto& b = python().at("shape256_" + std::to_string(s));
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(uni.values[i], int(u[i])) << i;
    for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(bi.values[i], int(b[i])) << i;
    EXPECT_EQ(uni.stride(), 1u);
    // The lower bound selects the bipolar or the unipolar form of the spline, and the tag has to
    // match the names the script prints.
    for (int lo : {-1, 0}) {
      const std::string tag = (lo < 0 ? "bi_" : "uni_") + std::to_string(s);
      const Curve::Spline spline = Curve::Spline::fromShape(Curve::Shape(s), lo, 1);
      std::vector<double> knots;
      for (const auto& k : spline.knots) knots.insert(knots.end(), {k.x, k.y, k.continuity});
      const auto& want = python().at("knots" + tag);
      // This must be an ASSERT: the loop below indexes both vectors, and a shorter one would be
      // read past its end.
      ASSERT_EQ(knots.size(), want.size());
      for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR(knots[i], want[i], 1e-6) << tag;
      std::vector<double> points;
      spline.interpolate(0, float(lo), 1, 32, [&](std::size_t index, Curve::Point p) {
        // Two doubles are stored per point, so size / 2 is the number of points seen so far. The
        // callback therefore has to be called in order with no index left out.
        EXPECT_EQ(index, points.size() / 2);
        points.insert(points.end(), {p.x, p.y});
      });
      const auto& pts = python().at("interp" + tag);
      ASSERT_EQ(points.size(), pts.size()) << tag;
      for (std::size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(points[i], pts[i], 1e-4) << tag << " " << i;
    }
  }
}

TEST(ModulationCurves, BuiltinCurvesAreOneSharedCurvePerShape) {
  for (int s = 0; s < 14; ++s) {
    SCOPED_TRACE(s);
    const auto bi = Bi::builtin(s);
    const auto uni = Uni::builtin(s);
    // Comparing pointers, not contents, shows that a second request returns the same object.
    EXPECT_EQ(Bi::builtin(s).get(), bi.get());
    EXPECT_EQ(Uni::builtin(s).get(), uni.get());
    EXPECT_EQ(bi->shape, Curve::Shape(s));
    EXPECT_EQ(bi->stride(), 1u);
    EXPECT_EQ(bi->smooth, 1);
    // Shared curves carry only the rendered table; their knots have to come from
    // Spline::fromShape.
    EXPECT_TRUE(bi->spline.knots.empty());
    // Held here and by the table.
    EXPECT_EQ(bi->refCount(), 2);
    const auto& b = python().at("shape256_" + std::to_string(s));
    const auto& u = python().at("shape128_" + std::to_string(s));
    for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(bi->values[i], int(b[i])) << i;
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(uni->values[i], int(u[i])) << i;
  }
  struct Point {
    int shape;
    std::size_t index;
    int value;
  };
  // With 256 entries running from -127 to 127 the centre falls between 127 and 128. For shape 0
  // each lies half a step away, about 0.498 in value, and both come out as 0.
  const Point points[] = {{0, 0, -127}, {0, 255, 127}, {0, 127, 0},   {0, 128, 0},   {7, 0, 127},
                          {7, 255, -127}, {2, 0, -127}, {2, 64, -31}, {4, 255, 127}, {8, 0, 127}};
  for (const Point& p : points) EXPECT_EQ(Bi::builtin(p.shape)->values[p.index], p.value) << p.shape << " " << p.index;
  EXPECT_EQ(Bi::defaultCurve().get(), Bi::builtin(0).get());

  // Past the shared ones (and below them): a new User curve each time, held by the caller alone.
  const auto a = Bi::builtin(14), b = Bi::builtin(99), c = Bi::builtin(-1);
  for (const auto* user : {a.get(), b.get(), c.get()}) {
    EXPECT_EQ(user->shape, Curve::Shape::User);
    EXPECT_EQ(user->refCount(), 1);
    EXPECT_EQ(user->stride(), 1u);
    for (auto v : user->values) EXPECT_EQ(v, 0);
  }
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
  // The constructor looks the shape up and throws outside 0..14, unlike builtin, which answers any
  // index with some curve.
  for (int bad : {15, -1})
    EXPECT_EQ(message<std::out_of_range>([&] { Bi{Curve::Shape(bad)}; }), "invalid array<T, N> subscript") << bad;
}

TEST(ModulationCurves, BuiltinCurvesTakenAndReleasedOnManyThreadsAtOnce) {
  // The bipolar set is made before the threads start, the unipolar one (where this test runs
  // alone) by whichever thread asks first.
  std::vector<int> before;
  // The temporary reference returned by builtin is itself counted while the expression runs, hence
  // the - 1. The counts are recorded instead of assumed to be 1, because other holders may exist.
  for (int s = 0; s < 14; ++s) before.push_back(Bi::builtin(s)->refCount() - 1);
  constexpr int threads = 8, rounds = 20000;
  // A start gate: each thread counts itself off and yields until the last has arrived, so that
  // they all ask for curves at the same time.
  std::atomic<int> waiting{threads};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      // The two lists are emptied at different lengths, 7 and 5, so takes and releases from
      // different threads keep falling on the same curves in changing order.
      std::vector<KVLib::Ref<Bi>> held;
      std::vector<KVLib::Ref<Uni>> velocity;
      for (int i = 0; i < rounds; ++i) {
        held.push_back(Bi::builtin((i + t) % 14));
        // 3 and 14 share no factor, so i * 3 + t still visits all 14 shapes, in another order than
        // the line above.
        velocity.push_back(Uni::builtin((i * 3 + t) % 14));
        // The copy takes one more reference and outlives the clear below, so the last release of
        // this round comes from the copy and not from the list.
        KVLib::Ref<Bi> copy = held.back();
        if (held.size() == 7) held.clear();
        if (velocity.size() == 5) velocity.clear();
      }
    });
  // The lists are destroyed as each thread ends, so only after all joins must the counts be back
  // where they were. A lost increment or decrement would remain as a difference.
  for (auto& t : pool) t.join();
  for (int s = 0; s < 14; ++s) {
    EXPECT_EQ(Bi::builtin(s)->refCount() - 1, before[std::size_t(s)]) << s;
    EXPECT_EQ(Uni::builtin(s)->refCount() - 1, 1) << s;  // the table's own
  }
}

TEST(ModulationCurves, SplineCases) {
  Curve::Spline one;
  // A single knot spans no segment, so interpolation has nothing to report and the callback is not
  // called.
  one.insert(0, {0, 0});
  int calls = 0;
  one.interpolate(0, -1, 1, 8, [&](std::size_t, Curve::Point) { ++calls; });
  EXPECT_EQ(calls, 0);
  Curve::Spline flat;
  flat.knots = {{-1, 0}, {1, 0}};
  std::vector<Curve::Point> got;
  flat.interpolate(0, -1, 1, 8, [&](std::size_t, Curve::Point p) { got.push_back(p); });
  ASSERT_EQ(got.size(), 8u);
  // Eight points over -1..1 are 2 / 8 = 0.25 apart and the end is left out: the last one is at
  // 0.75.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(got[i].x, -1.0f + 0.25f * float(i));
    EXPECT_EQ(got[i].y, 0.0f);
  }
  const auto exp2 = Curve::Spline::fromShape(Curve::Shape::Exponential2, -1, 1);
  // The four knots include two inner ones at half the range, whose height is a quarter: 0.5
  // squared, with the sign kept.
  ASSERT_EQ(exp2.size(), 4u);
  EXPECT_EQ(exp2.at(1).x, -0.5f);
  EXPECT_EQ(exp2.at(1).y, -0.25f);
  EXPECT_EQ(exp2.at(2).y, 0.25f);
  const auto inverse = Curve::Spline::fromShape(Curve::Shape::Inverse, -1, 1);
  EXPECT_EQ(inverse.knots, (std::vector<Curve::Knot>{{-1, 1, 0, 0, 1}, {1, -1, 0, 0, 1}}));
  EXPECT_EQ(message<std::out_of_range>([&] { flat.at(2); }), "invalid vector subscript");
  // Index 1 is itself a valid knot here, but no knot follows it.
  EXPECT_EQ(message<std::out_of_range>([&] { flat.pointWithNeighbours(1); }), "invalid vector subscript");
  // Setting past the end is ignored: it neither throws, as at() does, nor grows the spline.
  flat.set(5, {0, 1});
  EXPECT_EQ(flat.size(), 2u);
}

TEST(ModulationCurves, AStrideMustDivideTheTable) {
  Uni u;
  // Zero divides nothing, 3 leaves a remainder of 2 in 128, and 256 is larger than the table.
  for (std::uint32_t bad : {0u, 3u, 256u}) {
    EXPECT_EQ(message<std::invalid_argument>([&] { u.setStride(bad); }), "Bad stride") << bad;
  }
  u.setStride(16);
  // Steps are the table size over the stride, 128 / 16 = 8, and step k is stored at index k * 16.
  EXPECT_EQ(u.steps(), 8u);
  // Eight steps of the straight line, each at its index.
  u.assign(Curve::Spline::fromShape(Curve::Shape::Linear, 0, 1));
  for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR(u.values[k * 16], 127.0 * double(k) / 8.0, 1.0) << k;
}

TEST(ModulationCurves, SequencerStepsResampleAndReset) {
  Curve::Sequence seq;
  // The argument is an exponent, not a count: n gives 4 << n values, so 1 makes 8 steps, 2 makes
  // 16 and 6 makes 256. numSteps() returns n again.
  seq.setNumSteps(1);
  ASSERT_EQ(seq.steps.values.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) seq.steps.values[i] = std::int8_t(i * 10);
  seq.setNumSteps(2);
  ASSERT_EQ(seq.numSteps(), 2u);
  // Doubling repeats each old step, so entries 2 and 3 both hold 10. Halving below keeps one of
  // each pair, which brings the first pattern back unchanged.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(seq.steps.values[i], std::int8_t((i / 2) * 10));
  EXPECT_EQ(seq.steps.flag, 1);
  seq.setNumSteps(1);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(seq.steps.values[i], std::int8_t(i * 10));

  Curve::Sequence tri;
  tri.setNumSteps(2);
  tri.reset(1);
  // A quarter of the triangle spans four steps, and the fractions are cut towards zero: 0.25 * 127
  // = 31.75 becomes 31, and the falling side mirrors it at -31.
  const std::vector<std::int8_t> expected = {0, 31, 63, 95, 127, 95, 63, 31, 0, -31, -63, -95, -127, -95, -63, -31};
  EXPECT_EQ(tri.steps.values, expected);
  // Shapes 0 to 4 are the wave tables and 5 is noise. An unknown shape throws before a step is
  // written, as the comparison below confirms.
  EXPECT_EQ(message<std::runtime_error>([&] { tri.reset(6); }), "should not reach");
  EXPECT_EQ(tri.steps.values, expected);

  // The wave shapes at every count: each step the table's value where it starts, times 127.
  for (std::size_t n = 1; n <= 6; ++n) {
    for (std::size_t shape = 0; shape < 5; ++shape) {
      Curve::Sequence seq;
      seq.setNumSteps(n);
      seq.reset(shape);
      const auto& wave = python().at("wave" + std::to_string(shape));
      // A wave table has 256 entries, so step k starts at entry k * (256 / count): with n = 1 that
      // is every 32nd entry.
      const std::size_t count = std::size_t(4) << n;
      ASSERT_EQ(seq.steps.values.size(), count);
      for (std::size_t k = 0; k < count; ++k)
        EXPECT_EQ(seq.steps.values[k], int(std::trunc(wave[k * (256 / count)] * 127))) << n << " " << shape << " " << k;
    }
  }
  {
    // Noise: levels within 0.9, drawn afresh by every reset.
    Curve::Sequence a, b;
    a.setNumSteps(3);
    b.setNumSteps(3);
    a.reset(5);
    b.reset(5);
    EXPECT_NE(a.steps.values, b.steps.values);
    for (auto v : a.steps.values) {
      // 0.9 * 127 = 114.3, cut to 114.
      EXPECT_LE(v, 114);
      EXPECT_GE(v, -114);
    }
    EXPECT_GT(*std::max_element(a.steps.values.begin(), a.steps.values.end()),
              *std::min_element(a.steps.values.begin(), a.steps.values.end()));
    // No steps: nothing to reset, whatever the shape.
    Curve::Sequence off;
    // Shape 9 would throw on a sequence with steps; with none, the reset returns before the shape
    // matters.
    off.reset(9);
    EXPECT_TRUE(off.steps.values.empty());
  }
  // The LFO's name for it.
  LFO::resetSteps(tri, 3);
  // Of 16 steps, 7 is the last in the high half of the square and 8 the first in the low half.
  EXPECT_EQ(tri.steps.values[7], 127);
  EXPECT_EQ(tri.steps.values[8], -127);

  tri.setSplineMode(true);
  EXPECT_TRUE(tri.isSplineMode());
  LFO::resetSteps(tri, 2);  // a sawtooth of knots, rendered
  EXPECT_EQ(tri.spline.size(), 3u);
  // tri still has 16 steps here, which makes 15 the last index. The bounds are loose because the
  // values come from interpolated knots, not from the table.
  EXPECT_LT(tri.steps.values[0], -100);
  EXPECT_GT(tri.steps.values[15], 100);
  // Going to zero steps also leaves spline mode, so both the values and the mode have to be set up
  // again afterwards.
  tri.setNumSteps(0);
  EXPECT_TRUE(tri.steps.values.empty());
  EXPECT_FALSE(tri.isSplineMode());

  Curve::Sequence odd;
  // 12 is not 4 << n for any n, so there is no step number to return.
  odd.steps.values.resize(12);
  EXPECT_EQ(message<std::runtime_error>([&] { odd.numSteps(); }), "should not reach");
}

TEST(ModulationCurves, SequencerRunTableAndRate) {
  Curve::Sequence seq;
  seq.setNumSteps(1);
  // Eight steps share the 256-entry table, 32 entries each. The pattern changes sign between steps
  // 3 and 4, at entry 128.
  for (std::size_t i = 0; i < 8; ++i) seq.steps.values[i] = std::int8_t(i < 4 ? 64 : -64);
  LFO::SeqState s;
  LFO p;
  LFO::Timing t;
  t.sampleRate = 48000;
  // The first flag makes each step slide towards the next; without it, as further down, a step
  // holds its value up to its end.
  LFO::startSequence(s, t, p, seq, true, false);
  EXPECT_EQ(s.table[0], 64);
  EXPECT_EQ(s.table[96], 64);   // step 3, towards step 4 from here
  EXPECT_EQ(s.table[112], 0);   // halfway
  // The last step starts at entry 224 with -64 and heads for 64. At entry 255 it has gone 31/32 of
  // the way: -64 + 124 = 60.
  EXPECT_EQ(s.table[255], 60);  // the last step runs towards the first
  LFO::startSequence(s, t, p, seq, false, false);
  EXPECT_EQ(s.table[127], 64);
  EXPECT_EQ(s.table[128], -64);
  // Tempo, one step per beat length: 16 steps of 1/16 at 120 BPM last two seconds.
  seq.setNumSteps(2);
  p.mode = LFO::Mode::Tempo;
  LFO::startSequence(s, t, p, seq, false, true);
  // A full cycle is 2^32 phase units, so increment * 48000 / 2^32 is cycles per second. Times two
  // seconds, that has to be one cycle.
  EXPECT_NEAR(double(s.state.phase.increment) * 48000.0 * 2.0 / 4294967296.0, 1.0, 1e-4);
}

TEST(ModulationCurves, LfoStartAndOffsets) {
  LFO::State s;
  LFO p;
  LFO::Timing t;
  LFO::setRate(s, t, p, 1.0f);
  LFO::start(s, t, p, {});
  // Without a fade-in the level starts full and does not move.
  EXPECT_EQ(s.fadeLevel, 1.0f);
  EXPECT_EQ(s.fadeStep, 0.0f);
  p.fadeIn = 10;
  p.pos = 0.25f;
  LFO::start(s, t, p, {});
  EXPECT_EQ(s.fadeLevel, 0.0f);
  // A fade of 10 ms at the default 44100 samples per second lasts 441 samples, so the level rises
  // by 1/441 per sample.
  EXPECT_NEAR(s.fadeStep, 1.0 / 441.0, 1e-7);
  // The position is a fraction of the 32-bit cycle: 0.25 * 2^32 = 0x40000000.
  EXPECT_EQ(s.phase.phase, 0x40000000u);
  EXPECT_FLOAT_EQ(LFO::position(s.phase.phase), 0.25f);

  LFO a;
  a.rate = 490;
  a.pos = 0.8f;
  LFO::Offsets o;
  o.rate = 20;
  o.pos = 0.5f;
  LFO::addOffsets(a, o);
  // Sums are limited, not wrapped: 490 + 20 stops at 500, and the position 0.8 + 0.5 stops at 1.
  EXPECT_EQ(a.rate, 500.0f);
  EXPECT_EQ(a.pos, 1.0f);
  o = {};
  // Bit 0x100 says that a length is given and the low byte says which. That keeps length 0 apart
  // from a beatChange of 0, which means no change. Index 45 is refused here.
  o.beatChange = 0x100 | 45;
  EXPECT_THROW(LFO::addOffsets(a, o), std::out_of_range);
  LFO b;
  b.beat = BeatTraits::Length(28);
  const LFO::Offsets d = LFO::difference(a, b);
  // The difference carries the second LFO's length, not a distance between the two; equal lengths
  // give 0.
  EXPECT_EQ(d.beatChange, 0x100 | 28);
  EXPECT_EQ(LFO::difference(b, b).beatChange, 0);
}

TEST(ModulationCurves, EffectLfoLimitsItsRates) {
  FX::LfoDrive lfo;
  // Measures the rate actually used: one next() advances the phase by one sample, and the advance
  // times 1000 samples per second over 2^32 is the rate in Hz.
  auto cyclesPerSecond = [&](float rate, float offset) {
    lfo.start(1000);
    lfo.update(1000, rate, 1.0f);
    lfo.control(offset, 0);
    const std::uint32_t before = lfo.state.phase.phase;
    lfo.next();
    // The subtraction is brought back to 32 unsigned bits so that a phase that wrapped still gives
    // a positive advance.
    return double(std::uint32_t(lfo.state.phase.phase - before)) * 1000.0 / 4294967296.0;
  };
  // Rates are limited to 0..500, and the limit covers the controlled offset too: 0 + 800 also ends
  // at 500.
  EXPECT_NEAR(cyclesPerSecond(-3, 0), 0, 1e-6);
  EXPECT_NEAR(cyclesPerSecond(900, 0), 500, 1e-3);
  EXPECT_NEAR(cyclesPerSecond(0, 800), 500, 1e-3);
  lfo.start(4);  // a quarter cycle per sample
  lfo.update(4, 1, 1);
  // next() returns the value at the current phase and then advances: first the sine at 0, then at
  // a quarter cycle, its peak.
  EXPECT_FLOAT_EQ(lfo.next(), 0.0f);
  EXPECT_FLOAT_EQ(lfo.next(), 1.0f);
}

TEST(ModulationCurves, BeatLengths) {
  using L = BeatTraits::Length;
  // Length 28 is one beat, half a second at 120 BPM. Length 34 is a sixteenth, a quarter of that:
  // 0.125 s.
  EXPECT_NEAR(BeatTraits::frequency(L(28), 120), 2.0, 1e-6);  // the factor is a float
  EXPECT_NEAR(BeatTraits::periodMs(L(28), 120), 500, 1e-4);
  EXPECT_NEAR(BeatTraits::periodSeconds(L(34), 120), 0.125, 1e-7);
  EXPECT_NEAR(BeatTraits::cyclesPerBeat(L(31)), 2, 1e-6);
  // Length 45 has no duration. Its frequency and period are both given as 0, so callers must check
  // before they divide by either.
  EXPECT_EQ(BeatTraits::cyclesPerBeat(L(45)), 0);
  EXPECT_EQ(BeatTraits::periodMs(L(45), 133), 0);
  EXPECT_NEAR(BeatTraits::rateFactor(L(44)), 0.8, 1e-6);
  EXPECT_NEAR(BeatTraits::rateFactor(L(1)), 1.0 / 3840, 1e-9);
  EXPECT_EQ(BeatTraits::lengthFromFraction(2, 3, 2), L(20));
  EXPECT_EQ(BeatTraits::lengthFromFraction(1, 16, 1), L(34));
  // A fraction without an entry among the lengths is refused, not rounded to the nearest one.
  EXPECT_EQ(message<std::invalid_argument>([] { BeatTraits::lengthFromFraction(3, 8, 1); }), "Invalid beat modifiers");
  EXPECT_EQ(BeatTraits::lengthName(std::size_t(BeatLengthsReversed::values[0])), "--");
  EXPECT_EQ(BeatTraits::lengthName(std::size_t(BeatLengthsReversed::values[45])), "16/1.");
}

TEST(ModulationCurves, Chords) {
  using C = FX::Chordizer;
  struct Row {
    C::Type type;
    std::uint8_t root;
    std::vector<int> chord;
  };
  const Row rows[] = {{C::Type::Major, 60, {60, 64, 67}},      {C::Type::Oct3, 60, {60, 72, 84, 96}},
                      {C::Type::Note, 60, {60}},               {C::Type::Oct1, 120, {120}},
                      {C::Type::Oct3, 100, {100, 112, 124}},   {C::Type::Fifth, 60, {60, 65}},
                      {C::Type::Seventh, 60, {60, 67}},        {C::Type::Min7, 48, {48, 51, 55, 58}}};
  for (const Row& r : rows) {
    std::vector<int> chord;
    // The loop has no bound of its own and relies on chordNote returning a value of 128 or more
    // past the chord's end. Notes above 127 end it as well: Oct3 on 100 stops after 124, since 136
    // is no key.
    for (std::size_t i = 0;; ++i) {
      const std::uint8_t k = C::chordNote(std::int32_t(r.type), r.root, i);
      if (k >= 128) break;
      chord.push_back(k);
    }
    EXPECT_EQ(chord, r.chord) << C::typeName(std::size_t(r.type));
  }
  EXPECT_EQ(C::chordNote(6, 60, 4), C::none);
  EXPECT_EQ(C::chordNote(11, 60, 1), C::none);
  auto cents = [](const char* name) {
    std::istringstream in(name);
    // The index of the name is used directly in the cents table, so the two tables must keep the
    // same order.
    return C::keyTrackCents[readEnumName(in, C::keyTrackNames)];
  };
  EXPECT_EQ(cents("Normal"), 100);
  EXPECT_EQ(cents("Fixed"), 0);
  EXPECT_EQ(cents("Inv 1/4"), -25);
  EXPECT_EQ(message<std::invalid_argument>([&] { cents("normal"); }), "Could not match input: normal");
}

// --- the arpeggiator ---------------------------------------------------------------------------

constexpr double Rate = 48000, Tempo = 120;  // a sixteenth is 6000 frames
// A step of 6000 frames is no multiple of 512, so steps begin inside slices and the arpeggiator
// has to carry its position from one call to the next.
constexpr std::size_t Slice = 512;

struct Note {
  bool on;
  int key;
  long frame;
  // Frames are times in beats truncated: one early where the beat lands between two.
  friend bool operator==(const Note& a, const Note& b) {
    // With a tolerance of one frame this equality is not transitive, so it suits comparing against
    // an expected note but not sorting or removing duplicates.
    return a.on == b.on && a.key == b.key && a.frame - b.frame >= -1 && a.frame - b.frame <= 1;
  }
  friend std::ostream& operator<<(std::ostream& o, const Note& n) {
    return o << (n.on ? "on " : "off ") << n.key << " @" << n.frame;
  }
};

// Keys pressed at frame 0 of the first slice, released (if asked) at a given slice; all notes
// that come out over `slices` slices, with absolute frames.
std::vector<Note> run(const FX::Arpeggiator::Params& p, std::vector<int> keys, std::size_t slices,
                      std::size_t releaseAt = 0, std::vector<MidiEvent> extra = {}, std::size_t extraAt = 0) {
  // One arpeggiator serves all slices, because held keys, sounding notes and the beat position
  // live in it.
  FX::Arpeggiator arp;
  std::vector<Note> notes;
  std::vector<MidiEvent> events;
  for (std::size_t s = 0; s < slices; ++s) {
    // process() takes its input from this vector and leaves its output there, so the last slice's
    // notes must go before new ones are added.
    events.clear();
    if (s == 0)
      for (int k : keys) events.emplace_back(0x90, 0, k, 100);
    // Slice 0 stands for no release, so keys cannot be released in the slice that presses them.
    if (releaseAt && s == releaseAt)
      for (int k : keys) events.emplace_back(0x80, 0, k, 0);
    if (!extra.empty() && s == extraAt) events.insert(events.end(), extra.begin(), extra.end());
    arp.process(Rate, Tempo, p, events, Slice, true, false);
    for (const MidiEvent& e : events)
      if (e.type() == 0x90 || e.type() == 0x80) notes.push_back({e.type() == 0x90, e.data1, long(s * Slice) + e.frame});
  }
  return notes;
}

// Returns at most count note-ons in the order played. Notes beyond that are dropped, so a run may
// safely last longer than the pattern under test.
std::vector<int> onKeys(const std::vector<Note>& notes, std::size_t count) {
  std::vector<int> keys;
  for (const Note& n : notes)
    if (n.on && keys.size() < count) keys.push_back(n.key);
  return keys;
}

TEST(Arpeggiator, ModesPlayTheirSequences) {
  using M = FX::Arpeggiator::Mode;
  struct Row {
    M mode;
    int octave;
    std::vector<int> keys, expected;
  };
  // One extra octave plays the keys again 12 higher before repeating. UpDown plays the turning
  // notes once, UpDown2 twice.
  const Row rows[] = {
      {M::Up, 1, {60, 64}, {60, 64, 72, 76, 60, 64}},
      {M::Down, 0, {60, 64, 67}, {67, 64, 60, 67, 64}},
      {M::UpDown, 0, {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67}},
      {M::UpDown2, 0, {60, 64, 67}, {60, 64, 67, 67, 64, 60, 60, 64}},
  };
  for (const Row& r : rows) {
    FX::Arpeggiator::Params p;
    p.mode = r.mode;
    p.octave = r.octave;
    // Runs one step longer than the notes expected, since rounding down to whole slices could
    // otherwise cut off the last one.
    const auto notes = run(p, r.keys, 6000 * (r.expected.size() + 1) / Slice);
    EXPECT_EQ(onKeys(notes, r.expected.size()), r.expected) << FX::Arpeggiator::modeName(std::size_t(r.mode));
  }
}

TEST(Arpeggiator, StepsStartOnTheirBeatsAndGatesEndWithTheirLength) {
  FX::Arpeggiator::Params p;
  p.length = 0.5f;
  p.steps[1].length = 8;  // one and a half steps, the next step skipped
  const auto notes = run(p, {60}, 60);
  ASSERT_GE(notes.size(), 6u);
  EXPECT_EQ(notes[0], (Note{true, 60, 0}));
  EXPECT_EQ(notes[1], (Note{false, 60, 3000}));
  EXPECT_EQ(notes[2], (Note{true, 60, 6000}));
  // Step 1 starts at 6000 and lasts 1.5 * 6000 = 9000 frames, to 15000. That covers the start of
  // step 2 at 12000, so the next note comes at 18000.
  EXPECT_EQ(notes[3], (Note{false, 60, 15000}));
  EXPECT_EQ(notes[4], (Note{true, 60, 18000}));

  FX::Arpeggiator::Params shuffled;
  shuffled.shuffle = 1;
  const auto s = run(shuffled, {60}, 60);
  // Ons and offs alternate with a single key, so index 2 is the second note-on and index 4 the
  // third, an even step that shuffle leaves in place.
  EXPECT_NEAR(s[2].frame, 6000 + 3000, 1);  // odd steps half a step late
  EXPECT_NEAR(s[4].frame, 12000, 1);
}

TEST(Arpeggiator, PolyStrumsAcrossTheStep) {
  FX::Arpeggiator::Params p;
  p.mode = FX::Arpeggiator::Mode::Poly;
  // Ten slices are 5120 frames, less than one step, so all notes seen belong to the first.
  const auto notes = run(p, {60, 64, 67}, 10);
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes[0], (Note{true, 60, 0}));
  EXPECT_EQ(notes[1], (Note{true, 64, 1000}));
  EXPECT_EQ(notes[2], (Note{true, 67, 2000}));
}

TEST(Arpeggiator, ReleasingAndControllersStopTheNotes) {
  FX::Arpeggiator::Params p;
  const auto released = run(p, {60}, 20, 3);
  // Twenty slices run to frame 10240, past the next step at 6000. Exactly two notes therefore show
  // that nothing starts after the release.
  ASSERT_EQ(released.size(), 2u);
  EXPECT_EQ(released[1], (Note{false, 60, 3 * 512}));

  // Controller 123 is MIDI's All Notes Off.
  MidiEvent cc(0xB0, 0, 123, 0);
  FX::Arpeggiator arp;
  std::vector<MidiEvent> events = {MidiEvent(0x90, 0, 60, 100)};
  arp.process(Rate, Tempo, p, events, Slice, true, false);
  events = {cc};
  arp.process(Rate, Tempo, p, events, Slice, true, false);
  ASSERT_EQ(events.size(), 2u);
  // The note-off is placed ahead of the controller that caused it, and the phase goes back to 0 so
  // that the next key starts the pattern afresh.
  EXPECT_EQ(events[0].type(), 0x80);
  EXPECT_EQ(events[1].data1, 123);  // passed on
  EXPECT_EQ(arp.phase, 0);

  events = {MidiEvent(0x90, 0, 60, 100)};
  arp.process(Rate, Tempo, p, events, Slice, true, false);
  events.clear();
  arp.process(Rate, Tempo, p, events, Slice, false, false);  // off: note-offs, then idle
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type(), 0x80);
}

TEST(Arpeggiator, RestartStepLoopsThePatternsTail) {
  FX::Arpeggiator::Params p;
  p.size = 8;
  p.restartStep = 4;
  // Each step is transposed by its own index, so the key played shows which step it came from: 64
  // is step 4.
  for (std::size_t i = 0; i < 8; ++i) p.steps[i].semi = std::int8_t(i);
  const auto notes = run(p, {60}, 6000 * 17 / Slice);
  // The first pass plays steps 0 to 7; each later pass starts again at step 4, so steps 0 to 3 are
  // heard once.
  EXPECT_EQ(onKeys(notes, 16), (std::vector<int>{60, 61, 62, 63, 64, 65, 66, 67, 64, 65, 66, 67, 64, 65, 66, 67}));
}

TEST(Arpeggiator, AStepOfLengthZeroStillEnds) {
  FX::Arpeggiator::Params p;
  for (auto& s : p.steps) s.length = 0;
  // Thirty slices are 15360 frames, with steps due at 0, 6000 and 12000. A second note-on shows
  // that a step without length does not hold up the ones after it.
  const auto notes = run(p, {60}, 30);
  EXPECT_GE(onKeys(notes, 3).size(), 2u);
}

TEST(Arpeggiator, PatternsCompare) {
  FX::Arpeggiator::Params a, b;
  EXPECT_EQ(a, b);
  // One field in one step is enough to make two patterns differ, so the comparison has to go
  // through the steps and not just the settings around them.
  b.steps[31].velocity = 99;
  EXPECT_FALSE(a == b);
  EXPECT_EQ(FX::Arpeggiator::modeName(5), "Poly");
}

} // namespace
