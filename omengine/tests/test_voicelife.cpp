// The end of a voice's note: note-off against the pedals, held amplitude envelopes, chokes,
// fade lengths and the stop.
#include <omengine/voicelife.h>

#include <gtest/gtest.h>

using namespace OMEngine;

namespace {

constexpr double Rate = 44100;
// The default sound has no attack: a new note runs in decay 1 (ENV: stage 2 too).
constexpr std::int32_t decaying = 2;

// Every modulation envelope is loaded from the first one's settings, so a test may read any index
// and expect the same stages. The hold mode is set after the trigger, on an envelope already
// running.
VoiceLife playing(VoiceAmpEnvelope::HoldMode hold = VoiceAmpEnvelope::Normal) {
  VoiceLife v;
  SoundParameters s;
  v.aeg.load(s.aeg, Rate);
  v.aeg.trigger(true);
  v.aeg.setHoldMode(hold);
  for (auto& e : v.env) {
    e.load(s.env[0], Rate);
    e.trigger(true);
  }
  return v;
}

} // namespace

TEST(VoiceLife, NoteOffAgainstThePedals) {
  struct Case {
    const char* name;
    bool sustain, sostenuto;
    std::uint8_t cc64;
    std::int32_t stage;
    std::uint8_t flags;
  };
  // A cc64 of 64 already counts as pedal down. With sostenuto holding the note, even a cc64 of 127
  // records only the Sostenuto flag, not Sustain as well.
  const Case cases[] = {
      {"no pedal", false, false, 0, 4, VoiceLife::NoteOff},
      {"sustain", false, false, 64, decaying, VoiceLife::NoteOff | VoiceLife::Sustain},
      {"sostenuto", false, true, 0, decaying, VoiceLife::NoteOff | VoiceLife::Sostenuto},
      {"both", false, true, 127, decaying, VoiceLife::NoteOff | VoiceLife::Sostenuto},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceLife v = playing();
    if (c.sostenuto) v.setSostenuto(true, c.cc64);
    EXPECT_TRUE(v.noteOff(c.cc64));
    EXPECT_EQ(v.aeg.stage, c.stage);
    EXPECT_EQ(v.flags, c.flags);
  }
}

TEST(VoiceLife, PedalUpReleasesAfterANoteOff) {
  VoiceLife v = playing();
  v.noteOff(100);
  ASSERT_EQ(v.aeg.stage, decaying);
  // The note-off at cc64 100 was held back, so lifting the pedal releases now. The two envelope
  // kinds number their stages differently: release is 4 for the amplitude envelope and 3 for the
  // others.
  v.setSustain(false, 0);
  EXPECT_EQ(v.aeg.stage, 4);
  EXPECT_EQ(v.env[0].stage, 3);
  // Released already: a further note-off changes nothing.
  const auto before = v.flags;
  EXPECT_FALSE(v.noteOff(0));
  EXPECT_EQ(v.flags, before);
  // Without a note-off the pedal does nothing; nor while a fade runs.
  VoiceLife held = playing();
  held.setSostenuto(true, 0);
  held.setSostenuto(false, 0);
  EXPECT_EQ(held.aeg.stage, decaying);
  VoiceLife fading = playing();
  fading.noteOff(127);
  // The held note-off would let the pedal release the note; the running fade is what keeps the
  // stage where it is.
  fading.startFade(Rate);
  fading.setSustain(false, 0);
  EXPECT_EQ(fading.aeg.stage, decaying);
}

TEST(VoiceLife, HeldAmplitudeEnvelopesIgnoreTheNoteOff) {
  VoiceLife v = playing(VoiceAmpEnvelope::Oneshot);
  // passSustain exempts this one envelope, while env[0] still releases although the amplitude
  // envelope is held.
  v.env[1].passSustain = true;
  v.noteOff(0);
  EXPECT_EQ(v.aeg.stage, decaying);
  EXPECT_EQ(v.env[0].stage, 3);
  EXPECT_EQ(v.env[1].stage, decaying);
}

TEST(VoiceLife, ChokesAndFades) {
  VoiceLife now = playing();
  now.choke(0, Rate);
  EXPECT_EQ(now.aeg.stage, VoiceAmpEnvelope::idle);
  VoiceLife fading = playing();
  fading.choke(10, Rate);
  EXPECT_EQ(fading.aeg.stage, 4);
  // 10 ms at 44100 Hz is 441 frames.
  EXPECT_EQ(fading.fadeOut, 441);
  EXPECT_TRUE(fading.has(VoiceLife::FadePending));
  fading.fadeOut = 100;
  // 50 ms would be 2205 frames, more than the 100 left, so the shorter running fade stays.
  fading.choke(50, Rate);
  EXPECT_EQ(fading.fadeOut, 100);
  EXPECT_EQ(defaultFadeLength(44100), 90);
  EXPECT_EQ(defaultFadeLength(88200), 180);
  // 200000 ms at 1000 Hz would be 200000 frames, but the length is capped at 100000; a negative
  // time gives 0.
  EXPECT_EQ(chokeFadeLength(200000, 1000), 100000);
  EXPECT_EQ(chokeFadeLength(-5, 48000), 0);
  // Never triggered, this voice has only a pending start, which the choke cancels.
  VoiceLife idle;
  idle.startDelay = 7;
  idle.choke(10, Rate);
  EXPECT_EQ(idle.startDelay, 0);
}

TEST(VoiceLife, StopClearsEverything) {
  VoiceLife v = playing();
  v.startFade(Rate);
  v.startDelay = 12;
  v.flags |= VoiceLife::Continued;
  v.stop();
  EXPECT_EQ(v.aeg.stage, VoiceAmpEnvelope::idle);
  EXPECT_EQ(v.aeg.base, 1.0f);
  EXPECT_EQ(v.aeg.output, 0.0f);
  EXPECT_EQ(v.env[1].stage, VoiceEnvelope::idle);
  EXPECT_EQ(v.fadeOut, 0);
  EXPECT_EQ(v.startDelay, 0);
  EXPECT_FALSE(v.has(VoiceLife::Continued));
}
