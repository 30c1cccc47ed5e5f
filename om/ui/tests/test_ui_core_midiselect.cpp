// Selection by playing: the audio thread keeps the latest relevant event of its blocks, the
// idle tick selects the next slot, group and region that would play it, stepping through the
// matches note by note; fields waiting for a note or a controller get it instead.
#include "editortest.h"

#include <om/ui/core/midiselect.h>

#include <kvplug/midi/event.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::MidiSelect;
using OM::Ui::SlotEditor;

namespace {

// Status bytes with the channel bits left at zero, because the channel is handed to MidiEvent as
// an argument of its own.
constexpr int NoteOn = 0x90, Control = 0xB0;

// Plays notes through the fake host and records each selection as a short label, so that a test
// can compare whole sequences of picks. A test builds and installs a bank first, then switches the
// selection on and listens.
class MidiSelection : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
  }
  // The listener handles and the slot editor were made from the editor, and the selection listener
  // captures this fixture, so they go before the base class tears down.
  void TearDown() override {
    handles.clear();
    se.reset();
    Fixture::TearDown();
  }
  MidiSelect& midi() { return editor().midiSelect(); }
  // The handle has to be kept, since the listener lasts only as long as it does. Clearing the
  // handles is how a test unsubscribes.
  void listen() {
    handles.push_back(midi().addSelectionListener([this](const OM::ProgramSlot& s, const OM::Group& g, const OM::Region& r) {
      picked.push_back(label(s, g, r));
    }));
  }
  // "<slot> <group> <wave of the region>".
  std::string label(const OM::ProgramSlot& s, const OM::Group& g, const OM::Region& r) {
    const auto& slots = plugin->bank().currentPerformance->slots;
    // A slot that is not in the current performance yields the number of slots as its index, and a
    // wave unknown to the builder stays "?", so a wrong pick shows up in the label instead of
    // crashing the lookup.
    std::size_t i = 0;
    while (i < slots.size() && slots[i].get() != &s) ++i;
    std::string wave = "?";
    for (const auto& [name, w] : build.waves)
      if (w.get() == r.wave()) wave = name;
    return std::to_string(i) + " " + g.name + " " + wave;
  }
  // All the events go into one block and are followed by a single idle tick, so one call leads to
  // one selection at most, however many notes it holds.
  void play(std::vector<KVPlug::MidiEvent> events) {
    host->block(64, events);
    midi().idle();
  }
  void note(int key, int velocity = 100, int channel = 0) { play({KVPlug::MidiEvent(NoteOn, channel, key, velocity)}); }
  KVLib::Ref<OM::ProgramSlot> slot(std::size_t i) { return plugin->bank().currentPerformance->slots.at(i); }

  std::unique_ptr<SlotEditor> se;
  std::vector<MidiSelect::Handle> handles;
  std::vector<std::string> picked;
};

// Key 60 lies within kick's 0 to 63 and snare's 48 to 127 but below hat's 100, so hat must not
// appear among the picks.
TEST_F(MidiSelection, NotesStepThroughTheRegionsThatPlayThem) {
  build.program({"P", {{"G", "S", {{"kick", 0, 63}, {"snare", 48, 127}, {"hat", 100, 127}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  se = std::make_unique<SlotEditor>(editor(), slot(0));
  midi().setEnabled(true);
  listen();
  for (int i = 0; i < 4; ++i) note(60);
  // Two matches, then a note that finds none after them (three scans), then the first again.
  EXPECT_EQ(picked, (std::vector<std::string>{"0 G kick", "0 G snare", "0 G kick"}));
  // The last pick was kick, the first region of the first group, and the open slot editor has to
  // show that same choice.
  EXPECT_EQ(se->regions().indices(), (std::set<std::size_t>{0}));
  EXPECT_EQ(se->groups().indices(), (std::set<std::size_t>{0}));
}

// Slots 0 and 2 listen on channel 0 and slot 1 on channel 3. Notes on channel 0 therefore pass
// over the middle slot, and a note on channel 3 reaches that one alone.
TEST_F(MidiSelection, TwoSlotsOnOneChannelTakeTurns) {
  build.program({"P", {{"G0", "S", {{"kick"}}}}});
  build.program({"Q", {{"G1", "S", {{"snare"}}}}});
  build.program({"R", {{"G2", "S", {{"hat"}}}}});
  install(build.bank({{"Perf", {{0, "P"}, {3, "R"}, {0, "Q"}}}}));
  se = std::make_unique<SlotEditor>(editor(), slot(0));
  midi().setEnabled(true);
  listen();
  for (int i = 0; i < 3; ++i) note(60);
  EXPECT_EQ(picked, (std::vector<std::string>{"0 G0 kick", "2 G1 snare", "0 G0 kick"}));
  EXPECT_EQ(shared().slotSelection().leadItem(), slot(0).get());
  picked.clear();
  note(60, 100, 3);
  EXPECT_EQ(picked, (std::vector<std::string>{"1 G2 hat"}));
}

TEST_F(MidiSelection, OnlyTheLatestNoteOfTheBlocksCountsAndVelocityZeroIsANote) {
  build.program({"P", {{"G", "S", {{"kick", 0, 63, 0, 0}, {"snare", 64, 127}}}}});
  install(build.bank({{"Perf", {{16, "P"}}}}));
  midi().setEnabled(true);
  listen();
  // Key 10 would play kick, but the later note-on for key 80 replaces it, and the note-off that
  // ends the block does not displace that one.
  play({KVPlug::MidiEvent(NoteOn, 0, 10, 0), KVPlug::MidiEvent(NoteOn, 5, 80, 90), KVPlug::MidiEvent(0x80, 5, 80, 0)});
  EXPECT_EQ(picked, (std::vector<std::string>{"0 G snare"})) << "the last note-on, on any channel of an omni slot";
  midi().reset();
  // By MIDI convention a note-on with velocity 0 is a release. Here it still selects, and it fits
  // kick, whose velocity range is just 0 to 0.
  note(10, 0, 9);
  EXPECT_EQ(picked.back(), "0 G kick");
  picked.clear();
  midi().reset();
  // Two blocks pass before one idle tick. Key 10 from the first is overwritten by key 70 from the
  // second, which falls in snare's 64 to 127.
  host->block(64, {KVPlug::MidiEvent(NoteOn, 0, 10, 0)});
  host->block(64, {KVPlug::MidiEvent(NoteOn, 0, 70, 1)});
  midi().idle();
  EXPECT_EQ(picked, (std::vector<std::string>{"0 G snare"})) << "the later block's note";
  midi().idle();
  EXPECT_EQ(picked.size(), 1u) << "nothing pending after the tick";
}

TEST_F(MidiSelection, WaitingFieldsTakeTheirEventsAndEditsBlockSelection) {
  build.program({"P", {{"G", "S", {{"kick"}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  listen();
  // A selection listener is already registered here, so listening for picks does not by itself ask
  // for MIDI; the switch or a waiting field does.
  EXPECT_FALSE(midi().hooked()) << "nothing wants MIDI yet";
  std::vector<std::string> fields;
  handles.push_back(midi().addControllerListener(
      [&](auto c, auto n, char v) { fields.push_back("cc " + std::to_string(int(c)) + " " + std::to_string(int(n)) + " " + std::to_string(int(v))); }));
  EXPECT_TRUE(midi().hooked());
  {
    Editor::Edit edit(editor(), State::Program);
    play({KVPlug::MidiEvent(Control, 2, 7, 99)});
    note(60);
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"cc 2 7 99"})) << "a controller reaches its field during an edit";
  EXPECT_TRUE(picked.empty()) << "the switch is off";

  handles.push_back(midi().addNoteListener([&](auto c, auto n) {
    fields.push_back("note " + std::to_string(int(c)) + " " + std::to_string(int(n.key)) + " " + std::to_string(int(n.velocity)));
  }));
  midi().setEnabled(true);
  note(61, 33, 4);
  EXPECT_EQ(fields.back(), "note 4 61 33");
  EXPECT_TRUE(picked.empty()) << "a waiting field takes the note instead of the selection";
  midi().setEnabled(false);
  EXPECT_TRUE(midi().hooked()) << "fields still wait";
  handles.clear();
  // With the switch off and the handles gone nothing wants events any more; update() comes before
  // the check so that the hook can follow that state.
  midi().update();
  EXPECT_FALSE(midi().hooked());
}

TEST_F(MidiSelection, AnUndoStepResetsTheCursors) {
  build.program({"P", {{"G", "S", {{"kick"}, {"snare"}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  midi().setEnabled(true);
  listen();
  note(60);
  // The step does nothing in either direction; pushing it is enough. Without the reset the second
  // note would move on to snare, the next region that plays key 60.
  editor().undoQueue().push("step", [] {}, [] {});
  note(60);
  EXPECT_EQ(picked, (std::vector<std::string>{"0 G kick", "0 G kick"})) << "starts again at the first match";
}

} // namespace
