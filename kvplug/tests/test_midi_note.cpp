// Note names, keys, notes, bounds and the key/frequency conversion.
#include <kvplug/midi/note.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

using namespace Midi;

// The second constructor argument counts octaves and the sum is held to 0..127: 60 with 2 gives 60
// + 24 = 84, 120 with 1 gives 132 and ends at 127, and 5 with -1 gives -7 and ends at 0.
TEST(MidiNote, KeysStayWithinTheKeyboard) {
  EXPECT_EQ(Key(120, 1).key, 127);
  EXPECT_EQ(Key(5, -1).key, 0);
  EXPECT_EQ(Key(60, 0).key, 60);
  EXPECT_EQ(Key(60, 2).key, 84);
  EXPECT_EQ(Key(200).key, 127);  // limited, not wrapped through eight bits
  EXPECT_EQ(Key(-300).key, 0);
  // Twelve times 1 << 30 does not fit a 32-bit int, so the conversion has to limit or widen before
  // it multiplies for this to come out at 127.
  EXPECT_EQ(Key(0, 1 << 30).key, 127);
  EXPECT_EQ(clamp7(-1), 0);
  EXPECT_EQ(clamp7(128), 127);
  EXPECT_EQ(clamp7(64), 64);
}

TEST(MidiNote, Names) {
  // The offset is added to the printed octave and leaves the pitch class alone: 61 / 12 - 1 + 2 =
  // 6 makes "C#6". Keys outside 0..127 are limited first, so 130 prints as G9.
  struct Case {
    int key, offset;
    const char* name;
  } cases[] = {
      {0, 0, "C-1"}, {60, 0, "C4"}, {61, 0, "C#4"}, {69, 0, "A4"}, {127, 0, "G9"},
      {61, 2, "C#6"}, {48, 1, "C4"}, {11, 0, "B-1"}, {130, 0, "G9"}, {-5, 0, "C-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(keyName(c.key, c.offset), c.name) << c.key << "/" << c.offset;
  std::ostringstream out;
  out << Key(70);
  EXPECT_EQ(out.str(), "A#4");
}

TEST(MidiNote, ParsingNames) {
  // Parsing subtracts the offset that printing adds, so "C5" under offset 1 is 60. A result of -1
  // means the text is no key, while numbers and octaves out of range are limited: "200" gives 127
  // and "C-2", which would be -12, gives 0.
  struct Case {
    const char* text;
    int offset;
    int key;
  } cases[] = {
      {"C4", 0, 60},   {"c#4", 0, 61},  {"Db4", 0, 61},  {"C 4", 0, 60},     {"bb-1", 0, 10},  {"A4", 0, 69},
      {"G9", 0, 127},  {"60", 0, 60},   {"200", 0, 127}, {"-5", 0, 0},       {"H4", 0, -1},    {"Cb4", 0, -1},
      {"Bbb4", 0, 70}, {"C4", 1, 48},   {"C5", 1, 60},   {"G#9", 0, 127},    {"C-2", 0, 0},    {"", 0, -1},
      {"E#4", 0, -1},  {"c4x", 0, 60},  {"C", 0, -1},    {"C99999999", 0, 127}, {"A4", -1, 81}, {" 12", 0, 12},
  };
  for (const auto& c : cases) EXPECT_EQ(parseKey(c.text, c.offset), c.key) << c.text << "/" << c.offset;
  // Printing and parsing under the same offset meet again.
  for (int offset : {-2, 0, 1, 3})
    for (int key = 0; key < 128; ++key) EXPECT_EQ(parseKey(keyName(key, offset), offset), key) << key;
}

TEST(MidiNote, NoteAndBoundsOrder) {
  EXPECT_LT((Note{60, 10}), (Note{61, 0}));
  EXPECT_LT((Note{60, 10}), (Note{60, 11}));
  EXPECT_FALSE((Note{60, 10}) < (Note{60, 10}));
  // The two differ in the velocity of the high note alone, so the comparison has to reach the last
  // field to tell them apart.
  Bounds a{{36, 1}, {48, 127}}, b{{36, 1}, {48, 126}};
  EXPECT_EQ(a, a);
  EXPECT_NE(a, b);
  EXPECT_LT(b, a);
  EXPECT_LT((Bounds{{35, 100}, {0, 0}}), a);
}

TEST(MidiNote, BoundsArithmetic) {
  Bounds r{{48, 100}, {36, 1}};
  r.normalize();
  EXPECT_EQ(r, (Bounds{{36, 1}, {48, 100}}));

  // The low end takes the larger of each pair and the high end the smaller, key and velocity
  // separately: max(36, 50) = 50 and min(48, 60) = 48 leave low above high.
  Bounds i = Bounds::intersect({{36, 0}, {48, 127}}, {{50, 10}, {60, 100}});
  EXPECT_EQ(i.low.key, 50);
  EXPECT_EQ(i.high.key, 48);  // empty: callers test for it
  EXPECT_TRUE(i.emptyKeys());
  EXPECT_EQ(i.low.velocity, 10);
  EXPECT_EQ(i.high.velocity, 100);
  EXPECT_EQ(Bounds::intersect({{-5, -1}, {10, 10}}, {{-3, -2}, {20, 20}}), (Bounds{{0, 0}, {10, 10}}));
  EXPECT_EQ(Bounds::unite({{36, 10}, {48, 100}}, {{50, 1}, {60, 90}}), (Bounds{{36, 1}, {60, 100}}));
  EXPECT_EQ(Bounds::unite({{-4, 0}, {10, 10}}, {{5, 5}, {6, 6}}), (Bounds{{0, 0}, {10, 10}}));

  // A move keeps the size of the range and cuts the distance to what fits. From 100..120 a request
  // of 20 can only use 127 - 120 = 7, giving 107..127.
  struct Move {
    Bounds before;
    int dk, dv;
    Bounds after;
    int appliedVelocity, appliedKey;
  } moves[] = {
      {{{100, 0}, {120, 127}}, 20, 0, {{107, 0}, {127, 127}}, 0, 7},
      {{{10, 20}, {20, 30}}, -15, -25, {{0, 0}, {10, 10}}, -20, -10},
      {{{10, 20}, {20, 30}}, 5, 200, {{15, 117}, {25, 127}}, 97, 5},
      {{{0, 0}, {127, 127}}, 3, -3, {{0, 0}, {127, 127}}, 0, 0},
  };
  for (const auto& m : moves) {
    Bounds b = m.before;
    // The velocity distance comes first in the result although the key distance is the first
    // argument.
    auto [v, k] = b.moveWithin(m.dk, m.dv);
    EXPECT_EQ(b, m.after);
    EXPECT_EQ(v, m.appliedVelocity);
    EXPECT_EQ(k, m.appliedKey);
  }

  // A shift limits each end by itself, so the range may shrink: 5..30 moved by -20 becomes 0..10
  // and still reports -20. Where both ends land on the same edge, as 0..10 moved by -20 does, the
  // reported distance is 0.
  struct Shift {
    Bounds before;
    int dk, dv;
    Bounds after;
    int appliedVelocity, appliedKey;
  } shifts[] = {
      {{{0, 0}, {10, 0}}, -20, 0, {{0, 0}, {0, 0}}, 0, 0},
      {{{5, 0}, {30, 0}}, -20, 0, {{0, 0}, {10, 0}}, 0, -20},
      {{{100, 10}, {120, 20}}, 20, -15, {{120, 0}, {127, 5}}, -15, 20},
      {{{100, 10}, {120, 20}}, 0, -30, {{100, 0}, {120, 0}}, 0, 0},
  };
  for (const auto& s : shifts) {
    Bounds b = s.before;
    auto [v, k] = b.shift(s.dk, s.dv);
    EXPECT_EQ(b, s.after);
    EXPECT_EQ(v, s.appliedVelocity);
    EXPECT_EQ(k, s.appliedKey);
  }
}

TEST(MidiNote, KeyToFrequencyAgreesWithPython) {
  FILE* p = popen("python3 -c 'for k in range(128):\n for c in (0, -50, 25):\n  print(k, c, repr(440 * 2 ** ((k + c / 100 - 69) / 12)))' 2>/dev/null", "r");
  ASSERT_NE(p, nullptr);
  int key, cents, lines = 0;
  double hz;
  while (std::fscanf(p, "%d %d %lf", &key, &cents, &hz) == 3) {
    ++lines;
    EXPECT_NEAR(keyToFrequency(std::int8_t(key), cents), hz, hz * 2e-6) << key << " " << cents;
  }
  int status = pclose(p);
  // popen succeeds as soon as the shell starts, so a missing interpreter shows only as no output
  // with a failing exit status. Partial output is not skipped and fails the line count below.
  if (lines == 0 && status != 0) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(lines, 128 * 3);
  EXPECT_FLOAT_EQ(keyToFrequency(69), 440.f);
  EXPECT_NEAR(keyToFrequency(60), 261.6256f, 1e-3f);
}

TEST(MidiNote, FrequencyToKey) {
  // 450 Hz lies 38.9 cents above key 69 and the fraction is dropped. Beyond the keyboard the end
  // key comes back with 0 cents, as for 13000 Hz, which is above the 12543.9 Hz of key 127.
  struct Case {
    float hz;
    int key, cents;
  } cases[] = {
      {440.f, 69, 0},   {450.f, 69, 38},     {261.6256f, 60, 0}, {8.1758f, 0, 0},  {13000.f, 127, 0},
      {1.0f, 0, 0},     {30000.f, 127, 0},   {1e30f, 127, 0},
      {std::numeric_limits<float>::infinity(), 127, 0},
  };
  for (const auto& c : cases) {
    TunedKey t = frequencyToKey(c.hz);
    EXPECT_EQ(t.key, c.key) << c.hz;
    EXPECT_EQ(t.cents, c.cents) << c.hz;
  }
  // Round trips across the keyboard and the cents, with the 50-cent tie staying low.
  for (int key = 1; key < 127; ++key)
    for (int cents : {-49, -20, 0, 20, 49}) {
      TunedKey t = frequencyToKey(keyToFrequency(std::int8_t(key), cents));
      // Both sides are compared as total cents, so a neighbouring key with the opposite offset
      // counts as the same pitch. The tolerance of 1 covers a dropped fraction.
      EXPECT_NEAR(t.key * 100 + t.cents, key * 100 + cents, 1) << key << " " << cents;
      EXPECT_GE(t.cents, -50);
      EXPECT_LE(t.cents, 50);
    }
  // These have no usable logarithm. NaN is worth its own case because it fails every ordered
  // comparison, so a plain hz <= 0 check would let it through.
  for (float bad : {0.f, -1.f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    try {
      frequencyToKey(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind("frequency: ", 0), 0u) << e.what();
    }
  }
}
