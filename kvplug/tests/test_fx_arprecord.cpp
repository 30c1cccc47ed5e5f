// Stored records of arpeggiator patterns.
#include "rifftest.h"

#include <kvplug/fx/arprecord.h>

#include <stdexcept>

using namespace RiffTest;
using KVPlug::BeatTraits;
using KVPlug::FX::Arpeggiator;

namespace {
// Checks the stored form of arpeggiator patterns from both sides, by comparing saved bytes with
// records built by hand and by loading such records back. The helpers build nested step chunks and
// count chunk ids in the raw bytes. The tests cover the written layout and round trip,
// out-of-range values, and surplus steps.
std::size_t count(const Bytes& bytes, std::string_view id) {
  std::size_t n = 0;
  for (auto p = bytes.find(id); p != Bytes::npos; p = bytes.find(id, p + 1)) ++n;
  return n;
}
// Negative octaves and semitones go in as their two's complement byte, so -1 is stored as 0xFF.
Bytes stepBytes(char on, char oct, char semi, char len, char vel) {
  return chunk("ON", Bytes(1, on)) + chunk("OCT", Bytes(1, oct)) + chunk("SEMI", Bytes(1, semi)) +
         chunk("LEN", Bytes(1, len)) + chunk("VEL", Bytes(1, vel));
}
} // namespace

TEST(ArpRecord, PatternWritesItsFieldsThenOneStepPerPlayedStep) {
  Arpeggiator::Params p;
  p.size = 4;
  p.restartStep = 2;
  p.rate = BeatTraits::Length(28);
  p.shuffle = 0.25f;
  p.mode = Arpeggiator::Mode::UpDown2;
  p.length = 0.5f;
  p.octave = 3;
  p.strum = 0.75f;
  // The cast to int comes before the minus because k is unsigned; semi runs from 0 down to -11,
  // inside the range that loading keeps.
  for (std::size_t k = 0; k < p.steps.size(); ++k) p.steps[k] = {k % 2 == 0, 1, std::int8_t(-int(k % 12)), 16, 100};

  const Bytes bytes = save(p);
  const Bytes head = chunk("SIZE", "\x04") + chunk("LOOP", "\x02") + chunk("RATE", "\x1c") + chunk("SHFL", f32(0.25f)) +
                     chunk("MODE", le32(3)) + chunk("LEN", f32(0.5f)) + chunk("OCT", le32(3)) + chunk("STRM", f32(0.75f));
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  EXPECT_EQ(count(bytes, "STEP"), 4u);
  // Comparing the whole remainder also proves that nothing follows the fourth step.
  EXPECT_EQ(bytes.substr(head.size()), chunk("STEP", stepBytes(1, 1, 0, 16, 100)) +
                                           chunk("STEP", stepBytes(0, 1, -1, 16, 100)) +
                                           chunk("STEP", stepBytes(1, 1, -2, 16, 100)) +
                                           chunk("STEP", stepBytes(0, 1, -3, 16, 100)));

  // Loaded over the defaults: the fixed fields and steps 0..3 change, the others stay.
  Arpeggiator::Params q;
  loadInto(q, bytes);
  EXPECT_EQ(q.size, 4);
  EXPECT_EQ(q.restartStep, 2);
  EXPECT_EQ(q.rate, BeatTraits::Length(28));
  EXPECT_EQ(q.shuffle, 0.25f);
  EXPECT_EQ(q.mode, Arpeggiator::Mode::UpDown2);
  EXPECT_EQ(q.length, 0.5f);
  EXPECT_EQ(q.octave, 3);
  EXPECT_EQ(q.strum, 0.75f);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(q.steps[k].on, p.steps[k].on);
    EXPECT_EQ(q.steps[k].semi, p.steps[k].semi);
    EXPECT_EQ(q.steps[k].velocity, 100);
  }
  const Arpeggiator::Step untouched;
  for (std::size_t k = 4; k < q.steps.size(); ++k) {
    EXPECT_EQ(q.steps[k].length, untouched.length) << k;
    EXPECT_EQ(q.steps[k].velocity, untouched.velocity) << k;
  }
}

TEST(ArpRecord, PatternFieldsClampAndEnumerationsRefuse) {
  // SIZE uses Bytes(1, 0) because a "\0" literal would convert to an empty string. The byte 200
  // must be read as unsigned to clamp to length 128, while velocity 0x80 must be read as signed,
  // -128, to clamp to 0.
  const Arpeggiator::Params p = load<Arpeggiator::Params>(
      chunk("SIZE", Bytes(1, 0)) + chunk("LOOP", "\x63") + chunk("OCT", le32(9)) + chunk("SHFL", f32(-1)) +
      chunk("STEP", stepBytes(5, 5, -20, char(200), char(0x80))) + chunk("STEP", stepBytes(0, -9, 30, 0, 64)));
  EXPECT_EQ(p.size, 1);
  EXPECT_EQ(p.restartStep, 32);
  EXPECT_EQ(p.octave, 4);
  EXPECT_EQ(p.shuffle, 0);
  EXPECT_TRUE(p.steps[0].on);
  EXPECT_EQ(p.steps[0].octave, 2);
  EXPECT_EQ(p.steps[0].semi, -11);
  EXPECT_EQ(p.steps[0].length, 128);
  EXPECT_EQ(p.steps[0].velocity, 0);
  EXPECT_EQ(p.steps[1].octave, -2);
  EXPECT_EQ(p.steps[1].semi, 11);
  EXPECT_EQ(p.steps[1].length, 1);
  EXPECT_EQ(p.steps[1].velocity, 64);

  // 44 and 5 are the last accepted rate and mode; one more of either throws instead of clamping.
  EXPECT_NO_THROW(load<Arpeggiator::Params>(chunk("RATE", "\x2c") + chunk("MODE", le32(5))));
  EXPECT_THROW(load<Arpeggiator::Params>(chunk("RATE", "\x2d")), std::out_of_range);
  Arpeggiator::Params q;
  // Chunks apply in order with no rollback: SIZE is already stored when MODE throws, and OCT is
  // never reached.
  EXPECT_THROW(loadInto(q, chunk("SIZE", "\x08") + chunk("MODE", le32(6)) + chunk("OCT", le32(2))), std::out_of_range);
  EXPECT_EQ(q.size, 8) << "fields before the bad one keep their new values";
  EXPECT_EQ(q.octave, 0);
}

TEST(ArpRecord, PatternIgnoresStepsBeyondThirtyTwo) {
  Bytes data;
  // Lengths run from 1 to 40, so wrapping would leave 33 in step 0, and overwriting the last slot
  // would leave 40 in step 31.
  for (int k = 0; k < 40; ++k) data += chunk("STEP", chunk("LEN", Bytes(1, char(k + 1))));
  const Arpeggiator::Params p = load<Arpeggiator::Params>(data);
  EXPECT_EQ(p.steps[0].length, 1);
  EXPECT_EQ(p.steps[31].length, 32);
}
