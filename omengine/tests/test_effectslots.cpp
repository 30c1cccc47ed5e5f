// Send effect slots and inserts: the unit each type holds, the mix a new or retyped effect
// starts from, copies against the source, and the inputs the matrix can drive.
#include <omengine/effectslot.h>
#include <omengine/insert.h>

#include <kvplug/fx/unit.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>

using namespace OMEngine;
using KVPlug::Value;

namespace {

float num(const Value& v) {
  return std::visit([](auto x) { return float(x); }, v);
}
float wet(FXWrapper& w) { return num(w.param(std::size_t(0)).get()); }
float dry(FXWrapper& w) { return num(w.param(std::size_t(1)).get()); }

} // namespace

TEST(EffectSlot, EveryTypeHoldsItsKind) {
  const std::int32_t kinds[] = {23, 0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 20, 22};
  for (std::int32_t t = 0; t < 19; ++t) {
    Effect e{FxType(t)};
    EXPECT_EQ(e.kind(), kinds[t]) << fxTypeName(FxType(t));
    EXPECT_EQ(e.isEmpty(), t == 0);
    EXPECT_EQ(e.type(), FxType(t));
    EXPECT_FALSE(e.bypass || e.mute);
    EXPECT_EQ(e.output, 0);
  }
  EXPECT_THROW(Effect{FxType(19)}, std::invalid_argument);
  EXPECT_THROW(Effect{FxType(-1)}, std::invalid_argument);
}

TEST(EffectSlot, NewEffectIsFullyWetAndTheEmptyUnitStaysUntouched) {
  Effect chorus{FxType::Chorus};
  EXPECT_EQ(dry(chorus), 0.0f);
  Effect none{FxType::None};
  EXPECT_EQ(none.name(), "<none>");
  // Nobody else's slot picks up what a "<none>" slot was given.
  none.setType(FxType::Delay);
  EXPECT_EQ(wet(none), 1.0f);
  EXPECT_EQ(dry(none), 0.0f);
}

TEST(EffectSlot, SetTypeKeepsMixIdAndRouting) {
  Effect e{FxType::Chorus};
  e.param(std::size_t(0)).set(Value(0.3f));
  e.param(std::size_t(1)).set(Value(0.2f));
  e.bypass = true;
  e.output = 3;
  const auto id = e.id();
  e.setType(FxType::Reverb);
  EXPECT_EQ(e.kind(), 13);
  EXPECT_EQ(e.type(), FxType::Reverb);
  EXPECT_FLOAT_EQ(wet(e), 0.3f);
  EXPECT_FLOAT_EQ(dry(e), 0.2f);
  EXPECT_EQ(e.id(), id);
  EXPECT_TRUE(e.bypass);
  EXPECT_EQ(e.output, 3);
  EXPECT_THROW(e.setType(FxType(42)), std::invalid_argument);
  EXPECT_EQ(e.kind(), 13);
}

TEST(EffectSlot, CopiesCompareAndSeparate) {
  Effect a{FxType::Delay}, b{FxType::Delay};
  EXPECT_FALSE(a == b);
  Effect c = a;
  EXPECT_TRUE(c == a);
  EXPECT_NE(c.unit(), a.unit());
  c.param(std::size_t(0)).set(Value(0.5f));
  EXPECT_FALSE(c == a);
  EXPECT_EQ(wet(a), 1.0f);
  Effect m = std::move(c);
  EXPECT_TRUE(c.isEmpty());
  EXPECT_FLOAT_EQ(wet(m), 0.5f);
}

TEST(Insert, TypesKindsAndInputs) {
  struct Case {
    Insert::Type type;
    std::int32_t kind;
    std::size_t count;
    const char* x;
    const char* y;
  };
  const Case cases[] = {
      {Insert::Type::None, 23, 0, "", ""},
      {Insert::Type::AlienWah, 0, 2, "rate", "feedback"},
      {Insert::Type::AutoPan, 1, 2, "rate", "width"},
      {Insert::Type::Bassline, 2, 2, "cutoff", "resonance"},
      {Insert::Type::Bitcrusher, 4, 2, "bits", "rate"},
      {Insert::Type::Chorus, 5, 2, "rate", "width"},
      {Insert::Type::Compressor, 6, 2, "threshold", "slope"},
      {Insert::Type::Distortion, 8, 2, "threshold", "feedback"},
      {Insert::Type::Flanger, 10, 2, "rate", "feedback"},
      {Insert::Type::Gloubi, 11, 1, "gain", ""},
      {Insert::Type::Phaser, 16, 2, "rate", "feedback"},
      {Insert::Type::Saturation, 17, 2, "threshold", "gain"},
      {Insert::Type::Shine, 18, 1, "level", ""},
      {Insert::Type::StereoEnhancer, 20, 2, "width", "delay"},
      {Insert::Type::Tremolo, 22, 2, "rate", "depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Insert::typeName(c.type)));
    Insert in{c.type};
    EXPECT_EQ(in.kind(), c.kind);
    ASSERT_EQ(in.paramCount(), c.count);
    // Each named input is a real parameter of the unit, found whatever its letter case.
    if (c.count > 0) {
      EXPECT_EQ(&in.param(0), in.unit()->findParam(c.x));
    }
    if (c.count > 1) {
      EXPECT_EQ(&in.param(1), in.unit()->findParam(c.y));
    }
    for (std::size_t i = c.count; i < 2; ++i) {
      EXPECT_EQ(&in.param(i), &Insert::placeholder());
      EXPECT_EQ(in.inputParam(i)->name(), "<none>");
    }
    for (std::size_t i = 0; i < c.count; ++i) ASSERT_NE(in.inputParam(i), nullptr);
  }
  EXPECT_THROW(Insert{Insert::Type(15)}, std::invalid_argument);
  EXPECT_THROW(insertInputNames(Insert::Type::None), std::out_of_range);
}

TEST(Insert, MixOfNewAndRetypedInserts) {
  Insert tremolo{Insert::Type::Tremolo};
  EXPECT_EQ(dry(tremolo), 0.0f);
  Insert chorus{Insert::Type::Chorus};
  EXPECT_EQ(dry(chorus), num(KVPlug::FX::Unit::create(5)->param(std::size_t(1)).get()));
  // Unlike a send effect, a retyped insert starts from the new unit's defaults.
  chorus.param(std::size_t(0)).set(Value(0.1f));
  chorus.setType(Insert::Type::Phaser);
  EXPECT_EQ(wet(chorus), num(KVPlug::FX::Unit::create(16)->param(std::size_t(0)).get()));
  const auto unit = chorus.unit();
  EXPECT_THROW(chorus.setType(Insert::Type(99)), std::invalid_argument);
  EXPECT_EQ(chorus.type(), Insert::Type::Phaser);
  EXPECT_EQ(chorus.unit(), unit);
}

TEST(Insert, ProcessorHolderKeepsTheUnitThroughARetype) {
  Insert in{Insert::Type::Chorus};
  const auto held = in.unit();
  in.setType(Insert::Type::Flanger);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(held->kind(), 5);
}

TEST(Insert, MoveLeavesTheEmptyUnitAndTheType) {
  Insert a{Insert::Type::Gloubi};
  Insert b = std::move(a);
  EXPECT_TRUE(a.isEmpty());
  EXPECT_EQ(a.type(), Insert::Type::Gloubi);
  EXPECT_EQ(a.paramCount(), 0u);
  EXPECT_EQ(b.kind(), 11);
  Insert c{Insert::Type::Gloubi};
  EXPECT_TRUE(c == b);
  c.param(0).set(Value(2.0f));
  EXPECT_FALSE(c == b);
  Insert none1, none2;
  EXPECT_TRUE(none1 == none2);
}

TEST(Insert, PlaceholderRefusesWrites) {
  KVPlug::VParam& p = Insert::placeholder();
  p.set(Value(std::int32_t(70)));
  EXPECT_EQ(p.get(), Value(std::int32_t(0)));
  EXPECT_EQ(p.fromNormalized(0.555), Value(std::int32_t(56)));
  EXPECT_DOUBLE_EQ(p.toNormalized(Value(std::int32_t(25))), 0.25);
  EXPECT_EQ(p.range().steps, 100);
}

TEST(InsertInputs, RangesAndConversions) {
  using T = Insert::Type;
  auto a = makeInsertInput(T::AlienWah, 0);
  EXPECT_FLOAT_EQ(num(a->fromNormalized(0.75)), 2.5f);
  EXPECT_DOUBLE_EQ(a->toNormalized(Value(-5.0f)), 0.0);
  EXPECT_EQ(a->range().steps, 100);
  auto e = makeInsertInput(T::Bassline, 0);
  EXPECT_EQ(e->fromNormalized(0.5), Value(std::int32_t(0)));
  EXPECT_EQ(e->fromNormalized(1.0), Value(std::int32_t(24000)));
  EXPECT_EQ(e->range().steps, 48000);
  auto c = makeInsertInput(T::AutoPan, 0);
  c->set(Value(700.0));
  EXPECT_EQ(c->get(), Value(500.0f));
  auto b = makeInsertInput(T::AlienWah, 1);
  b->set(Value(std::uint8_t(200)));
  EXPECT_EQ(b->get(), Value(std::int32_t(100)));
  EXPECT_EQ(makeInsertInput(T::Gloubi, 1), nullptr);
  EXPECT_EQ(makeInsertInput(T::None, 0), nullptr);
}

TEST(InsertInputs, EveryCallHasItsOwnValue) {
  Insert in{Insert::Type::AutoPan};
  auto first = in.inputParam(0);
  auto second = in.inputParam(0);
  first->set(Value(100.0f));
  EXPECT_EQ(second->get(), Value(0.0f));
  std::ostringstream out;
  first->write(out, first->get());
  EXPECT_FALSE(out.str().empty());
}

TEST(EffectSlot, ParamsInOrder) {
  Effect e{FxType::Chorus};
  auto [it, end] = e.params();
  std::size_t n = 0;
  for (; !(it == end); ++it, ++n) EXPECT_EQ(&*it, &e.param(n));
  EXPECT_EQ(n, e.paramCount());
  EXPECT_EQ((*e.params().first).name(), "Wet");
}
