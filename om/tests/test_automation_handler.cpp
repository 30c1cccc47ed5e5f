// The automation handler driven headless: a test plug-in whose host sets and MIDI blocks come by
// hand, a performance from the model builder and a window-less editor. Host slots and
// controllers, 14-bit controllers, slot filters, learn and its ends, switching performances,
// the relative values, the purge, targets deleted under live assignments (ASan watches), and
// editor controls bound to their keys: edit gestures towards the host and the context menu.
#include <om/automation/automation.h>
#include <om/model/performance.h>

#include "modeltest.h"
#include "testhost.h"

#include <gtest/gtest.h>

#include <kvplug/midi/event.h>
#include <kvplug/uix/automatedcontrol.h>
#include <kvui/models/event.h>

#include <memory>
#include <stdexcept>
#include <vector>

using KVLib::Ref;
using KVPlug::MidiEvent;
using KVPlug::Uix::Source;
using OM::Mapped;
using OM::mapping_key;

namespace {

// The alternative's index tells the two kinds of source apart: 0 is a host slot, 1 a MIDI
// controller. The learn filter further down tests that index.
Source slotSource(int i) { return Source(std::in_place_index<0>, i); }
Source ctrlSource(int c) { return Source(std::in_place_index<1>, Midi::Ctrl(c)); }
MidiEvent cc(int channel, int controller, int value) { return MidiEvent(0xB0, channel, controller, value); }

// The sound and the slot are plain borrowed pointers that a test sets by hand. Setting them
// notifies nobody; a test that wants the selection event fires soundChanged itself. Without a slot
// no channel is accepted.
struct SlotEditor : OM::AutomationSlotEditor {
  OM::SoundParams* get() override { return sound; }
  bool acceptsChannel(Midi::Channel c) const override { return slot && slot->acceptsChannel(c); }
  OM::ProgramSlot* editedSlot() override { return slot; }
  KVLib::NotificationBinder& soundSelection() override { return soundChanged; }

  OM::SoundParams* sound = nullptr;
  OM::ProgramSlot* slot = nullptr;
  KVLib::Notifications<> soundChanged;
};

// The two counters show that an assignment is wrapped in a matching begin and end towards the
// editor.
struct Editor : OM::AutomationEditor {
  KVLib::NotificationBinder& stateEvents() override { return state; }
  KVLib::NotificationBinder& slotSelection() override { return slots; }
  OM::AutomationSlotEditor* slotEditor() override { return withSlotEditor ? &slotEditor_ : nullptr; }
  void beginAutomationEdit() override { ++begun; }
  void endAutomationEdit() override { ++ended; }

  KVLib::Notifications<> state, slots;
  SlotEditor slotEditor_;
  bool withSlotEditor = true;
  int begun = 0, ended = 0;
};

struct Owner : OM::AutomationOwner {
  // Read from the bank at each call, so a test switches performances by setting the bank's pointer
  // and tells the handler nothing. The result is null when the bank has no current performance;
  // the bank itself must be set before the first call.
  OM::Performance* currentPerformance() override { return bank->currentPerformance.get(); }
  const float* automationOffsets() override { return bank->automationOffsets.data(); }
  OM::AutomationEditor* automationEditor() override { return &editor; }

  Ref<OM::Bank> bank;
  Editor editor;
};

class AutomationHandler : public ::testing::Test {
protected:
  void SetUp() override {
    // Groups without regions need no sox waves. Shapes are stored in order of first mention, so A
    // is soundShapes[0] and B is soundShapes[1]. Both programs must exist before the bank is
    // built, since its slots look them up by name and an unknown name throws.
    build.program({"P", {{"g", "A", {}}, {"h", "B", {}}}});
    build.program({"Q", {{"g", "C", {}}}});
    // Performance "one" has P on channel 3 and Q on channel 4; "two" has Q on channel 0. The
    // builder makes the first one current, so perf is "one" and slot3 its first slot.
    owner.bank = build.bank({{"one", {{3, "P"}, {4, "Q"}}}, {"two", {{0, "Q"}}}});
    plugin->parameterHandler = std::make_shared<OM::Automation>(*plugin, owner, 128);
    // Borrowed from the plug-in, which owns the handler; the pointer is dead once TearDown resets
    // parameterHandler.
    automation = static_cast<OM::Automation*>(plugin->parameterHandler.get());
    perf = owner.bank->currentPerformance.get();
    soundA = build.programs.at("P")->soundShapes[0].get();
    soundB = build.programs.at("P")->soundShapes[1].get();
    slot3 = perf->slots[0].get();
    owner.editor.slotEditor_.sound = soundA;
    owner.editor.slotEditor_.slot = slot3;
  }
  void TearDown() override {
    // The handler goes before the plug-in; both go before the bank.
    plugin->parameterHandler.reset();
  }

  // Adds an assignment, with the parameter the handler itself derives from the key. Tests that
  // remove one call the handler directly with an empty parameter.
  void assign(const mapping_key& key, Source source, KVPlug::Uix::Filter filter = {}) {
    automation->assign(std::any(key), source, automation->parameterFor(std::any(key)), std::move(filter));
  }
  void midi(std::vector<MidiEvent> events) { plugin->handleMidi(events.data(), int(events.size())); }

  // Order matters: members die in reverse, so the plug-in goes before the log it was given, and
  // the builder, which shares ownership of the model, goes last.
  ModelTest::Builder build;
  Owner owner;
  KVTest::CallLog log;
  Ref<KVTest::TestPlugin> plugin = KVLib::makeRef<KVTest::TestPlugin>(log);
  OM::Automation* automation = nullptr;
  OM::Performance* perf = nullptr;
  OM::SoundParams* soundA = nullptr;
  OM::SoundParams* soundB = nullptr;
  OM::ProgramSlot* slot3 = nullptr;
};

TEST_F(AutomationHandler, HostSlots) {
  // The slot keeps a float, so the value read back is 0.3f widened to double, which is not the
  // double 0.3. Slot 5 has no parameter yet, and index 500, past the 128 slots, reads as 0.
  plugin->setParameterNormalized(5, 0.3);
  EXPECT_DOUBLE_EQ(automation->value(5), double(0.3f));
  EXPECT_FLOAT_EQ(automation->values[5], 0.3f);
  EXPECT_EQ(automation->parameter(5), nullptr);
  EXPECT_EQ(automation->value(500), 0.0);

  const mapping_key cutoff{soundA, Mapped::Filter_1_Cutoff};
  const mapping_key volume{slot3, Mapped::Slot_Volume};
  // One slot may drive several targets: both assignments stay on slot 5, and the single host value
  // of 0.5 below moves the cutoff and the volume together.
  assign(cutoff, slotSource(5));
  assign(volume, slotSource(5));
  EXPECT_EQ(owner.editor.begun, 2);
  EXPECT_EQ(owner.editor.ended, 2);
  plugin->setParameterNormalized(5, 0.5);
  EXPECT_EQ(soundA->filter1.cutoff, 2518);
  EXPECT_FLOAT_EQ(slot3->volume, 1.0f);
  ASSERT_NE(automation->parameter(5), nullptr);
  const std::string name(automation->parameter(5)->name());
  // Two parameters share the slot, and the test leaves open which of them lends its name.
  EXPECT_TRUE(name == "Filter 1 Cutoff" || name == "Slot Volume");
  EXPECT_EQ(automation->parameters()[5].get(), automation->parameter(5));
  EXPECT_EQ(automation->automationIndexOf(std::any(cutoff)), 5);

  // Moving to slot 9, then removing.
  assign(cutoff, slotSource(9));
  // A key has one host slot at a time, so assigning slot 9 moves it off slot 5. The volume stays
  // there and still follows the 0.0 sent next.
  EXPECT_EQ(automation->automationIndexOf(std::any(cutoff)), 9);
  plugin->setParameterNormalized(5, 0.0);
  EXPECT_EQ(soundA->filter1.cutoff, 2518) << "no longer on slot 5";
  // An empty parameter removes the pairing. One assignment is left afterwards: the volume on slot
  // 5.
  automation->assign(std::any(cutoff), slotSource(9), {}, {});
  EXPECT_FALSE(automation->automationIndexOf(std::any(cutoff)));
  EXPECT_TRUE(automation->mappingsOf(std::any(cutoff)).empty());
  EXPECT_EQ(perf->mapper.automation().size(), 1u);

  EXPECT_THROW(automation->assign(std::any(5), slotSource(1), {}, {}), std::bad_any_cast);
}

TEST_F(AutomationHandler, Controllers) {
  automation->idle();  // registers the MIDI listener
  const mapping_key res{soundA, Mapped::Filter_1_Resonance};
  assign(res, ctrlSource(1));
  ASSERT_EQ(automation->mappingsOf(std::any(res)).size(), 1u);
  midi({cc(0, 1, 127)});
  EXPECT_FLOAT_EQ(soundA->filter1.resonance, 1.0f);
  EXPECT_TRUE(plugin->parametersChanged);
  // Read as a controller, this event would be number 1 with value 0 and would pull the resonance
  // down to 0.
  midi({MidiEvent(0x90, 0, 1, 0)});  // a note with the controller's number changes nothing
  EXPECT_FLOAT_EQ(soundA->filter1.resonance, 1.0f);

  automation->useLsb = true;
  // Controller 33 is the low half of controller 1 (1 + 32). The pair makes 64 * 128 + 0 = 8192 out
  // of 16383.
  midi({cc(0, 1, 64), cc(0, 33, 0)});
  EXPECT_NEAR(soundA->filter1.resonance, 8192.0 / 16383.0, 1e-6);
  // The low half alone is enough for a change: the high half of 64 is remembered, giving 8192 +
  // 127 = 8319.
  midi({cc(0, 33, 127)});
  EXPECT_NEAR(soundA->filter1.resonance, (8192.0 + 127) / 16383.0, 1e-6);
}

TEST_F(AutomationHandler, SlotEditorAssignmentsFollowTheirSlot) {
  automation->idle();
  SlotEditor& editor = owner.editor.slotEditor_;
  const mapping_key viaEditor{&editor, Mapped::Filter_1_Resonance};
  // The key names the editor, not a sound, and is resolved when it is assigned. No filter is
  // passed, yet the assignment obeys the slot's channel below, unlike the directly keyed one in
  // Controllers, which channel 0 moves.
  assign(viaEditor, ctrlSource(7));
  // Stored for the sound edited now, found through the editor while it still shows it.
  EXPECT_EQ(automation->mappingsOf(std::any(mapping_key{soundA, Mapped::Filter_1_Resonance})).size(), 1u);
  EXPECT_EQ(automation->mappingsOf(std::any(viaEditor)).size(), 1u);
  // The same key now resolves to B, which has no assignment; the one stored for A is untouched, as
  // the controller events that follow show.
  editor.sound = soundB;
  EXPECT_TRUE(automation->mappingsOf(std::any(viaEditor)).empty());

  midi({cc(4, 7, 127)});
  EXPECT_FLOAT_EQ(soundA->filter1.resonance, 0.0f) << "channel 4 is another slot's";
  midi({cc(3, 7, 127)});
  EXPECT_FLOAT_EQ(soundA->filter1.resonance, 1.0f);
  EXPECT_FLOAT_EQ(soundB->filter1.resonance, 0.0f);
  // Another program in the slot: the assignment rests.
  slot3->program = build.programs.at("Q");
  // Slot 3 now plays Q, whose one shape is C, so A can't be reached through the slot and keeps its
  // 1.0. The assignment is not deleted: with P back, the same event sets A to 0.
  midi({cc(3, 7, 0)});
  EXPECT_FLOAT_EQ(soundA->filter1.resonance, 1.0f);
  slot3->program = build.programs.at("P");
  midi({cc(3, 7, 0)});
  EXPECT_FLOAT_EQ(soundA->filter1.resonance, 0.0f);
}

TEST_F(AutomationHandler, SlotFilterRule) {
  const std::any key = mapping_key{slot3, Mapped::Transpose};
  const auto ch = [](int c) { return std::optional<Midi::Channel>(Midi::Channel(c)); };
  const OM::SlotFilter none;
  // A filter without a slot lets everything here through. One with a slot asks whether that slot
  // accepts the event's channel, and a host slot, which comes without a channel, passes.
  EXPECT_TRUE(none(key, ctrlSource(1), ch(9)));
  const OM::SlotFilter onSlot(slot3);
  EXPECT_TRUE(onSlot(key, ctrlSource(1), ch(3)));
  EXPECT_FALSE(onSlot(key, ctrlSource(1), ch(2)));
  EXPECT_TRUE(onSlot(key, slotSource(1), std::nullopt));
  // Channel 16 lies past the sixteen MIDI channels 0 to 15 and stands for all of them, so channel
  // 11 is accepted.
  auto omni = KVLib::makeRef<OM::ProgramSlot>(16, build.programs.at("P"), 0);
  const OM::SlotFilter onOmni(omni.get());
  EXPECT_TRUE(onOmni(key, ctrlSource(1), ch(11)));
}

TEST_F(AutomationHandler, LearnFirstSourceWins) {
  automation->idle();
  const mapping_key res{soundA, Mapped::Filter_1_Resonance};
  const std::any key(res);
  std::vector<Source> heard;
  // The callback gets the source and makes the assignment itself; listening alone assigns nothing.
  automation->listen(key, {}, [&](Source s) {
    heard.push_back(s);
    automation->assign(key, s, automation->parameterFor(key), {});
  });
  EXPECT_TRUE(automation->isListening());
  // Three candidates arrive before the idle tick: controllers 20 and 21 in one block, then host
  // slot 2. The first is kept and the others are dropped, so heard ends up with one entry.
  midi({cc(0, 20, 10), cc(0, 21, 10)});
  plugin->setParameterNormalized(2, 0.5);
  EXPECT_TRUE(heard.empty()) << "delivered on the idle tick";
  automation->idle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], ctrlSource(20));
  EXPECT_FALSE(automation->isListening());
  midi({cc(0, 20, 127)});
  EXPECT_FLOAT_EQ(soundA->filter1.resonance, 1.0f);

  // Host learn, then the learn ends by another slot's selection without an assignment.
  const mapping_key pan{soundA, Mapped::Pan};
  automation->listen(std::any(pan), {}, [&](Source s) { heard.push_back(s); });
  plugin->setParameterNormalized(12, 0.5);
  automation->idle();
  EXPECT_EQ(heard.back(), slotSource(12));
  automation->listen(std::any(pan), {}, [&](Source s) { heard.push_back(s); });
  // Ends the learn before any source came, so the host value sent next is not delivered and heard
  // stays at two entries: controller 20 and slot 12.
  owner.editor.slots.notify();
  EXPECT_FALSE(automation->isListening());
  plugin->setParameterNormalized(12, 0.5);
  automation->idle();
  EXPECT_EQ(heard.size(), 2u);
  // Any editor event and a new sound in the slot editor end it as well.
  for (KVLib::Notifications<>* events : {&owner.editor.state, &owner.editor.slotEditor_.soundChanged}) {
    automation->listen(std::any(pan), {}, [&](Source s) { heard.push_back(s); });
    events->notify();
    EXPECT_FALSE(automation->isListening());
  }
  // A filter that refuses keeps the learn running.
  automation->listen(std::any(pan), [](const std::any&, Source s, auto) { return s.index() == 0; },
                     [&](Source s) { heard.push_back(s); });
  // The filter takes index 0, host slots, and so refuses this controller. A refused source does
  // not use up the learn, which has to be stopped by hand.
  midi({cc(0, 5, 1)});
  automation->idle();
  EXPECT_TRUE(automation->isListening());
  automation->stopListening();
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(AutomationHandler, PerformancesOwnTheirAssignments) {
  automation->idle();
  const mapping_key res{soundA, Mapped::Filter_1_Resonance};
  // A controller and a host slot can hold the same key side by side, which is why two sources are
  // found when this performance is current again.
  assign(res, ctrlSource(1));
  assign(res, slotSource(3));
  OM::Performance* two = owner.bank->performances[1].get();
  owner.bank->currentPerformance = two;
  EXPECT_TRUE(automation->mappingsOf(std::any(res)).empty());
  // The controller is assigned in the first performance, which is no longer current, so the sound
  // stays still although it exists and is reachable there.
  midi({cc(0, 1, 127)});
  EXPECT_FLOAT_EQ(soundA->filter1.resonance, 0.0f);
  const mapping_key other{two->slots[0].get(), Mapped::Transpose};
  assign(other, slotSource(3));
  // Clears the current performance's assignments; the two made in the first performance survive.
  automation->removeAll();
  EXPECT_EQ(two->mapper.automation().size(), 0u);
  owner.bank->currentPerformance = perf;
  EXPECT_EQ(automation->mappingsOf(std::any(res)).size(), 2u);
  // No performance at all: nothing assigned, nothing breaks.
  owner.bank->currentPerformance = nullptr;
  EXPECT_TRUE(automation->mappingsOf(std::any(res)).empty());
  // Both routes, host and MIDI, must cope with a null performance; getting past these calls is the
  // test.
  plugin->setParameterNormalized(3, 1.0);
  midi({cc(0, 1, 1)});
  // Nor is anything assigned into the shared placeholder.
  owner.bank->currentPerformance = OM::Performance::none();
  // The placeholder is shared by everything that has no performance, so an assignment stored in it
  // would show up in later tests.
  assign(res, slotSource(4));
  EXPECT_TRUE(OM::Performance::none()->mapper.automation().empty());
}

TEST_F(AutomationHandler, RelativeValues) {
  // The relative value is the distance from the offset, scaled by the room on that side. Above it:
  // (0.75 - 0.25) / (1 - 0.25) = 0.667. Below it: (0.4 - 0.8) / 0.8 = -0.5. The plain value is
  // kept unscaled, and index 200, past the 128 slots, is ignored.
  owner.bank->automationOffsets[1] = 0.25f;
  owner.bank->automationOffsets[2] = 0.8f;
  automation->parameterChanged(1, 0.75);
  automation->parameterChanged(2, 0.4);
  automation->parameterChanged(200, 0.4);
  EXPECT_FLOAT_EQ(automation->relative[1], 0.5f / 0.75f);
  EXPECT_FLOAT_EQ(automation->relative[2], -0.5f);
  EXPECT_FLOAT_EQ(automation->values[2], 0.4f);
}

TEST_F(AutomationHandler, Purges) {
  OM::AutomationMapper& m = perf->mapper;
  OM::Performance* two = owner.bank->performances[1].get();
  SlotEditor& editor = owner.editor.slotEditor_;
  // Resolves the key first, so one that names the slot editor yields the parameter of the sound it
  // shows at that moment. The editor must therefore have its sound before follow is passed in.
  auto param = [&](const mapping_key& k) { return OM::key_to_parameter(k.resolved()); };
  const mapping_key inA{soundA, Mapped::Pan}, onSlot{slot3, Mapped::Detune}, fx{&perf->effects[2], std::int32_t(0)},
      elsewhere{&two->effects[2], std::int32_t(0)}, follow{&editor, Mapped::Volume};
  perf->effects[2].setType(OMEngine::FxType::Chorus);
  two->effects[2].setType(OMEngine::FxType::Chorus);
  // Goes straight to the mapper, past the handler, so keys are stored as given and follow stays
  // indirect. Five assignments result: two on host slots and three on controllers.
  m.automation().assign(std::any(inA), 1, param(inA), {});
  m.automation().assign(std::any(onSlot), 2, param(onSlot), {});
  m.midi().assign(std::any(fx), 3, param(fx), {});
  m.midi().assign(std::any(elsewhere), 4, param(elsewhere), {});
  editor.sound = soundB;
  m.midi().assign(std::any(follow), 5, param(follow), {});
  // A performance without slots takes only what follows an indirect target.
  EXPECT_TRUE(m.removeMappingsInto(OM::Performance()));
  // One of the five, follow, has gone. Repeating the purge finds nothing and reports false, so the
  // result tells whether anything was removed.
  EXPECT_EQ(m.automation().size() + m.midi().size(), 4u);
  EXPECT_FALSE(m.removeMappingsInto(OM::Performance()));
  // Takes the sound reached through the slot's program, the slot itself and the performance's own
  // effect. The effect of the other performance is outside and stays on controller 4.
  EXPECT_TRUE(m.removeMappingsInto(*perf));
  EXPECT_EQ(m.automation().size(), 0u);
  ASSERT_EQ(m.midi().size(), 1u);
  EXPECT_TRUE(m.midi().find(std::any(elsewhere)));
  EXPECT_FALSE(m.removeMappingsInto(*perf));
}

// Deleting what live assignments reach, then automating them: ASan is the witness.
TEST_F(AutomationHandler, DeletedTargets) {
  automation->idle();
  const mapping_key shape{soundA, Mapped::Volume}, slotKey{slot3, Mapped::Slot_Pan};
  assign(shape, slotSource(1));
  // The slot is named twice, by the key and by the filter, so both are left referring to it once
  // it is deleted.
  assign(slotKey, ctrlSource(9), OM::SlotFilter(slot3));
  // The slot leaves the performance and its program the bank; nothing else keeps them.
  Ref<OM::Program> program = slot3->program;
  // These two references hold the slot and the program while the performance, the bank and the
  // builder let go of them. Resetting both further down is what finally destroys the objects.
  Ref<OM::ProgramSlot> gone = perf->slots[0];
  perf->slots.erase(perf->slots.begin());
  owner.bank->removeProgram(program);
  build.programs.erase("P");
  // These are raw pointers, in the fixture and in the editor. They are cleared before the objects
  // die so that the handler can't be handed a dangling one by the editor.
  soundA = soundB = nullptr;
  slot3 = nullptr;
  owner.editor.slotEditor_.sound = nullptr;
  owner.editor.slotEditor_.slot = nullptr;
  program.reset();
  gone.reset();
  // Drives both dead targets, the sound by host slot 1 and the slot by controller 9 on its old
  // channel 3. The slot still reports the value the host set.
  plugin->setParameterNormalized(1, 0.25);
  midi({cc(3, 9, 100)});
  EXPECT_NEAR(automation->normalized(1), 0.25, 1e-6);
  // The editing code drops what left the performance.
  EXPECT_TRUE(perf->mapper.removeMappingsOutside(*perf));
  EXPECT_EQ(perf->mapper.automation().size() + perf->mapper.midi().size(), 0u);
}

// A control as the binding sees it: events fired by hand, a menu that answers by a chooser.
struct Control : KVPlug::Uix::AutomatedControl {
  Registration onEdit(std::function<void(std::uint64_t)> f) override { return Registration(edits.bind(std::move(f))); }
  Registration onMouse(std::function<void(std::uint64_t, int)> f) override {
    return Registration(mouse.bind(std::move(f)));
  }
  // The binding lives as long as its registrations are stored here; clearing kept unbinds the
  // control.
  void keep(Registration r) override { kept.push_back(std::move(r)); }
  const KVPlug::Uix::AutomationMenu::Item* popup(const KVPlug::Uix::AutomationMenu& menu) override {
    // The copy is for the test to look at afterwards. The chooser gets the caller's own menu,
    // because the item it returns must point into that one; null means nothing was chosen.
    shown = menu;
    ++popups;
    return choose ? choose(menu) : nullptr;
  }

  void drag() {
    edits.notify(KVUi::Event::tag("EDITBEGI"));
    edits.notify(KVUi::Event::tag("EDITCHNG"));
    // Tags are eight characters long, hence the blank at the end.
    edits.notify(KVUi::Event::tag("EDITEND "));
  }
  void rightClick() { mouse.notify(KVUi::Event::tag("MOUSCLCK"), 3); }

  KVLib::Notifications<std::uint64_t> edits;
  KVLib::Notifications<std::uint64_t, int> mouse;
  std::vector<Registration> kept;
  std::function<const KVPlug::Uix::AutomationMenu::Item*(const KVPlug::Uix::AutomationMenu&)> choose;
  KVPlug::Uix::AutomationMenu shown;
  int popups = 0;
};

// The pointer leads into the menu passed in and is good for as long as that menu is. Null when no
// item has the text.
const KVPlug::Uix::AutomationMenu::Item* item(const KVPlug::Uix::AutomationMenu& m, const std::string& text) {
  for (const auto& i : m.items)
    if (i.text == text) return &i;
  return nullptr;
}

std::vector<std::string> texts(const KVPlug::Uix::AutomationMenu& m) {
  std::vector<std::string> r;
  for (const auto& i : m.items) r.push_back(i.text);
  return r;
}

class AutomatedControls : public AutomationHandler {
protected:
  void SetUp() override {
    // The base builds the plug-in and the sound that the dispatcher and the key need. The log is
    // cleared last, so the tests see just the host calls of their own gestures.
    AutomationHandler::SetUp();
    dispatcher = std::make_unique<KVTest::RecordingDispatcher>(plugin, log);
    key = {soundA, Mapped::Filter_1_Resonance};
    log.clear();
  }
  void TearDown() override {
    // The registrations belong to bindings on the handler, so they go while it still exists; the
    // base's TearDown destroys it.
    control.kept.clear();
    dispatcher.reset();
    AutomationHandler::TearDown();
  }
  std::unique_ptr<KVTest::RecordingDispatcher> dispatcher;
  Control control;
  mapping_key key;
};

TEST_F(AutomatedControls, EditGesturesFollowTheSlot) {
  KVPlug::Uix::bindWidget(*automation, control, std::any(key), {});
  control.drag();
  EXPECT_TRUE(log.take().empty()) << "no slot, no host edits";
  // Assigned after binding: the control looks its slot up when the gesture comes, so it need not
  // be bound again.
  assign(key, slotSource(7));
  soundA->filter1.resonance = 0.25f;
  control.drag();
  // The host sees one complete gesture on slot 7, and the value reported is the sound's current
  // resonance of 0.25.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"beginEdit 7", "parameterChanged 7", "performEdit 7 0.25",
                                                  "endEdit 7"}));
  automation->assign(std::any(key), slotSource(7), {}, {});
  control.drag();
  EXPECT_TRUE(log.take().empty());

  Control controllersOnly;
  KVPlug::Uix::bindWidget(*automation, controllersOnly, std::any(key), {}, KVPlug::Uix::ControllersOnly);
  // The key does have a slot now, so the empty log comes from the binding's flag, which also takes
  // "Auto" out of the menu.
  assign(key, slotSource(7));
  controllersOnly.drag();
  EXPECT_TRUE(log.take().empty());
  controllersOnly.rightClick();
  EXPECT_TRUE(item(controllersOnly.shown, "Midi CC"));
  EXPECT_FALSE(item(controllersOnly.shown, "Auto"));
  controllersOnly.kept.clear();

  // A slot past the count (from a document) is refused at the gesture's start.
  automation->assign(std::any(key), slotSource(200), automation->parameterFor(std::any(key)), {});
  try {
    // The assignment to slot 200 was accepted, although there are 128 slots. The index is checked
    // when the edit begins, before any host call is logged.
    control.edits.notify(KVUi::Event::tag("EDITBEGI"));
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "index : 200");
  }
  EXPECT_TRUE(log.take().empty());
}

TEST_F(AutomatedControls, ContextMenu) {
  KVPlug::Uix::bindWidget(*automation, control, std::any(key), {});
  // The menu needs a click of button 3: a click of button 1 and a mere press of button 3 open
  // nothing.
  control.mouse.notify(KVUi::Event::tag("MOUSCLCK"), 1);
  control.mouse.notify(KVUi::Event::tag("MOUSPRES"), 3);
  EXPECT_EQ(control.popups, 0);
  control.rightClick();
  EXPECT_EQ(texts(control.shown), (std::vector<std::string>{"Filter 1 Resonance", "Midi CC", "Auto", "Listen"}));
  EXPECT_TRUE(control.shown.items[0].has(KVPlug::Uix::AutomationMenu::Greyed));
  const auto* auto_ = item(control.shown, "Auto");
  ASSERT_TRUE(auto_ && auto_->submenu);
  // One entry for each of the 128 slots the handler was made with, in columns of 32, so four
  // columns.
  EXPECT_EQ(auto_->submenu->items.size(), 128u);
  EXPECT_EQ(auto_->submenu->items[7].text, "Param007");
  EXPECT_EQ(auto_->submenu->columnSize, 32);
  EXPECT_EQ(item(control.shown, "Midi CC")->submenu->items[7].text, "Main volume");

  // Controller 1 from the shared submenu, then slot 7 from the slot submenu.
  control.choose = [](const auto& m) { return &item(m, "Midi CC")->submenu->items[1]; };
  control.rightClick();
  control.choose = [](const auto& m) { return &item(m, "Auto")->submenu->items[7]; };
  control.rightClick();
  // Without a chooser this click changes nothing and just records the menu. It now has six
  // entries: the four from before, then the assigned slot and the assigned controller, both of
  // which are offered for removal.
  control.choose = nullptr;
  control.rightClick();
  const auto shown = texts(control.shown);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[4], "Filter 1 Resonance") << "slot 7 shows its parameter's name";
  EXPECT_EQ(shown[5], Midi::ctrlName(1));
  EXPECT_TRUE(control.shown.items[4].has(KVPlug::Uix::AutomationMenu::Checked));
  // Greyed now that the key has both a slot and a controller.
  EXPECT_TRUE(item(control.shown, "Listen")->has(KVPlug::Uix::AutomationMenu::Greyed));
  // Choosing the controller item removes that assignment only.
  control.choose = [](const auto& m) { return &m.items[5]; };
  control.rightClick();
  EXPECT_EQ(automation->mappingsOf(std::any(key)), (std::vector<Source>{slotSource(7)}));
}

TEST_F(AutomatedControls, ListenFromTheMenu) {
  // Registers the MIDI listener, so the controller sent below really reaches the learn and is
  // turned down there.
  automation->idle();
  KVPlug::Uix::bindWidget(*automation, control, std::any(key), {}, KVPlug::Uix::SlotsOnly);
  // Stays in place for the whole test, so successive right clicks start the learn, stop it and
  // start it again.
  control.choose = [](const auto& m) { return item(m, "Listen"); };
  control.rightClick();
  EXPECT_TRUE(automation->isListening());
  control.rightClick();
  EXPECT_FALSE(automation->isListening()) << "the second Listen stops it";
  EXPECT_TRUE(automation->mappingsOf(std::any(key)).empty());
  // Slots only: a controller does not count, a host slot does.
  control.rightClick();
  // The controller comes first but is not a slot, so it doesn't win the learn; slot 9 does, and
  // the idle tick assigns it.
  midi({cc(0, 5, 64)});
  plugin->setParameterNormalized(9, 0.5);
  automation->idle();
  EXPECT_EQ(automation->mappingsOf(std::any(key)), (std::vector<Source>{slotSource(9)}));
}

} // namespace
