// A voice's matrix: which rows bind into which group, per-block sums, latching, the via and
// additive amounts, controller gliding, note-start rows, and curves replaced under a note.
#include <omengine/voicematrix.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace OMEngine;
using namespace OMEngine::Modulation;

namespace {

struct FakeVoice final : VoiceMatrix::Host {
  std::array<float, sourceCount> live{};
  std::array<float, blockSlots> slots{};
  float start = 0, lfoRate = 0;
  float randomValue = 0.25f;
  const float* liveSource(Source s) noexcept override {
    const auto v = std::uint16_t(s);
    return (v >= 1 && v <= 8) || (v >= 15 && v != 19) ? &live[v] : nullptr;
  }
  float sourceValue(Source s) noexcept override {
    if (s == Source(19)) return randomValue += 0.25f;
    return live[std::uint16_t(s)];
  }
  float* destination(Dest d) noexcept override {
    if (d == Dest::Start) return &start;
    if (d == Dest::Lfo1Rate) return &lfoRate;
    return &slots[blockSlot(d)];
  }
};

constexpr Source LFO1 = Source(4), Key = Source(9), Pitchbend = Source(15), Random = Source(19), ModWheel = Source(16);

float block(VoiceMatrix& m, FakeVoice&) {
  m.clear();
  m.add();
  return 0;
}

} // namespace

TEST(VoiceMatrix, BindsByGroupAndSumsPerBlock) {
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(Key, Dest::Pitch, 1, false);
  rows[1] = Entry(LFO1, Dest::Pitch, 0.5f, false);
  rows[2] = Entry(Pitchbend, Dest::Volume, 1, false);
  rows[3] = Entry(LFO1, Dest::Pan, 1, true);  // frozen
  rows[4] = Entry(Source{}, Dest::Pan, 1, false);
  FakeVoice v;
  v.live[9] = 1.0f;
  v.live[4] = 0.5f;
  VoiceMatrix m;
  m.bind(rows.data(), v);
  EXPECT_EQ(m.dynamicCount(), 1u);
  EXPECT_EQ(m.controllerEnd(), 2u);
  EXPECT_EQ(m.staticEnd(), 4u);
  EXPECT_EQ(m.entry(0).index, 1);
  EXPECT_EQ(m.entry(1).index, 2);
  block(m, v);
  EXPECT_NEAR(v.slots[0], 1.0f + 0.25f, 1e-2);
  EXPECT_NEAR(v.slots[19], 0.5f, 1e-2);
  // The frozen row keeps its note-start value; the live one follows.
  v.live[4] = -0.5f;
  block(m, v);
  EXPECT_NEAR(v.slots[0], 1.0f - 0.25f, 1e-2);
  EXPECT_NEAR(v.slots[19], 0.5f, 1e-2);
}

TEST(VoiceMatrix, ControllersGlide) {
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(ModWheel, Dest::Filter1Freq, 1, false);
  FakeVoice v;
  VoiceMatrix m;
  m.bind(rows.data(), v);
  v.live[16] = 1.0f;
  block(m, v);
  EXPECT_NEAR(v.slots[11], 0.03125f, 1e-3);
  for (int i = 0; i < 400; ++i) block(m, v);
  EXPECT_NEAR(v.slots[11], 1.0f, 1e-2);
}

TEST(VoiceMatrix, ViaAndAdditiveAmounts) {
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(LFO1, Dest::Volume, 0.5f, false);
  rows[0].via = ModWheel;
  rows[0].amountVia = 0.25f;
  rows[0].additive = true;
  FakeVoice v;
  v.live[4] = 1.0f;
  VoiceMatrix m;
  m.bind(rows.data(), v);
  block(m, v);
  EXPECT_NEAR(v.slots[18], 0.5f, 1e-2);
  v.live[16] = 1.0f;
  block(m, v);
  EXPECT_NEAR(v.slots[18], 0.75f, 1e-2);
}

TEST(VoiceMatrix, RandomRowsDrawOnceEach) {
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(Random, Dest::Send1Level, 1, false);
  rows[1] = Entry(Random, Dest::Send2Level, 1, false);
  FakeVoice v;
  VoiceMatrix m;
  m.bind(rows.data(), v);
  for (int i = 0; i < 3; ++i) block(m, v);
  EXPECT_NEAR(v.slots[8], 0.5f, 1e-2);
  EXPECT_NEAR(v.slots[9], 0.75f, 1e-2);
}

TEST(VoiceMatrix, NoteStartRowsAndDirectDestinations) {
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(Key, Dest::Start, 100, false);
  rows[1] = Entry(LFO1, Dest::Lfo1Rate, 2, false);
  FakeVoice v;
  v.live[9] = 0.5f;
  v.live[4] = 1.0f;
  VoiceMatrix m;
  m.bind(rows.data(), v);
  EXPECT_EQ(m.staticEnd(), 1u);
  m.bindNoteStart(rows.data(), v);
  EXPECT_NEAR(v.start, 50.0f, 1.0f);
  m.first();
  EXPECT_NEAR(v.lfoRate, 2.0f, 2e-2);
}

TEST(VoiceMatrix, CurvesAreReadThroughTheRow) {
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(LFO1, Dest::Pitch, 1, false);
  FakeVoice v;
  v.live[4] = 1.0f;
  VoiceMatrix m;
  m.bind(rows.data(), v);
  // The row's curve is replaced (the old one freed) while the note plays.
  rows[0].sourceCurve = KVLib::makeRef<ModCurve>(KVPlug::Modulation::Curve::Shape::Inverse);
  block(m, v);
  EXPECT_NEAR(v.slots[0], curveValue(rows[0].sourceCurve, 1.0f), 1e-6);
  EXPECT_FLOAT_EQ(controllerSourceValue(3, 0, true), 3 * 128 * 6.103888e-05f);
  EXPECT_FLOAT_EQ(controllerSourceValue(127, -1, true), 1.0f);
}
