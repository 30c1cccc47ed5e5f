// FluidSynth as a witness of note timing: the same MIDI file played through the one-region sine
// SF2 (tests/data/sine.sf2, made by make_sine_sf2.py beside it) and through the engine's test
// product. Every onset, note-off and overlap lands within FluidSynth's 64-frame block of ours,
// and ours falls on the event's own sample; sox's stat sees the same peak level as we do.
#include "support/testproduct.h"
#include "support/witness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace OMEngine {
namespace {

using Testing::TestProduct;

constexpr int Rate = 48000;
constexpr int TicksPerQuarter = 960;  // at 120 bpm one tick is 25 frames
constexpr int FramesPerTick = 25;

using Event = Testing::MidiFileEvent;

// Octaves apart, so that the sum of two held notes has a steady peak.
const std::vector<Event> events = {
    {193, 0x90, 69, 100}, {577, 0x90, 81, 100}, {961, 0x80, 69, 0},
    {1345, 0x80, 81, 0},  {1729, 0x90, 64, 100}, {2113, 0x80, 64, 0},
};
constexpr int totalFrames = 2400 * FramesPerTick;

std::vector<float> renderOurs() {
  TestProduct p(Rate, 512);
  SoundParameters& sp = p.strip.layer.sound;
  sp.aeg.time[SoundParameters::Aeg::Attack] = 1;
  sp.aeg.time[SoundParameters::Aeg::Release] = 1;
  std::vector<float> out;
  std::size_t next = 0;
  for (int start = 0; start < totalFrames; start += 512) {
    std::vector<KVPlug::MidiEvent> block;
    for (; next < events.size() && events[next].tick * FramesPerTick < start + 512; ++next) {
      const Event& e = events[next];
      KVPlug::MidiEvent m(e.status & 0xF0, 0, e.key, e.velocity);
      m.frame = e.tick * FramesPerTick - start;
      block.push_back(m);
    }
    p.block(512, block);
    out.insert(out.end(), p.out(0).begin(), p.out(0).begin() + 512);
  }
  return out;
}

float peakIn(const std::vector<float>& x, int from, int to) {
  float m = 0;
  for (int i = std::max(from, 0); i < std::min(to, int(x.size())); ++i) m = std::max(m, std::fabs(x[std::size_t(i)]));
  return m;
}

// The level over one period of the lowest note around each frame: steady for held notes,
// whatever their phases.
std::vector<float> level(const std::vector<float>& x) {
  constexpr int half = 55;
  std::vector<float> out(x.size(), 0.0f);
  double sum = 0;
  for (int i = 0; i < int(x.size()) + half; ++i) {
    if (i < int(x.size())) sum += double(x[std::size_t(i)]) * x[std::size_t(i)];
    if (i >= 2 * half) sum -= double(x[std::size_t(i - 2 * half)]) * x[std::size_t(i - 2 * half)];
    if (i >= half) out[std::size_t(i - half)] = float(std::sqrt(std::max(sum, 0.0) / (2 * half)));
  }
  return out;
}

// Where the level crosses halfway between its value before and after the event at `at`.
int crossing(const std::vector<float>& rms, int at) {
  const float before = rms[std::size_t(at - 600)], after = rms[std::size_t(at + 600)];
  const float mid = 0.5f * (before + after);
  for (int i = at - 400; i < at + 600; ++i)
    if ((rms[std::size_t(i)] > mid) == (after > before)) return i;
  return -1;
}

TEST(EngineWitness, FluidSynthHearsTheSameOnsetsAndNoteOffs) {
  if (std::system("fluidsynth --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "fluidsynth missing";
  const std::string dir = KV_TEST_BINARY_DIR;
  const std::string mid = dir + "/witness.mid", wav = dir + "/witness.wav";
  Testing::writeMidiFile(mid, events, TicksPerQuarter, 2400);
  const std::string cmd = "fluidsynth -ni -q -F " + wav + " -r 48000 -g 1.0 -o synth.reverb.active=0 "
                          "-o synth.chorus.active=0 " KV_TEST_DATA_DIR "/sine.sf2 " + mid + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::vector<float> theirs = Testing::readWavLeft(wav);
  std::remove(wav.c_str());
  std::remove(mid.c_str());
  const std::vector<float> ours = renderOurs();
  ASSERT_GE(theirs.size(), std::size_t(totalFrames - 2000));
  const std::vector<float> ourLevel = level(ours), theirLevel = level(theirs);
  // FluidSynth's file player starts late by a constant; its events then fall on its blocks.
  std::vector<int> ourAt, lag;
  for (const Event& e : events) {
    const int at = e.tick * FramesPerTick;
    const int a = crossing(ourLevel, at), b = crossing(theirLevel, at);
    ASSERT_GE(a, 0) << at;
    ASSERT_GE(b, 0) << at;
    // Ours from the event's own sample on: within the 1 ms attack or release and one control
    // block (a note joining a held one must rise further before the sum is halfway).
    EXPECT_LE(std::abs(a - at), 48 + 32) << "event at frame " << at;
    ourAt.push_back(a);
    lag.push_back(b - a);
  }
  std::vector<int> sorted = lag;
  std::sort(sorted.begin(), sorted.end());
  const int median = sorted[sorted.size() / 2];
  for (std::size_t i = 0; i < lag.size(); ++i)
    EXPECT_LE(std::abs(lag[i] - median), 64) << "event at frame " << ourAt[i] << ", FluidSynth's lag " << lag[i];
  // Both hold the overlap: between the second onset and the first note-off both notes sound.
  EXPECT_GT(ourLevel[19000], 1.3f * ourLevel[9000]);
  EXPECT_GT(theirLevel[19000], 1.3f * theirLevel[9000]);
}

TEST(EngineWitness, SoxMeasuresTheLevelWeRender) {
  if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox missing";
  std::vector<float> ours = renderOurs();
  for (float& v : ours) v *= 0.5f;  // sox holds what it reads within full scale
  const std::string raw = std::string(KV_TEST_BINARY_DIR) + "/witness.f32";
  {
    std::ofstream f(raw, std::ios::binary);
    f.write(reinterpret_cast<const char*>(ours.data()), std::streamsize(ours.size() * sizeof(float)));
  }
  const std::string cmd = "sox -t f32 -r 48000 -c 1 " + raw + " -n stat 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe.get())) text += buf;
  // sox gives the largest and the smallest sample; the peak is the larger in size.
  const auto high = text.find("Maximum amplitude:"), low = text.find("Minimum amplitude:");
  ASSERT_NE(high, std::string::npos) << text;
  ASSERT_NE(low, std::string::npos) << text;
  const float soxPeak = std::max(std::strtof(text.c_str() + high + 18, nullptr),
                                 -std::strtof(text.c_str() + low + 18, nullptr));
  std::remove(raw.c_str());
  EXPECT_NEAR(soxPeak, peakIn(ours, 0, int(ours.size())), 1e-4f);
}

} // namespace
} // namespace OMEngine
