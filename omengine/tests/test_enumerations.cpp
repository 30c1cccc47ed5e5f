// The engine's enumerations as typed parameters: list positions, names and text input.
#include <omengine/arp.h>
#include <omengine/fxtype.h>
#include <omengine/insert.h>
#include <omengine/sync.h>

#include <kvlib/core/enumindex.h>
#include <kvplug/param/typed/vparamimpl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

using namespace KVPlug;

namespace {

template <typename E, std::size_t N>
struct Bound {
  using P = EnumParam<KVLib::enum_sequence<E, N>>;
  P value;
  _VParamImpl<P, P&> param{value, ""};
};

Value u8(int v) { return Value(std::in_place_type<std::uint8_t>, std::uint8_t(v)); }

} // namespace

TEST(EngineEnumerations, Sync) {
  Bound<OMEngine::Sync, 4> sync;
  EXPECT_EQ(sync.param.fromNormalized(0.5), u8(2));
  EXPECT_EQ(sync.param.toString(u8(2)), "Group");
  EXPECT_EQ(sync.param.fromString("Voice"), u8(3));
  EXPECT_EQ(sync.param.range().steps, 4);
  sync.param.set(u8(1));
  EXPECT_EQ(sync.value.value, OMEngine::Sync::Key);
  EXPECT_EQ(OMEngine::toString(OMEngine::Sync::None), "None");
  EXPECT_THROW(OMEngine::toString(OMEngine::Sync(4)), std::out_of_range);
  static_assert(sizeof(OMEngine::Sync) == 1);
}

TEST(EngineEnumerations, EffectKinds) {
  EXPECT_EQ(OMEngine::fxTypeName(OMEngine::FxType::None), "<none>");
  EXPECT_EQ(OMEngine::fxTypeName(OMEngine::FxType::Reverb), "Reverb");
  EXPECT_EQ(OMEngine::fxTypeName(OMEngine::FxType::Tremolo), "Tremolo");
  EXPECT_THROW(OMEngine::fxTypeName(OMEngine::FxType(19)), std::out_of_range);
  EXPECT_EQ(OMEngine::Insert::typeName(OMEngine::Insert::Type::Phaser), "Phaser");
  EXPECT_EQ(std::int32_t(OMEngine::Insert::Type::Phaser), 10);
  EXPECT_EQ(OMEngine::Insert::typeName(OMEngine::Insert::Type::Bassline), "Bassline");

  Bound<OMEngine::FxType, 19> fx;
  EXPECT_EQ(fx.param.fromString("CVerb"), u8(13));
  EXPECT_THROW(fx.param.fromString("Bassline"), std::invalid_argument);
  Bound<OMEngine::Insert::Type, 15> insert;
  EXPECT_EQ(insert.param.fromString("Bassline"), u8(3));
  EXPECT_EQ(insert.param.toString(u8(14)), "Tremolo");
  static_assert(sizeof(OMEngine::FxType) == 4 && sizeof(OMEngine::Insert::Type) == 4);
}

TEST(EngineEnumerations, ArpeggiatorMode) {
  using Mode = KVPlug::FX::Arpeggiator::Mode;
  Bound<Mode, 6> mode;
  EXPECT_EQ(mode.param.toString(u8(3)), "UpDown2");
  EXPECT_EQ(mode.param.fromString("Poly"), u8(5));
  EXPECT_EQ(KVPlug::FX::Arpeggiator::modeName(4), "Random");
  mode.param.set(u8(2));
  EXPECT_EQ(mode.value.value, Mode::UpDown);
}
