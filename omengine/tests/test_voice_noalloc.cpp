// The voice's stages on the audio thread allocate nothing: global operator new counts while
// envelopes, kernels and the random source run.
#include "alloccount.h"
#include "support/testproduct.h"

#include <omengine/voiceenvelope.h>
#include <omengine/voicekernels.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

using namespace OMEngine;
// This thread's allocations and frees only: the engine's insert thread makes processors meanwhile.
using AllocationCount::allocationsDuring;

TEST(VoiceNoAlloc, EnvelopesAndKernelsAllocateNothing) {
  EXPECT_GE(allocationsDuring(AllocationCount::allocateOnce), 1);  // the counter sees allocations
  SoundParameters sound;
  std::vector<float> l(1024, 0.5f), r(1024, -0.5f), outL(1024), outR(1024), perBlock(32, 0.1f);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {outL.data(), outR.data()};
  VoiceAmpEnvelope aeg;
  VoiceEnvelope env;
  Smoother gain, pan;
  std::atomic<std::uint32_t> seed{12345};
  EXPECT_EQ(allocationsDuring([&] {
              aeg.load(sound.aeg, 48000);
              env.load(sound.env[0], 48000);
              aeg.trigger(true);
              env.trigger(true);
              for (int b = 0; b < 32; ++b) {
                aeg.advance(32);
                env.advance(32);
                nextRandom(seed);
              }
              aeg.release();
              env.release();
              applyGain(gain, perBlock.data(), 1, {in, 0, 2}, {out, 0, 2}, 1000, Mix::Write);
              applyGain(gain, perBlock.data(), 1, {in, 0, 2}, {out, 0, 1}, 1000, Mix::Add);
              applyPan(pan, perBlock.data(), 0, {in, 0, 1}, {out, 0, 2}, 1000);
              (void)modulateStart(sound.start, 5);
            }),
            0);
}

TEST(VoiceNoAlloc, NoteOnRenderAndReleaseAllocateNothing) {
  using namespace OMEngine::Testing;
  TestProduct product(48000, 1024);
  TestStrip strip;
  strip.layer.sound.unison = 3;
  strip.layer.sound.unisonSpread = 20;
  strip.layer.chokeFadeout = 5;
  strip.layer.sound.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
  strip.layer.sound.filter2.type = KVPlug::Filters::SvfLTP::Type::LowPass;
  std::vector<Voice> voices;
  voices.emplace_back(0);
  voices.emplace_back(1);
  for (auto& v : voices) v.allocateScratch(product);
  auto& v = voices[0];
  (void)product.sine.inputs();  // the oscillator's input table is built once, on first use
  EXPECT_EQ(allocationsDuring([&] {
              for (int note = 0; note < 4; ++note) {
                v.start(product, strip, strip.layer, strip.layer.region, {std::int8_t(60 + note), 100}, 0, 60, 1);
                for (int b = 0; b < 8; ++b) product.renderBlock(v, 1024);
                v.release(product);
                for (int b = 0; b < 8; ++b) product.renderBlock(v, 1024);
              }
              voices[1].start(product, strip, strip.layer, strip.layer.region, {60, 100}, 0, 60, 2);
              voices[1].start(product, strip, strip.layer, strip.layer.region, {64, 100}, 0, 64, 3);  // queued
              for (int b = 0; b < 4; ++b) product.renderBlock(voices[1], 1024);
              voices[1].choke(product);
              product.renderBlock(voices[1], 1024);
            }),
            0);
  EXPECT_FALSE(voices[1].isActive());
}

// A region with sound offsets plays the layer's sound through the voice's own copy, written
// over at every note and at every edit: nothing allocates for it.
TEST(VoiceNoAlloc, RegionOffsetsAllocateNothing) {
  using namespace OMEngine::Testing;
  TestProduct product(48000, 1024);
  TestStrip strip;
  strip.layer.region.offsets.emplace();
  strip.layer.region.offsets->aeg.time[SoundParameters::Aeg::Attack] = 5;
  // A full copy would clone a drawn curve.
  strip.layer.sound.velocityCurve = KVLib::makeRef<VelocityCurve>(KVPlug::Modulation::Curve::Shape::User);
  Voice v(0);
  v.allocateScratch(product);
  (void)product.sine.inputs();
  v.start(product, strip, strip.layer, strip.layer.region, {60, 100}, 0, 60, 1);
  product.renderBlock(v, 1024);
  v.stop(product);
  EXPECT_EQ(allocationsDuring([&] {
              for (int note = 0; note < 4; ++note) {
                v.start(product, strip, strip.layer, strip.layer.region, {std::int8_t(60 + note), 100}, 0, 60, 1);
                product.renderBlock(v, 1024);
                strip.layer.region.offsets->touch();
                strip.layer.sound.touch();
                product.modelEdited();
                product.renderBlock(v, 1024);
                v.release(product);
                product.renderBlock(v, 1024);
              }
            }),
            0);
}

// A voice insert's processor is made ahead by the engine's insert thread and, when the note
// ends, freed there: note starts and stops neither allocate nor free. Without one ready the
// start makes its own, counted, and the thread has the next ones ready.
TEST(VoiceNoAlloc, InsertProcessorsAreMadeAndFreedOffTheAudioThread) {
  using namespace OMEngine::Testing;
  TestProduct product(48000, 1024);
  product.strip.layer.sound.insert.setType(Insert::Type::Chorus);
  TestStrip& strip = product.strip;
  Voice v(0);
  v.allocateScratch(product);
  (void)product.sine.inputs();
  const auto note = [&](int key) {
    v.start(product, strip, strip.layer, strip.layer.region, {std::int8_t(key), 100}, 0, std::uint8_t(key), 1);
    product.renderBlock(v, 1024);
    v.stop(product);
  };
  // None ready yet: the start makes its own, counted, unless the pool's thread, asked by the
  // start's first look, had one ready by its second.
  note(60);
  const std::uint64_t made = product.insertsMadeAtNoteStart();
  EXPECT_LE(made, 1u);
  product.settleInserts();
  EXPECT_EQ(allocationsDuring([&] {
              for (int k = 0; k < 3; ++k) note(61 + k);
            }),
            0);
  EXPECT_EQ(AllocationCount::frees.load(), 0);
  EXPECT_EQ(product.insertsMadeAtNoteStart(), made);
  EXPECT_FALSE(v.hasInsert());

  // Prepared with the engine, a new unit's first note finds one ready too.
  product.strip.layer.sound.insert.setType(Insert::Type::Flanger);
  product.prepare();
  product.settleInserts();
  note(70);
  EXPECT_EQ(product.insertsMadeAtNoteStart(), made);
}


// A note that starts again on the audio thread (the note queued behind a fade, or a mono layer
// going back to a key still held) takes its insert's processor only from those made ahead.
// While the insert thread has none ready for the sound's new unit, the note ends: nothing is
// made, allocated or thrown there, and the next notes find one ready.
TEST(VoiceNoAlloc, ARestartWithoutAReadyInsertEndsTheNoteAndMakesNothing) {
  using namespace OMEngine::Testing;
  struct Case {
    const char* name;
    bool mono;
  };
  for (const Case c : {Case{"the note queued behind a fade", false}, Case{"back to a held key", true}}) {
    SCOPED_TRACE(c.name);
    TestProduct product(48000, 1024);
    TestStrip& strip = product.strip;
    strip.layer.sound.insert.setType(Insert::Type::Chorus);
    if (c.mono) strip.layer.polyMode = Layer::PolyMode::Mono;
    Voice v(0);
    v.allocateScratch(product);
    (void)product.sine.inputs();
    Plugin::ChannelState& keys = product.channelState(0);
    const auto play = [&](std::uint8_t key) {
      keys.noteOn(key, 100, 0);
      v.start(product, strip, strip.layer, strip.layer.region, {std::int8_t(key), 100}, 0, key, key);
    };
    play(60);
    product.settleInserts();
    if (c.mono) play(62);  // held 60 and 62; 62 plays, queued behind 60's fade
    for (int b = 0; b < 4; ++b) product.renderBlock(v, 1024);
    ASSERT_TRUE(v.isActive());
    ASSERT_TRUE(v.hasInsert());
    const std::uint64_t made = product.insertsMadeAtNoteStart();

    // A unit nobody asked the insert thread for yet.
    strip.layer.sound.insert.setType(Insert::Type::Flanger);
    if (c.mono) {
      keys.noteOff(62);
      v.release(product);  // goes back to 60, behind a fade
    } else {
      play(64);
    }
    EXPECT_EQ(allocationsDuring([&] {
                for (int b = 0; b < 4; ++b) product.renderBlock(v, 1024);
              }),
              0);
    EXPECT_FALSE(v.isActive());
    EXPECT_FALSE(v.hasInsert());
    EXPECT_EQ(product.insertsMadeAtNoteStart(), made);

    // Asked for by that start, the unit's processors are there for the next note.
    product.settleInserts();
    play(65);
    product.renderBlock(v, 1024);
    EXPECT_TRUE(v.isActive());
    EXPECT_TRUE(v.hasInsert());
    EXPECT_EQ(product.insertsMadeAtNoteStart(), made);
  }
}
