// Performance documents: slots with their strips, sends and arpeggiator patterns, counts held
// to what a slot has, and legacy channels limited.
#include <om/loader.h>
#include <om/parser/base.h>
#include <om/performance.h>
#include <om/program.h>
#include <om/programslot.h>

#include "testutil.h"

#include <gtest/gtest.h>

using namespace OM;

namespace {

std::string perfDoc(const std::string& createdBy, const std::string& body, const std::string& version = "3.0/") {
  return "<?xml version=\"1.0\"?>\n<om:performance xmlns:om=\"" + std::string(Parser::namespaceBase) + version +
         "performance\" om:created-by=\"" + createdBy + "\" om:name=\"Gig\">" + body + "</om:performance>\n";
}

class PerformanceReader : public KVTest::TempDir {
protected:
  KVLib::Ref<Performance> load(const std::string& text) {
    const std::string name = "p" + std::to_string(n++) + ".omperf";
    writeFile(name, text);
    Loader loader(KVLib::URL::fromPath(path(name)), bank, {}, *context, {}, *LoadFilter::loadNothing,
                  *FindMissing::findNothing);
    return std::get<2>(loader.loadBase(Bank::Item::Performance));
  }
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  Bank bank;
  int n = 0;
};

} // namespace

TEST_F(PerformanceReader, SlotsSendsAndPatterns) {
  std::string steps;
  for (int i = 0; i < 40; ++i) steps += "<om:step om:velocity=\"" + std::to_string(i) + "\" om:semi=\"-3\"/>";
  const auto p = load(perfDoc("30600", R"(
  <om:slot om:program="missing.omprog" om:channel="Omni" om:name="Keys" om:solo="true" om:mute="by-solo"
           om:id="01234567-89ab-cdef-0123-456789abcdef" om:poly="unlimited" om:quality="High" om:output="--">
    <om:volume om:value="-6"/><om:pan om:value="-50"/><om:transpose om:value="-12"/><om:detune om:value="010"/>
    <om:send om:dest="--" om:level="0" om:pre-fader="true"/><om:send/><om:send/><om:send om:level="-6"/>
    <om:arpeggiator om:enabled="true" om:pattern="9"/>
    <om:pattern om:number="2" om:size="40" om:rate="1/8T" om:mode="Down" om:octave="2">)" + steps + R"(</om:pattern>
  </om:slot>
  <om:slot om:channel="3" om:color="#ff0000"/>)"));
  EXPECT_EQ(p->name(), "Gig");
  ASSERT_EQ(p->slots.size(), 2u);
  const ProgramSlot& a = *p->slots[0];
  EXPECT_EQ(a.program.get(), Program::none());
  EXPECT_EQ(a.channel, Midi::Channel::Omni);
  EXPECT_EQ(a.name, "Keys");
  EXPECT_TRUE(a.solo);
  EXPECT_EQ(a.mute, KVPlug::Soloable::Muted::BySolo);
  EXPECT_EQ(a.id, KVLib::UUID::parse("01234567-89ab-cdef-0123-456789abcdef"));
  EXPECT_EQ(a.poly, 0u);
  EXPECT_EQ(a.quality, OMEngine::Quality::High);
  EXPECT_EQ(a.output, -1);
  EXPECT_NEAR(a.volume, 0.501187f, 1e-5f);
  EXPECT_EQ(a.pan, -0.5f);
  EXPECT_EQ(a.transpose, -12);
  EXPECT_EQ(a.detune, 10);
  EXPECT_TRUE(a.sends[0].preFader);
  EXPECT_EQ(a.sends[0].dest, -1);
  EXPECT_EQ(a.sends[0].level, 1.f);
  // The fourth send has nowhere to go.
  EXPECT_EQ(a.sends[2].level, 1.f);
  EXPECT_TRUE(a.arpOn);
  EXPECT_EQ(a.arpPattern, 7);
  const auto& pattern = a.arpPatterns[2];
  EXPECT_EQ(pattern.size, 32);
  EXPECT_EQ(pattern.mode, KVPlug::FX::Arpeggiator::Mode::Down);
  EXPECT_EQ(pattern.octave, 2);
  EXPECT_EQ(pattern.steps[31].velocity, 31);
  EXPECT_EQ(pattern.steps[0].semi, -3);
  EXPECT_EQ(p->slots[1]->channel, Midi::Channel(2));
  EXPECT_EQ(p->slots[1]->color, KVUi::Color::parse("#ff0000"));
}

TEST_F(PerformanceReader, LegacyChannelsAndFailures) {
  // Older documents count channels from 0; a number beyond the 17 channels is limited.
  const auto p = load(perfDoc("20000", "<om:slot om:channel=\"3\"/><om:slot om:channel=\"40\"/>", "2.0/"));
  EXPECT_EQ(p->slots[0]->channel, Midi::Channel(3));
  EXPECT_EQ(p->slots[1]->channel, Midi::Channel::Omni);
  EXPECT_THROW(load(perfDoc("30600", "<om:slot><om:pattern om:number=\"8\"/></om:slot>")), std::out_of_range);
  EXPECT_THROW(load(perfDoc("30600", "<om:slot om:channel=\"omni\"/>")), std::invalid_argument);
}
