// Matrix rows and their amounts: activity, copies of curves, and each destination's amount
// type through the parameter view and the preset text.
#include <omengine/modamount.h>
#include <omengine/modentry.h>
#include <omengine/soundparams.h>

#include <kvlib/text/lexical.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>

using namespace OMEngine;
using namespace OMEngine::Modulation;
using KVPlug::Value;
using KVPlug::Modulation::Curve;

namespace {

// Gives each test a new sound and a new set of matrix rows, and builds parameter views on them.
// The views work through pointers to both, so a set() can be checked directly in rows, and a test
// changes sound first to alter how an amount is typed.
struct Matrix : ::testing::Test {
  SoundParameters sound;
  std::array<Entry, matrixSize> rows;
  SimpleModParam param(std::size_t row, std::int32_t member = ModParam::Amount) {
    return SimpleModParam("Amount", &sound, rows.data(), row, member);
  }
  // Rewrites row 0 on every call, so finish with one view before asking for the next.
  SimpleModParam at(Dest d, float amount) {
    rows[0].destination = d;
    rows[0].amount = amount;
    return param(0);
  }
};

// Drops the variant's type, for checks where only the number matters.
double num(const Value& v) {
  return std::visit([](auto x) { return double(x); }, v);
}

// The amount as the preset writer prints it for that destination.
std::string text(Dest d, float amount) {
  std::ostringstream out;
  writeAmount(out, d, amount);
  return out.str();
}

} // namespace

TEST(ModEntry, Activity) {
  Entry e;
  EXPECT_FALSE(e.isActive());
  EXPECT_TRUE(e.isDefault());
  e = Entry(Source(9), Dest::Pitch, 0, false);
  EXPECT_FALSE(e.isActive());
  // An amount is all this row lacked; the false passed to the constructor does not keep it
  // inactive.
  e.amount = 1;
  EXPECT_TRUE(e.isActive());
  e.enabled = false;
  EXPECT_FALSE(e.isActive());
  e.enabled = true;
  // An amount that is not a number counts as no amount.
  e.amount = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(e.isActive());
  e.amount = 0;
  // Naming a via source is not enough. The row wakes up only with a via amount, and then even
  // though its main amount is 0.
  e.via = Source(16);
  EXPECT_FALSE(e.isActive());
  e.amountVia = 0.5f;
  EXPECT_TRUE(e.isActive());
  Entry forced;
  // The flag activates an otherwise empty row, yet equality ignores it.
  forced.alwaysActive = true;
  EXPECT_TRUE(forced.isActive());
  EXPECT_TRUE(forced == Entry());
  // The constructor checks both numbers; 293 and 46 are the first past each list.
  EXPECT_THROW(Entry(Source(293), Dest::Pitch, 1, false), std::out_of_range);
  EXPECT_THROW(Entry(Source(1), Dest(46), 1, false), std::out_of_range);
  EXPECT_EQ(sourceName(Source(69)), "Bank Select LSB");
  EXPECT_EQ(sourceName(Source(292)), "Param 127");
}

TEST(ModEntry, UserCurvesAreCopiedPresetCurvesShared) {
  Entry a;
  a.sourceCurve = KVLib::makeRef<ModCurve>(Curve::Shape::User);
  // Copying a row duplicates a User curve, while the default via curve stays one shared object.
  Entry b = a;
  ASSERT_NE(b.sourceCurve.get(), a.sourceCurve.get());
  EXPECT_EQ(b.viaCurve.get(), a.viaCurve.get());
  // Writing to the copy must not reach the original, and the differing curve makes the rows
  // unequal.
  b.sourceCurve->values[0] = 9;
  EXPECT_EQ(a.sourceCurve->values[0], 0);
  EXPECT_FALSE(a == b);
}

TEST(ModEntry, NewRowsShareTheBuiltinLinearCurveAndEditsTakeACopy) {
  Entry a, b(Source(4), Dest::Pitch, 100, false);
  const auto linear = ModCurve::builtin(0);
  for (const auto* curve : {a.sourceCurve.get(), a.viaCurve.get(), b.sourceCurve.get(), b.viaCurve.get()})
    EXPECT_EQ(curve, linear.get());
  // The curve is shared with other rows, so editableCurve puts a private copy into this reference
  // before handing it out. Writing to the shared object would change every row that uses it.
  OMEngine::editableCurve(a.sourceCurve).smooth = 0;
  EXPECT_NE(a.sourceCurve.get(), linear.get());
  EXPECT_EQ(a.sourceCurve->shape, Curve::Shape::Linear);
  EXPECT_EQ(a.sourceCurve->values, linear->values);
  EXPECT_EQ(linear->smooth, 1);
  EXPECT_EQ(b.sourceCurve.get(), linear.get());
  EXPECT_EQ(a.viaCurve.get(), linear.get());
  EXPECT_TRUE(Entry().isDefault());
  // A curve held by this owner alone is changed where it is.
  const ModCurve* before = a.sourceCurve.get();
  // The address was saved as a raw pointer on purpose: a counted reference would be a second
  // holder and force another copy.
  OMEngine::editableCurve(a.sourceCurve).smooth = 0;
  EXPECT_EQ(a.sourceCurve.get(), before);
  // Copies of the row share the changed curve until one of them changes it in turn.
  Entry c = a;
  // Unlike a User curve, this one still has the Linear shape, so copying the row only shares it.
  ASSERT_EQ(c.sourceCurve.get(), a.sourceCurve.get());
  OMEngine::editableCurve(c.sourceCurve).smooth = 1;
  EXPECT_NE(c.sourceCurve.get(), a.sourceCurve.get());
  EXPECT_EQ(a.sourceCurve->smooth, 0);
  EXPECT_FALSE(a == c);
}

TEST_F(Matrix, AmountTypesByDestination) {
  struct Case {
    Dest dest;
    float amount;
    double get;
  };
  // Amounts are held to the destination's range and whole-number types lose their fraction toward
  // zero: 5000.7 becomes 4800 and -2.7 becomes -2. A NaN amplitude reads as the minimum, -1.
  const Case cases[] = {
      {Dest::Pitch, 5000.7f, 4800},
      {Dest::Filter1Freq, -24000.9f, -24000},
      {Dest::AEGAmp, std::numeric_limits<float>::quiet_NaN(), -1},
      {Dest::Unison, 300, 6},     // low byte 44, limited
      {Dest::Unison, -2.7f, -2},
      {Dest::LoopStart, -2e6f, -100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(destName(c.dest)));
    EXPECT_EQ(num(at(c.dest, c.amount).get()), c.get);
  }
  auto aeg = at(Dest::AEGAmp, 0);
  // The view accepts other alternatives than its own and limits the number before storing it.
  aeg.set(Value(3.0));
  EXPECT_EQ(rows[0].amount, 1.0f);
  aeg.set(Value(std::int8_t(-128)));
  EXPECT_EQ(rows[0].amount, -1.0f);
  EXPECT_EQ(num(at(Dest::Pitch, 0).fromNormalized(0.5)), 0);
  // Halfway between -5 and 6 is 0.5, which becomes 1 because voices are whole.
  EXPECT_EQ(num(at(Dest::Unison, 0).fromNormalized(0.5)), 1);
  EXPECT_DOUBLE_EQ(at(Dest::Pan, 0).toNormalized(Value(0.0f)), 0.5);
  EXPECT_DOUBLE_EQ(at(Dest::Unison, 0).toNormalized(Value(std::int32_t(10))), 1.0);
  const auto loop = at(Dest::LoopStart, 0).range();
  EXPECT_EQ(num(loop.minimum), -100000);
  EXPECT_EQ(num(loop.maximum), 100000);
  // The span of 200000 has ten steps to the unit, whereas the voice range below moves by whole
  // units: 6 - (-5) = 11.
  EXPECT_EQ(loop.steps, 2000000);
  const auto voices = at(Dest::Unison, 0).range();
  EXPECT_EQ(num(voices.minimum), -5);
  EXPECT_EQ(num(voices.maximum), 6);
  EXPECT_EQ(voices.steps, 11);
  // The via amount has its own float.
  rows[0].destination = Dest::AEGAmp;
  // The same destination limits apply, but the result goes to amountVia.
  auto via = param(0, ModParam::AmountVia);
  via.set(Value(2.0f));
  EXPECT_EQ(rows[0].amountVia, 1.0f);
}

TEST_F(Matrix, StartAmountsFollowTheStartsAlternative) {
  // The alternative held by sound.start decides the amount's type. With index 3 the amount is a
  // whole number, so 123.9 reads as 123; with index 1 it is limited to 100.
  sound.start = KVPlug::StartOffset::Value(std::in_place_index<3>, 0u);
  EXPECT_EQ(at(Dest::Start, 123.9f).get(), Value(std::int32_t(123)));
  sound.start = KVPlug::StartOffset::Value(std::in_place_index<1>, 0.0f);
  EXPECT_EQ(num(at(Dest::Start, 250).get()), 100);
  EXPECT_EQ(at(Dest::Start, 0).range().steps, 2000);
  // The unison start goes by its own alternative, independently of sound.start.
  sound.unisonStart = KVPlug::StartOffset::Value(std::in_place_index<0>, 0.0f);
  EXPECT_EQ(num(at(Dest::UnisonStart, -200000).get()), -100000);
}

TEST_F(Matrix, InsertAmountsUseTheInsertsOwnInput) {
  sound.insert.setType(Insert::Type::AutoPan);
  auto rate = at(Dest::InsertPar1, 0);
  // The limit of 500 comes from the insert type chosen above.
  rate.set(Value(700.0));
  EXPECT_EQ(rows[0].amount, 500.0f);
  EXPECT_EQ(rate.range().steps, 10000);
  sound.insert.setType(Insert::Type::None);
  // Without an insert the amount reads as 0 whatever the row holds, and a set() stores 0.
  auto none = at(Dest::InsertPar2, 30);
  EXPECT_EQ(none.get(), Value(std::int32_t(0)));
  none.set(Value(std::int32_t(50)));
  EXPECT_EQ(rows[0].amount, 0.0f);
}

TEST(ModAmount, PresetText) {
  // Only the low 16 bits of the whole part are written: 70000 - 65536 = 4464.
  EXPECT_EQ(text(Dest::InsertPar1, 70000.5f), "4464");
  EXPECT_EQ(text(Dest::Unison, 300), "6");
  // An unknown destination writes nothing, and reading one gives 0 without looking at the text.
  EXPECT_EQ(text(Dest(46), 1), "");
  EXPECT_EQ(text(Dest::None, 1.5f), "1.5");
  EXPECT_EQ(text(Dest::Start, 0.5f), "50%");
  EXPECT_FLOAT_EQ(readAmount(Dest::Start, "50%"), 0.5f);
  EXPECT_FLOAT_EQ(readAmount(Dest::Start, "0.5"), 0.5f);
  // Text after a number is ignored, but text with no number in front throws.
  EXPECT_EQ(readAmount(Dest::InsertPar1, "12abc"), 12.0f);
  EXPECT_THROW(readAmount(Dest::InsertPar1, "abc"), KVLib::bad_lexical_cast);
  EXPECT_EQ(readAmount(Dest::Unison, "300"), 6.0f);
  EXPECT_EQ(readAmount(Dest::Unison, "-300"), -5.0f);
  EXPECT_EQ(readAmount(Dest(60), "junk"), 0.0f);
  EXPECT_EQ(readAmount(Dest::Pitch, "9999"), 4800.0f);
  // Only fragments of the decibel text are checked; its exact layout is left open.
  const std::string zeroDb = text(Dest::AEGAmp, 0);
  EXPECT_NE(zeroDb.find("0"), std::string::npos);
  EXPECT_NE(text(Dest::AEGAmp, -1).find("-inf"), std::string::npos);
  EXPECT_FLOAT_EQ(readAmount(Dest::AEGAmp, zeroDb), 0.0f);
  // Every destination's text reads back to the same amount.
  for (int d = 1; d <= 45; ++d) {
    const Dest dest = Dest(d);
    SCOPED_TRACE(std::string(destName(dest)));
    // Unison is tried with 3 and the rest with 0, so this loop does not cover rounding or limits.
    const float amount = dest == Dest::Unison ? 3.0f : 0.0f;
    EXPECT_FLOAT_EQ(readAmount(dest, text(dest, amount)), amount);
  }
}

TEST(ModEntry, BaseValues) {
  SoundParameters s;
  s.filter1.cutoff = 800;
  s.unisonStart = KVPlug::StartOffset::Value(std::in_place_index<3>, 44u);
  // The type is part of each check: the value comes back in the alternative the sound uses for it.
  EXPECT_EQ(baseValue(Dest::Filter1Freq, s), Value(std::int32_t(800)));
  EXPECT_EQ(baseValue(Dest::Unison, s), Value(std::uint8_t(1)));
  EXPECT_EQ(baseValue(Dest::UnisonStart, s), Value(std::uint32_t(44)));
  EXPECT_EQ(baseValue(Dest::Lfo2Amp, s), Value(1.0f));
  // Destinations without a base value give an empty result, not a zero.
  EXPECT_FALSE(baseValue(Dest::LoopStart, s));
  EXPECT_FALSE(baseValue(Dest::None, s));
}
