// The engine's notes through the test product: strips, layers and regions; allocation and
// stealing; note-off, release triggers and toggles; the all-notes-off family; voice selection.
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace OMEngine {
namespace {

using Testing::noteOff;
using Testing::noteOn;
using Testing::TestLayer;
using Testing::TestProduct;
using Testing::TestStrip;

std::vector<int> activeKeys(TestProduct& p) {
  std::vector<int> keys;
  for (const Voice& v : p.voices())
    if (v.isActive()) keys.push_back(v.effectiveSource().key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

int activeCount(TestProduct& p) {
  return int(std::count_if(p.voices().begin(), p.voices().end(), [](const Voice& v) { return v.isActive(); }));
}

struct AllocationCase {
  const char* name;
  Layer::PolyMode mode;
  std::uint32_t stripLimit;
  std::uint32_t pool;
  std::vector<int> keys;  // struck in order, one block apart, never released
  std::vector<int> expected;
};

TEST(EngineNotes, AllocationAndStealing) {
  const AllocationCase cases[] = {
      {"poly takes free voices", Layer::PolyMode::Poly, 0, 8, {60, 62, 64}, {60, 62, 64}},
      {"strip limit steals the strip's oldest", Layer::PolyMode::Poly, 2, 8, {60, 62, 64}, {62, 64}},
      {"a full pool steals the oldest of all", Layer::PolyMode::Poly, 0, 4, {60, 61, 62, 63, 64}, {61, 62, 63, 64}},
      {"mono reuses the last voice", Layer::PolyMode::Mono, 0, 8, {60, 62}, {62}},
      {"legato keeps one voice over three notes", Layer::PolyMode::Legato, 0, 8, {60, 62, 64}, {64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProduct p(48000, 1024, c.pool);
    p.strip.poly = c.stripLimit;
    p.strip.layer.polyMode = c.mode;
    for (int k : c.keys) p.block(1024, {noteOn(k, 100)});
    p.block(1024);  // stolen voices finish their fade and take up the queued note
    EXPECT_EQ(activeKeys(p), c.expected);
  }
}

TEST(EngineNotes, ChokeGroups) {
  struct Case {
    const char* name;
    bool chokeSelf;
    std::vector<int> keys;
    std::vector<int> expected;
  } cases[] = {
      {"the other layer is choked", true, {60, 70}, {70}},
      {"its own earlier voice is choked with choke-self", true, {60, 61}, {61}},
      {"without choke-self the layer's voices stay", false, {60, 61}, {60, 61}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProduct p;
    TestLayer& low = p.strip.layer;
    TestLayer& high = p.strip.addLayer();
    low.region.range = {{0, 0}, {63, 127}};
    high.region.range = {{64, 0}, {127, 127}};
    for (TestLayer* l : {&low, &high}) {
      l->chokeGroup = 1;
      l->chokeSelf = c.chokeSelf;
    }
    for (int k : c.keys) p.block(256, {noteOn(k, 100)});
    EXPECT_EQ(activeKeys(p), c.expected);
  }
}

TEST(EngineNotes, RegionsOverKeyAndVelocityRanges) {
  TestProduct p;
  TestLayer& l = p.strip.layer;
  l.region.range = {{0, 0}, {127, 63}};
  l.addRegion({{0, 64}, {127, 127}});
  l.addRegion({{60, 0}, {60, 127}});
  p.block(256, {noteOn(60, 100)});  // the loud region and the key-60 region
  p.block(256, {noteOn(61, 10)});   // the soft region alone
  std::multiset<const SourceMapping*> regions;
  for (const Voice& v : p.voices())
    if (v.isActive()) regions.insert(v.source().region);
  EXPECT_EQ(regions, (std::multiset<const SourceMapping*>{&l.region, &l.regionAt(1), &l.regionAt(2)}));
  EXPECT_EQ(l.region.triggerCounter, 1);
  EXPECT_EQ(l.triggerCounter, 2);
}

TEST(EngineNotes, TransposedKeysStayInRange) {
  struct Case {
    int key, transpose, played;
  } cases[] = {{60, 100, 127}, {100, 27, 127}, {100, 28, 127}, {10, -20, 0}, {60, 5, 65}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + c.transpose);
    TestProduct p;
    p.strip.transpose = std::int8_t(c.transpose);
    p.strip.layer.region.range = {{std::int8_t(c.played), 0}, {std::int8_t(c.played), 127}};
    p.block(256, {noteOn(c.key, 100)});
    EXPECT_EQ(activeCount(p), 1);
  }
}

TEST(EngineNotes, NoteOffReleasesAndReleaseLayersSoundAtNoteOff) {
  TestProduct p;
  TestLayer& rel = p.strip.addLayer();
  rel.playMode = Layer::PlayMode::Release;
  rel.region.range = {{0, 100}, {127, 127}};  // loud notes only
  p.block(256, {noteOn(60, 110)});
  ASSERT_EQ(activeCount(p), 1);
  EXPECT_EQ(p.voices()[0].source().layer, &p.strip.layer);
  p.block(256, {noteOff(60)});
  // The held voice is released; the release layer starts with the note-on's velocity.
  EXPECT_TRUE(p.voices()[0].isReleased());
  ASSERT_TRUE(p.voices()[1].isActive());
  EXPECT_EQ(p.voices()[1].source().layer, &rel);
  EXPECT_EQ(p.voices()[1].source().velocity, 110);

  // A note-off never preceded by a note-on asks the release layer with velocity 0.
  p.block(256, {noteOff(70)});
  EXPECT_EQ(std::count_if(p.voices().begin(), p.voices().end(),
                          [](const Voice& v) { return v.isActive() && v.source().key == 70; }),
            0);
}

// The sostenuto pedal (controller 66) keeps the notes whose keys are down when it goes down
// until it comes up; later notes, and notes already let go, end as usual. With the sustain
// pedal, sostenuto decides first and sustain holds what it lets go.
TEST(EngineNotes, SostenutoHoldsTheNotesDownWhenItGoesDown) {
  auto cc = [](int n, int v, int channel = 0) { return KVPlug::MidiEvent(0xB0, channel, n, v); };
  const auto down = cc(66, 127), up = cc(66, 0), sustain = cc(64, 127), sustainUp = cc(64, 0);
  struct Case {
    const char* name;
    std::vector<std::vector<KVPlug::MidiEvent>> blocks;
    std::vector<int> sounding;  // keys still before their release at the end
  };
  const Case cases[] = {
      {"a note down at the pedal outlasts its note-off", {{noteOn(60, 100)}, {down}, {noteOff(60)}}, {60}},
      {"it ends when the pedal comes up", {{noteOn(60, 100)}, {down}, {noteOff(60)}, {up}}, {}},
      {"a note struck after the pedal is not held", {{down}, {noteOn(62, 100)}, {noteOff(62)}}, {}},
      {"held and later notes side by side",
       {{noteOn(60, 100)}, {down}, {noteOn(62, 100)}, {noteOff(60), noteOff(62)}}, {60}},
      {"a pedal message while down catches nothing new",
       {{noteOn(60, 100)}, {down}, {noteOn(62, 100)}, {cc(66, 100)}, {noteOff(60), noteOff(62)}}, {60}},
      {"a note let go before the pedal is not caught", {{noteOn(60, 100)}, {noteOff(60)}, {down}}, {}},
      {"a held key keeps sounding after the pedal comes up", {{noteOn(60, 100)}, {down}, {up}}, {60}},
      {"the pedal on another channel holds nothing", {{noteOn(60, 100)}, {cc(66, 127, 1)}, {noteOff(60)}}, {}},
      {"both pedals: sostenuto holds while sustain is up",
       {{noteOn(60, 100)}, {down, sustain}, {noteOff(60)}, {sustainUp}}, {60}},
      {"both pedals: sustain holds what sostenuto lets go",
       {{noteOn(60, 100)}, {down, sustain}, {noteOff(60)}, {up}}, {60}},
      {"both pedals up: the note ends", {{noteOn(60, 100)}, {down, sustain}, {noteOff(60)}, {up}, {sustainUp}}, {}},
      {"sustain alone is untouched by sostenuto up", {{noteOn(62, 100)}, {sustain}, {noteOff(62)}, {up}}, {62}},
      {"resetting the controllers puts the pedal up", {{noteOn(60, 100)}, {down}, {noteOff(60)}, {cc(121, 0)}}, {}},
      {"after a reset the pedal catches again", {{down}, {cc(121, 0)}, {noteOn(60, 100)}, {down}, {noteOff(60)}}, {60}},
      {"events of one block in frame order",
       {{noteOn(60, 100, 0), down, noteOn(62, 100, 10)}, {noteOff(60), noteOff(62)}}, {60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestProduct p;
    p.strip.channel = Midi::Channel(0);
    for (const auto& events : c.blocks) {
      std::vector<KVPlug::MidiEvent> timed = events;
      for (std::size_t i = 0; i < timed.size(); ++i)
        if (timed[i].frame == 0) timed[i].frame = std::int32_t(i);  // in list order
      p.block(256, timed);
    }
    std::vector<int> sounding;
    for (const Voice& v : p.voices())
      if (v.isActive() && !v.isReleased()) sounding.push_back(v.source().key);
    std::sort(sounding.begin(), sounding.end());
    EXPECT_EQ(sounding, c.sounding);
  }
}

TEST(EngineNotes, ToggleLayerStartsThenReleasesAndIgnoresNoteOff) {
  TestProduct p;
  p.strip.layer.playMode = Layer::PlayMode::Toggle;
  p.block(256, {noteOn(60, 100), noteOff(60, 10)});
  ASSERT_EQ(activeCount(p), 1);
  EXPECT_FALSE(p.voices()[0].isReleased());
  p.block(256, {noteOn(60, 100, 0)});
  EXPECT_TRUE(p.voices()[0].isReleased());
  EXPECT_EQ(activeCount(p), 1) << "the second press starts nothing";
}

TEST(EngineNotes, AllNotesOffByChannel) {
  struct Case {
    std::uint8_t channel;
    std::vector<bool> released;  // strips on channels 3, 4 and omni
  } cases[] = {{16, {true, true, true}}, {3, {true, false, true}}, {4, {false, true, true}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.channel));
    TestProduct p;
    p.strip.channel = Midi::Channel(3);
    p.addStrip(Midi::Channel(4));
    p.addStrip(Midi::Channel::Omni);
    p.block(256, {noteOn(60, 100, 0, 3), noteOn(62, 100, 0, 4)});
    // Channel 3 reaches strips 3 and omni, channel 4 strips 4 and omni.
    ASSERT_EQ(activeCount(p), 4);
    p.allNotesOff(c.channel);
    for (const Voice& v : p.voices()) {
      if (!v.isActive()) continue;
      const auto ch = std::uint8_t(v.source().strip->channel);
      const std::size_t which = ch == 3 ? 0 : ch == 4 ? 1 : 2;
      EXPECT_EQ(v.isReleased(), c.released[which]) << "strip channel " << int(ch);
    }
  }
}

TEST(EngineNotes, AllSoundOffAndKillVoicesStopAtOnce) {
  TestProduct p;
  TestStrip& other = p.addStrip(Midi::Channel(1));
  p.block(256, {noteOn(60, 100), noteOn(62, 100, 0, 1)});
  ASSERT_EQ(activeCount(p), 2);
  p.killVoices([&](const Playing& pl) { return Plugin::matchesSelector(&other, pl); });
  EXPECT_EQ(activeKeys(p), std::vector<int>{60});
  p.allSoundOff(16);
  EXPECT_EQ(activeCount(p), 0);

  p.block(256, {noteOn(60, 100)});
  EXPECT_THROW(p.killVoices(std::function<bool(const Playing&)>{}), std::bad_function_call);
}

TEST(EngineNotes, KillVoicesLooksAtTheCurrentAndThePendingNote) {
  for (bool byPending : {false, true}) {
    SCOPED_TRACE(byPending ? "pending" : "current");
    TestProduct p(48000, 256, 1);
    TestStrip& other = p.addStrip(Midi::Channel(5));
    p.block(256, {noteOn(60, 100)});
    {
      std::lock_guard lock(p.mutex);
      p.noteon(noteOn(62, 100), &other, false);  // steals the only voice: queued behind a fade
    }
    ASSERT_EQ(p.voices()[0].source().strip, &p.strip);
    ASSERT_EQ(p.voices()[0].effectiveSource().strip, &other);
    const ChannelStrip* target = byPending ? &other : &p.strip;
    p.killVoices([&](const Playing& pl) { return Plugin::matchesSelector(target, pl); });
    EXPECT_FALSE(p.voices()[0].isActive());
  }
}

TEST(EngineNotes, SelectorsMatchTheirItems) {
  TestProduct p;
  Playing pl;
  pl.strip = &p.strip;
  pl.layer = &p.strip.layer;
  pl.region = &p.strip.layer.region;
  pl.source = &p.strip.layer.region.src;
  pl.channel = Midi::Channel(0);
  EXPECT_TRUE(Plugin::matchesSelector(Midi::Channel(0), pl));
  EXPECT_TRUE(Plugin::matchesSelector(Midi::Channel::Omni, pl));
  EXPECT_FALSE(Plugin::matchesSelector(Midi::Channel(2), pl));
  EXPECT_TRUE(Plugin::matchesSelector(static_cast<const Layer*>(&p.strip.layer), pl));
  EXPECT_TRUE(Plugin::matchesSelector(p.strip.layer.soundParameters(), pl));
  EXPECT_FALSE(Plugin::matchesSelector(static_cast<const ChannelStrip*>(&p.addStrip()), pl));
}

TEST(EngineNotes, ArpeggiatedStripsTakeNotesThroughTheArpeggiator) {
  TestProduct p;
  p.strip.arpOn = true;
  TestLayer& rel = p.strip.addLayer();
  rel.playMode = Layer::PlayMode::Release;
  {
    std::lock_guard lock(p.mutex);
    p.noteOn(noteOn(60, 100));
  }
  EXPECT_EQ(activeCount(p), 0) << "the arpeggiator plays it, not the note-on";
  EXPECT_EQ(p.strip.arpEvents.list.size(), 1u);
  {
    std::lock_guard lock(p.mutex);
    p.noteoff(noteOff(60));
  }
  // The release trigger bypasses the arpeggiator.
  ASSERT_EQ(activeCount(p), 1);
  EXPECT_EQ(p.voices()[0].source().layer, &rel);

  // Its steps come back as queued notes and play.
  TestProduct q;
  q.strip.arpOn = true;
  q.block(1024, {noteOn(60, 100)});
  EXPECT_EQ(activeKeys(q), std::vector<int>{60});
}

TEST(EngineNotes, NoVoicesWithoutAPerformanceOrForThePlaceholderStrip) {
  TestProduct p;
  p.performance = false;
  p.block(256, {noteOn(60, 100)});
  EXPECT_EQ(activeCount(p), 0);
  p.performance = true;
  p.strip.real = false;
  p.block(256, {noteOn(60, 100)});
  EXPECT_EQ(activeCount(p), 0);
}

TEST(EngineNotes, VoiceCountChangesStopEverythingAndKeepTheWorkers) {
  TestProduct p(48000, 256, 16);
  p.setProcessingThreads(2);
  const int workers = p.numProcessingThreads();
  p.block(256, {noteOn(60, 100)});
  const int before = p.changeCounter.load();
  p.setNumVoices(16);
  EXPECT_EQ(activeCount(p), 1) << "the same count changes nothing";
  EXPECT_EQ(p.changeCounter.load(), before);
  p.setNumVoices(32);
  EXPECT_EQ(p.numVoices(), 32);
  EXPECT_EQ(activeCount(p), 0);
  EXPECT_EQ(p.numProcessingThreads(), workers);
  p.block(256, {noteOn(60, 100)});
  EXPECT_EQ(activeCount(p), 1);
}

TEST(EngineNotes, XControllersAndBipolarSources) {
  TestProduct p;
  p.xcontrols[0] = {1, 64};
  p.xcontrols[1] = {2, 0};
  p.xcontrols[2] = {3, 127};
  auto& ch = p.channel(0);
  struct Case {
    std::size_t x;
    std::uint8_t value;
    float expected;
  } cases[] = {{0, 0, -1}, {0, 32, -0.5f}, {0, 64, 0}, {0, 127, 1}, {1, 0, 0}, {1, 127, 1}, {2, 127, 0}, {2, 0, -1}};
  for (const auto& c : cases) {
    ch.setController(p.xcontrols[c.x].controller, c.value);
    EXPECT_FLOAT_EQ(p.xControlValue(ch, c.x), c.expected) << c.x << " " << int(c.value);
  }
  EXPECT_TRUE(p.isSourceBipolar(Modulation::Source(21)));
  EXPECT_FALSE(p.isSourceBipolar(Modulation::Source(22)));
  EXPECT_FALSE(p.isSourceBipolar(Modulation::Source(12)));
  EXPECT_TRUE(p.isSourceBipolar(Modulation::Source(4)));
  EXPECT_FALSE(p.isSourceBipolar(Modulation::Source(165)));
  // A control the product does not have reads 0 and is unipolar, without a throw.
  p.xcontrols[3] = {4, 64};
  ch.setController(4, 127);
  EXPECT_TRUE(p.isSourceBipolar(Modulation::Source(24)));
  p.xcontrolCount = 3;
  EXPECT_EQ(p.xControlValue(ch, 3), 0.0f);
  EXPECT_FALSE(p.isSourceBipolar(Modulation::Source(24)));
}

TEST(EngineNotes, TheEditorKeyboardPlaysInTheNextBlock) {
  TestProduct p;
  p.queueNoteOn(16, 60, 100);  // omni becomes channel 1
  EXPECT_EQ(activeCount(p), 0);
  p.block(256);
  ASSERT_EQ(activeKeys(p), std::vector<int>{60});
  p.queueNoteOn(0, 60, 0);  // velocity 0 is a note-off
  p.block(256);
  EXPECT_TRUE(p.voices()[0].isReleased());
  p.queueNoteOn(0, 62, 100);
  p.queueNoteOff(0, 62);
  p.block(256);
  EXPECT_TRUE(p.voices()[1].isReleased());
}

TEST(EngineNotes, OutputArrangements) {
  TestProduct p(48000, 256, 8, 2);
  p.setOutputArrangements({1, 2, 8});  // Mono is not allowed, a third bus does not exist
  EXPECT_EQ(p.buses(KVPlug::AudioPlugin::Output)[0].mode, KVPlug::BusMode::Stereo);
  EXPECT_EQ(p.buses(KVPlug::AudioPlugin::Output)[1].mode, KVPlug::BusMode::Stereo);
  EXPECT_THROW(p.setOutputArrangements({3}), std::out_of_range);
}

TEST(EngineNotes, QueuedNotesBeyondTheCapacityAreDroppedAndCounted) {
  TestProduct p;
  p.strip.arpOn = true;
  for (std::size_t i = 0; i < detail::ArpEvents::capacity; ++i) ASSERT_TRUE(p.strip.arpEvents.push(noteOn(60, 1)));
  {
    std::lock_guard lock(p.mutex);
    p.noteOn(noteOn(61, 100));
  }
  EXPECT_EQ(p.droppedNotes.load(), 1u);
  EXPECT_EQ(p.strip.arpEvents.list.capacity(), detail::ArpEvents::capacity);
  p.killAllVoices();
  EXPECT_TRUE(p.strip.arpEvents.list.empty());
}

} // namespace
} // namespace OMEngine
