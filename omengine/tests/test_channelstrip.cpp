// Channel strips, layers, sources, regions and switchers: what copies carry, what comparisons
// look at, and the polyphony text.
#include <omengine/channelstrip.h>
#include <omengine/paramtypes.h>

#include <kvlib/text/lexical.h>
#include <kvplug/param/typed/vparamimpl.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

using namespace OMEngine;
using KVPlug::Modulation::Curve;

namespace {

// The least a strip needs to be constructed: it has no layers, and asking for its arpeggiator
// throws, so a test that reaches it fails.
struct Strip : ChannelStrip {
  using ChannelStrip::ChannelStrip;
  Midi::Bounds b{{0, 0}, {127, 127}};
  bool isMuted() const override { return false; }
  bool isReal() const override { return true; }
  const Midi::Bounds* boundsRef() const override { return &b; }
  Layer* forEachLayer(const std::function<bool(Layer&)>&) override { return nullptr; }
  const Midi::Bounds* programBounds() const override { return &b; }
  KVPlug::FX::Arpeggiator& arpeggiator() override { throw std::logic_error("no arpeggiator"); }
  bool arpeggiatorOn() const override { return false; }
  bool arpeggiatorHold() const override { return false; }
};

// A layer without regions, modulation or sound. It leaves switcher() to the base class, which the
// layer test relies on.
struct Group : Layer {
  SourceMapping* findRegionIf(const std::function<bool(SourceMapping&)>&) override { return nullptr; }
  SourceMapping* findRegion(Midi::Note, std::size_t&) override { return nullptr; }
  std::size_t regionPosition(const SourceMapping&, Midi::Note) const override { return 0; }
  const Modulation::Entry* modulation() const override { return nullptr; }
  const SoundParameters* soundParameters() const override { return nullptr; }
  void boundsInto(Midi::Bounds& out) const override { out = {{0, 0}, {127, 127}}; }
  bool isMuted() const override { return false; }
};

// Holds its source by value, so copying a region copies the source as well and the two can be told
// apart by address.
struct Region : SourceMapping {
  struct Source : OscillatorSource {
    bool reverse() const override { return false; }
    std::uint8_t oscillatorFlags() const override { return 0; }
    Tuning tuning(Midi::Note, std::size_t) const override { return {}; }
  } src;
  OscillatorSource& source() override { return src; }
};

} // namespace

TEST(ChannelStrip, CopiesAndComparisons) {
  Strip a(Midi::Channel(3), 1);
  a.noteCounter = 9;
  a.poly = 8;
  Strip b(a);
  // The count of 9 stays behind while the settings, such as poly, come along.
  EXPECT_EQ(b.noteCounter, 0);
  EXPECT_TRUE(a == b);
  a.noteCounter = 10;
  // Running state differs between the two now, yet they still compare equal.
  a.runState[1][0] = 5;
  EXPECT_TRUE(a == b);
  b.sends[2].preFader = true;
  EXPECT_FALSE(a == b);
  b = a;
  EXPECT_TRUE(a == b);
  // Assignment does not bring over the 10 either.
  EXPECT_EQ(b.noteCounter, 0);
  EXPECT_THROW(Strip(Midi::Channel(17), 0), std::out_of_range);
  EXPECT_NO_THROW(Strip(Midi::Channel::Omni, 0));
  EXPECT_EQ(a.effectiveQuality(), Quality::Default);
  EXPECT_EQ(a.bounds(), a.b);
}

TEST(ChannelStrip, VelocityCurvesShareOrCopy) {
  Strip a(Midi::Channel(0), 0);
  a.velocityCurve = KVLib::makeRef<VelocityCurve>(Curve::Shape::User);
  Strip b(a);
  // A User curve can be edited in place, so the copied strip gets its own. The strips still
  // compare equal because the curve's contents are compared, not its address.
  ASSERT_NE(b.velocityCurve.get(), a.velocityCurve.get());
  EXPECT_TRUE(a == b);
  b.velocityCurve->values[1] = 42;
  EXPECT_FALSE(a == b);
  a.velocityCurve = KVLib::makeRef<VelocityCurve>(Curve::Shape::Logarithmic1);
  b = a;
  // A curve of a built-in shape is shared by both strips instead of copied.
  EXPECT_EQ(b.velocityCurve.get(), a.velocityCurve.get());
}

TEST(ChannelStrip, PolyphonyText) {
  using Poly = ParamTypes::Poly;
  Poly value;
  // The parameter works on `value` by reference, so `value` has to outlive it.
  KVPlug::_VParamImpl<Poly, Poly&> p{value, "Poly"};
  EXPECT_EQ(p.fromString("unlimited"), KVPlug::Value(std::uint32_t(0)));
  EXPECT_EQ(p.fromString("-"), KVPlug::Value(std::uint32_t(0)));
  EXPECT_EQ(p.fromString("12"), KVPlug::Value(std::uint32_t(12)));
  // 0 stands for no limit. Two spellings read as 0 but only the dash is written, so "unlimited"
  // does not come back as typed.
  EXPECT_EQ(p.toString(KVPlug::Value(std::uint32_t(0))), "-");
  EXPECT_EQ(p.toString(KVPlug::Value(std::uint32_t(7))), "7");
  EXPECT_THROW(p.fromString("abc"), KVLib::bad_lexical_cast);
}

TEST(Layer, CountersAreNeitherCopiedNorCompared) {
  Group a, b;
  a.triggerCounter = 4;
  EXPECT_TRUE(a == b);
  Group c(a);
  EXPECT_EQ(c.triggerCounter, 0);
  // A setting, unlike the counter, so changing it from its default makes the layers differ.
  b.chokeSelf = false;
  EXPECT_FALSE(a == b);
  b = a;
  EXPECT_TRUE(a == b);
  // The source of the assignment holds 4 here, and b stays at 0.
  EXPECT_EQ(b.triggerCounter, 0);
  EXPECT_EQ(a.bounds(), (Midi::Bounds{{0, 0}, {127, 127}}));
  EXPECT_EQ(a.switcher(), nullptr);
}

TEST(SourceMapping, CopyStartsCountingAfresh) {
  Region r;
  r.mute = true;
  r.triggerCounter = 3;
  Region c(r);
  EXPECT_TRUE(c.mute);
  EXPECT_EQ(c.triggerCounter, 0);
  // The copy must answer with its own source, not with the one in the region it came from.
  EXPECT_EQ(&c.sourceFor({}, {60, 100}), &c.src);
  EXPECT_EQ(r.gain({60, 100}), 1.0f);
  // sameSource asks for the very same object, while == compares settings: a copied source is equal
  // but not the same until its tuning changes.
  EXPECT_TRUE(r.src.sameSource(r.src));
  EXPECT_FALSE(r.src.sameSource(c.src));
  EXPECT_TRUE(r.src == c.src);
  c.src.tune[0] = 5;
  EXPECT_FALSE(r.src == c.src);
}

TEST(KeySwitch, ComparesEveryField) {
  KeySwitch a, b;
  EXPECT_TRUE(a == b);
  // No previous key yet; 0 could not say so, being a valid MIDI key.
  EXPECT_EQ(a.keyPrev, -1);
  b.roundRobinSource = RRSource::MIDI;
  EXPECT_FALSE(a == b);
}
