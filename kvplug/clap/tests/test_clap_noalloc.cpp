// The audio path allocates nothing: global operator new counts while blocks with notes,
// expressions, parameter changes, MIDI output and queued edits are processed.
#include "alloccount.h"
#include "claphost.h"

#include <kvplug/clap/dispatcher.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace KVTest::Clap;
using KVPlug::CLAP::CLAPDispatcher;

TEST(ClapNoAlloc, ProcessingAllocatesNothing) {
  ::setenv("KV_TESTSYNTH_ECHO_ALL", "1", 1);  // the instrument sends MIDI while rendering
  Host host;
  const auto* f = CLAPDispatcher::factory();
  const clap_plugin_t* plugin = f->create_plugin(f, &host.clap, f->get_plugin_descriptor(f, 0)->id);
  ::unsetenv("KV_TESTSYNTH_ECHO_ALL");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 128));
  CLAPDispatcher& d = *CLAPDispatcher::from(plugin);

  Events in;
  for (int k = 0; k < 16; ++k) in.note(CLAP_EVENT_NOTE_ON, std::uint32_t(k * 4), k % 16, 40 + k, 0.8);
  in.expression(CLAP_NOTE_EXPRESSION_TUNING, 10, 0, 40, 0.5);
  in.note(CLAP_EVENT_NOTE_OFF, 20, -1, 44, 0.0);
  in.param(1, 0.6);
  in.midi(30, 0xB0, 1, 64);
  Events none;
  std::vector<float> l(128), r(128);
  float* ch[2] = {l.data(), r.data()};
  clap_audio_buffer_t buf{};
  buf.data32 = ch;
  buf.channel_count = 2;
  clap_output_events_t out{};
  out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
  clap_process_t p{};
  p.frames_count = 128;
  p.audio_outputs = &buf;
  p.audio_outputs_count = 1;
  p.out_events = &out;
  const auto block = [&](Events& e) {
    p.in_events = &e.list;
    return plugin->process(plugin, &p);
  };
  block(in);  // first use of whatever the plug-in sets up lazily
  block(none);
  d.performEdit(0, 0.5);  // made on the main thread, before counting

  AllocationCount::start(AllocationCount::Threads::All);
  for (int i = 0; i < 100; ++i) {
    block(i % 2 ? none : in);
    d.performEdit(1, 0.25);
  }
  AllocationCount::stop(AllocationCount::Threads::All);
  EXPECT_EQ(AllocationCount::allocations.load(), 0);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}
