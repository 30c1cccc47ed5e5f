// The voice display the editor reads: what each sounding voice plays as the last block left it,
// frames that a reader keeps whole while the audio thread publishes newer ones, and no frame
// ever torn between two blocks when the reader runs beside the renderer.
#include "support/testproduct.h"

#include <omengine/voicedisplay.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace OMEngine {
namespace {

using Testing::noteOff;
using Testing::noteOn;
using Testing::TestProduct;

TEST(EngineVoiceDisplay, TheLastBlockSaysWhatSoundsAndWhereItWentAfterTheNotesEnd) {
  TestProduct p(48000, 256, 4);
  EXPECT_TRUE(p.voiceDisplay().voices.empty());
  p.block(256, {noteOn(60, 100), noteOn(64, 90, 100)});
  const std::uint64_t first = p.voiceDisplay().block;
  {
    const auto& voices = p.voiceDisplay().voices;
    ASSERT_EQ(voices.size(), 2u);
    for (const VoiceView& v : voices) {
      EXPECT_EQ(v.strip, &p.strip);
      EXPECT_EQ(v.sound, p.strip.layer.soundParameters());
      EXPECT_EQ(v.next, v.region) << "nothing queued behind the voice";
      EXPECT_EQ(v.serial, p.voices()[v.index].serial());
      EXPECT_TRUE(p.voices()[v.index].isActive());
    }
    EXPECT_EQ(voices[0].key + voices[1].key, 60 + 64);
    EXPECT_LT(voices[0].index, voices[1].index) << "in voice-table order";
  }
  EXPECT_EQ(p.voiceDisplay().block, first) << "no new block, the same frame";
  // More notes than voices: a frame holds as many as the table, never more.
  p.block(256, {noteOn(67, 80), noteOn(70, 80), noteOn(72, 80), noteOn(74, 80)});
  EXPECT_EQ(p.voiceDisplay().block, first + 1);
  EXPECT_LE(p.voiceDisplay().voices.size(), 4u);
  std::vector<KVPlug::MidiEvent> offs;
  for (int k : {60, 64, 67, 70, 72, 74}) offs.push_back(noteOff(k));
  p.block(256, offs);
  for (int b = 0; b < 200 && !p.voiceDisplay().voices.empty(); ++b) p.block(256);
  EXPECT_TRUE(p.voiceDisplay().voices.empty()) << "the released voices ended and left the display";
  // A new voice count empties the frames.
  p.block(256, {noteOn(60, 100)});
  ASSERT_FALSE(p.voiceDisplay().voices.empty());
  p.setNumVoices(6);
  EXPECT_TRUE(p.voiceDisplay().voices.empty());
  EXPECT_EQ(p.voiceDisplay().block, 0u);
}

// The reader's frame stays as it was, however many frames the writer publishes meanwhile; the
// next read takes the newest.
TEST(EngineVoiceDisplay, AReadFrameIsNeverWrittenUntilTheNextRead) {
  VoiceDisplay d;
  d.reserve(2);
  auto publish = [&](std::uint32_t index) {
    VoiceDisplay::Frame& f = d.begin();
    f.voices.push_back(VoiceView{});
    f.voices.back().index = index;
    d.publish();
  };
  EXPECT_EQ(d.latest().block, 0u);
  publish(7);
  const VoiceDisplay::Frame& held = d.latest();
  ASSERT_EQ(held.voices.size(), 1u);
  for (std::uint32_t i = 8; i < 20; ++i) publish(i);
  EXPECT_EQ(held.block, 1u);
  EXPECT_EQ(held.voices.at(0).index, 7u);
  const VoiceDisplay::Frame& now = d.latest();
  EXPECT_EQ(now.block, 13u);
  EXPECT_EQ(now.voices.at(0).index, 19u);
  EXPECT_EQ(&d.latest(), &now) << "nothing newer: the same frame";
}

// Small host blocks publish once an interval of audio has passed, or at once when the count of
// sounding voices changes (a note the editor should show, a voice that ended); a block longer
// than the interval publishes every time.
TEST(EngineVoiceDisplay, DueOncePerIntervalOrWhenTheVoicesChange) {
  struct Step {
    std::int32_t frames, active;
    bool due;
  };
  constexpr std::int32_t interval = 192;
  const std::vector<Step> steps = {
      {64, 0, true},     // the first block after reserve
      {64, 0, false},    // 64 of 192
      {64, 0, false},    // 128
      {64, 0, true},     // 192: the interval
      {64, 2, true},     // two notes began
      {64, 2, false},
      {64, 1, true},     // one ended
      {1, 1, false},
      {190, 1, false},   // 191
      {1, 1, true},      // 192
      {500, 1, true},    // longer than the interval
      {500, 1, true},
      {0, 1, false},     // an empty block moves nothing
      {std::numeric_limits<std::int32_t>::max(), 1, true},  // no overflow past the interval
      {1, 1, false},
      {1, 0, true},      // the last voice ended
  };
  VoiceDisplay d;
  d.reserve(4);
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(d.due(steps[i].frames, steps[i].active, interval), steps[i].due) << "step " << i;
  d.reserve(4);
  EXPECT_TRUE(d.due(1, 0, interval)) << "a reserve starts over";
}

// A display nobody reads stops filling once a second of audio has passed with its newest frame
// untaken, and leaves an empty frame behind: a reader coming back long after must not find
// voices (and model objects) of long ago. Read again, it fills at the next block.
TEST(EngineVoiceDisplay, AnUnreadDisplayLeavesAnEmptyFrameAndFillsAgainOnceRead) {
  TestProduct p(48000, 256, 4);
  p.block(256, {noteOn(60, 100)});
  ASSERT_EQ(p.voiceDisplay().voices.size(), 1u);
  const std::uint64_t read = p.voiceDisplay().block;
  for (int b = 0; b < 150; ++b) p.block(256);  // 0.8 s unread
  EXPECT_EQ(p.voiceDisplay().voices.size(), 1u) << "not idle yet";
  EXPECT_GT(p.voiceDisplay().block, read);
  for (int b = 0; b < 200; ++b) p.block(256);  // 1.07 s unread
  const std::uint64_t empty = p.voiceDisplay().block;
  EXPECT_TRUE(p.voiceDisplay().voices.empty()) << "left unread, the display names nothing";
  p.block(256);
  ASSERT_EQ(p.voiceDisplay().block, empty + 1) << "the block after the read publishes";
  ASSERT_EQ(p.voiceDisplay().voices.size(), 1u);
  EXPECT_EQ(p.voiceDisplay().voices[0].key, 60);
  EXPECT_EQ(p.voiceDisplay().voices[0].strip, &p.strip);
}

// The writer's side alone: what watched answers with and without reads between, and that the
// empty frame goes out once.
TEST(EngineVoiceDisplay, WatchedWhileTheReaderTakesFrames) {
  constexpr std::int32_t idle = 1000;
  VoiceDisplay d;
  d.reserve(2);
  auto publishOne = [&] {
    d.begin().voices.push_back(VoiceView{});
    d.publish();
  };
  EXPECT_TRUE(d.watched(5000, idle)) << "nothing published yet: nothing untaken";
  publishOne();
  EXPECT_TRUE(d.watched(999, idle));
  publishOne();
  EXPECT_FALSE(d.watched(1, idle)) << "1000 frames untaken";
  const std::uint64_t empty = d.latest().block;
  EXPECT_EQ(empty, 3u) << "one empty frame after the two";
  EXPECT_TRUE(d.latest().voices.empty());
  EXPECT_TRUE(d.watched(64, idle)) << "the empty frame taken: watched again";
  EXPECT_TRUE(d.due(64, 0, 1 << 20)) << "and due at once";
  publishOne();
  EXPECT_TRUE(d.watched(999, idle));
  ASSERT_EQ(d.latest().voices.size(), 1u);
  EXPECT_TRUE(d.watched(999, idle)) << "a read starts the count over";
  publishOne();
  EXPECT_TRUE(d.watched(999, idle));
  EXPECT_FALSE(d.watched(1, idle));
  EXPECT_FALSE(d.watched(1 << 30, idle)) << "away: nothing more until the reader takes the frame";
  EXPECT_EQ(d.latest().block, empty + 3) << "no second empty frame";
}

// Every view of a frame carries the number of the frame it was written for: a reader beside
// the writer must never find two numbers in one frame, nor an older frame after a newer one.
TEST(EngineVoiceDisplay, FramesStayWholeWhileTheAudioThreadPublishes) {
  VoiceDisplay d;
  d.reserve(64);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (std::uint64_t n = 1; !stop.load(std::memory_order_relaxed); ++n) {
      VoiceDisplay::Frame& f = d.begin();
      for (std::uint32_t v = 0; v < 1 + n % 64; ++v) {
        VoiceView& view = f.voices.emplace_back();
        view.index = v;
        view.serial = f.block;
      }
      d.publish();
    }
  });
  std::uint64_t last = 0;
  int torn = 0, backwards = 0, seen = 0;
  // Until the reader saw many frames, bounded by a clock: a loaded machine may run the writer late.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen < 2000 && std::chrono::steady_clock::now() < until) {
    const VoiceDisplay::Frame& f = d.latest();
    if (f.block == 0) continue;
    for (const VoiceView& v : f.voices) torn += v.serial != f.block ? 1 : 0;
    backwards += f.block < last ? 1 : 0;
    seen += f.block != last ? 1 : 0;
    last = f.block;
  }
  stop.store(true);
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(backwards, 0);
  EXPECT_GT(seen, 0);
}

} // namespace
} // namespace OMEngine
