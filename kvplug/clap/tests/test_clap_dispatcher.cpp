// The plug-in object in this process, over the test instrument: the transport it hands on, the
// core's calls towards the host (queued edits, MIDI output, resizes, note-name rebuilds), and
// edits queued on one thread while another processes.
#include "claphost.h"

#include <kvplug/clap/dispatcher.h>
#include <kvplug/testing/sinesynth.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace KVTest::Clap;
using KVPlug::CLAP::CLAPDispatcher;

namespace {

// Goes through the built-in factory and not a loaded module, so a test can reach the dispatcher
// itself through d as well as the C interface. The host is declared first and is therefore still
// alive while the destructor destroys the plug-in.
struct Local {
  Host host;
  CLAPDispatcher* d;
  const clap_plugin_t* plugin;

  explicit Local(std::function<void(Host&)> setup = {}) {
    if (setup) setup(host);
    const auto* f = CLAPDispatcher::factory();
    plugin = f->create_plugin(f, &host.clap, f->get_plugin_descriptor(f, 0)->id);
    d = CLAPDispatcher::from(plugin);
    plugin->init(plugin);
    // Blocks passed to process must stay within these 256 frames.
    plugin->activate(plugin, 48000, 1, 256);
  }
  ~Local() {
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
  }
  clap_process_status process(std::uint32_t frames, Events& in, Output& out, const clap_event_transport_t* t = nullptr) {
    std::vector<float> l(frames), r(frames);
    float* ch[2] = {l.data(), r.data()};
    clap_audio_buffer_t buf{};
    buf.data32 = ch;
    buf.channel_count = 2;
    clap_process_t p{};
    // A fixed position, the same for each block, which the transport test looks for in
    // hostSamplePosition.
    p.steady_time = 4800;
    p.frames_count = frames;
    p.transport = t;
    p.audio_outputs = &buf;
    p.audio_outputs_count = 1;
    p.in_events = &in.list;
    p.out_events = &out.list;
    return plugin->process(plugin, &p);
  }
};

} // namespace

TEST(ClapDispatcher, TransportReachesThePlugin) {
  Local l;
  const auto& info = l.d->plugin()->processInfo;
  clap_event_transport_t t{};
  t.header = {sizeof t, 0, 0, CLAP_EVENT_TRANSPORT, 0};
  t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_LOOP_ACTIVE | CLAP_TRANSPORT_IS_RECORDING;
  t.tempo = 97;
  // In units of 1 << 31 per beat, 1 << 32 is beat 2 and 1 << 33 is beat 4, while 3 << 31 and 2 <<
  // 31 below are beats 3 and 2. These are the numbers expected after the block.
  t.loop_start_beats = clap_beattime(1) << 32;
  t.loop_end_beats = clap_beattime(1) << 33;
  t.song_pos_beats = clap_beattime(3) << 31;
  t.bar_start = clap_beattime(2) << 31;
  t.tsig_num = 3;
  t.tsig_denom = 8;
  Events in;
  Output out;
  ASSERT_EQ(l.process(64, in, out, &t), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(info.tempo, 97);
  EXPECT_EQ(info.cycleStartBeat, 2.0);
  EXPECT_EQ(info.cycleEndBeat, 4.0);
  EXPECT_EQ(info.hostBeatPosition, 3.0);
  EXPECT_EQ(info.barStartBeat, 2.0);
  EXPECT_EQ(info.timeSignatureNumerator, 3);
  EXPECT_EQ(info.timeSignatureDenominator, 8);
  EXPECT_TRUE(info.cycleActive);
  EXPECT_TRUE(info.recording);
  EXPECT_EQ(info.hostSamplePosition, 4800);

  // Without a transport everything stays; with the loop off both loop ends are 0.
  ASSERT_EQ(l.process(64, in, out), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(info.tempo, 97);
  // Clears the tempo flag as well as the loop flag. t.tempo still holds 97, so the 0 expected
  // below shows that the flag decides and not the field.
  t.flags = 0;
  ASSERT_EQ(l.process(64, in, out, &t), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(info.cycleStartBeat, 0.0);
  EXPECT_EQ(info.cycleEndBeat, 0.0);
  EXPECT_EQ(info.tempo, 0.0);
  EXPECT_FALSE(info.cycleActive);
}

TEST(ClapDispatcher, EditsAreQueuedAndFlushed) {
  Local l;
  l.d->beginEdit(1);
  l.d->performEdit(1, 0.25);
  l.d->endEdit(1);
  // One flush request for each of the three calls; the host is not expected to see them merged.
  EXPECT_EQ(l.host.flushRequests, 3);
  Events in;
  Output out;
  l.d->flushOutEvents(out.list, 0xFFFFFFFFu);
  ASSERT_EQ(out.events.size(), 3u);
  EXPECT_EQ(out.at(0).type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  // The 16-byte header plus a 4-byte parameter id. The 56 bytes of the value event include an
  // 8-byte cookie pointer and alignment padding, so that figure holds for 64-bit builds.
  EXPECT_EQ(out.at(0).size, 20u);
  EXPECT_EQ(out.at(1).type, CLAP_EVENT_PARAM_VALUE);
  EXPECT_EQ(out.at(1).size, 56u);
  const auto& v = reinterpret_cast<const clap_event_param_value_t&>(out.at(1));
  EXPECT_EQ(v.param_id, 1u);
  EXPECT_EQ(v.value, 0.25);
  EXPECT_EQ(out.at(2).type, CLAP_EVENT_PARAM_GESTURE_END);
  Output again;
  // The first flush moved the head up to the tail, so a second one finds nothing.
  l.d->flushOutEvents(again.list, 0xFFFFFFFFu);
  EXPECT_TRUE(again.events.empty());

  // MIDI sent while rendering goes out with the same block.
  KVPlug::MidiEvent notes[3] = {{0x90, 0, 60, 100}, {0x90, 0, 64, 100}, {0x80, 0, 60, 0}};
  l.d->sendMidi(notes, 3);
  Output midi;
  // Called directly and not through process, which would clear the collected MIDI before rendering
  // and lose these three notes.
  l.d->flushOutEvents(midi.list, 0xFFFFFFFFu);
  ASSERT_EQ(midi.events.size(), 3u);
  EXPECT_EQ(midi.at(2).type, CLAP_EVENT_MIDI);
  EXPECT_EQ(reinterpret_cast<const clap_event_midi_t&>(midi.at(2)).data[0], 0x80);

  // The core's other calls.
  l.d->parameterUpdated(0);
  ASSERT_EQ(l.host.clears.size(), 1u);
  EXPECT_EQ(l.host.clears[0], (std::pair<clap_id, std::uint32_t>{0, CLAP_PARAM_CLEAR_ALL}));
  EXPECT_TRUE(l.d->resizeEditor(640, 480));
  EXPECT_EQ(l.host.resizes.back(), (std::pair<std::uint32_t, std::uint32_t>{640, 480}));
  EXPECT_EQ(l.d->hostName(), "KVTestHost");
  // Everything above ran on the thread that built the host, so no call may have been counted as
  // coming from elsewhere.
  EXPECT_EQ(l.host.wrongThreadCalls, 0);
}

TEST(ClapDispatcher, WithoutTheHostsParameterExtensionNothingIsQueued) {
  Local l([](Host& h) {
    h.offerParams = false;
    h.offerGui = false;
  });
  l.d->beginEdit(0);
  l.d->performEdit(0, 0.5);
  KVPlug::MidiEvent e{0x90, 0, 60, 100};
  l.d->sendMidi(&e, 1);
  Output out;
  l.d->flushOutEvents(out.list, 0xFFFFFFFFu);
  // A flush sends collected MIDI as well as edits, so an empty list covers the note along with
  // both edits.
  EXPECT_TRUE(out.events.empty());
  EXPECT_EQ(l.host.flushRequests, 0);
  EXPECT_FALSE(l.d->resizeEditor(100, 100));
}

TEST(ClapDispatcher, AFullEditQueueDropsAndCounts) {
  Local l;
  // Nothing drains the queue during this loop, so the first editQueueSize edits fill it and the
  // last five are dropped. The flush then returns exactly the ones that were kept.
  for (std::size_t i = 0; i < CLAPDispatcher::editQueueSize + 5; ++i) l.d->performEdit(0, 0.5);
  EXPECT_EQ(l.d->droppedEdits(), 5u);
  Output out;
  l.d->flushOutEvents(out.list, 0xFFFFFFFFu);
  EXPECT_EQ(out.events.size(), CLAPDispatcher::editQueueSize);
}

// Under ThreadSanitizer this shows the queue's hand-over is race-free; everywhere it shows that
// nothing the queue took is lost.
TEST(ClapDispatcher, EditsMadeWhileAnotherThreadProcessesAreAllDelivered) {
  Local l;
  l.host.mainThread = std::this_thread::get_id();
  constexpr int edits = 3000;
  std::atomic<bool> done{false};
  // A plain integer is enough: only the audio thread adds to it, and this thread reads it after
  // join.
  std::size_t delivered = 0;
  std::thread audio([&] {
    Events in;
    while (!done.load()) {
      Output out;
      l.process(32, in, out);
      delivered += out.events.size();
    }
    Output last;
    // One more block after done is seen. The flag is set after the last edit, so this block picks
    // up edits that arrived after the loop's final flush.
    l.process(32, in, last);
    delivered += last.events.size();
  });
  for (int i = 0; i < edits; ++i) {
    l.d->performEdit(0, double(i % 100) / 100);
    if (i % 64 == 0) std::this_thread::yield();
  }
  done = true;
  audio.join();
  // The queue may fill when the audio thread falls behind, so dropped edits are added in. The sum
  // has to come to 3000 however the threads interleave.
  EXPECT_EQ(delivered + l.d->droppedEdits(), std::size_t(edits));
  EXPECT_EQ(l.host.wrongThreadCalls, 0) << "request_flush only from the main thread";
}

TEST(ClapDispatcher, NoteNamesAreRebuiltWhenProgramsChange) {
  Local l;
  const auto* names = static_cast<const clap_plugin_note_name_t*>(l.plugin->get_extension(l.plugin, "clap.note-name"));
  // The program list itself does not change here, so the rebuilt list must have the same length;
  // one that was appended to instead of replaced would be longer.
  const std::uint32_t first = names->count(l.plugin);
  l.d->programListChanged();
  EXPECT_EQ(names->count(l.plugin), first);
  clap_note_name_t n{};
  // Valid indices run from 0 to first - 1, so first itself is the smallest one that must be
  // refused.
  EXPECT_FALSE(names->get(l.plugin, first, &n)) << "past the list";
}
