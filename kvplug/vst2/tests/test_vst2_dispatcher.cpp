// The VST 2.4 object in this process, over the test instrument: MIDI output in batches of
// eight, resizing through the host's sizeWindow, display updates, and the audio path without
// allocation.
#include "alloccount.h"
#include "vst2host.h"

#include <kvplug/vst2/dispatcher.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace KVTest::Vst2;
using KVPlug::VSTDispatcher;

namespace {

struct Local {
  Host host;
  VSTDispatcher* d;
  AEffect* effect;
  Local() {
    t_creating = &host;
    d = VSTDispatcher::create(Host::callback);
    t_creating = nullptr;
    effect = d->aeffect();
    std::lock_guard lock(g_hostsMutex);
    g_hosts[effect] = &host;
  }
  ~Local() {
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    std::lock_guard lock(g_hostsMutex);
    g_hosts.erase(effect);
  }
};

} // namespace

TEST(Vst2Dispatcher, MidiGoesOutInBatchesOfEight) {
  Local l;
  std::vector<KVPlug::MidiEvent> events;
  for (int k = 0; k < 20; ++k) {
    KVPlug::MidiEvent e(0x90, 0, 40 + k, 100);
    e.frame = k;
    e.detune = std::int8_t(k == 19 ? 5 : 0);
    events.push_back(e);
  }
  l.d->sendMidi(events.data(), 20);
  ASSERT_EQ(l.host.midiBatches.size(), 3u);
  EXPECT_EQ(l.host.midiBatches[0].size(), 8u);
  EXPECT_EQ(l.host.midiBatches[1].size(), 8u);
  EXPECT_EQ(l.host.midiBatches[2].size(), 4u);
  EXPECT_EQ(l.host.midiBatches[2][3], (std::array<int, 4>{0x90, 59, 100, 5}));
  EXPECT_EQ(l.host.deltaFrames[19], 19);
  l.d->sendMidi(events.data(), 0);
  EXPECT_EQ(l.host.midiBatches.size(), 3u) << "no call for no events";
}

TEST(Vst2Dispatcher, EditsResizesAndUpdates) {
  Local l;
  l.d->beginEdit(1);
  l.d->performEdit(1, 0.25);
  l.d->endEdit(1);
  ASSERT_GE(l.host.calls.size(), 3u);
  const auto& c = l.host.calls;
  EXPECT_EQ(c[c.size() - 3].opcode, audioMasterBeginEdit);
  EXPECT_EQ(c[c.size() - 2].opcode, audioMasterAutomate);
  EXPECT_EQ(c[c.size() - 2].opt, 0.25f);
  EXPECT_EQ(c[c.size() - 1].opcode, audioMasterEndEdit);
  EXPECT_TRUE(l.d->resizeEditor(640, 480));
  EXPECT_EQ(l.host.count(audioMasterSizeWindow), 1);
  l.host.canSizeWindow = false;
  EXPECT_FALSE(l.d->resizeEditor(640, 480));
  EXPECT_EQ(l.host.count(audioMasterSizeWindow), 1) << "not asked when the host cannot";
  l.d->programListChanged();
  l.d->unitProgramChanged(0);
  EXPECT_EQ(l.host.count(audioMasterUpdateDisplay), 2);
  EXPECT_EQ(l.d->hostName(), "KVTestHost");
  EXPECT_EQ(VSTDispatcher::opcodeName(80), "[Invalid 80]");
  EXPECT_EQ(VSTDispatcher::opcodeName(19), "effEditIdle");
  EXPECT_THROW(VSTDispatcher::arrangementFromBusMode(KVPlug::BusMode::Quad), std::invalid_argument);
}

TEST(Vst2Dispatcher, ProcessingAllocatesNothing) {
  ::setenv("KV_TESTSYNTH_ECHO_ALL", "1", 1);
  Local l;
  ::unsetenv("KV_TESTSYNTH_ECHO_ALL");
  AEffect* e = l.effect;
  e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
  e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
  std::vector<std::vector<float>> out(std::size_t(e->numOutputs), std::vector<float>(64));
  std::vector<float*> ptrs;
  for (auto& ch : out) ptrs.push_back(ch.data());
  VstMidiEvent m{};
  m.type = kVstMidiType;
  m.byteSize = sizeof m;
  m.midiData[0] = char(0x90), m.midiData[1] = 60, m.midiData[2] = 100;
  struct {
    VstInt32 numEvents = 1;
    VstIntPtr reserved = 0;
    VstEvent* events[2] = {};
  } list;
  list.events[0] = reinterpret_cast<VstEvent*>(&m);
  l.host.record = false;
  e->processReplacing(e, nullptr, ptrs.data(), 64);
  AllocationCount::start(AllocationCount::Threads::All);
  for (int i = 0; i < 100; ++i) {
    if (i % 10 == 0) e->dispatcher(e, effProcessEvents, 0, 0, &list, 0);
    e->processReplacing(e, nullptr, ptrs.data(), 64);
    e->setParameter(e, 0, 0.5f);
  }
  AllocationCount::stop(AllocationCount::Threads::All);
  EXPECT_EQ(AllocationCount::allocations.load(), 0);
}
