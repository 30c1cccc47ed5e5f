// FluidSynth as a witness of the voice alone: the one-region sine SF2 (tests/data/sine.sf2,
// made by make_sine_sf2.py beside it) plays a MIDI file of single notes over the keyboard at
// several velocities, and one voice of the test product plays the same notes. Both renders are
// measured the same way: the pitch of each note from its zero crossings, its onset and release
// where its amplitude passes half its held level.
#include "support/testproduct.h"
#include "support/witness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace OMEngine {
namespace {

using Testing::MidiFileEvent;
using Testing::TestProduct;

constexpr int Rate = 48000;
constexpr int TicksPerQuarter = 960;  // at 120 bpm one tick is 25 frames
constexpr int FramesPerTick = 25;
constexpr double Pi = 3.14159265358979323846;

struct Note {
  std::uint8_t key, velocity;
};
const Note notes[] = {{24, 100}, {48, 64}, {60, 127}, {69, 40}, {96, 90}, {108, 110}};

// Each note held about a second, the next 1.5 s after it; onsets off the 64-frame grid.
int onTick(std::size_t i) { return 193 + int(i) * 2880; }
int offTick(std::size_t i) { return onTick(i) + 1927; }
constexpr int endTick = 193 + 6 * 2880;
constexpr int totalFrames = endTick * FramesPerTick;

std::vector<MidiFileEvent> events() {
  std::vector<MidiFileEvent> e;
  for (std::size_t i = 0; i < std::size(notes); ++i) {
    e.push_back({onTick(i), 0x90, notes[i].key, notes[i].velocity});
    e.push_back({offTick(i), 0x80, notes[i].key, 0});
  }
  return e;
}

// One voice, started and released on the notes' own frames and rendered in blocks of 1024.
std::vector<float> renderOurs() {
  TestProduct p(Rate, 1024);
  Testing::TestStrip strip;
  SoundParameters& sp = strip.layer.sound;
  sp.aeg.time[SoundParameters::Aeg::Attack] = 1;
  sp.aeg.time[SoundParameters::Aeg::Release] = 1;
  Voice voice(0);
  std::vector<float> out(std::size_t(totalFrames), 0.0f);
  const auto renderInto = [&](int at, int frames) {
    for (int done = 0; done < frames;) {
      const int n = std::min(1024, frames - done);
      p.renderBlock(voice, n);
      std::copy_n(p.out(0).begin(), n, out.begin() + at + done);
      done += n;
    }
  };
  for (std::size_t i = 0; i < std::size(notes); ++i) {
    const int on = onTick(i) * FramesPerTick, off = offTick(i) * FramesPerTick;
    voice.stop(p);
    EXPECT_TRUE(voice.start(p, strip, strip.layer, strip.layer.region,
                            {std::int8_t(notes[i].key), std::int8_t(notes[i].velocity)}, 0, notes[i].key, i + 1));
    renderInto(on, off - on);
    voice.release(p);
    renderInto(off, 9600);
  }
  return out;
}

// Hz from the rising zero crossings in from .. to, interpolated, by a least-squares line
// through their times.
double frequency(const std::vector<float>& x, int from, int to) {
  std::vector<double> t;
  for (int i = from + 1; i < to; ++i) {
    const double a = x[std::size_t(i - 1)], b = x[std::size_t(i)];
    if (a < 0 && b >= 0) t.push_back(double(i - 1) + a / (a - b));
  }
  if (t.size() < 3) return 0;
  const double n = double(t.size()), kMean = (n - 1) / 2;
  double tMean = 0;
  for (double v : t) tMean += v / n;
  double num = 0, den = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    num += (double(k) - kMean) * (t[k] - tMean);
    den += (double(k) - kMean) * (double(k) - kMean);
  }
  return Rate / (num / den);
}

// The amplitude of a sine of `hz` at frame i, from the sample and its neighbours' difference.
double amplitude(const std::vector<float>& x, int i, double hz) {
  const double w = 2 * Pi * hz / Rate;
  const double q = (double(x[std::size_t(i + 1)]) - x[std::size_t(i - 1)]) / (2 * std::sin(w));
  return std::sqrt(double(x[std::size_t(i)]) * x[std::size_t(i)] + q * q);
}

struct Measured {
  double hz = 0;
  int onset = -1, release = -1;
};

// A note between its events at `on` and `off`: held from 0.1 s after the onset to 20 ms before
// the note-off.
Measured measure(const std::vector<float>& x, int on, int off) {
  Measured m;
  m.hz = frequency(x, on + 4800, off - 960);
  if (m.hz <= 0) return m;
  double held = 0;
  for (int i = on + 4800; i < off - 960; ++i) held += amplitude(x, i, m.hz);
  held /= double(off - 960 - on - 4800);
  for (int i = on - 3000; i < on + 4800 && m.onset < 0; ++i)
    if (amplitude(x, i, m.hz) > held / 2) m.onset = i;
  for (int i = off - 3000; i < off + 4800 && m.release < 0; ++i)
    if (amplitude(x, i, m.hz) < held / 2) m.release = i;
  return m;
}

double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

TEST(VoiceWitness, FluidSynthHearsTheSamePitchOnsetsAndReleases) {
  if (std::system("fluidsynth --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "fluidsynth missing";
  // Each process its own files: two runs at once must not share them.
  const std::string stem = std::string(KV_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-voice_witness";
  const std::string mid = stem + ".mid", wav = stem + ".wav";
  Testing::writeMidiFile(mid, events(), TicksPerQuarter, endTick);
  // Float samples, so that quantization does not move the quiet notes' zero crossings.
  const std::string cmd = "fluidsynth -ni -R 0 -C 0 -g 1.0 -o audio.file.format=float -r 48000 -F " + wav + " " +
                          KV_TEST_DATA_DIR "/sine.sf2 " + mid + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<float> theirs = Testing::readWavLeft(wav);
  std::remove(wav.c_str());
  std::remove(mid.c_str());
  ASSERT_GE(theirs.size(), std::size_t(totalFrames));
  const std::vector<float> ours = renderOurs();

  std::vector<int> lags;
  std::vector<Measured> a, b;
  for (std::size_t i = 0; i < std::size(notes); ++i) {
    SCOPED_TRACE(int(notes[i].key));
    const int on = onTick(i) * FramesPerTick, off = offTick(i) * FramesPerTick;
    a.push_back(measure(ours, on, off));
    b.push_back(measure(theirs, on, off));
    ASSERT_GT(a[i].hz, 0);
    ASSERT_GT(b[i].hz, 0);
    const double tempered = 440.0 * std::pow(2.0, (notes[i].key - 69) / 12.0);
    EXPECT_NEAR(cents(a[i].hz, b[i].hz), 0.0, 0.1);
    EXPECT_NEAR(cents(b[i].hz, tempered), 0.0, 0.1) << "the witness itself";
    ASSERT_GE(a[i].onset, 0);
    ASSERT_GE(a[i].release, 0);
    ASSERT_GE(b[i].onset, 0);
    ASSERT_GE(b[i].release, 0);
    // Ours on the event's frame: within the 1 ms attack or release and one control block.
    EXPECT_LE(std::abs(a[i].onset - on), 48 + 32);
    EXPECT_LE(std::abs(a[i].release - off), 48 + 32);
    lags.push_back(b[i].onset - a[i].onset);
    lags.push_back(b[i].release - a[i].release);
  }
  // FluidSynth's file player starts late by a constant; its events then fall on its blocks.
  std::vector<int> sorted = lags;
  std::sort(sorted.begin(), sorted.end());
  const int median = sorted[sorted.size() / 2];
  for (std::size_t i = 0; i < lags.size(); ++i)
    EXPECT_LE(std::abs(lags[i] - median), 64)
        << (i % 2 ? "release" : "onset") << " of key " << int(notes[i / 2].key) << ", FluidSynth's lag " << lags[i];
}

} // namespace
} // namespace OMEngine
