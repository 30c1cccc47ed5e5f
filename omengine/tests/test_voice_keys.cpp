// What a voice reads of the keys held on its channel: the key a retriggered note glides from,
// a mono layer's return to a held key on note-off, and the switcher's conditions.
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace OMEngine {
namespace {

using Channel = KVPlug::InstrumentChannels::Channel;
using Testing::noteOff;
using Testing::noteOn;
using Testing::TestProduct;

Channel struck(const std::vector<int>& keys, const std::vector<int>& released = {}) {
  Channel c(0, nullptr);
  for (int k : keys) c.noteOn(std::uint8_t(k), 100, 0);
  for (int k : released) c.noteOff(std::uint8_t(k));
  return c;
}

TEST(VoiceKeys, GlideStartKey) {
  using P = Layer::NotePrio;
  struct Case {
    const char* name;
    std::vector<int> keys, released;
    GlideMode mode;
    P prio;
    int expected;
  } cases[] = {
      {"held, last: the newest held key before it", {60, 64, 67}, {64}, GlideMode::Held, P::Last, 60},
      {"held, last: alone it has none", {60}, {}, GlideMode::Held, P::Last, -1},
      {"held, lowest: its own key while held", {60, 64}, {}, GlideMode::Held, P::Lowest, 64},
      {"held, lowest: from its key up", {72, 64}, {}, GlideMode::Held, P::Lowest, 64},
      {"held, highest: the highest from its key up", {72, 64}, {}, GlideMode::Held, P::Highest, 72},
      {"all: the key struck before, even released", {60, 64}, {60}, GlideMode::All, P::Last, 60},
      {"all: a repeated key glides from itself", {60, 64, 64}, {}, GlideMode::All, P::Last, 64},
      {"all: nothing struck before", {64}, {}, GlideMode::All, P::Last, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Channel ch = struck(c.keys, c.released);
    EXPECT_EQ(glideStartKey(ch, c.mode, c.prio, std::uint8_t(c.keys.back())), c.expected);
  }
}

// A retriggered note glides from the start key; without one it starts on its pitch.
TEST(VoiceKeys, RetriggeredNoteGlidesFromTheHeldKey) {
  for (const bool other : {true, false}) {
    SCOPED_TRACE(other ? "another key held" : "alone");
    TestProduct p;
    p.strip.layer.sound.glide = 100;
    if (other) p.block(256, {noteOn(57, 100)});
    p.block(256, {noteOn(69, 100)});
    const Voice* v = nullptr;
    for (const Voice& x : p.voices())
      if (x.isActive() && x.source().key == 69) v = &x;
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->targetPitch(), 0.0f, 1e-3f);
    if (other) {
      // On its way up from key 57, eight control blocks in.
      EXPECT_GT(v->currentPitch(), -1200.0f);
      EXPECT_LT(v->currentPitch(), -800.0f);
    } else {
      EXPECT_FLOAT_EQ(v->currentPitch(), 0.0f);
    }
  }
}

std::vector<int> sounding(TestProduct& p) {
  std::vector<int> keys;
  for (const Voice& v : p.voices())
    if (v.isActive() && !v.isReleased()) keys.push_back(v.effectiveSource().key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(VoiceKeys, MonoNoteOffReturnsToAHeldKey) {
  using P = Layer::NotePrio;
  struct Case {
    const char* name;
    Layer::PolyMode mode;
    P prio;
    std::vector<int> keys;
    std::vector<int> releases;
    std::vector<int> expected;
  } cases[] = {
      {"last: the newest held key", Layer::PolyMode::Mono, P::Last, {60, 64, 62}, {62}, {64}},
      {"last: past a released key", Layer::PolyMode::Mono, P::Last, {60, 64, 62}, {64, 62}, {60}},
      {"lowest held", Layer::PolyMode::Mono, P::Lowest, {64, 60, 62}, {62}, {60}},
      {"highest held", Layer::PolyMode::Legato, P::Highest, {60, 64, 62}, {62}, {64}},
      {"nothing held: released", Layer::PolyMode::Mono, P::Last, {60}, {60}, {}},
      {"poly never returns", Layer::PolyMode::Poly, P::Last, {60, 62}, {62}, {60}},
  };
  for (const bool legato : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (legato ? ", continued" : ", restarted after a fade"));
      TestProduct p;
      p.continues = legato;
      p.strip.layer.polyMode = c.mode;
      p.strip.layer.notePrio = c.prio;
      for (int k : c.keys) p.block(1024, {noteOn(k, 100)});
      for (int k : c.releases) p.block(1024, {noteOff(k)});
      p.block(1024);  // a queued restart takes the note up after its fade
      EXPECT_EQ(sounding(p), c.expected);
    }
  }
}

// The key returned to plays at its pitch, under the strip's transpose.
TEST(VoiceKeys, ReturnedKeyPlaysItsPitch) {
  TestProduct p;
  p.continues = true;
  p.strip.transpose = 12;
  p.strip.layer.polyMode = Layer::PolyMode::Mono;
  p.block(256, {noteOn(57, 100), noteOn(60, 90, 10)});
  p.block(256, {noteOff(60)});
  const Voice& v = *std::find_if(p.voices().begin(), p.voices().end(), [](const Voice& x) { return x.isActive(); });
  EXPECT_FALSE(v.isReleased());
  EXPECT_EQ(v.source().key, 57);
  EXPECT_EQ(v.source().triggerKey, 57);
  EXPECT_NEAR(v.targetPitch(), 0.0f, 1e-3f);  // 57 + 12 is the root, 69
  // Its own note-off now ends it.
  p.block(256, {noteOff(57)});
  EXPECT_TRUE(v.isReleased());
}

// A held key is returned to before the sustain pedal is looked at; the last note-off is then
// held by the pedal until it comes up.
TEST(VoiceKeys, ReturnComesBeforeThePedal) {
  TestProduct p;
  p.continues = true;
  p.strip.layer.polyMode = Layer::PolyMode::Mono;
  KVPlug::MidiEvent down(0xB0, 0, 64, 127), up(0xB0, 0, 64, 0);
  p.block(256, {noteOn(60, 100), down, noteOn(64, 100, 5), noteOff(64, 10)});
  EXPECT_EQ(sounding(p), std::vector<int>{60});
  p.block(256, {noteOff(60)});
  EXPECT_EQ(sounding(p), std::vector<int>{60});
  p.block(256, {up});
  EXPECT_EQ(sounding(p), std::vector<int>{});
}

// A mono note's return to a held key asks the switcher, as a note-on would: a held key that the
// switcher's source (here the key's velocity) keeps out is passed over for the next one, and a
// note with no admitted key left ends. The test start answers without throwing, so the return
// (on the audio thread, in a stage that may not throw) needs no guard around it.
TEST(VoiceKeys, ReturnToAHeldKeyAsksTheSwitcher) {
  static_assert(noexcept(Voice::testSwitcher(std::declval<Plugin&>(), std::declval<ChannelStrip&>(),
                                             std::declval<Layer&>(), std::declval<SourceMapping&>(), Midi::Note{})));
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> held;  // keys and velocities, in the order struck
    std::vector<int> expected;
  } cases[] = {
      {"the newest held key admitted", {{60, 90}, {62, 90}, {64, 90}}, {62}},
      {"past a key kept out", {{60, 90}, {62, 30}, {64, 90}}, {60}},
      {"no key admitted: released", {{60, 30}, {62, 101}, {64, 90}}, {}},
  };
  for (const bool legato : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (legato ? ", continued" : ", restarted after a fade"));
      TestProduct p;
      p.continues = legato;
      Testing::TestLayer& l = p.strip.layer;
      l.polyMode = Layer::PolyMode::Mono;
      l.keySwitch.enabled = true;
      l.keySwitch.source = Modulation::Source(12);  // velocity
      l.keySwitch.rangeLo = 64, l.keySwitch.rangeHi = 100;
      for (const auto& [key, velocity] : c.held) p.block(1024, {noteOn(key, velocity)});
      ASSERT_EQ(sounding(p), std::vector<int>{64});
      p.block(1024, {noteOff(64)});
      p.block(1024);  // a queued restart takes the note up after its fade
      EXPECT_EQ(sounding(p), c.expected);
    }
  }
}

TEST(VoiceKeys, SwitcherConditions) {
  struct Case {
    const char* name;
    KeySwitch ks;
    float random;
    double tempo;
    std::uint8_t counter;
    bool admits;
  };
  const auto with = [](auto f) {
    KeySwitch k;
    f(k);
    return k;
  };
  const Case cases[] = {
      {"random inside", with([](KeySwitch& k) { k.randLo = 0.25f, k.randHi = 0.5f; }), 0.25f, 120, 0, true},
      {"random at the top is out", with([](KeySwitch& k) { k.randLo = 0.25f, k.randHi = 0.5f; }), 0.5f, 120, 0, false},
      {"an empty random range is no test", with([](KeySwitch& k) { k.randLo = 0.5f, k.randHi = 0.5f; }), 0.9f, 120, 0, true},
      {"tempo inside", with([](KeySwitch& k) { k.bpmLo = 100, k.bpmHi = 130; }), 0, 120, 0, true},
      {"tempo outside", with([](KeySwitch& k) { k.bpmLo = 100, k.bpmHi = 130; }), 0, 130, 0, false},
      {"step 2 of 3 at counter 5", with([](KeySwitch& k) { k.seqLength = 3, k.seqPos = 2; }), 0, 120, 5, true},
      {"step 1 of 3 at counter 5", with([](KeySwitch& k) { k.seqLength = 3, k.seqPos = 1; }), 0, 120, 5, false},
      {"counter 0 is 2^32 - 1 mod 3, plus 1", with([](KeySwitch& k) { k.seqLength = 3, k.seqPos = 1; }), 0, 120, 0, true},
      {"key down held", with([](KeySwitch& k) { k.keyLo = 24, k.keyHi = 35, k.keyDown = 24; }), 0, 120, 0, true},
      {"key down not held", with([](KeySwitch& k) { k.keyLo = 24, k.keyHi = 35, k.keyDown = 25; }), 0, 120, 0, false},
      {"key up held", with([](KeySwitch& k) { k.keyLo = 24, k.keyHi = 35, k.keyUp = 24; }), 0, 120, 0, false},
      {"key down outside the range is no test", with([](KeySwitch& k) { k.keyLo = 24, k.keyHi = 35, k.keyDown = 40; }), 0, 120, 0, true},
      {"last key switch, released since", with([](KeySwitch& k) { k.keyLo = 24, k.keyHi = 35, k.keyLoLast = 26, k.keyHiLast = 27; }), 0, 120, 0, true},
      {"last key switch elsewhere", with([](KeySwitch& k) { k.keyLo = 24, k.keyHi = 35, k.keyLoLast = 24, k.keyHiLast = 25; }), 0, 120, 0, false},
      {"the previous key", with([](KeySwitch& k) { k.keyPrev = 26; }), 0, 120, 0, true},
      {"another previous key", with([](KeySwitch& k) { k.keyPrev = 24; }), 0, 120, 0, false},
  };
  // 24 held, 26 struck and released, then the note 60.
  const Channel ch = struck({24, 26, 60}, {26});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwitcherInput in;
    in.channel = &ch;
    in.random = c.random;
    in.tempo = c.tempo;
    in.counter = c.counter;
    EXPECT_EQ(switcherConditions(c.ks, in), c.admits);
  }
  // No key of the range struck yet: the default key stands in.
  const Channel fresh = struck({60});
  KeySwitch k;
  k.keyLo = 24, k.keyHi = 35, k.keyLoLast = 24, k.keyHiLast = 25, k.keyDefault = 25;
  SwitcherInput in;
  in.channel = &fresh;
  EXPECT_TRUE(switcherConditions(k, in));
  k.keyDefault = 40;
  EXPECT_FALSE(switcherConditions(k, in));
}

// Through the engine: key switches pick the layer, round robin takes turns, and a source's
// range (velocity here) is read off a scratch voice, never a pool voice.
TEST(VoiceKeys, SwitcherPicksWhatPlays) {
  TestProduct p;
  Testing::TestLayer& a = p.strip.layer;
  Testing::TestLayer& b = p.strip.addLayer();
  for (Testing::TestLayer* l : {&a, &b}) {
    l->keySwitch.enabled = true;
    l->keySwitch.keyLo = 24, l->keySwitch.keyHi = 25, l->keySwitch.keyLoLast = 24, l->keySwitch.keyHiLast = 25;
    l->region.range = {{36, 0}, {127, 127}};
  }
  a.keySwitch.keyLoLast = a.keySwitch.keyHiLast = 24;
  b.keySwitch.keyLoLast = b.keySwitch.keyHiLast = 25;
  const auto layers = [&] {
    std::vector<const Layer*> out;
    for (const Voice& v : p.voices())
      if (v.isActive() && !v.isReleased()) out.push_back(v.source().layer);
    return out;
  };
  p.block(256, {noteOn(24, 100), noteOff(24, 1), noteOn(60, 100, 2)});
  EXPECT_EQ(layers(), std::vector<const Layer*>{&a});
  p.block(256, {noteOff(60), noteOn(25, 100, 1), noteOff(25, 2), noteOn(60, 100, 3)});
  p.block(1024);
  EXPECT_EQ(layers(), std::vector<const Layer*>{&b});

  // Round robin over the region's counter, and a velocity window from the source.
  TestProduct q;
  Testing::TestLayer& l = q.strip.layer;
  l.keySwitch.enabled = true;
  l.keySwitch.seqLength = 2, l.keySwitch.seqPos = 2;
  int started = 0;
  for (int i = 0; i < 4; ++i) {
    q.block(256, {noteOn(60, 100)});
    started += int(sounding(q).size());
    q.block(256, {noteOff(60)});
    q.killAllVoices();
  }
  EXPECT_EQ(started, 2);  // every second note
  l.keySwitch.seqLength = 0;
  l.keySwitch.source = Modulation::Source(12);  // velocity
  l.keySwitch.rangeLo = 64, l.keySwitch.rangeHi = 100;
  for (const auto& [velocity, plays] : {std::pair{63, false}, {64, true}, {100, true}, {101, false}}) {
    SCOPED_TRACE(velocity);
    const int stoppedBefore = q.stopped.load();
    q.block(256, {noteOn(60, velocity)});
    EXPECT_EQ(sounding(q).size(), plays ? 1u : 0u);
    if (!plays) {
      EXPECT_EQ(q.stopped.load(), stoppedBefore) << "no pool voice was touched";
    }
    q.killAllVoices();
  }
}

} // namespace
} // namespace OMEngine
