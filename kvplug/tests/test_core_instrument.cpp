// The MIDI event record, the instrument's event queue and its spans, dispatch by status, and the
// per-channel MIDI state.
#include "testhost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace KVPlug;
using namespace KVTest;

namespace {

using Lines = std::vector<std::string>;

TEST(MidiEventRecord, ConstructorMasksChannelAndData) {
  const struct {
    int type, channel, data1, data2;
    int status, d1, d2;
  } cases[] = {
      {0x90, 0, 60, 100, 0x90, 60, 100},
      {0x80, 15, 60, 0, 0x8F, 60, 0},
      // Omni must not turn a note-off into a note-on.
      {0x80, 16, 60, 0, 0x80, 60, 0},
      {0xB0, 0x13, 200, 255, 0xB3, 72, 127},
      {0xF8, 0, 0, 0, 0xF8, 0, 0},
  };
  for (const auto& c : cases) {
    MidiEvent e(c.type, c.channel, c.data1, c.data2);
    EXPECT_EQ(e.status, c.status) << c.type << " " << c.channel;
    EXPECT_EQ(e.data1, c.d1);
    EXPECT_EQ(e.data2, c.d2);
    EXPECT_EQ(e.frame, 0);
    EXPECT_EQ(e.detune, 0);
  }
  EXPECT_EQ(MidiEvent(0xE0, 5, 0, 0).channel(), 5);
  EXPECT_EQ(MidiEvent(0xE0, 5, 0, 0).type(), 0xE0);
}

struct InstrumentTest : ::testing::Test {
  CallLog log;
  KVLib::Ref<TestInstrument> inst = KVLib::makeRef<TestInstrument>(log);

  Lines block(int frames, std::vector<MidiEvent> events) {
    inst->midiEvents(events.data(), int(events.size()));
    inst->process(frames);
    return log.take();
  }
};

// Spans cut at the events' positions; events at or after the end wait for the next block.
TEST_F(InstrumentTest, SpansAndEventOrder) {
  const struct {
    const char* what;
    int frames;
    std::vector<MidiEvent> events;
    Lines calls;
  } cases[] = {
      {"no event", 256, {}, {"span 0 256"}},
      {"one note at 100", 256, {midi(0x90, 0, 60, 100, 100)}, {"span 0 100", "noteOn 60 100", "span 100 156"}},
      {"two at one position",
       256,
       {midi(0x90, 0, 60, 100, 100), midi(0x90, 0, 62, 90, 100)},
       {"span 0 100", "noteOn 60 100", "span 100 0", "noteOn 62 90", "span 100 156"}},
      {"sorted, equal positions in arrival order",
       256,
       {midi(0x90, 0, 1, 1, 200), midi(0x90, 0, 2, 1, 50), midi(0x90, 0, 3, 1, 200), midi(0x90, 0, 4, 1, 50)},
       {"span 0 50", "noteOn 2 1", "span 50 0", "noteOn 4 1", "span 50 150", "noteOn 1 1", "span 200 0", "noteOn 3 1",
        "span 200 56"}},
      {"negative counts as 0", 256, {midi(0x90, 0, 60, 1, -5)}, {"span 0 0", "noteOn 60 1", "span 0 256"}},
      {"at the very end waits", 256, {midi(0x90, 0, 60, 1, 256)}, {"span 0 256"}},
      {"velocity 0 is a note-off", 64, {midi(0x90, 0, 60, 0, 10)}, {"span 0 10", "noteOff 60", "span 10 54"}},
      {"system message only cuts", 64, {midi(0xF8, 0, 0, 0, 10)}, {"span 0 10", "span 10 54"}},
      {"last event at the final frame", 64, {midi(0x80, 0, 61, 0, 63)}, {"span 0 63", "noteOff 61", "span 63 1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(block(c.frames, c.events), c.calls) << c.what;
    inst->midiEvents(nullptr, 0);
    // Clear what waits, so each case starts empty.
    while (!inst->pending().empty()) {
      inst->process(1 << 20);
      log.clear();
    }
  }
}

TEST_F(InstrumentTest, LateEventsMoveOnByTheBlockLength) {
  EXPECT_EQ(block(256, {midi(0x90, 0, 60, 1, 300), midi(0x90, 0, 61, 1, 600)}), (Lines{"span 0 256"}));
  ASSERT_EQ(inst->pending().size(), 2u);
  EXPECT_EQ(inst->pending()[0].frame, 44);
  EXPECT_EQ(inst->pending()[1].frame, 344);
  EXPECT_EQ(block(256, {}), (Lines{"span 0 44", "noteOn 60 1", "span 44 212"}));
  EXPECT_EQ(inst->pending()[0].frame, 88);
  // A new event of this block still comes before the one that waited.
  EXPECT_EQ(block(256, {midi(0x90, 0, 62, 1, 10)}), (Lines{"span 0 10", "noteOn 62 1", "span 10 78", "noteOn 61 1", "span 88 168"}));
}

TEST_F(InstrumentTest, NothingForAnEmptyBlockAndBlockedEventsAreDropped) {
  inst->midiEvents(std::vector<MidiEvent>{midi(0x90, 0, 60, 1, 5)}.data(), 1);
  inst->process(0);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(inst->pending().size(), 1u);

  inst->setEventsBlocked(true);
  EXPECT_EQ(log.take(), (Lines{"allNotesOff 16", "allSoundOff 16"}));
  inst->setEventsBlocked(true);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(block(64, {midi(0x90, 0, 61, 1, 7)}), (Lines{"span 0 64"}));
  EXPECT_TRUE(inst->pending().empty());

  inst->setEventsBlocked(false);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(block(64, {midi(0x90, 0, 61, 1, 7)}), (Lines{"span 0 7", "noteOn 61 1", "span 7 57"}));
}

TEST_F(InstrumentTest, FilteredEventsAreNeverQueued) {
  inst->filter = [](const MidiEvent& e) { return e.data1 == 61; };
  EXPECT_EQ(block(64, {midi(0x90, 0, 60, 1, 1), midi(0x90, 0, 61, 1, 2)}), (Lines{"span 0 1", "noteOn 60 1", "span 1 63"}));
}

// The queue keeps the room it was given: queueing on the audio thread never allocates, and a
// host that stamps events far ahead cannot make it grow without end.
TEST_F(InstrumentTest, QueueIsReservedAndBounded) {
  const MidiEvent* storage = inst->pending().data();
  const std::size_t capacity = inst->pending().capacity();
  ASSERT_GE(capacity, Instrument::maxPendingEvents);
  std::vector<MidiEvent> flood;
  for (int i = 0; i < int(Instrument::maxPendingEvents) + 500; ++i) flood.push_back(midi(0x90, 0, i % 128, 1, 1000000 + i));
  inst->midiEvents(flood.data(), int(flood.size()));
  EXPECT_EQ(inst->pending().size(), Instrument::maxPendingEvents);
  EXPECT_EQ(inst->pending().back().frame, 1000000 + int(Instrument::maxPendingEvents) - 1);

  // An event due sooner takes the place of the one furthest ahead, in order.
  std::vector<MidiEvent> soon{midi(0x80, 0, 5, 0, 3), midi(0x80, 0, 6, 0, 1000002)};
  inst->midiEvents(soon.data(), 2);
  EXPECT_EQ(inst->pending().size(), Instrument::maxPendingEvents);
  EXPECT_EQ(inst->pending().front().frame, 3);
  EXPECT_EQ(inst->pending()[3].frame, 1000002);
  EXPECT_EQ(inst->pending()[3].data1, 2);  // equal positions: the earlier arrival first
  EXPECT_EQ(inst->pending()[4].data1, 6);
  EXPECT_TRUE(std::is_sorted(inst->pending().begin(), inst->pending().end(),
                             [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; }));
  EXPECT_EQ(inst->pending().data(), storage);
  EXPECT_EQ(inst->pending().capacity(), capacity);

  inst->process(64);
  EXPECT_EQ(log.take(), (Lines{"span 0 3", "noteOff 5", "span 3 61"}));
  EXPECT_EQ(inst->pending().data(), storage);
}

// Through a host whose block is longer than the plug-in's buffers: the events still land on
// their own samples.
TEST(InstrumentHost, EventsAcrossPiecesOfALongBlock) {
  CallLog log;
  auto inst = KVLib::makeRef<TestInstrument>(log);
  HeadlessHost host(inst, log);
  host.start(48000, 64);
  log.clear();
  host.block(150, {midi(0x90, 0, 60, 100, 100), midi(0x80, 0, 60, 0, 149)});
  EXPECT_EQ(log.take(), (Lines{"span 0 64", "span 0 36", "noteOn 60 100", "span 36 28", "span 0 21", "noteOff 60",
                               "span 21 1"}));
}

TEST_F(InstrumentTest, ChannelRecordsFollowNotes) {
  block(64, {midi(0x90, 2, 60, 100, 0), midi(0x90, 2, 64, 90, 1), midi(0xD0, 2, 50, 0, 2), midi(0x90, 2, 60, 80, 3)});
  const InstrumentChannels::Channel& ch = inst->channel(2);
  const InstrumentChannels::Channel& omni = inst->channel(16);
  EXPECT_EQ(&omni, &inst->omni);
  EXPECT_EQ(ch.parent, &inst->omni);
  EXPECT_EQ(ch.channel, 2);
  for (const InstrumentChannels::Channel* r : {&ch, &omni}) {
    EXPECT_EQ(r->keys[60].velocity, 80);
    EXPECT_EQ(r->keys[64].velocity, 90);
    EXPECT_EQ(r->lastKey, 60);
    // Struck order: 64, then 60 again (taken out and appended).
    EXPECT_EQ(r->keys[64].next, 60);
    EXPECT_EQ(r->keys[60].previous, 64);
    EXPECT_EQ(r->keys[60].next, -1);
    EXPECT_EQ(r->channelPressure, 50);
  }
  EXPECT_EQ(inst->channel(3).keys[60].velocity, 0);

  // A repeated strike of the most recent key counts.
  block(8, {midi(0x90, 2, 60, 70, 0)});
  EXPECT_EQ(ch.keys[60].repeats, 1);

  block(8, {midi(0x80, 2, 60, 0, 0)});
  EXPECT_EQ(ch.releasedKey, 60);
  EXPECT_EQ(ch.channelPressure, 50);  // 64 is still held
  block(8, {midi(0x80, 2, 64, 0, 0)});
  EXPECT_EQ(ch.channelPressure, 0);
  EXPECT_EQ(omni.channelPressure, 0);
}

TEST_F(InstrumentTest, PressureAndPitchBend) {
  const struct {
    int d1, d2, bend;
  } bends[] = {{0, 64, 0}, {127, 127, 8191}, {0, 0, -8192}, {1, 64, 1}};
  for (const auto& b : bends) {
    block(4, {midi(0xE0, 1, b.d1, b.d2, 0)});
    EXPECT_EQ(inst->channel(1).pitchBend, b.bend);
    EXPECT_EQ(inst->omni.pitchBend, b.bend);
  }
  const std::uint64_t before = inst->channel(1).changeCount;
  block(4, {midi(0xA0, 1, 60, 33, 0)});
  EXPECT_EQ(inst->channel(1).keys[60].pressure, 33);
  EXPECT_EQ(inst->omni.keys[60].pressure, 33);
  EXPECT_EQ(inst->channel(1).changed, std::uint32_t(4 | 16));
  EXPECT_GT(inst->channel(1).changeCount, before);
}

TEST_F(InstrumentTest, Controllers) {
  InstrumentChannels::Channel& ch = inst->channel(4);
  EXPECT_EQ(ch.controllers[7], 0x80);
  block(4, {midi(0xB0, 4, 7, 100, 0)});
  EXPECT_EQ(ch.controllers[7], 100);
  EXPECT_EQ(inst->omni.controllers[7], 100);
  EXPECT_EQ(ch.changed & 2, 2u);
  log.clear();

  // The sostenuto pedal reads the stored value.
  EXPECT_EQ(block(4, {midi(0xB0, 4, 66, 64, 0)}), (Lines{"span 0 0", "controlChange 66 64", "sostenuto 4 1", "span 0 4"}));
  EXPECT_EQ(block(4, {midi(0xB0, 4, 66, 63, 0)})[2], "sostenuto 4 0");

  // Reset all controllers: the channel's own record only.
  block(4, {midi(0xB0, 4, 121, 0, 0)});
  EXPECT_EQ(ch.controllers[7], 0x80);
  EXPECT_EQ(inst->omni.controllers[7], 100);
  EXPECT_EQ(ch.controllers[121], 0x80);  // modes from 120 on are not stored

  // All notes off and all sound off act, then clear the record's held notes.
  block(4, {midi(0x90, 4, 60, 100, 0)});
  log.clear();
  EXPECT_EQ(block(4, {midi(0xB0, 4, 123, 0, 0)}), (Lines{"span 0 0", "controlChange 123 0", "allNotesOff 4", "span 0 4"}));
  EXPECT_EQ(ch.keys[60].velocity, 0);
  EXPECT_EQ(inst->omni.keys[60].velocity, 100);  // the parent keeps its own
  block(4, {midi(0x90, 4, 62, 100, 0)});
  log.clear();
  EXPECT_EQ(block(4, {midi(0xB0, 4, 120, 0, 0)}), (Lines{"span 0 0", "controlChange 120 0", "allSoundOff 4", "span 0 4"}));
  EXPECT_EQ(ch.keys[62].velocity, 0);

  // Controllers 122 and 124 on are neither stored nor acted on.
  log.clear();
  EXPECT_EQ(block(4, {midi(0xB0, 4, 124, 5, 0)}), (Lines{"span 0 0", "controlChange 124 5", "span 0 4"}));
  EXPECT_EQ(ch.controllers[124], 0x80);
}

TEST_F(InstrumentTest, AllNotesOffOfOmniClearsEveryRecord) {
  block(4, {midi(0x90, 0, 60, 1, 0), midi(0x90, 9, 61, 1, 0)});
  inst->allNotesOff(16);
  EXPECT_EQ(inst->channel(0).keys[60].velocity, 0);
  EXPECT_EQ(inst->channel(9).keys[61].velocity, 0);
  EXPECT_EQ(inst->omni.keys[61].velocity, 0);
}

TEST(InstrumentChannelsTest, WithoutPerChannelRecordsEverythingIsOmni) {
  CallLog log;
  auto inst = KVLib::makeRef<TestInstrument>(log, 0);
  EXPECT_TRUE(inst->channels.empty());
  EXPECT_EQ(&inst->channel(5), &inst->omni);
  inst->midiEvents(std::vector<MidiEvent>{midi(0x90, 5, 60, 9, 0)}.data(), 1);
  inst->process(8);
  EXPECT_EQ(inst->omni.keys[60].velocity, 9);
  EXPECT_THROW(InstrumentChannels(17), std::invalid_argument);
}

// Channel pressure ends with the last held key, also across repeats and cleared notes.
TEST(InstrumentChannelsTest, PressureEndsWithTheLastHeldKey) {
  InstrumentChannels::Channel c(0, nullptr);
  c.noteOn(60, 100, 0);
  c.noteOn(60, 90, 0);  // a repeat holds the key once
  c.setChannelPressure(50);
  c.noteOff(60);
  EXPECT_EQ(c.channelPressure, 0);

  c.noteOn(61, 100, 0);
  c.clearNotes();
  c.noteOn(62, 100, 0);
  c.noteOn(64, 100, 0);
  c.setChannelPressure(40);
  c.noteOff(61);  // not held: changes nothing held
  c.noteOff(62);
  EXPECT_EQ(c.channelPressure, 40);
  c.noteOn(64, 0, 0);  // velocity 0 releases
  EXPECT_EQ(c.channelPressure, 0);
  EXPECT_EQ(c.releasedKey, 64);
}

TEST(InstrumentChannelsTest, FreshRecord) {
  InstrumentChannels::Channel c(3, nullptr);
  EXPECT_EQ(c.changed, 0u);
  EXPECT_EQ(c.changeCount, 2u);
  EXPECT_EQ(c.lastKey, -1);
  EXPECT_EQ(c.releasedKey, -1);
  for (const auto& k : c.keys) {
    EXPECT_EQ(k.velocity, 0);
    EXPECT_EQ(k.previous, -1);
    EXPECT_EQ(k.next, -1);
  }
  for (auto v : c.controllers) EXPECT_EQ(v, 0x80);
  // Keys with bit 7 set are ignored.
  c.noteOn(200, 100, 0);
  c.noteOff(200);
  EXPECT_EQ(c.changeCount, 2u);
}

// Key queries: released keys stay in the struck order but never answer a held query.
TEST(InstrumentChannelsTest, KeyQueries) {
  constexpr std::uint8_t none = InstrumentChannels::Channel::noKey;
  InstrumentChannels::Channel c(0, nullptr);
  EXPECT_FALSE(c.anyHeld());
  EXPECT_EQ(c.newestHeld(), none);
  EXPECT_EQ(c.newestStruck(), none);
  EXPECT_EQ(c.lowestHeld(), none);
  EXPECT_EQ(c.highestHeld(), none);

  c.noteOn(60, 100, 0);
  c.noteOn(64, 100, 0);
  c.noteOn(67, 100, 0);
  c.noteOn(62, 100, 0);
  c.noteOff(67);
  c.noteOff(62);
  EXPECT_EQ(c.heldCount(), 2);
  EXPECT_EQ(c.lastKey, 62);  // the newest key is kept when released
  EXPECT_EQ(c.newestHeld(), 64);
  EXPECT_EQ(c.newestHeld(0, 127, 64), 60);
  EXPECT_EQ(c.newestHeld(0, 127, 60), none);
  EXPECT_EQ(c.newestHeld(61, 63), none);
  EXPECT_EQ(c.newestStruck(), 62);
  EXPECT_EQ(c.newestStruck(63, -1), 67);
  EXPECT_EQ(c.lowestHeld(), 60);
  EXPECT_EQ(c.lowestHeld(61), 64);
  // The highest held key answers its distance from the window's low key.
  EXPECT_EQ(c.highestHeld(), 64);
  EXPECT_EQ(c.highestHeld(0, 63), 60);
  EXPECT_EQ(c.highestHeld(60, 127), 4);
  EXPECT_EQ(c.highestHeld(61, -1), 3);
  EXPECT_EQ(c.highestHeld(50, 63), 10);
  EXPECT_EQ(c.highestHeld(-5, 63), 60) << "a low key below 0 counts from 0";
  EXPECT_EQ(c.highestHeld(65, 127), none);

  // Striking a key again moves it to the front; striking the newest again counts a repeat.
  c.noteOn(60, 90, 0);
  EXPECT_EQ(c.newestHeld(), 60);
  EXPECT_EQ(c.newestHeld(0, 127, 60), 64);
  EXPECT_EQ(c.keys[60].repeats, 0);
  c.noteOn(60, 80, 0);
  EXPECT_EQ(c.keys[60].repeats, 1);
  EXPECT_EQ(c.heldCount(), 2);
}

// Reset all: the record as fresh, its own only; the mirror keeps what it was told.
TEST(InstrumentChannelsTest, ResetAllLeavesAFreshRecordAndItsMirror) {
  InstrumentChannels::Channel omni(16, nullptr);
  InstrumentChannels::Channel c(2, &omni);
  c.noteOn(60, 100, 7);
  c.noteOn(64, 90, 0);
  c.noteOff(64);
  c.setController(7, 100);
  c.setPitchBend(0, 0);
  c.setChannelPressure(40);
  const std::uint64_t before = c.changeCount;
  c.resetAll();

  const InstrumentChannels::Channel fresh(2, &omni);
  EXPECT_EQ(c.changeCount, before + 2);
  EXPECT_EQ(c.changed, 0u);
  EXPECT_EQ(c.lastKey, -1);
  EXPECT_EQ(c.releasedKey, -1);
  EXPECT_EQ(c.pitchBend, 0);
  EXPECT_EQ(c.channelPressure, 0);
  EXPECT_FALSE(c.anyHeld());
  EXPECT_EQ(c.newestHeld(), InstrumentChannels::Channel::noKey);
  for (std::size_t k = 0; k < 128; ++k) {
    EXPECT_EQ(c.controllers[k], 0x80) << k;
    EXPECT_EQ(c.keys[k].velocity, 0) << k;
    EXPECT_EQ(c.keys[k].previous, -1) << k;
    EXPECT_EQ(c.keys[k].next, -1) << k;
    EXPECT_EQ(c.keys[k].tag, fresh.keys[k].tag) << k;
  }
  EXPECT_EQ(omni.keys[60].velocity, 100);
  EXPECT_EQ(omni.controllers[7], 100);
  EXPECT_EQ(omni.pitchBend, -8192);

  // The struck order starts over: no stale neighbour links a new key to an old one.
  c.noteOn(62, 1, 0);
  EXPECT_EQ(c.keys[62].previous, -1);
  EXPECT_EQ(c.newestHeld(), 62);
}

TEST(InstrumentChannelsTest, ControllerValues) {
  const struct {
    int msb, lsb;  // -1: never set
    bool fine;
    float value;
  } cases[] = {
      {64, 0, true, 8192.0f / 16383.0f},
      {64, 0, false, 64.0f / 127.0f},
      {64, -1, true, 64.0f / 127.0f},  // no lower half: the 7-bit value
      {127, 127, true, 1.0f},
      {-1, 5, true, 5.0f / 16383.0f},  // an unset upper half counts 0
      {-1, -1, true, 0.0f},
      {-1, -1, false, 0.0f},
      {0, 127, true, 127.0f / 16383.0f},
  };
  for (const auto& t : cases) {
    InstrumentChannels::Channel c(0, nullptr);
    if (t.msb >= 0) c.setController(1, std::uint8_t(t.msb));
    if (t.lsb >= 0) c.setController(33, std::uint8_t(t.lsb));
    EXPECT_FLOAT_EQ(c.controllerValue(1, t.fine), t.value) << t.msb << " " << t.lsb << " " << t.fine;
  }
  // Only 0..31 pair up: controller 40 with 72 set reads as 7 bits.
  InstrumentChannels::Channel c(0, nullptr);
  c.setController(40, 127);
  c.setController(72, 127);
  EXPECT_FLOAT_EQ(c.controllerValue(40, true), 1.0f);
}

TEST(InstrumentChannelsTest, WindowedQueriesAndKeyScans) {
  constexpr std::uint8_t none = InstrumentChannels::Channel::noKey;
  InstrumentChannels::Channel omni(16, nullptr);
  InstrumentChannels::Channel c(0, &omni);
  c.noteOn(40, 20, 3);
  c.noteOn(50, 100, 3);
  c.noteOn(60, 60, 3);
  c.noteOn(70, 110, 3);
  c.noteOff(70);
  EXPECT_EQ(omni.keys[50].tag, 0) << "the mirror holds the note without the extra byte";
  EXPECT_EQ(c.keys[50].tag, 3);

  const struct {
    Midi::Bounds window;
    int after;
    std::uint8_t key;
  } newest[] = {
      {{{0, 0}, {127, 127}}, -1, 60},  // 70 was released: skipped even by a window from velocity 0
      {{{0, 80}, {127, 127}}, -1, 50},
      {{{0, 0}, {45, 127}}, -1, 40},
      {{{0, 0}, {127, 127}}, 60, 50},
      {{{0, 0}, {127, 127}}, 40, none},
      {{{0, 101}, {127, 127}}, -1, none},
  };
  for (const auto& t : newest) EXPECT_EQ(c.newestHeld(t.window, t.after), t.key) << t.window << " after " << t.after;

  const struct {
    int from, to;
    std::uint8_t lo, hi, key;
  } scans[] = {
      {0, 127, 1, 127, 40},  {127, 0, 1, 127, 60},   {0, 127, 90, 127, 50}, {127, 0, 0, 0, 127},
      {41, 49, 1, 127, none}, {-20, 300, 61, 127, 50}, {60, 60, 60, 60, 60},
  };
  for (const auto& t : scans)
    EXPECT_EQ(c.findKey(t.from, t.to, t.lo, t.hi), t.key) << t.from << ".." << t.to << " " << int(t.lo) << "-" << int(t.hi);
}

// A copy is the record as it stands, the mirror included.
TEST(InstrumentChannelsTest, CopiesCarryEveryField) {
  InstrumentChannels::Channel omni(16, nullptr);
  InstrumentChannels::Channel c(5, &omni);
  c.noteOn(60, 100, 9);
  c.noteOn(62, 90, 0);
  c.noteOff(62);
  c.setController(11, 70);
  c.setPitchBend(1, 64);
  const InstrumentChannels::Channel copy = c;
  EXPECT_EQ(copy.parent, &omni);
  EXPECT_EQ(copy.channel, 5);
  EXPECT_EQ(copy.changeCount, c.changeCount);
  EXPECT_EQ(copy.changed, c.changed);
  EXPECT_EQ(copy.keys[60].tag, 9);
  EXPECT_EQ(copy.lastKey, 62);
  EXPECT_EQ(copy.releasedKey, 62);
  EXPECT_EQ(copy.controllers[11], 70);
  EXPECT_EQ(copy.pitchBend, 1);
  EXPECT_EQ(copy.heldCount(), 1);
  EXPECT_EQ(copy.newestHeld(), 60);
}

// --- spans as asynchronous work ---

// A poll queue standing in for the disk streamer: each poll may deliver one completion.
struct StubPoll : KVLib::Async::PollQueue {
  std::function<bool()> onPoll;
  int polls = 0;
  bool poll(KVLib::Async::Deadline) override {
    ++polls;
    return onPoll && onPoll();
  }
  void attach(KVLib::Async::IO::BufferImpl&) override {}
};

class TestAsyncInstrument : public Async::Instrument {
public:
  TestAsyncInstrument(StubPoll& poll, CallLog& log)
      : Async::Instrument(poll, 1, nullptr, stereoLayout(), 0, nullptr, 0, AudioPlugin::Options{AudioPlugin::Option::MidiInput},
                          0, 0, 16),
        log(log) {}
  void allSoundOff(std::uint8_t) override {}
  KVLib::Async::Future<> parallel_process(int offset, int frames) override {
    log.add("parallel ", offset, " ", frames, KVLib::Async::Scheduler::currentOrNull() == &scheduler() ? " own" : " other");
    return work();
  }
  std::function<KVLib::Async::Future<>()> work = [] { return KVLib::Async::makeReadyFuture(); };
  CallLog& log;
};

struct LambdaTask : KVLib::Async::Task {
  explicit LambdaTask(std::function<void()> f) : f(std::move(f)) {}
  void run() override {
    f();
    delete this;
  }
  std::function<void()> f;
};

struct AsyncInstrumentTest : ::testing::Test {
  StubPoll poll;
  CallLog log;
  KVLib::Ref<TestAsyncInstrument> inst = KVLib::makeRef<TestAsyncInstrument>(poll, log);
};

TEST_F(AsyncInstrumentTest, EachSpanRunsOnTheInstrumentsScheduler) {
  inst->work = [] { return KVLib::Async::makeReadyFuture(); };
  std::vector<MidiEvent> events{midi(0x90, 0, 60, 1, 10)};
  inst->midiEvents(events.data(), 1);
  inst->process(32);
  // The scheduler is current only inside the span; a span of no frames starts no work.
  EXPECT_EQ(log.take(), (Lines{"parallel 0 10 own", "parallel 10 22 own"}));
  EXPECT_EQ(KVLib::Async::Scheduler::currentOrNull(), nullptr);
  inst->process(0, 0);
  EXPECT_TRUE(log.take().empty());
}

// Work queued on the scheduler, and work that completes only when the poll queue delivers,
// both finish inside the span.
TEST_F(AsyncInstrumentTest, QueuedWorkAndPolledCompletionsFinishTheSpan) {
  auto promise = std::make_shared<KVLib::Async::Promise<>>();
  inst->work = [&] {
    KVLib::Async::Future<> f = promise->getFuture();
    KVLib::Async::Scheduler::schedule(std::unique_ptr<KVLib::Async::Task>(new LambdaTask([&] { log.add("task"); })));
    return f;
  };
  poll.onPoll = [&] {
    if (poll.polls == 2) promise->setValue();
    return poll.polls < 3;
  };
  inst->process(0, 16);
  EXPECT_EQ(log.take(), (Lines{"parallel 0 16 own", "task"}));
  EXPECT_GE(poll.polls, 2);
}

TEST_F(AsyncInstrumentTest, FailuresReachTheCaller) {
  KVLib::Async::Scheduler outer;
  KVLib::Async::Scheduler::Scope scope(outer);
  inst->work = [] { return KVLib::Async::makeFailedFuture<>(std::make_exception_ptr(std::runtime_error("voice failed"))); };
  EXPECT_THROW(inst->process(0, 16), std::runtime_error);
  EXPECT_EQ(KVLib::Async::Scheduler::currentOrNull(), &outer);

  // Work whose producer went away can never complete.
  inst->work = [] {
    KVLib::Async::Promise<> gone;
    return gone.getFuture();
  };
  try {
    inst->process(0, 16);
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "broken promise");
  }
  EXPECT_EQ(KVLib::Async::Scheduler::currentOrNull(), &outer);
}

} // namespace
