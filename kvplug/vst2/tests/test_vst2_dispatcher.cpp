// The VST 2.4 object in this process, over the test instrument: MIDI output in batches of
// eight, resizing through the host's sizeWindow, display updates, the audio path without
// allocation, and the editor's keys with their modifiers.
#include "alloccount.h"
#include "vst2host.h"

#include <kvplug/vst2/dispatcher.h>

#include <kvui/types/geometry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace KVTest::Vst2;
using KVPlug::VSTDispatcher;

namespace {

// Pairs one host with one dispatcher made in this process. The effect address that keys g_hosts is
// unknown until create returns, so t_creating points at the host for just that time and is then
// cleared.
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
    // effClose goes out while the g_hosts entry still exists and before the lock is taken; the
    // entry is erased afterwards, and the host member outlives both steps.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    std::lock_guard lock(g_hostsMutex);
    g_hosts.erase(effect);
  }
};

} // namespace

TEST(Vst2Dispatcher, MidiGoesOutInBatchesOfEight) {
  Local l;
  std::vector<KVPlug::MidiEvent> events;
  // Key, frame and detune make the events distinguishable: event k has key 40 + k and frame k, and
  // the last one alone carries a detune.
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
  // Batch 2, slot 3 is event 2 * 8 + 3 = 19, so its key is 40 + 19 = 59 and its detune 5.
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
  // Creation may already have left calls in the record, so the three edits are read back from its
  // end.
  ASSERT_GE(l.host.calls.size(), 3u);
  const auto& c = l.host.calls;
  EXPECT_EQ(c[c.size() - 3].opcode, audioMasterBeginEdit);
  EXPECT_EQ(c[c.size() - 2].opcode, audioMasterAutomate);
  // 0.25 is exact in both double and float, so plain equality holds after the narrowing.
  EXPECT_EQ(c[c.size() - 2].opt, 0.25f);
  EXPECT_EQ(c[c.size() - 1].opcode, audioMasterEndEdit);
  EXPECT_TRUE(l.d->resizeEditor(640, 480));
  EXPECT_EQ(l.host.count(audioMasterSizeWindow), 1);
  l.host.canSizeWindow = false;
  EXPECT_FALSE(l.d->resizeEditor(640, 480));
  EXPECT_EQ(l.host.count(audioMasterSizeWindow), 1) << "not asked when the host cannot";
  l.d->programListChanged();
  l.d->unitProgramChanged(0);
  // Each of the two notifications gives its own display update; they are not merged into one.
  EXPECT_EQ(l.host.count(audioMasterUpdateDisplay), 2);
  EXPECT_EQ(l.d->hostName(), "KVTestHost");
  EXPECT_EQ(VSTDispatcher::opcodeName(80), "[Invalid 80]");
  EXPECT_EQ(VSTDispatcher::opcodeName(19), "effEditIdle");
  EXPECT_THROW(VSTDispatcher::arrangementFromBusMode(KVPlug::BusMode::Quad), std::invalid_argument);
}

TEST(Vst2Dispatcher, ProcessingAllocatesNothing) {
  ::setenv("KV_TESTSYNTH_ECHO_ALL", "1", 1);
  // The echo variable is set only while Local is built, so it does not carry over into later tests
  // of the process.
  Local l;
  ::unsetenv("KV_TESTSYNTH_ECHO_ALL");
  AEffect* e = l.effect;
  e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
  e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
  std::vector<std::vector<float>> out(std::size_t(e->numOutputs), std::vector<float>(64));
  std::vector<float*> ptrs;
  // The pointers refer to the channel vectors' own storage, so out must not be resized from here
  // on.
  for (auto& ch : out) ptrs.push_back(ch.data());
  VstMidiEvent m{};
  m.type = kVstMidiType;
  m.byteSize = sizeof m;
  m.midiData[0] = char(0x90), m.midiData[1] = 60, m.midiData[2] = 100;
  // Laid out like the event list of the VST header, with room for two pointers; numEvents says
  // that one is used.
  struct {
    VstInt32 numEvents = 1;
    VstIntPtr reserved = 0;
    VstEvent* events[2] = {};
  } list;
  list.events[0] = reinterpret_cast<VstEvent*>(&m);
  // The count below covers all threads, this one and its host callbacks included, so the host's
  // growing call record is switched off.
  l.host.record = false;
  // One block runs before counting starts, which keeps first-use allocations out of the result.
  e->processReplacing(e, nullptr, ptrs.data(), 64);
  AllocationCount::start(AllocationCount::Threads::All);
  for (int i = 0; i < 100; ++i) {
    // The same note-on is sent at i = 0, 10 up to 90, ten times without a note-off, so repeated
    // notes are covered too.
    if (i % 10 == 0) e->dispatcher(e, effProcessEvents, 0, 0, &list, 0);
    e->processReplacing(e, nullptr, ptrs.data(), 64);
    e->setParameter(e, 0, 0.5f);
  }
  // Counting ends before the expectation, whose own work could allocate.
  AllocationCount::stop(AllocationCount::Threads::All);
  EXPECT_EQ(AllocationCount::allocations.load(), 0);
}

namespace {

// An editor without a window that keeps every key it is given; it uses the presses only.
class KeyRecorder final : public KVPlug::PluginEditor {
public:
  using PluginEditor::PluginEditor;
  // The different results of keyDown and keyUp let the test see that the dispatcher passes the
  // editor's answer back: 1 for the press, 0 for the release.
  bool keyDown(const KVPlug::KeyEvent& k) override {
    keys.push_back({true, k});
    return true;
  }
  bool keyUp(const KVPlug::KeyEvent& k) override {
    keys.push_back({false, k});
    return false;
  }
  void implOpen(const KVPlug::ParentWindow&, bool) override {}
  void implClose() override {}
  bool preferredSize(int& w, int& h) override {
    w = h = 100;
    return true;
  }
  bool checkSizeConstraint(int&, int&) override { return true; }
  bool onSize(int, int) override { return true; }
  void* window() override { return nullptr; }
  std::vector<std::pair<bool, KVPlug::KeyEvent>> keys;
};

} // namespace

// The modifier bits of effEditKeyDown and effEditKeyUp (opt) reach the editor as the toolkit's
// own Shift, Alt, Control and Windows (the Mac's Command) bits, each alone and together.
TEST(Vst2Dispatcher, EditorKeysKeepTheirModifiers) {
  using B = KVUi::ButtonState;
  // Single bits expose two swapped modifiers; the combinations expose a mapping that keeps only
  // one bit.
  const struct {
    const char* name;
    int opt;
    std::uint16_t modifiers;
  } cases[] = {
      {"none", 0, 0},
      {"Shift", MODIFIER_SHIFT, B::Shift},
      {"Alt", MODIFIER_ALTERNATE, B::Alt},
      {"Control", MODIFIER_CONTROL, B::Control},
      {"Command", MODIFIER_COMMAND, B::Windows},
      {"Shift and Alt", MODIFIER_SHIFT | MODIFIER_ALTERNATE, B::Shift | B::Alt},
      {"Shift and Control", MODIFIER_SHIFT | MODIFIER_CONTROL, B::Shift | B::Control},
      {"Alt and Control", MODIFIER_ALTERNATE | MODIFIER_CONTROL, B::Alt | B::Control},
      {"all four", MODIFIER_SHIFT | MODIFIER_ALTERNATE | MODIFIER_CONTROL | MODIFIER_COMMAND,
       B::Shift | B::Alt | B::Control | B::Windows},
  };
  Local l;
  // The test holds its own reference so that it can read the recorded keys after handing the
  // editor over.
  auto editor = KVLib::makeRef<KeyRecorder>(l.d->plugin());
  l.d->plugin()->setEditor(editor);
  AEffect* e = l.effect;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor->keys.clear();
    // The character travels in the index and the modifier bits in opt, a float, which holds such
    // small integers exactly.
    EXPECT_EQ(e->dispatcher(e, effEditKeyDown, 'a', 0, nullptr, float(c.opt)), 1) << "the editor used it";
    EXPECT_EQ(e->dispatcher(e, effEditKeyUp, 'a', 0, nullptr, float(c.opt)), 0) << "the editor left it";
    // Stops here on a missing key, since entries 0 and 1 are read below.
    ASSERT_EQ(editor->keys.size(), 2u);
    for (const auto& [down, k] : editor->keys) {
      EXPECT_EQ(k.modifiers, c.modifiers) << (down ? "down" : "up");
      // The host sends a lower-case letter and the editor receives the upper-case one, whatever
      // the modifiers.
      EXPECT_EQ(k.character, 'A');
      const B state(std::uint16_t(k.modifiers));
      EXPECT_EQ(state.isShift(), (c.opt & MODIFIER_SHIFT) != 0);
      EXPECT_EQ(state.isAlt(), (c.opt & MODIFIER_ALTERNATE) != 0);
      EXPECT_EQ(state.isControl(), (c.opt & MODIFIER_CONTROL) != 0);
    }
    EXPECT_TRUE(editor->keys[0].first);
    EXPECT_FALSE(editor->keys[1].first);
  }
  // Locals die in reverse order, so the test's reference goes before l does; detaching now keeps
  // the editor from staying with the plug-in until effClose.
  l.d->plugin()->setEditor({});
}
