// Program slots and performances: the channel strip a slot shows the engine, the arpeggiator
// pattern in use, identity of copies and duplicates, lookups by identifier and the counters.
#include <om/model/performance.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <stdexcept>

using KVLib::Ref;
using OM::Performance;
using OM::Program;
using OM::ProgramSlot;

namespace {

// Makes slots' programs with limits on both key and velocity, so that either can be what refuses a
// note.
class SlotModel : public ::testing::Test {
protected:
  Ref<Program> program(OMEngine::Quality quality = OMEngine::Quality::Default) {
    auto p = KVLib::makeRef<Program>();
    p->setName("P");
    // Keys 36 to 96 and velocities 10 to 120, given as the low and the high corner.
    p->bounds = {{36, 10}, {96, 120}};
    p->quality = quality;
    auto g = KVLib::makeRef<OM::Group>("g");
    g->regions.push_back(build.region({"a"}));
    p->groups.push_back(g);
    // The second group has no regions. It gives the layer walk a target that is not the first
    // layer.
    p->groups.push_back(KVLib::makeRef<OM::Group>("h"));
    return p;
  }
  ModelTest::Builder build;
};

TEST_F(SlotModel, ChannelsNamesAndNotes) {
  // Channels count from 0, so 16 is one past the last real channel and stands for all of them. The
  // name counts from 1, hence Ch17.
  const ProgramSlot omni(16, program(), 2);
  EXPECT_EQ(omni.name, "Ch17");
  EXPECT_EQ(omni.output, 2);
  for (unsigned c : {0u, 5u, 15u}) EXPECT_TRUE(omni.acceptsChannel(Midi::Channel(c)));
  // 0x103 keeps its low byte, 3, which is named Ch04.
  const ProgramSlot one(0x103, program(), 0);  // only the low eight bits count
  EXPECT_EQ(one.name, "Ch04");
  EXPECT_TRUE(one.acceptsChannel(Midi::Channel(3)));
  EXPECT_FALSE(one.acceptsChannel(Midi::Channel(4)));
  try {
    // The first number past the omni setting is refused in the constructor.
    ProgramSlot bad(17, program(), 0);
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid array<T, N> subscript");
  }

  struct Note {
    int key, velocity;
    bool accepted;
  };
  // Both corners are accepted, so the limits are inclusive. Key 35 fails by key alone and velocity
  // 121 by velocity alone.
  for (const Note n : {Note{36, 10, true}, Note{96, 120, true}, Note{35, 64, false}, Note{60, 121, false}})
    EXPECT_EQ(one.accepts({std::int8_t(n.key), std::int8_t(n.velocity)}), n.accepted) << n.key << " " << n.velocity;
  // A default slot has no usable program and so takes no notes, yet it is a real slot. The shared
  // placeholder is the one that is not.
  const ProgramSlot empty;
  EXPECT_FALSE(empty.accepts({60, 100}));
  EXPECT_TRUE(empty.isReal());
  EXPECT_FALSE(ProgramSlot::none()->isReal());
  EXPECT_EQ(empty.name, "Ch01");
  EXPECT_EQ(empty.color, (KVUi::Color{0, 0, 255, 255}));
}

TEST_F(SlotModel, TheStripTheEngineSees) {
  ProgramSlot slot(0, program(), 0);
  slot.quality = OMEngine::Quality::High;
  EXPECT_EQ(slot.effectiveQuality(), OMEngine::Quality::High);
  slot.program->quality = OMEngine::Quality::Draft;
  // The program's quality wins once it is set. While it is Default, the slot's own applies, as
  // High does above.
  EXPECT_EQ(slot.effectiveQuality(), OMEngine::Quality::Draft);
  EXPECT_EQ(slot.bounds(), slot.program->bounds);
  // A pointer to the program's own bounds, not to a copy, so later edits to the program are seen
  // through it.
  EXPECT_EQ(slot.programBounds(), &slot.program->bounds);

  // Both ways of being silenced have to reach the engine as one answer.
  for (auto m : {KVPlug::Soloable::Muted::True, KVPlug::Soloable::Muted::BySolo}) {
    slot.mute = m;
    EXPECT_TRUE(slot.isMuted());
  }
  slot.mute = KVPlug::Soloable::Muted::False;
  EXPECT_FALSE(slot.isMuted());

  const OM::Group* second = slot.program->groups[1].get();
  // The callback's true ends the walk and that layer is returned. If none is accepted the result
  // is null.
  EXPECT_EQ(slot.forEachLayer([&](OMEngine::Layer& l) { return &l == second; }), second);
  EXPECT_EQ(slot.forEachLayer([](OMEngine::Layer&) { return false; }), nullptr);
  EXPECT_THROW(slot.forEachLayer({}), std::bad_function_call);

  // The pattern in use; a number beyond the eight from a file or host reads the last.
  slot.arpPatterns[3].size = 5;
  // Patterns are numbered 0 to 7. Size 9 marks the last one, so that 8 and 255 can be seen to land
  // on it.
  slot.arpPatterns[7].size = 9;
  slot.arpPattern = 3;
  EXPECT_EQ(slot.arpParams()->size, 5);
  for (std::uint8_t p : {std::uint8_t(8), std::uint8_t(255)}) {
    slot.arpPattern = p;
    EXPECT_EQ(slot.arpParams()->size, 9);
  }
  // The slot keeps its running arpeggiator behind a pointer, and this is a reference to that same
  // object.
  EXPECT_EQ(&slot.arpeggiator(), slot.arpRuntime.get());
}

TEST_F(SlotModel, CopiesAndCounters) {
  ProgramSlot slot(2, program(), 1);
  slot.arpOn = true;
  const ProgramSlot copy(slot);
  EXPECT_EQ(copy.id, slot.id);
  // The copy shares the running arpeggiator and the program, so replacing a slot by its copy does
  // not start either afresh.
  EXPECT_EQ(copy.arpRuntime, slot.arpRuntime);
  EXPECT_EQ(copy.program, slot.program);
  EXPECT_TRUE(copy == slot);
  ProgramSlot switched(slot);
  switched.arpOn = false;
  switched.arpHold = true;
  switched.arpPattern = 4;
  switched.solo = true;
  switched.mute = KVPlug::Soloable::Muted::True;
  // The arpeggiator's switches, the pattern number, solo and mute are left out of equality. The
  // contents of the patterns count, as the changed octave shows.
  EXPECT_TRUE(switched == slot);
  switched.arpPatterns[0].octave = 2;
  EXPECT_FALSE(switched == slot);
  EXPECT_FALSE(ProgramSlot(2, program(), 1) == slot);  // another identifier and program

  // A changed program makes the slot modified, and its own save does not clear that.
  EXPECT_FALSE(slot.isModified());
  slot.program->touch();
  EXPECT_TRUE(slot.isModified());
  slot.markSaved();
  // Saving stops at the slot, unlike a mapping, whose save covers its wave. The program has to be
  // saved by itself.
  EXPECT_TRUE(slot.isModified());
  slot.program->markSaved();
  EXPECT_FALSE(slot.isModified());
  ProgramSlot::none()->touch();
  // The placeholder is shared, so a touch must not leave it looking modified.
  EXPECT_FALSE(ProgramSlot::none()->isModified());
}

TEST_F(SlotModel, Performances) {
  const Performance empty;
  EXPECT_TRUE(empty.slots.empty());
  for (const OMEngine::Effect& e : empty.effects) EXPECT_EQ(e.type(), OMEngine::FxType::None);
  Performance::none()->touch();
  EXPECT_FALSE(Performance::none()->isModified());
  EXPECT_EQ(Performance::none()->name(), "<none>");

  auto perf = KVLib::makeRef<Performance>();
  perf->slots.push_back(KVLib::makeRef<ProgramSlot>(0, program(), 0));
  perf->slots.push_back(KVLib::makeRef<ProgramSlot>(1, program(), 0));
  const auto shape = KVLib::makeRef<OM::SoundParams>("s");
  // Put under the second slot, so the lookup by identifier has to go past the first slot's
  // program.
  perf->slots[1]->program->soundShapes.push_back(shape);

  // Shallow copies share their slots, duplicates do not.
  const Performance copy(*perf);
  EXPECT_TRUE(copy == *perf);
  copy.slots[0]->volume = 0.5f;
  // Both performances hold the same slot object, so a volume set through the copy is heard in the
  // original.
  EXPECT_EQ(perf->slots[0]->volume, 0.5f);
  perf->touch();
  perf->slots[0]->touch();
  const Performance dup = perf->duplicate();
  // The performance and a slot were touched just before, and the duplicate still starts
  // unmodified.
  EXPECT_FALSE(dup.isModified());
  EXPECT_NE(dup.slots[0].get(), perf->slots[0].get());
  // The duplicate's slots are new objects with the old identifiers, and they still point to the
  // same programs. An edit to a program is therefore seen in both performances.
  EXPECT_EQ(dup.slots[0]->id, perf->slots[0]->id);
  EXPECT_EQ(dup.slots[0]->program, perf->slots[0]->program);
  dup.slots[0]->volume = 1.5f;
  // Still the 0.5 set through the shallow copy; the 1.5 went to the duplicate's own slot.
  EXPECT_EQ(perf->slots[0]->volume, 0.5f);
  EXPECT_FALSE(dup == *perf);

  EXPECT_EQ(perf->soundShape(shape->id).get(), shape.get());
  EXPECT_EQ(perf->slot(perf->slots[1]->id).get(), perf->slots[1].get());
  const KVLib::UUID missing = KVLib::UUID::create();
  try {
    perf->slot(missing);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    // The message is the identifier that was not found.
    EXPECT_EQ(e.what(), missing.toString());
  }
  EXPECT_THROW(perf->soundShape(missing), std::invalid_argument);

  // Modified through a slot's program; saving the performance leaves the program modified.
  perf->markSaved();
  EXPECT_FALSE(perf->isModified());
  perf->slots[1]->program->touch();
  EXPECT_TRUE(perf->isModified());
  perf->markSaved();
  EXPECT_TRUE(perf->slots[1]->program->isModified());
  EXPECT_TRUE(perf->isModified());
  // The program is saved first, because it would otherwise keep the performance modified and hide
  // the effect's part in the next check.
  perf->slots[1]->program->markSaved();
  perf->effects[2].touch();
  EXPECT_TRUE(perf->isModified());
  perf->markSaved();
  // Effects belong to the performance itself, so its save clears them, in contrast to the
  // programs.
  EXPECT_FALSE(perf->isModified());

  // Equal but distinct slot objects do not make equal performances.
  Performance other(*perf);
  // The new slot is a copy with the same identifier and contents, so the address is what tells the
  // two apart.
  other.slots[0] = KVLib::makeRef<ProgramSlot>(*perf->slots[0]);
  EXPECT_FALSE(other == *perf);
}

} // namespace
