// A voice's matrix: which rows bind into which group, per-block sums, latching, the via and
// additive amounts, controller gliding, note-start rows, and curves replaced or written under a
// note; rows kept from block to block follow every move of their inputs at the next block.
#include <omengine/curvepreset.h>
#include <omengine/voicematrix.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <vector>

using namespace OMEngine;
using namespace OMEngine::Modulation;

namespace {

struct FakeVoice final : VoiceMatrix::Host {
  std::array<float, sourceCount> live{};
  std::array<float, blockSlots> slots{};
  float start = 0, lfoRate = 0;
  float aegAmp = 0;  // an input its owner clears now and then
  float randomValue = 0.25f;
  bool localMidi = false;  // MIDI sources read at refresh, as a voice reads them
  bool holding = false;    // the slots and the LFO's rate hold their sums
  const float* liveSource(Source s) noexcept override {
    const auto v = std::uint16_t(s);
    if (localMidi && v >= 15) return nullptr;
    return (v >= 1 && v <= 8) || (v >= 15 && v != 19) ? &live[v] : nullptr;
  }
  float sourceValue(Source s) noexcept override {
    if (s == Source(19)) return randomValue += 0.25f;
    return live[std::uint16_t(s)];
  }
  float* destination(Dest d) noexcept override {
    if (d == Dest::Start) return &start;
    if (d == Dest::Lfo1Rate) return &lfoRate;
    if (d == Dest::AEGAmp) return &aegAmp;
    return &slots[blockSlot(d)];
  }
  bool holdsSum(const float* dest) noexcept override { return holding && dest != &aegAmp; }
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

// A source may leave its output to be made when read (an unread envelope): rows that latch it,
// frozen ones as they bind and note-start ones, take what it settles to, not what it held.
TEST(VoiceMatrix, RowsLatchWhatTheirSourcesSettleTo) {
  struct SettlingVoice final : VoiceMatrix::Host {
    FakeVoice v;
    float made = 0;  // the LFO's output once made
    const float* liveSource(Source s) noexcept override { return v.liveSource(s); }
    float sourceValue(Source s) noexcept override { return v.sourceValue(s); }
    float* destination(Dest d) noexcept override { return v.destination(d); }
    void settleSources() noexcept override { v.live[4] = made; }
  };
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(LFO1, Dest::Pan, 1, true);  // frozen
  rows[1] = Entry(LFO1, Dest::Start, 1, false);
  // Left to make before each of the two latching calls, or made already.
  for (const bool left : {false, true}) {
    SCOPED_TRACE(left);
    SettlingVoice h;
    h.made = 0.5f;
    const float held = left ? -0.75f : h.made;
    h.v.live[4] = held;
    VoiceMatrix m;
    m.bind(rows.data(), h);
    h.v.live[4] = held;
    m.bindNoteStart(rows.data(), h);
    h.v.live[4] = -0.25f;  // moves after binding: the latched rows keep what they took
    block(m, h.v);
    EXPECT_NEAR(h.v.slots[19], 0.5f, 1e-2);
    EXPECT_NEAR(h.v.start, 0.5f, 1e-2);
  }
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

namespace {

// One glide step of a controller row towards v, as every block takes it.
float glideStep(float v, float smoothed) { return 0.03125f * v + 0.96875f * smoothed; }

struct CurveEdit {
  const char* name;
  std::function<void(Entry&)> edit;
};

} // namespace

TEST(VoiceMatrix, CurveWritesReachTheNextBlock) {
  const CurveEdit edits[] = {
      {"a step of the row's own copy", [](Entry& e) {
         ModCurve& c = editableCurve(e.sourceCurve);
         c.values[191] = -20;
         c.values[192] = -20;
       }},
      {"filled in place", [](Entry& e) { e.sourceCurve->values.fill(-30); }},
      {"written through its iterators", [](Entry& e) { std::fill(e.sourceCurve->values.begin(), e.sourceCurve->values.end(), 77); }},
      {"a whole table assigned", [](Entry& e) { *e.sourceCurve = ModCurve(KVPlug::Modulation::Curve::Shape::Logarithmic3); }},
      {"read from a preset in place", [](Entry& e) {
         KVLib::IniFile doc;
         doc.set("Global", "Size", "4");
         doc.set("Global", "Smooth", "false");
         doc.set("Global", "Steps", "10 20 -40 100");
         readCurve(doc, *e.sourceCurve);
       }},
      {"replaced through the amount's parameter", [](Entry& e) {
         SimpleModParam p("Dest", nullptr, &e, 0, ModParam::Amount);
         p.setCurve(ModCurve::builtin(int(KVPlug::Modulation::Curve::Shape::Exponential1)));
       }},
      {"its via curve written", [](Entry& e) { editableCurve(e.viaCurve).values.fill(-64); }},
  };
  for (const CurveEdit& c : edits) {
    std::array<Entry, matrixSize> rows;
    rows[0] = Entry(LFO1, Dest::Pitch, 1, false);
    rows[1] = Entry(ModWheel, Dest::Volume, 1, false);
    for (Entry& e : rows) {
      e.via = Source(16);
      e.amountVia = 0.5f;
      e.sourceCurve = KVLib::makeRef<ModCurve>(*e.sourceCurve);  // each row's own
      e.sourceCurve->shape = KVPlug::Modulation::Curve::Shape::User;
    }
    FakeVoice v;
    v.live[4] = 0.5f;
    v.live[16] = 0.5f;
    VoiceMatrix m;
    m.bind(rows.data(), v);
    // Long enough for the wheel row's glide to settle.
    for (int i = 0; i < 3000; ++i) block(m, v);
    const float settled = m.entry(1).smoothed, before = v.slots[0];
    ASSERT_EQ(glideStep(m.entry(1).value(), settled), settled) << c.name;
    c.edit(rows[0]);
    c.edit(rows[1]);
    block(m, v);
    EXPECT_EQ(v.slots[0], m.entry(0).value()) << c.name;
    EXPECT_NE(v.slots[0], before) << c.name;
    EXPECT_EQ(v.slots[18], glideStep(m.entry(1).value(), settled)) << c.name;
    EXPECT_NE(v.slots[18], settled) << c.name;
  }
}

TEST(VoiceMatrix, RowsFollowTheirSourcesBlockByBlock) {
  // The sources move, stand still, settle and move again; every block's sums are those of
  // evaluating every row, and a controller row glides exactly as from its first block.
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(LFO1, Dest::Pitch, 1, false);
  rows[1] = Entry(ModWheel, Dest::Filter1Freq, 1, false);
  rows[2] = Entry(Pitchbend, Dest::Pitch, 0.5f, false);  // adds to the same destination
  rows[3] = Entry(Key, Dest::Volume, 1, false);
  rows[3].via = ModWheel;
  rows[3].amountVia = 2;
  FakeVoice v;
  v.live[9] = 0.75f;
  VoiceMatrix m;
  m.bind(rows.data(), v);
  float wheel = m.entry(1).smoothed, bend = m.entry(2).smoothed, keyWheel = m.entry(3).smoothed;
  struct Phase {
    int blocks;
    float lfo, wheel, bend;
  } phases[] = {
      {40, 0.25f, 1.0f, 0.0f},   {3000, 0.25f, 1.0f, 0.0f}, {1, -0.5f, 1.0f, 0.0f},
      {1, -0.5f, 0.25f, -0.0f}, {2000, 0.125f, 0.25f, 1.0f}, {1, 0.125f, 0.2500001f, 1.0f},
      {5, 1.0f, 0.0f, -1.0f},
  };
  for (const Phase& p : phases) {
    v.live[4] = p.lfo;
    v.live[16] = p.wheel;
    v.live[15] = p.bend;
    for (int i = 0; i < p.blocks; ++i) {
      block(m, v);
      wheel = glideStep(m.entry(1).value(), wheel);
      bend = glideStep(m.entry(2).value(), bend);
      keyWheel = glideStep(m.entry(3).value(), keyWheel);
      ASSERT_EQ(v.slots[0], m.entry(0).value() + bend) << p.blocks << " " << i;
      ASSERT_EQ(v.slots[11], wheel) << p.blocks << " " << i;
      ASSERT_EQ(v.slots[18], keyWheel) << p.blocks << " " << i;
    }
  }
  EXPECT_LT(v.slots[11], 0.22f);  // on its way down to the wheel at 0
}

namespace {

struct RepeatPhase {
  int blocks;
  float wheel, bend;
  bool writeCurve = false;  // the first row's curve written after the phase's first block
};

struct RepeatCase {
  const char* name;
  std::function<void(std::array<Entry, matrixSize>&)> rows;
  bool repeats;  // whether any block may repeat the last one
  std::vector<RepeatPhase> phases;
};

std::array<std::uint32_t, blockSlots + 3> destinationBits(const FakeVoice& v) {
  std::array<std::uint32_t, blockSlots + 3> b{};
  for (std::size_t i = 0; i < blockSlots; ++i) b[i] = std::bit_cast<std::uint32_t>(v.slots[i]);
  b[blockSlots] = std::bit_cast<std::uint32_t>(v.lfoRate);
  b[blockSlots + 1] = std::bit_cast<std::uint32_t>(v.start);
  b[blockSlots + 2] = std::bit_cast<std::uint32_t>(v.aegAmp);
  return b;
}

// The wheel and the bend moved between slices of a few blocks and of many, a curve table
// written inside a slice, a wheel a step off where it stood.
const std::vector<RepeatPhase> moves = {{1, 0.5f, 0.0f},       {3000, 0.5f, 0.0f},  {1, 0.25f, 0.0f},
                                        {8, 0.25f, 0.5f},      {2500, 0.25f, 0.5f}, {4, 0.25f, 0.5f, true},
                                        {3, 0.2500001f, 0.5f}, {2500, 1.0f, -1.0f}};

// The row's source curve, a user curve of its own.
void userCurve(Entry& e) {
  e.sourceCurve = KVLib::makeRef<ModCurve>(*e.sourceCurve);
  e.sourceCurve->shape = KVPlug::Modulation::Curve::Shape::User;
}

} // namespace

TEST(VoiceMatrix, RepeatsOnlyWhereASumWouldGiveTheSameBits) {
  // Each phase begins as a slice does: the MIDI sources read again. Wherever the matrix says a
  // block would repeat the last one, summing it must leave every destination's bits.
  const RepeatCase cases[] = {
      {"controller rows into one slot, a latched row and an LFO's rate",
       [&](std::array<Entry, matrixSize>& r) {
         r[0] = Entry(ModWheel, Dest::Filter1Freq, 1, false);
         userCurve(r[0]);
         r[1] = Entry(Pitchbend, Dest::Filter1Freq, 0.5f, false);
         r[2] = Entry(Key, Dest::Volume, 1, false);
         r[3] = Entry(ModWheel, Dest::Lfo1Rate, 3, false);
       },
       true, moves},
      {"a controller as a via, a random row",
       [&](std::array<Entry, matrixSize>& r) {
         r[0] = Entry(Key, Dest::Pan, 1, false);
         r[0].via = ModWheel;
         r[0].amountVia = -2;
         r[1] = Entry(Random, Dest::Send1Level, 1, false);
         r[2] = Entry(ModWheel, Dest::Pitch, 1, false);
         userCurve(r[2]);
       },
       true, moves},
      {"an LFO row: its source moves at any block",
       [&](std::array<Entry, matrixSize>& r) {
         r[0] = Entry(ModWheel, Dest::Pitch, 1, false);
         userCurve(r[0]);
         r[1] = Entry(LFO1, Dest::Pitch, 0.5f, false);
       },
       false, moves},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<Entry, matrixSize> rows;
    c.rows(rows);
    FakeVoice v;
    v.localMidi = true;
    v.live[9] = 0.75f;
    VoiceMatrix m;
    m.bind(rows.data(), v);
    m.first();
    int repeated = 0, at = 0;
    for (const RepeatPhase& p : c.phases) {
      v.live[16] = p.wheel;
      v.live[15] = p.bend;
      m.refresh(v);
      for (int i = 0; i < p.blocks; ++i, ++at) {
        if (p.writeCurve && i == 1) editableCurve(rows[0].sourceCurve).values.fill(-30);
        v.live[4] = float(at % 7) * 0.125f;  // the LFO, for the rows that read it
        const bool repeats = m.repeats();
        const auto before = destinationBits(v);
        // A value a row keeps as holding is the one its inputs give now, unless a curve table
        // was just written (the next sum works it out again).
        const bool tableWritten = p.writeCurve && i == 1;
        for (std::size_t r = 0; r < m.controllerEnd(); ++r)
          if (m.entry(r).keptHolds && !tableWritten) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(m.entry(r).kept), std::bit_cast<std::uint32_t>(m.entry(r).value()))
                << "row " << r << ", block " << at;
          }
        block(m, v);
        if (!repeats) continue;
        ++repeated;
        ASSERT_EQ(destinationBits(v), before) << "block " << at;
      }
    }
    EXPECT_EQ(repeated > 0, c.repeats) << repeated;
  }
}

TEST(VoiceMatrix, LiveSumsLeaveEveryDestinationAsAWholeSumWould) {
  // Two voices play the same rows: one sums every row at every block, the other only the live
  // destinations' rows wherever the rest would repeat. Every destination keeps the same bits,
  // also where an owner clears its input between blocks.
  const RepeatCase cases[] = {
      {"an LFO and a controller into one slot, controllers and a latched row elsewhere",
       [&](std::array<Entry, matrixSize>& r) {
         r[0] = Entry(ModWheel, Dest::Pitch, 1, false);
         userCurve(r[0]);
         r[1] = Entry(Pitchbend, Dest::Filter1Freq, 0.5f, false);
         r[2] = Entry(LFO1, Dest::Pitch, 0.5f, false);
         r[3] = Entry(Key, Dest::Pitch, 1, false);
         r[4] = Entry(Key, Dest::Volume, 1, false);
         r[5] = Entry(ModWheel, Dest::Lfo1Rate, 3, false);
       },
       true, moves},
      {"an LFO as a via, an input that does not hold",
       [&](std::array<Entry, matrixSize>& r) {
         r[0] = Entry(Key, Dest::Pan, 1, false);
         r[0].via = LFO1;
         r[0].amountVia = -2;
         r[1] = Entry(ModWheel, Dest::AEGAmp, 1, false);
         r[2] = Entry(Pitchbend, Dest::Pan, 1, false);
         r[3] = Entry(Random, Dest::Send1Level, 1, false);
         r[4] = Entry(ModWheel, Dest::Volume, 1, false);
         userCurve(r[4]);
       },
       true, moves},
      {"controllers alone: the whole matrix repeats instead",
       [&](std::array<Entry, matrixSize>& r) {
         r[0] = Entry(ModWheel, Dest::Pitch, 1, false);
         r[1] = Entry(Pitchbend, Dest::Pitch, 0.5f, false);
       },
       false, moves},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<Entry, matrixSize> rows;
    c.rows(rows);
    FakeVoice whole, live;
    VoiceMatrix wm, lm;
    for (auto [v, m] : {std::pair{&whole, &wm}, std::pair{&live, &lm}}) {
      v->localMidi = true;
      v->holding = v == &live;
      v->live[9] = 0.75f;
      m->bind(rows.data(), *v);
      m->first();
    }
    int partial = 0, at = 0;
    for (const RepeatPhase& p : c.phases) {
      for (auto [v, m] : {std::pair{&whole, &wm}, std::pair{&live, &lm}}) {
        v->live[16] = p.wheel;
        v->live[15] = p.bend;
        m->refresh(*v);
      }
      for (int i = 0; i < p.blocks; ++i, ++at) {
        if (p.writeCurve && i == 1) editableCurve(rows[0].sourceCurve).values.fill(-30);
        whole.live[4] = live.live[4] = float(at % 7) * 0.125f;
        if (at % 500 == 3) whole.aegAmp = live.aegAmp = 0;
        block(wm, whole);
        if (lm.repeats()) {
        } else if (lm.restRepeats()) {
          ++partial;
          lm.clearLive();
          lm.addLive();
        } else {
          block(lm, live);
        }
        ASSERT_EQ(destinationBits(live), destinationBits(whole)) << "block " << at;
      }
    }
    EXPECT_EQ(partial > 0, c.repeats) << partial;
  }
}

TEST(VoiceMatrix, ATableWrittenUnderALiveSumLeavesTheNextBlockWhole) {
  // The voice asks restRepeats, then sums the live rows: a curve written in between must not
  // let the held rows keep their old sums past the next block.
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(LFO1, Dest::Pitch, 1, false);
  rows[1] = Entry(ModWheel, Dest::Filter1Freq, 1, false);
  rows[1].sourceCurve = KVLib::makeRef<ModCurve>(*rows[1].sourceCurve);
  rows[1].sourceCurve->shape = KVPlug::Modulation::Curve::Shape::User;
  FakeVoice v;
  v.localMidi = true;
  v.holding = true;
  v.live[16] = 0.5f;
  VoiceMatrix m;
  m.bind(rows.data(), v);
  m.first();
  for (int i = 0; i < 3000; ++i) block(m, v);
  ASSERT_TRUE(m.restRepeats());
  const float before = v.slots[11];
  editableCurve(rows[1].sourceCurve).values.fill(-30);
  m.clearLive();
  m.addLive();
  EXPECT_FALSE(m.restRepeats());
  block(m, v);
  EXPECT_NE(v.slots[11], before);
}

TEST(VoiceMatrix, AfreshSumsLeaveWhatAWholeSumWould) {
  // Rows that all move, two into one destination; a modulator, a via, a curve, a table written
  // and MIDI read at refresh: each block summed afresh gives the bits and the flags of clear()
  // and add().
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(LFO1, Dest::Pitch, 1, false);
  userCurve(rows[0]);
  rows[1] = Entry(ModWheel, Dest::Pitch, 0.5f, false);
  userCurve(rows[1]);
  rows[2] = Entry(LFO1, Dest::Pan, 1, false);
  rows[2].via = Pitchbend;
  rows[2].amountVia = -2;
  FakeVoice whole, afresh;
  whole.localMidi = afresh.localMidi = true;
  VoiceMatrix wm, am;
  wm.bind(rows.data(), whole);
  am.bind(rows.data(), afresh);
  int at = 0;
  for (const RepeatPhase& p : moves) {
    for (FakeVoice* v : {&whole, &afresh}) v->live[16] = p.wheel, v->live[15] = p.bend;
    wm.refresh(whole);
    am.refresh(afresh);
    for (int i = 0; i < p.blocks; ++i, ++at) {
      if (p.writeCurve && i == 1) editableCurve(rows[0].sourceCurve).values.fill(-30);
      for (FakeVoice* v : {&whole, &afresh}) v->live[4] = float(at % 5 < 3 ? 0 : at % 7) * 0.125f;
      block(wm, whole);
      am.addMovingAfresh();
      ASSERT_EQ(destinationBits(afresh), destinationBits(whole)) << "block " << at;
      ASSERT_EQ(am.repeats(), wm.repeats()) << "block " << at;
      ASSERT_EQ(am.restRepeats(), wm.restRepeats()) << "block " << at;
      ASSERT_EQ(am.heldRepeats(), wm.heldRepeats()) << "block " << at;
    }
  }
}
