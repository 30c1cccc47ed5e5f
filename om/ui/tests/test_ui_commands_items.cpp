// The item commands of the group, region and slot panels and of the bank over one small bank,
// one table: each is one undo step or none, the undo gives back the bank's bytes, and the check
// states what the command must have done.
#include "scripted.h"
#include "undotest.h"

#include <om/ui/commands/group.h>
#include <om/ui/core/adding.h>
#include <om/ui/commands/items.h>
#include <om/ui/commands/newitems.h>
#include <om/ui/commands/region.h>
#include <om/ui/commands/wavelist.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/product.h>
#include <om/ui/undo/lambdaaction.h>

#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/plugin/ombrix.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

using namespace OM::Ui;

namespace {

// Declared ahead because the row's functions take the fixture, while the fixture takes the row as
// its parameter.
class ItemTable;

struct ItemRow {
  const char* what;
  // Runs before the undo queue is cleared and the bank's bytes are taken, so it may change the
  // bank freely. It may be empty, as may the check.
  std::function<void(ItemTable&, SlotEditor&)> prepare;
  std::function<void(ItemTable&, SlotEditor&)> command;
  std::function<void(ItemTable&, SlotEditor&)> check;
  // 0 or 1. With 1 the bank must differ after the command and one undo must bring it back; with 0
  // the bank must be unchanged without any undo.
  std::size_t steps;
};

// GoogleTest finds this by the type's namespace and prints the row's description in place of the
// raw bytes of its functions.
void PrintTo(const ItemRow& row, std::ostream* os) { *os << row.what; }

// Keys: group A (shape S) with regions kick 40-60, snare 36-70, hat 52-80; group B (S) with
// kick 0-127; group C (T) with snare 0-63. Bass: group G (S) with kick. P1 plays Keys and Bass,
// P2 plays Keys. The slot editor edits P1's Keys.
class ItemTable : public EditorTest::ScriptedFixture<>, public ::testing::WithParamInterface<ItemRow> {
public:
  void SetUp() override {
    ScriptedFixture::SetUp();
    auto k = build.program({"Keys",
                            {{"A", "S", {{"kick", 40, 60}, {"snare", 36, 70}, {"hat", 52, 80}}},
                             {"B", "S", {{"kick", 0, 127}}},
                             {"C", "T", {{"snare", 0, 63}}}}});
    // T differs from S by more than its name, so a merge keeps the two apart.
    k->soundShapes[1]->volume = 0.5f;
    k->markSaved();
    build.program({"Bass", {{"G", "S", {{"kick", 0, 127}}}}});
    // The bank must be installed before the slot editor is made, which takes its slot from the
    // installed bank's current performance.
    install(build.bank({{"P1", {{0, "Keys"}, {1, "Bass"}}}, {"P2", {{0, "Keys"}}}}));
    slot = std::make_unique<SlotEditor>(editor(), bank().currentPerformance->slots[0]);
  }
  void TearDown() override {
    // The slot editor is built on the editor that the base class takes down, so it has to go
    // first.
    slot.reset();
    ScriptedFixture::TearDown();
  }

  // Looked up anew on each call, since clearing installs another bank. The programs go by
  // position: once a command has removed Keys, keys() gives Bass.
  OM::Bank& bank() { return plugin->editedBank(); }
  OM::Program& keys() { return *bank().programs.at(0); }
  OM::Program& bass() { return *bank().programs.at(1); }

  using Fixture::build;
  using Fixture::editor;
  using Fixture::plugin;
  using Fixture::shared;
  using ScriptedFixture::ui;
  std::unique_ptr<SlotEditor> slot;
};

using Step = std::function<void(ItemTable&, SlotEditor&)>;

// Selects the group alone, then the regions (the first named is the lead).
Step select(std::size_t group, std::vector<std::size_t> regions = {}) {
  // Selecting an item again makes it the lead, so the first named one is selected once more at the
  // end. For regions {2, 1} both are selected and 2 leads. The arguments are captured by value,
  // because the step runs long after this call.
  return [group, regions](ItemTable&, SlotEditor& s) {
    s.groups().selectAndNotify(group, true);
    s.regions().clearAndNotify();
    for (std::size_t r : regions) s.regions().selectAndNotify(r, false);
    if (!regions.empty()) s.regions().selectAndNotify(regions.front(), false);
  };
}
// Takes at least one group: the lead is the front of the list, and an empty list has none. A row
// that wants no group selected clears the selection itself.
Step selectGroups(std::vector<std::size_t> groups) {
  return [groups](ItemTable&, SlotEditor& s) {
    s.groups().clearAndNotify();
    for (std::size_t g : groups) s.groups().selectAndNotify(g, false);
    s.groups().selectAndNotify(groups.front(), false);
  };
}
// The order counts: the selection is made first, then the second step changes the model it refers
// to.
Step both(Step a, Step b) {
  return [a, b](ItemTable& t, SlotEditor& s) {
    a(t, s);
    b(t, s);
  };
}

// "low-high" keys of the group's regions, in list order.
std::string keysOf(const OM::Group& g) {
  std::string out;
  for (const auto& r : g.regions)
    out += (out.empty() ? "" : " ") + std::to_string(r->bounds().low.key) + "-" + std::to_string(r->bounds().high.key);
  return out;
}
// The fades beside the bounds of keysOf tell a moved bound from a moved fade: a region can read
// "36-70" there and "40-66" here.
std::string fadeKeysOf(const OM::Group& g) {
  std::string out;
  for (const auto& r : g.regions)
    out += (out.empty() ? "" : " ") + std::to_string(r->fade().low.key) + "-" + std::to_string(r->fade().high.key);
  return out;
}
std::string namesOf(const OM::Program& p) {
  std::string out;
  for (const auto& g : p.groups) out += (out.empty() ? "" : " ") + g->name;
  return out;
}
template <class List> std::string itemNames(const List& list) {
  std::string out;
  for (const auto& i : list) out += (out.empty() ? "" : " ") + i->name();
  return out;
}
std::string selected(const SlotEditor::Regions& r) {
  // The indices are run together with nothing between, so "345" means regions 3, 4 and 5. This can
  // be read only while every index has one digit.
  std::string out;
  for (std::size_t i : r.indices()) out += std::to_string(i);
  return out;
}

// Regions of A at the given key spans (low key equals the velocity offset, velocities full).
Step regionsOfA(std::vector<std::pair<int, int>> spans) {
  return [spans](ItemTable& t, SlotEditor& s) {
    OM::Group& a = *t.keys().groups[0];
    {
      // The lock covers the change of the model only. It is released before the selections below
      // send their notices.
      ProductLock lock(s.root());
      a.regions.clear();
      for (auto [lo, hi] : spans) a.regions.push_back(t.build.region({"kick", lo, hi}));
    }
    s.groups().selectAndNotify(0, true);
    // The group's regions were all replaced, so the selection gets the list again before indices
    // into it are chosen. In the end every region is selected and the first leads.
    s.regions().setListAndNotify(&a.regions);
    s.regions().clearAndNotify();
    for (std::size_t i = 0; i < spans.size(); ++i) s.regions().selectAndNotify(i, false);
    s.regions().selectAndNotify(0, false);
  };
}

// Gives the region a fresh set of offsets in which just the amp is set. With amp 0 the region has
// an override that changes nothing, which is not the same as having none.
void overrideOn(ItemTable& t, std::size_t region, float amp) {
  auto offsets = std::make_unique<OMEngine::SoundParameterOffsets>();
  offsets->aeg.amp = amp;
  ProductLock lock(t.editor().root());
  t.keys().groups[0]->regions[region]->setOffsets(std::move(offsets));
}

std::vector<ItemRow> regionRows() {
  return {
      {"align low key over 40, 36 and 52 gives 36 to all, fades with it", select(0, {0, 1, 2}),
       [](ItemTable&, SlotEditor& s) { alignLowKey(s); },
       [](ItemTable& t, SlotEditor&) {
         // The lowest of 40, 36 and 52 goes to all three and the high keys stay. The fades lay on
         // the bounds before, so they move along.
         EXPECT_EQ(keysOf(*t.keys().groups[0]), "36-60 36-70 36-80");
         EXPECT_EQ(fadeKeysOf(*t.keys().groups[0]), "36-60 36-70 36-80");
       },
       1},
      {"align high key gives the highest, 80", select(0, {0, 2}), [](ItemTable&, SlotEditor& s) { alignHighKey(s); },
       [](ItemTable& t, SlotEditor&) { EXPECT_EQ(keysOf(*t.keys().groups[0]), "40-80 36-70 52-80"); }, 1},
      {"align of one region with a crossfade only takes the fade away on that side",
       both(select(0, {1}),
            [](ItemTable& t, SlotEditor& s) {
              // Puts both fades inside the bounds 36 to 70, so that the check can see which of
              // them the command takes away.
              ProductLock lock(s.root());
              t.keys().groups[0]->regions[1]->setFadeLowKey(40);
              t.keys().groups[0]->regions[1]->setFadeHighKey(66);
            }),
       [](ItemTable&, SlotEditor& s) { alignLowKey(s); },
       [](ItemTable& t, SlotEditor&) {
         // A single region is its own lowest, so no bound moves. The low fade returns from 40 to
         // 36, while the high fade stays at 66 because only the low side was aligned.
         EXPECT_EQ(keysOf(*t.keys().groups[0]), "40-60 36-70 52-80");
         EXPECT_EQ(fadeKeysOf(*t.keys().groups[0]), "40-60 36-66 52-80");
       },
       1},
      {"align low velocity of regions already aligned changes nothing", select(0, {0, 1}),
       [](ItemTable&, SlotEditor& s) { alignLowVelocity(s); }, {}, 0},
      {"align with no region selected does nothing", select(0), [](ItemTable&, SlotEditor& s) { alignHighVelocity(s); },
       {}, 0},
      {"distribute four regions over 0..127", regionsOfA({{0, 127}, {10, 20}, {30, 40}, {0, 5}}),
       [](ItemTable&, SlotEditor& s) { distributeKeys(s); },
       // Sorted by low then high key: 0-5, 0-127, 10-20, 30-40.
       [](ItemTable& t, SlotEditor&) {
         // The starts are multiples of 127 / 4 = 31.75, rounded: 0, 32, 64 and 95. Each region
         // ends one key below the next start and the last one takes 127. The list order is kept,
         // so the region that was 0-5, fourth in the list but first when sorted, now reads 0-31 at
         // the end.
         EXPECT_EQ(keysOf(*t.keys().groups[0]), "32-63 64-94 95-127 0-31");
         EXPECT_EQ(fadeKeysOf(*t.keys().groups[0]), "32-63 64-94 95-127 0-31");
       },
       1},
      {"distribute more regions than keys: one key each, the top one takes the rest, later ones stay",
       regionsOfA({{60, 60}, {61, 61}, {62, 62}, {62, 62}}), [](ItemTable&, SlotEditor& s) { distributeKeys(s); },
       [](ItemTable& t, SlotEditor&) { EXPECT_EQ(keysOf(*t.keys().groups[0]), "60-60 61-62 62-62 62-62"); }, 1},
      {"distribute keeps regions of equal bounds in selection order", regionsOfA({{0, 63}, {0, 63}, {64, 127}}),
       [](ItemTable&, SlotEditor& s) { distributeKeys(s); },
       [](ItemTable& t, SlotEditor&) { EXPECT_EQ(keysOf(*t.keys().groups[0]), "0-41 42-84 85-127"); }, 1},
      {"duplicate three regions leaves exactly the three copies selected", select(0, {0, 1, 2}),
       [](ItemTable&, SlotEditor& s) { duplicateRegions(s); },
       [](ItemTable& t, SlotEditor& s) {
         // The copies go to the end of the list, so they take the indices 3 to 5, and they are
         // objects of their own. The originals are no longer selected.
         const OM::Group& a = *t.keys().groups[0];
         EXPECT_EQ(keysOf(a), "40-60 36-70 52-80 40-60 36-70 52-80");
         EXPECT_NE(a.regions[3].get(), a.regions[0].get());
         EXPECT_EQ(selected(s.regions()), "345");
       },
       1},
      {"deleting the last two regions selects the new last", select(0, {2, 1}),
       [](ItemTable&, SlotEditor& s) { deleteRegions(s); },
       [](ItemTable& t, SlotEditor& s) {
         // The lead stood at index 2, which is gone, so the selection falls back to the last index
         // left, 0.
         EXPECT_EQ(keysOf(*t.keys().groups[0]), "40-60");
         EXPECT_EQ(selected(s.regions()), "0");
       },
       1},
      {"deleting the first with the lead on it selects the one now there", select(0, {0}),
       [](ItemTable&, SlotEditor& s) { deleteRegions(s); },
       [](ItemTable& t, SlotEditor& s) {
         // The lead's index 0 still exists and now holds the former second region, the one that
         // starts at key 36. The selection keeps the place, not the object.
         EXPECT_EQ(keysOf(*t.keys().groups[0]), "36-70 52-80");
         EXPECT_EQ(selected(s.regions()), "0");
         EXPECT_EQ(s.region().bounds().low.key, 36);
       },
       1},
      {"deleting every region leaves the selection empty", select(0, {0, 1, 2}),
       [](ItemTable&, SlotEditor& s) { deleteRegions(s); },
       [](ItemTable& t, SlotEditor& s) {
         // With no region left there is no index to fall back to; the selection must be empty and
         // not point at 0.
         EXPECT_TRUE(t.keys().groups[0]->regions.empty());
         EXPECT_TRUE(s.regions().empty());
       },
       1},
      {"bake takes a non-lead region's override into the group's sound",
       both(select(0, {0, 1}), [](ItemTable& t, SlotEditor&) { overrideOn(t, 1, -0.25f); }),
       [](ItemTable&, SlotEditor& s) { bakeSoundOverride(s); },
       [](ItemTable& t, SlotEditor& s) {
         // The lead has no override here, so the one of the other selected region is used. Its
         // -0.25 is added to the sound's amp and the region loses its offsets; otherwise the
         // change would be heard twice.
         EXPECT_FALSE(t.keys().groups[0]->regions[1]->offsets());
         EXPECT_EQ(&s.sound(), t.keys().groups[0]->sound.get());
         EXPECT_FLOAT_EQ(s.sound().aeg.amp, OM::SoundParams("x").aeg.amp - 0.25f);
       },
       1},
      {"bake with an all-zero override on the lead bakes nothing",
       both(select(0, {0, 1}),
            [](ItemTable& t, SlotEditor&) {
              // The lead's own override wins even though it is all zero. The 0.25 on the second
              // region is therefore not looked at, and nothing is baked.
              overrideOn(t, 0, 0.0f);
              overrideOn(t, 1, 0.25f);
            }),
       [](ItemTable&, SlotEditor& s) { bakeSoundOverride(s); },
       [](ItemTable& t, SlotEditor&) { EXPECT_TRUE(t.keys().groups[0]->regions[1]->offsets()); }, 0},
      {"bake with no region selected does nothing",
       both(select(0), [](ItemTable& t, SlotEditor&) { overrideOn(t, 1, 0.25f); }),
       [](ItemTable&, SlotEditor& s) { bakeSoundOverride(s); }, {}, 0},
      {"set sound override gives every selected region a copy of the lead's",
       both(select(0, {1, 0, 2}), [](ItemTable& t, SlotEditor&) { overrideOn(t, 1, 0.5f); }),
       [](ItemTable&, SlotEditor& s) { setSoundOverride(s); },
       [](ItemTable& t, SlotEditor&) {
         // Region 1 is named first in the selection and so leads; it alone has an override.
         const auto& r = t.keys().groups[0]->regions;
         for (const auto& region : r) {
           // A failed ASSERT leaves this check only; the test body goes on to count the steps and
           // undo.
           ASSERT_TRUE(region->offsets());
           EXPECT_EQ(region->offsets()->aeg.amp, 0.5f);
         }
         // Different objects with equal values: were they shared, a later edit of one region's
         // override would change the other's too.
         EXPECT_NE(r[0]->offsets().get(), r[1]->offsets().get());
       },
       1},
      {"set sound override with no override anywhere does nothing", select(0, {0, 1}),
       [](ItemTable&, SlotEditor& s) { setSoundOverride(s); }, {}, 0},
      {"reset fades of 36..48 / 1..127 puts the corners on the bounds",
       both(regionsOfA({{36, 48}}),
            [](ItemTable& t, SlotEditor& s) {
              ProductLock lock(s.root());
              auto& r = *t.keys().groups[0]->regions[0];
              // The bounds become 36 to 48 and 1 to 127, with one fade inside them on the key side
              // and one on the velocity side. Resetting must use the region's own lowest velocity
              // 1, not 0.
              r.setLowVelocity(1);
              r.setFadeLowKey(40);
              r.setFadeHighVelocity(100);
            }),
       [](ItemTable&, SlotEditor& s) { resetFades(s); },
       [](ItemTable& t, SlotEditor&) {
         const auto& r = *t.keys().groups[0]->regions[0];
         // Compares all four corners at once, so the low velocity, which had no fade of its own,
         // is covered as well.
         EXPECT_EQ(r.fade(), (Midi::Bounds{{36, 1}, {48, 127}}));
       },
       1},
  };
}

// Group A's coarse and fine, and its first region's shift and tune.
Step pitchOfA(int coarse, int fine, int shift, int tune, std::shared_ptr<KVLib::Ref<OM::Region>> keep = {}) {
  // Copies of the arguments are captured. The copied shared pointer still refers to the caller's
  // one place, so the region stored during the preparation can be seen by the row's check.
  return [=](ItemTable& t, SlotEditor& s) {
    OM::Group& a = *t.keys().groups[0];
    ProductLock lock(s.root());
    a.coarse = std::int8_t(coarse);
    a.fine = std::int8_t(fine);
    a.regions[0]->shift[0] = std::int8_t(shift);
    a.regions[0]->tune[0] = std::int8_t(tune);
    // Holds the region as it was before the command, which also keeps it alive after the group has
    // let go of it.
    if (keep) *keep = a.regions[0];
    s.groups().selectAndNotify(0, true);
  };
}

std::vector<ItemRow> bakeRows() {
  // Shared by one row's preparation and its check. The table lives as long as the test program, so
  // the check empties it at the end and the region is not held on to.
  auto old = std::make_shared<KVLib::Ref<OM::Region>>();
  return {
      {"bake pitch +2/+30 over shift 0, tune +30 gives shift 2, tune 50, on new region objects", pitchOfA(2, 30, 0, 30, old),
       [](ItemTable&, SlotEditor& s) { bakePitch(s); },
       [old](ItemTable& t, SlotEditor&) {
         // Coarse 2 goes onto shift 0, while fine 30 and tune 30 make 60 cents, held at 50. Every
         // region of the group gets the shift, not just the first, and the group's own pitch
         // returns to zero so that it does not count twice.
         const OM::Group& a = *t.keys().groups[0];
         EXPECT_EQ(a.regions[0]->shift[0], 2);
         EXPECT_EQ(a.regions[0]->tune[0], 50);
         EXPECT_EQ(a.regions[1]->shift[0], 2);
         EXPECT_EQ(a.coarse, 0);
         EXPECT_EQ(a.fine, 0);
         EXPECT_NE(a.regions[0].get(), old->get());
         EXPECT_EQ((*old)->tune[0], 30) << "the old region stays as it was for the undo";
         *old = KVLib::Ref<OM::Region>();
       },
       1},
      {"bake pitch wraps in 8 bits", pitchOfA(100, 0, 100, 0), [](ItemTable&, SlotEditor& s) { bakePitch(s); },
       [](ItemTable& t, SlotEditor&) { EXPECT_EQ(t.keys().groups[0]->regions[0]->shift[0], -56); }, 1},
      {"bake pitch of -64 over -64 gives -127, not -128", pitchOfA(-64, -40, -64, -40),
       [](ItemTable&, SlotEditor& s) { bakePitch(s); },
       [](ItemTable& t, SlotEditor&) {
         // Here -64 - 64 = -128 is held at -127 and -80 cents at -50. The upper side differs: in
         // the row above 100 + 100 = 200 is not held but wraps to 200 - 256 = -56.
         EXPECT_EQ(t.keys().groups[0]->regions[0]->shift[0], -127);
         EXPECT_EQ(t.keys().groups[0]->regions[0]->tune[0], -50);
       },
       1},
      {"bake volume 0.5 / pan 0.75 over level 1 / pan 0.5 gives 0.5 and 1 (held)",
       [](ItemTable& t, SlotEditor& s) {
         OM::Group& a = *t.keys().groups[0];
         ProductLock lock(s.root());
         a.volume = 0.5f;
         a.pan = 0.75f;
         a.regions[0]->pan[0] = 0.5f;
         s.groups().selectAndNotify(0, true);
       },
       [](ItemTable&, SlotEditor& s) { bakeVolumePan(s); },
       [](ItemTable& t, SlotEditor&) {
         // The volume is multiplied, 1 x 0.5 = 0.5. The pan is added: 0.5 + 0.75 is held at 1, and
         // the second region's 0 becomes 0.75. The group is left at the neutral values, 1 for
         // volume and 0 for pan.
         const OM::Group& a = *t.keys().groups[0];
         EXPECT_EQ(a.regions[0]->level[0], 0.5f);
         EXPECT_EQ(a.regions[0]->pan[0], 1.0f);
         EXPECT_EQ(a.regions[1]->pan[0], 0.75f);
         EXPECT_EQ(a.volume, 1.0f);
         EXPECT_EQ(a.pan, 0.0f);
       },
       1},
      {"bake with no group selected does nothing", [](ItemTable&, SlotEditor& s) { s.groups().clearAndNotify(); },
       [](ItemTable&, SlotEditor& s) { bakePitch(s); }, {}, 0},
  };
}

std::vector<ItemRow> groupRows() {
  return {
      {"duplicate groups copies the regions and shares the sound", selectGroups({0, 2}),
       [](ItemTable&, SlotEditor& s) { duplicateGroups(s); },
       [](ItemTable& t, SlotEditor& s) {
         // The copies are appended with the first free number in their names and become the
         // selection. They play the very sound objects of their originals, so an edit of a sound
         // reaches both, while each copy has regions of its own.
         const OM::Program& k = t.keys();
         EXPECT_EQ(namesOf(k), "A B C A (1) C (1)");
         EXPECT_EQ(k.groups[3]->sound.get(), k.groups[0]->sound.get());
         EXPECT_NE(k.groups[3]->regions[0].get(), k.groups[0]->regions[0].get());
         EXPECT_EQ(keysOf(*k.groups[3]), keysOf(*k.groups[0]));
         EXPECT_EQ(s.groups().size(), 2u);
         EXPECT_TRUE(s.groups().contains(3) && s.groups().contains(4));
       },
       1},
      {"delete groups selects the group now at the lead's place", selectGroups({0, 1}),
       [](ItemTable&, SlotEditor& s) { deleteGroups(s); },
       [](ItemTable& t, SlotEditor& s) {
         // The lead A stood at index 0. After A and B are gone C has moved there, and the slot
         // editor must now edit C.
         EXPECT_EQ(namesOf(t.keys()), "C");
         EXPECT_EQ(&s.group(), t.keys().groups[0].get());
       },
       1},
      {"delete empty groups drops only groups without regions",
       [](ItemTable& t, SlotEditor& s) {
         ProductLock lock(s.root());
         t.keys().groups[1]->regions.clear();
       },
       [](ItemTable&, SlotEditor& s) { deleteEmptyGroups(s); },
       [](ItemTable& t, SlotEditor&) { EXPECT_EQ(namesOf(t.keys()), "A C"); }, 1},
      {"delete unused items with nothing unused adds no step", {},
       [](ItemTable&, SlotEditor& s) { deleteUnusedItems(s); },
       [](ItemTable& t, SlotEditor&) { EXPECT_EQ(namesOf(t.keys()), "A B C"); }, 0},
      {"delete unused items drops the empty group and then the sound only it played, one step",
       [](ItemTable& t, SlotEditor& s) {
         // C is the one group that plays sound T, so emptying C makes T removable as well.
         ProductLock lock(s.root());
         t.keys().groups[2]->regions.clear();
       },
       [](ItemTable&, SlotEditor& s) { deleteUnusedItems(s); },
       [](ItemTable& t, SlotEditor&) {
         // The order inside the command matters: T counts as unused only after the empty group C
         // is gone. Both removals are one undo step.
         EXPECT_EQ(namesOf(t.keys()), "A B");
         ASSERT_EQ(t.keys().soundShapes.size(), 1u);
         EXPECT_EQ(t.keys().soundShapes[0]->name, "S");
       },
       1},
      {"merge A (lead), B and C appends B's then C's regions to A", selectGroups({0, 1, 2}),
       [](ItemTable&, SlotEditor& s) { mergeGroups(s); },
       [](ItemTable& t, SlotEditor& s) {
         // The lead's regions come first, then those of the others in group order. The keys show
         // that overlapping regions are put together as they are.
         EXPECT_EQ(namesOf(t.keys()), "A");
         EXPECT_EQ(keysOf(*t.keys().groups[0]), "40-60 36-70 52-80 0-127 0-63");
         EXPECT_EQ(s.groups().size(), 1u);
         EXPECT_EQ(&s.group(), t.keys().groups[0].get());
       },
       1},
      {"merge with the lead C after A keeps C at its new place", selectGroups({2, 0}),
       [](ItemTable&, SlotEditor& s) { mergeGroups(s); },
       [](ItemTable& t, SlotEditor& s) {
         // C leads although A comes before it in the program, so C's 0-63 stands first. Removing A
         // moves C from index 2 to 1, and the selection has to follow it.
         EXPECT_EQ(namesOf(t.keys()), "B C");
         EXPECT_EQ(keysOf(*t.keys().groups[1]), "0-63 40-60 36-70 52-80");
         EXPECT_EQ(s.groups().lead(), 1u);
       },
       1},
      {"merge with only the lead selected changes nothing", selectGroups({1}),
       [](ItemTable&, SlotEditor& s) { mergeGroups(s); },
       [](ItemTable& t, SlotEditor& s) {
         // There is nothing to merge into the lead, so no step may be left and the selection stays
         // where it was.
         EXPECT_EQ(namesOf(t.keys()), "A B C");
         EXPECT_EQ(s.groups().size(), 1u);
         EXPECT_EQ(s.groups().lead(), 1u);
       },
       0},
      {"separate moves the overlapping regions of A into new groups", selectGroups({0}),
       [](ItemTable&, SlotEditor& s) {
         // The question and the command must agree: the one says whether there is anything for the
         // other to do.
         EXPECT_TRUE(hasOverlappingSelection(s));
         separateOverlapping(s);
       },
       [](ItemTable& t, SlotEditor& s) {
         const OM::Program& k = t.keys();
         // The number of new groups is left open. Fixed are the rules: no group overlaps within
         // itself, the first new group shares A's sound, exactly the new groups are selected, and
         // all five regions are still there.
         ASSERT_GT(k.groups.size(), 3u);
         for (const auto& g : k.groups) EXPECT_FALSE(g->hasOverlaps()) << g->name;
         EXPECT_EQ(k.groups[3]->sound.get(), k.groups[0]->sound.get());
         EXPECT_EQ(s.groups().size(), k.groups.size() - 3);
         std::size_t regions = 0;
         for (const auto& g : k.groups) regions += g->regions.size();
         EXPECT_EQ(regions, 5u);
       },
       1},
      {"separate with disjoint regions makes no group", selectGroups({1, 2}),
       [](ItemTable&, SlotEditor& s) {
         // B and C overlap in keys with each other, but each holds a single region. Overlaps count
         // within a group, not between groups.
         EXPECT_FALSE(hasOverlappingSelection(s));
         separateOverlapping(s);
       },
       [](ItemTable& t, SlotEditor&) { EXPECT_EQ(t.keys().groups.size(), 3u); }, 0},
  };
}

std::vector<ItemRow> newRows() {
  return {
      {"new group with no region selected is an empty New Group on the last sound", select(0),
       [](ItemTable&, SlotEditor& s) { newGroup(s); },
       [](ItemTable& t, SlotEditor& s) {
         // The group is named and placed last. The last sound of the program is T, not the S that
         // the selected group plays.
         const OM::Program& k = t.keys();
         EXPECT_EQ(namesOf(k), "A B C New Group");
         EXPECT_TRUE(k.groups[3]->regions.empty());
         EXPECT_EQ(k.groups[3]->sound.get(), k.soundShapes.back().get());
         EXPECT_EQ(&s.group(), k.groups[3].get());
       },
       1},
      {"new group takes the two selected regions with it in their order", select(0, {2, 0}),
       [](ItemTable&, SlotEditor& s) { newGroup(s, "Pad"); },
       [](ItemTable& t, SlotEditor&) {
         // The regions are moved, not copied, so A keeps only 36-70. The selection named 2 before
         // 0, yet the new group holds them in list order, 40-60 first.
         EXPECT_EQ(keysOf(*t.keys().groups[0]), "36-70");
         EXPECT_EQ(t.keys().groups[3]->name, "Pad");
         EXPECT_EQ(keysOf(*t.keys().groups[3]), "40-60 52-80");
       },
       1},
      {"new group in a slot without a program makes the program too, one step",
       [](ItemTable&, SlotEditor& s) {
         // Puts the slot on the none program, which stands for an empty slot. The bank still lists
         // Keys and Bass.
         ProductLock lock(s.root());
         s.slot().program = KVLib::Ref<OM::Program>(OM::Program::none());
       },
       [](ItemTable&, SlotEditor& s) { newGroup(s); },
       [](ItemTable& t, SlotEditor& s) {
         // Keys, Bass and the new one. The single step asked for covers both the program and the
         // group, so one undo takes both away.
         ASSERT_EQ(t.bank().programs.size(), 3u);
         EXPECT_EQ(s.slot().program->name(), "New Program");
         EXPECT_EQ(namesOf(s.program()), "New Group");
       },
       1},
      {"new sound is New Sound (made unique) whatever the name, and the selected groups play it",
       [](ItemTable& t, SlotEditor& s) {
         ProductLock lock(s.root());
         // Takes the default name, so the new sound has to become "New Sound (1)".
         t.keys().soundShapes[0]->name = "New Sound";
         selectGroups({0, 2})(t, s);
       },
       [](ItemTable&, SlotEditor& s) { newSound(s, "Lead"); },
       [](ItemTable& t, SlotEditor& s) {
         const OM::Program& k = t.keys();
         ASSERT_EQ(k.soundShapes.size(), 3u);
         // The given name "Lead" has no effect on a sound. Of the groups only the selected 0 and 2
         // change over; group 1 stays on its sound.
         EXPECT_EQ(k.soundShapes[2]->name, "New Sound (1)");
         EXPECT_EQ(k.groups[0]->sound.get(), k.soundShapes[2].get());
         EXPECT_EQ(k.groups[2]->sound.get(), k.soundShapes[2].get());
         EXPECT_NE(k.groups[1]->sound.get(), k.soundShapes[2].get());
         EXPECT_EQ(&s.sound(), k.soundShapes[2].get());
       },
       1},
      {"new region in a slot without a program makes program, sound, group and region in one step",
       [](ItemTable&, SlotEditor& s) {
         ProductLock lock(s.root());
         s.slot().program = KVLib::Ref<OM::Program>(OM::Program::none());
       },
       [](ItemTable&, SlotEditor& s) { newRegion(s, "Pad"); },
       [](ItemTable&, SlotEditor& s) {
         // The missing parents are made on the way down. Program and group take the given name
         // "Pad", the sound keeps its default name, and the new region ends up selected.
         const OM::Program& p = s.program();
         EXPECT_EQ(p.name(), "Pad");
         ASSERT_EQ(p.soundShapes.size(), 1u);
         EXPECT_EQ(p.soundShapes[0]->name, "New Sound");
         ASSERT_EQ(p.groups.size(), 1u);
         EXPECT_EQ(p.groups[0]->name, "Pad");
         EXPECT_EQ(p.groups[0]->sound.get(), p.soundShapes[0].get());
         ASSERT_EQ(p.groups[0]->regions.size(), 1u);
         EXPECT_EQ(selected(s.regions()), "0");
       },
       1},
      {"new program in the bank form joins the list only", {},
       [](ItemTable& t, SlotEditor&) { newProgram(t.editor()); },
       [](ItemTable& t, SlotEditor& s) {
         // This form takes the editor and no slot, so the slot goes on playing Keys.
         EXPECT_EQ(itemNames(t.bank().programs), "Keys Bass New Program");
         EXPECT_EQ(s.slot().program.get(), t.bank().programs[0].get());
       },
       1},
  };
}

std::vector<ItemRow> bankRows() {
  // Looks the program up when the row runs, since no bank is installed while the table is built.
  // The returned reference keeps the program alive while the command takes it out of the list.
  auto keysRef = [](ItemTable& t) { return t.bank().programs.at(0); };
  return {
      {"replacing a program two performances play changes both slots",
       {},
       [keysRef](ItemTable& t, SlotEditor&) { replaceProgram(t.editor(), keysRef(t), t.bank().programs[1]); },
       [](ItemTable& t, SlotEditor&) {
         // Both performances played Keys in their first slot. A slot left behind would still play
         // a program that the bank no longer lists.
         EXPECT_EQ(itemNames(t.bank().programs), "Bass");
         EXPECT_EQ(t.bank().performances[0]->slots[0]->program->name(), "Bass");
         EXPECT_EQ(t.bank().performances[1]->slots[0]->program->name(), "Bass");
       },
       1},
      {"replacing a program by none leaves its slots on the none program", {},
       [keysRef](ItemTable& t, SlotEditor&) {
         replaceProgram(t.editor(), keysRef(t), KVLib::Ref<OM::Program>(OM::Program::none()));
       },
       [](ItemTable& t, SlotEditor&) {
         EXPECT_EQ(itemNames(t.bank().programs), "Bass");
         // An empty slot points at the shared none program, so it is compared by address and not
         // with null.
         EXPECT_EQ(t.bank().performances[1]->slots[0]->program.get(), OM::Program::none());
       },
       1},
      {"replacing a performance by a listed one only removes the old and activates the other", {},
       [](ItemTable& t, SlotEditor&) {
         // P1 is the current performance and P2 is in the list already. P2 must not be listed
         // twice, and the bank must not keep P1 as the current one.
         replacePerformance(t.editor(), t.bank().performances[0], t.bank().performances[1]);
       },
       [](ItemTable& t, SlotEditor&) {
         EXPECT_EQ(itemNames(t.bank().performances), "P2");
         EXPECT_EQ(t.bank().currentPerformance->name(), "P2");
       },
       1},
      {"merging two programs with one shape in common leaves one shape, played by both slots", {},
       [](ItemTable& t, SlotEditor&) { mergePrograms(t.editor(), {t.bank().programs[1], t.bank().programs[0]}); },
       [](ItemTable& t, SlotEditor&) {
         // The program named first gives the name, and its groups come first. The shape S has the
         // same content in both and is kept once, while T differs in volume and stays, which makes
         // two shapes.
         ASSERT_EQ(t.bank().programs.size(), 1u);
         const OM::Program& m = *t.bank().programs[0];
         EXPECT_EQ(m.name(), "Bass");
         EXPECT_EQ(namesOf(m), "G A B C");
         EXPECT_EQ(m.soundShapes.size(), 2u) << "S of both programs is one shape";
         EXPECT_EQ(m.groups[0]->sound.get(), m.groups[1]->sound.get());
         // Each slot of both performances must have moved to the merged program, those that played
         // Bass as well as those that played Keys.
         for (const auto& p : t.bank().performances)
           for (const auto& s : p->slots) EXPECT_EQ(s->program.get(), &m);
       },
       1},
      {"merging one program does nothing", {},
       [](ItemTable& t, SlotEditor&) { mergePrograms(t.editor(), {t.bank().programs[0]}); }, {}, 0},
      {"merging two performances makes one of all their slots, active", {},
       [](ItemTable& t, SlotEditor&) { mergePerformances(t.editor(), t.bank().performances); },
       [](ItemTable& t, SlotEditor&) {
         // P1 brings two slots and P2 one. The slots are joined even though two of them play the
         // same program.
         ASSERT_EQ(t.bank().performances.size(), 1u);
         EXPECT_EQ(t.bank().performances[0]->slots.size(), 3u);
         EXPECT_EQ(t.bank().currentPerformance.get(), t.bank().performances[0].get());
       },
       1},
      {"deleting the first of three performances activates the second",
       [](ItemTable& t, SlotEditor&) {
         // The third performance is pushed straight into the list as part of the preparation, so
         // it leaves no step of its own.
         auto p = KVLib::makeRef<OM::Performance>();
         p->setName("P3");
         ProductLock lock(t.editor().root());
         t.bank().performances.push_back(p);
       },
       [](ItemTable& t, SlotEditor&) { deletePerformance(t.editor(), t.bank().performances[0]); },
       [](ItemTable& t, SlotEditor&) {
         // The next performance moves into the place of the deleted one and becomes current. The
         // row below covers the end of the list, where the one before has to take over.
         EXPECT_EQ(itemNames(t.bank().performances), "P2 P3");
         EXPECT_EQ(t.bank().currentPerformance->name(), "P2");
       },
       1},
      {"deleting the last performance activates the one before", {},
       [](ItemTable& t, SlotEditor&) { deletePerformance(t.editor(), t.bank().performances[1]); },
       [](ItemTable& t, SlotEditor&) { EXPECT_EQ(t.bank().currentPerformance->name(), "P1"); }, 1},
      {"duplicating a performance gives slots of its own",
       {}, [](ItemTable& t, SlotEditor&) { duplicatePerformance(t.editor(), t.bank().performances[0]); },
       [](ItemTable& t, SlotEditor&) {
         // The copy is appended, made current and given a numbered name. Separate slot objects let
         // it be edited without changing P1.
         ASSERT_EQ(t.bank().performances.size(), 3u);
         EXPECT_EQ(t.bank().performances[2]->name(), "P1 (1)");
         EXPECT_NE(t.bank().performances[2]->slots[0].get(), t.bank().performances[0]->slots[0].get());
         EXPECT_EQ(t.bank().currentPerformance.get(), t.bank().performances[2].get());
       },
       1},
      {"deleting the only program with autoCreateSoundItems on leaves a New Program",
       [](ItemTable& t, SlotEditor&) {
         ProductLock lock(t.editor().root());
         // The slot that played Bass is moved to Keys before Bass leaves the list, so no slot is
         // left on an unlisted program.
         t.bank().performances[0]->slots[1]->program = t.bank().programs[0];
         std::erase_if(t.bank().programs, [](const auto& p) { return p->name() == "Bass"; });
         t.editor().settings().autoCreateSoundItems = true;
       },
       [](ItemTable& t, SlotEditor&) { deleteProgram(t.editor(), t.bank().programs[0]); },
       [](ItemTable& t, SlotEditor&) {
         // The replacement also goes into the slots that played the deleted program, in every
         // performance and not just the current one.
         EXPECT_EQ(itemNames(t.bank().programs), "New Program");
         EXPECT_EQ(t.bank().performances[1]->slots[0]->program->name(), "New Program");
       },
       1},
      {"deleting the only program with autoCreateSoundItems off leaves the none program",
       [](ItemTable& t, SlotEditor&) {
         ProductLock lock(t.editor().root());
         t.bank().performances[0]->slots[1]->program = t.bank().programs[0];
         std::erase_if(t.bank().programs, [](const auto& p) { return p->name() == "Bass"; });
         // Set explicitly, so that this row does not depend on the default of the setting.
         t.editor().settings().autoCreateSoundItems = false;
       },
       [](ItemTable& t, SlotEditor&) { deleteProgram(t.editor(), t.bank().programs[0]); },
       [](ItemTable& t, SlotEditor&) {
         // With the setting off the list stays empty, and the slots fall back to the none program.
         EXPECT_TRUE(t.bank().programs.empty());
         EXPECT_EQ(t.bank().performances[1]->slots[0]->program.get(), OM::Program::none());
       },
       1},
      {"duplicating a program shares no group with it", {},
       [](ItemTable& t, SlotEditor&) { duplicateProgram(t.editor(), t.bank().programs[0]); },
       [](ItemTable& t, SlotEditor&) {
         ASSERT_EQ(t.bank().programs.size(), 3u);
         EXPECT_EQ(t.bank().programs[2]->name(), "Keys (1)");
         // The groups must be copied too: with a shared group an edit in one program would show in
         // the other.
         EXPECT_NE(t.bank().programs[2]->groups[0].get(), t.bank().programs[0]->groups[0].get());
       },
       1},
      {"duplicating the slot's program puts the copy in the slot", {},
       [](ItemTable&, SlotEditor& s) { duplicateSlotProgram(s); },
       [](ItemTable& t, SlotEditor& s) {
         // Only the edited slot changes over. P2 plays the same program and must stay on the
         // original.
         EXPECT_EQ(s.slot().program->name(), "Keys (1)");
         EXPECT_EQ(t.bank().performances[1]->slots[0]->program->name(), "Keys");
       },
       1},
      {"deleting the selected slot",
       [](ItemTable& t, SlotEditor&) { t.shared().slotSelection().selectAndNotify(0, true); },
       [](ItemTable& t, SlotEditor&) { deleteSlot(t.editor()); },
       [](ItemTable& t, SlotEditor&) {
         ASSERT_EQ(t.bank().performances[0]->slots.size(), 1u);
         EXPECT_EQ(t.bank().performances[0]->slots[0]->program->name(), "Bass");
         // The slot of Bass has moved up to index 0, and the selection stays valid by pointing at
         // it.
         EXPECT_EQ(t.shared().slotSelection().lead(), 0u);
       },
       1},
      {"duplicating the selected slot gives a slot with an identifier of its own",
       [](ItemTable& t, SlotEditor&) { t.shared().slotSelection().selectAndNotify(1, true); },
       [](ItemTable& t, SlotEditor&) { duplicateSlot(t.editor()); },
       [](ItemTable& t, SlotEditor&) {
         const auto& slots = t.bank().performances[0]->slots;
         ASSERT_EQ(slots.size(), 3u);
         // The program is shared, not copied, but the identifier must be new, or the two slots
         // could not be told apart. The copy is selected.
         EXPECT_EQ(slots[2]->program.get(), slots[1]->program.get());
         EXPECT_NE(slots[2]->id, slots[1]->id);
         EXPECT_EQ(t.shared().slotSelection().lead(), 2u);
       },
       1},
      {"delete unused removes the program no slot plays, then the waves only it played",
       [](ItemTable& t, SlotEditor& s) {
         // No slot plays Spare. Its ride is also played by a cell of M, its hat also by Keys, and
         // tom is played by nothing: three cases the wave list has to tell apart.
         auto spare = t.build.program({"Spare", {{"X", "S", {{"ride", 0, 127}, {"hat", 0, 127}}}}});
         auto m = t.build.matrix({"M", 1, 1, {"ride"}});
         ProductLock lock(s.root());
         t.bank().insertProgram(spare);
         t.bank().addMapping(*spare->groups[0]->regions[0]);
         t.bank().addWaveMatrix(m);
         t.bank().addWave(t.build.wave("tom"));
       },
       [](ItemTable& t, SlotEditor&) { deleteUnused(t.editor(), {State::ProgramList, State::WaveList}); },
       [](ItemTable& t, SlotEditor&) {
         // The matrix list was not asked for, so M stays although no region plays it, and what
         // stays in the bank still counts as using its waves.
         EXPECT_EQ(itemNames(t.bank().programs), "Keys Bass");
         EXPECT_EQ(itemNames(t.bank().waveMatrices), "M");
         // ride stays for the kept matrix; tom goes.
         EXPECT_EQ(itemNames(t.bank().waves), "kick snare hat ride");
       },
       1},
      {"delete unused with the default states keeps a matrix a region plays and the waves of its cells",
       [](ItemTable& t, SlotEditor& s) {
         auto spare = t.build.program({"Spare", {{"X", "S", {{"tom", 0, 127}}}}});
         auto m = t.build.matrix({"M", 1, 1, {"ride"}});
         auto idle = t.build.matrix({"Idle", 1, 1, {"crash"}});
         ProductLock lock(s.root());
         t.bank().insertProgram(spare);
         t.bank().addMapping(*spare->groups[0]->regions[0]);
         t.bank().addWaveMatrix(m);
         t.bank().addWaveMatrix(idle);
         // Group B's region now plays M, which makes M used; Idle has no such user. The kick it
         // played before is still played by group A and by Bass.
         t.keys().groups[1]->regions[0]->setSource(OM::Mapping::Source(std::in_place_index<1>, m));
       },
       [](ItemTable& t, SlotEditor&) { deleteUnused(t.editor()); },
       [](ItemTable& t, SlotEditor&) {
         // The removals build on each other: tom goes with Spare and crash with Idle, while ride
         // stays because the kept matrix M needs it.
         EXPECT_EQ(itemNames(t.bank().programs), "Keys Bass");
         EXPECT_EQ(itemNames(t.bank().waveMatrices), "M");
         EXPECT_EQ(itemNames(t.bank().waves), "kick snare hat ride");
       },
       1},
      {"delete unused matrices removes only the matrices no mapping plays",
       [](ItemTable& t, SlotEditor& s) {
         // Played is used directly by a region, Inner just through a cell of Outer, and Idle not
         // at all. Looking at the regions alone would wrongly remove Inner.
         auto played = t.build.matrix({"Played", 1, 1, {"kick"}});
         auto inner = t.build.matrix({"Inner", 1, 1, {"hat"}});
         auto outer = t.build.matrix({"Outer", 1, 1, {"matrix:Inner"}});
         auto idle = t.build.matrix({"Idle", 1, 1, {"snare"}});
         ProductLock lock(s.root());
         for (const auto& m : {played, inner, outer, idle}) t.bank().addWaveMatrix(m);
         t.keys().groups[1]->regions[0]->setSource(OM::Mapping::Source(std::in_place_index<1>, played));
         t.keys().groups[2]->regions[0]->setSource(OM::Mapping::Source(std::in_place_index<1>, outer));
       },
       [](ItemTable& t, SlotEditor&) { deleteUnused(t.editor(), {State::MatrixList}); },
       // Inner is played only by a cell of Outer, and stays with it.
       [](ItemTable& t, SlotEditor&) { EXPECT_EQ(itemNames(t.bank().waveMatrices), "Played Inner Outer"); }, 1},
      {"duplicating a sound gives it a unique name and a new identifier, played by the selected groups",
       both(selectGroups({1}), [](ItemTable&, SlotEditor& s) { s.sounds().selectAndNotify(0, true); }),
       [](ItemTable&, SlotEditor& s) { duplicateSound(s); },
       [](ItemTable& t, SlotEditor&) {
         // The sound selection picks what is copied, S, and the group selection picks who plays
         // the copy, B. Group A keeps the original S.
         const OM::Program& k = t.keys();
         ASSERT_EQ(k.soundShapes.size(), 3u);
         EXPECT_EQ(k.soundShapes[2]->name, "S (1)");
         EXPECT_NE(k.soundShapes[2]->id, k.soundShapes[0]->id);
         EXPECT_EQ(k.groups[1]->sound.get(), k.soundShapes[2].get());
         EXPECT_EQ(k.groups[0]->sound.get(), k.soundShapes[0].get());
       },
       1},
      {"deleting a sound gives its groups the neighbouring sound",
       [](ItemTable&, SlotEditor& s) { s.sounds().selectAndNotify(0, true); },
       [](ItemTable&, SlotEditor& s) { deleteSound(s); },
       [](ItemTable& t, SlotEditor&) {
         // Groups A and B played S and move to T; C was on T already. No group may be left with a
         // sound that the program does not list.
         const OM::Program& k = t.keys();
         ASSERT_EQ(k.soundShapes.size(), 1u);
         EXPECT_EQ(k.soundShapes[0]->name, "T");
         for (const auto& g : k.groups) EXPECT_EQ(g->sound.get(), k.soundShapes[0].get()) << g->name;
       },
       1},
      {"assigning an icon is one step", {},
       [](ItemTable&, SlotEditor& s) { assignIcon(s, KVLib::makeRef<OM::Icon>(KVLib::URL::fromPath("/nonexistent/icon.png"))); },
       [](ItemTable&, SlotEditor& s) { EXPECT_TRUE(s.program().icon); }, 1},
  };
}

std::vector<ItemRow> allRows() {
  std::vector<ItemRow> rows;
  for (auto part : {regionRows(), groupRows(), bakeRows(), newRows(), bankRows()}) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

TEST_P(ItemTable, IsOneStepOrNoneAndUndoGivesTheBankBack) {
  const ItemRow& row = GetParam();
  // An empty function must not be called, since std::function would throw; rows written with {}
  // rely on this test.
  if (row.prepare) row.prepare(*this, *slot);
  // Whatever the preparation recorded is dropped here, so the count below is the command's alone.
  editor().undoQueue().clear();
  const std::string before = UndoTest::writerBytes(bank());
  row.command(*this, *slot);
  // Has to come before the undo, which takes away what it looks at.
  if (row.check) row.check(*this, *slot);
  EXPECT_EQ(editor().undoQueue().undoActions().size(), row.steps);
  if (row.steps == 1) {
    // Compared inside EXPECT_TRUE, so a failure does not print two whole banks. Without this check
    // a command that did nothing but leave a step would pass.
    EXPECT_TRUE(UndoTest::writerBytes(bank()) != before) << "the command changed nothing";
    editor().undo();
  }
  // Serves both cases: after the undo for a row with one step, and straight after the command for
  // a row with none.
  EXPECT_TRUE(UndoTest::writerBytes(bank()) == before) << "the bank is not as it was";
}

// The tests are numbered by their place in the table, so a row put in the middle changes the
// numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Rows, ItemTable, ::testing::ValuesIn(allRows()));

// Borrows the bank and the slot editor of the table for plain tests. They have no parameter, so
// they must not call GetParam.
class ItemQuestions : public ItemTable {};

// In these tests button 0 agrees to the question and button 1 is Cancel.
EditorTest::Scripted::Answer button(int index) {
  EditorTest::Scripted::Answer a;
  a.button = index;
  return a;
}

// An item already in its list takes no part in the walk for a free name: it would clash with
// itself, and every new use would rename it again ("Bass (1)", "Bass (2)").
TEST_F(ItemQuestions, AnItemAlreadyListedKeepsItsName) {
  KVLib::Ref<OM::Program> listed(&bass());
  // Clears the modified mark, so that a renaming or a needless change in the loop would show.
  bass().markSaved();
  // The first round puts Bass into a slot that played Keys, and the second sets it where it
  // already is. Neither may count the name up.
  for (int round = 0; round < 2; ++round) {
    setProgram(*slot, listed);
    EXPECT_EQ(slot->slot().program.get(), listed.get());
    EXPECT_EQ(bass().name(), "Bass");
    EXPECT_FALSE(bass().isModified());
  }
  EXPECT_EQ(itemNames(bank().programs), "Keys Bass");
  KVLib::Ref<OM::Performance> p1 = bank().performances.at(0);
  addPerformance(editor(), p1);
  EXPECT_EQ(itemNames(bank().performances), "P1 P2");
  // One that joins gets a free name.
  auto copy = KVLib::makeRef<OM::Program>(bass().clone());
  // The clone has the same name but is another object. Being in the list is a matter of identity,
  // so this one does clash and is renamed.
  addProgram(editor(), copy);
  EXPECT_EQ(copy->name(), "Bass (1)");
}

TEST_F(ItemQuestions, ClearingAsksAndCancelKeepsEverything) {
  // Leaves one undo step, so that there is something for the two questions to protect.
  newGroup(*slot);
  ASSERT_EQ(editor().undoQueue().undoActions().size(), 1u);
  const std::string before = UndoTest::writerBytes(bank());
  ui->answers = {button(1), {}};  // Cancel, then the dialog closed
  clearBank(editor());
  clearUndoQueue(editor());
  // A cancel and a closed dialog must both count as no.
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
  EXPECT_EQ(editor().undoQueue().undoActions().size(), 1u);
  ASSERT_EQ(ui->questions.size(), 2u);
  EXPECT_EQ(ui->questions[0].title, "Clear bank");
  EXPECT_EQ(ui->questions[0].text, "Really clear bank? This cannot be undone.");
  EXPECT_EQ(ui->questions[1].text, "Really clear undo queue? This cannot be undone.");

  ui->answers = {button(0)};
  clearUndoQueue(editor());
  EXPECT_TRUE(editor().undoQueue().undoActions().empty());
  // Clearing the queue forgets the steps but does not undo them: the new group is still in the
  // bank.
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
}

TEST_F(ItemQuestions, ClearBankInstallsAnEmptyBankWithoutUndo) {
  // The slot editor edits a slot of the bank that is about to be replaced, so it is given up
  // first.
  slot.reset();
  newProgram(editor());
  ui->answers = {button(0)};
  clearBank(editor());
  // What the new bank holds is the "autoCreateSoundItems" setting's business; nothing old stays.
  for (const auto& p : bank().programs) EXPECT_TRUE(p->name() != "Keys" && p->name() != "Bass") << p->name();
  for (const auto& p : bank().performances) EXPECT_TRUE(p->name() != "P1" && p->name() != "P2") << p->name();
  EXPECT_EQ(bank().name(), "New Bank");
  EXPECT_TRUE(editor().undoQueue().undoActions().empty());
}

TEST_F(ItemQuestions, DfdBufferSizeAsksThenStoresAndClearsUndo) {
  newGroup(*slot);
  const auto size = editor().settings().dfdBufferSize;
  ui->answers = {button(1)};
  setDfdBufferSize(editor(), 3 * 4096);
  // The question comes before any effect: after a cancel neither the setting nor the undo queue
  // has changed.
  EXPECT_EQ(editor().settings().dfdBufferSize, size);
  EXPECT_EQ(editor().undoQueue().undoActions().size(), 1u);
  ASSERT_EQ(ui->questions.size(), 1u);
  EXPECT_EQ(ui->questions[0].text, "Change DFD buffer size? This will clear undo queue and kill all sounds.");

  ui->answers = {button(0)};
  setDfdBufferSize(editor(), 3 * 4096);
  EXPECT_EQ(editor().settings().dfdBufferSize, 3u * 4096u);
  EXPECT_TRUE(editor().undoQueue().undoActions().empty());
}

TEST_F(ItemQuestions, PreviewIsOffWhileSuspendedAndComesBackAsItWas) {
  // Both states are tried, because a restore that simply turned the preview on would pass with the
  // first alone.
  for (bool on : {true, false}) {
    editor().preview().setEnabled(on);
    const bool was = suspendPreview(editor());
    EXPECT_EQ(was, on);
    EXPECT_FALSE(editor().preview().enabled());
    restorePreview(editor(), was);
    EXPECT_EQ(editor().preview().enabled(), on);
  }
}

// The host saves or reads the plug-in's state while a browsed wave is previewed in a region.
class StatePreview : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    program("P");
    install(build.bank({{"Perf", {{0, "P"}}}}));
    editor().settings().autoplayWavesInBrowser = false;
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    // The browsed wave is put into the selected region, so one has to be selected before a preview
    // can start.
    se->regions().selectAndNotify(0, true);
    editor().preview().setMode(2);
  }
  void TearDown() override {
    // The slot editor goes before the fixture takes down the editor and the plug-in it works on.
    se.reset();
    Fixture::TearDown();
  }
  // The whole state as the host gets it; empty when the save failed.
  std::string saved() {
    // An empty text can thus only mean failure, and the tests check for it before they compare
    // states.
    std::ostringstream out;
    return plugin->saveState(out, std::string()) ? out.str() : std::string();
  }
  // Installs a wave of its own as the selected region's preview; whether it is installed.
  bool previewWave(const std::string& name = "browsed.wav") {
    ModelTest::soxSine(path(name), 500);
    editor().preview().select(KVLib::URL::fromPath(path(name)));
    // Selecting leaves loading to the queued tasks; asked without running them, the answer could
    // come too early.
    drainTasks();
    return editor().preview().previewing();
  }
  // Fetched through the plug-in each time, because loading a state replaces the bank and an older
  // pointer would be stale.
  OM::Wave* regionWave() { return plugin->bank().programs.at(0)->groups.at(0)->regions.at(0)->wave(); }

  std::unique_ptr<SlotEditor> se;
};

TEST_F(StatePreview, SavingWritesTheBankWithoutThePreviewAndTurnsItBackOn) {
  editor().preview().setEnabled(true);
  const std::string before = saved();
  ASSERT_FALSE(before.empty());
  OM::Wave* const kick = regionWave();
  ASSERT_TRUE(previewWave());
  // Shows that the preview really took the region's wave; otherwise the equal states below would
  // prove nothing.
  ASSERT_NE(regionWave(), kick);

  EXPECT_EQ(saved(), before) << "the state holds the bank as it is without the preview";
  EXPECT_TRUE(editor().preview().enabled());
  // The switch returns but the previewed wave does not: after a save the region plays its own wave
  // until another file is browsed.
  EXPECT_FALSE(editor().preview().previewing());
  EXPECT_EQ(regionWave(), kick);
  // The switch is on again: the next browsed file is previewed.
  EXPECT_TRUE(previewWave("next.wav"));
}

TEST_F(StatePreview, SavingOrLoadingWithThePreviewOffLeavesItOff) {
  const std::string state = saved();
  ASSERT_FALSE(state.empty());
  editor().preview().setEnabled(false);
  // With the preview off the state must be the same as with it on, so the switch is no part of
  // what is saved.
  EXPECT_EQ(saved(), state);
  EXPECT_FALSE(editor().preview().enabled());
  std::istringstream in(state);
  EXPECT_TRUE(plugin->loadState(in, std::string()));
  EXPECT_FALSE(editor().preview().enabled());
}

TEST_F(StatePreview, LoadingTakesThePreviewBackFirstAndTurnsItBackOn) {
  editor().preview().setEnabled(true);
  const std::string state = saved();
  // The state was saved before this, so the load meets a region that holds a borrowed wave. It has
  // to be given back before the bank it belongs to is replaced.
  ASSERT_TRUE(previewWave());
  std::istringstream in(state);
  ASSERT_TRUE(plugin->loadState(in, std::string()));
  EXPECT_TRUE(editor().preview().enabled());
  EXPECT_FALSE(editor().preview().previewing());
  EXPECT_EQ(saved(), state) << "the loaded bank is the saved one, no preview left in it";
}

// The walk that starts the list again after every clash: what unique names must stay.
std::string walkedName(const std::string& name, const std::vector<std::string>& items) {
  // After each new candidate the list is read from the start, because an earlier item may hold the
  // new name. With "Bass (1)" before "Bass", the name "Bass" clashes at the second item, and "Bass
  // (1)" is then found at the first. The walk ends after a whole pass without a clash.
  std::string candidate = name;
  for (bool clash = true; clash;) {
    clash = false;
    for (const std::string& item : items)
      if (item == candidate) {
        candidate = OM::nextName(name, candidate);
        clash = true;
        break;
      }
  }
  return candidate;
}

TEST(UniqueNames, OnePassGivesTheNamesOfTheWalk) {
  struct Case {
    std::string name;
    std::vector<std::string> items;
    std::string expected;
  };
  // Gaps are filled, and case counts. "(01)" or "(+1)" do not block "(1)". A last number after
  // white space counts up itself, "Pad 9" to "Pad 12", while "Pad9" gets a suffix. A leading zero
  // is lost once a name counts up, so "Take 07" goes through "Take 8" to "Take 9". A name that
  // clashes with nothing stays as it is, however long its number.
  const std::vector<Case> cases{
      {"Bass", {"Bass", "Bass (1)"}, "Bass (2)"},
      {"Bass", {"Bass (1)", "Bass", "Bass (3)", "Bass (2)"}, "Bass (4)"},
      {"Bass", {"Bass", "Bass (2)"}, "Bass (1)"},
      {"Bass", {"Bass (1)"}, "Bass"},
      {"Bass", {"bass"}, "Bass"},
      {"Bass", {"Bass", "Bass (01)", "Bass (+1)", "Bass (1 )", "Bass ()"}, "Bass (1)"},
      {"Pad 9", {"Pad 9", "Pad 10", "Pad 11"}, "Pad 12"},
      {"Pad9", {"Pad9"}, "Pad9 (1)"},
      {"Take 07", {"Take 07", "Take 8", "Take 08"}, "Take 9"},
      {"Pad (1)", {"Pad (1)", "Pad (2)", "Pad (1) (1)"}, "Pad (3)"},
      {"Pad 2 (3)", {"Pad 2 (3)", "Pad 2 (4)", "Pad 3 (5)"}, "Pad 2 (5)"},
      {"Pad\t5", {"Pad\t5", "Pad 6"}, "Pad\t6"},
      {"(4)", {"(4)", "(4) (1)"}, "(4) (2)"},
      {"A (", {"A (", "A ( (1)"}, "A ( (2)"},
      {"", {"", " (1)"}, " (2)"},
      {"Pad 2147483646", {"Pad 2147483646", "Pad 2147483647"}, "Pad 2147483648"},
      {"Pad 99999999999", {"Pad"}, "Pad 99999999999"},
  };
  // uniqueName asks a function for the name of each item; here the items are the names. The
  // written return type makes it give a reference and not a copy.
  const auto self = [](const std::string& s) -> const std::string& { return s; };
  for (const Case& c : cases) {
    // Both ways are held against the written name, so that an error they share cannot hide.
    EXPECT_EQ(OM::uniqueName(c.name, c.items, self), c.expected) << c.name;
    EXPECT_EQ(walkedName(c.name, c.items), c.expected) << c.name;
  }

  // Past the last number of 32 bits both give up the same way.
  const std::vector<std::string> full{"Pad 2147483647", "Pad 2147483648"};
  EXPECT_THROW(OM::uniqueName(full[0], full, self), std::out_of_range);
  EXPECT_THROW(walkedName(full[0], full), std::out_of_range);

  // Shuffled numbered lists with gaps: the first free number, whatever the order.
  std::mt19937 random(53);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> items{"Bass"};
    // Leaves out about one number in four, which makes the gaps.
    for (int n = 1; n < 60; ++n)
      if (random() % 4) items.push_back("Bass (" + std::to_string(n) + ")");
    std::shuffle(items.begin(), items.end(), random);
    EXPECT_EQ(OM::uniqueName(std::string("Bass"), items, self), walkedName("Bass", items)) << round;
  }
}

// A command that fails halfway (here its naming runs past the last number of 32 bits after
// part of its work): the edits are closed, the mutex is free, and what was done is one step
// that undoes to the bank before, or nothing changed.
TEST_F(ItemQuestions, ACommandFailingHalfwayLeavesOneWholeStepOrNone) {
  struct Case {
    const char* what;
    std::function<void(ItemTable&, SlotEditor&)> prepare;
    std::function<void(ItemTable&, SlotEditor&)> command;
  };
  // Copying A works and gives "A (1)". Copying the second group then needs a free name after "X
  // 2147483647", finds the next one taken and throws, with the first copy already made.
  const auto overflowGroups = [](ItemTable& t, SlotEditor& s) {
    t.keys().groups[1]->name = "X 2147483647";
    t.keys().groups[2]->name = "X 2147483648";
    s.groups().selectAndNotify(0, true);
    s.groups().selectAndNotify(1, false);
  };
  const std::vector<Case> cases{
      {"duplicate groups, the second copy fails", overflowGroups, [](ItemTable&, SlotEditor& s) { duplicateGroups(s); }},
      {"duplicate program", [](ItemTable& t, SlotEditor&) {
         t.keys().setName("Y 2147483647");
         t.bass().setName("Y 2147483648");
       },
       [](ItemTable& t, SlotEditor&) { duplicateProgram(t.editor(), t.bank().programs[0]); }},
      {"duplicate slot program", [](ItemTable& t, SlotEditor&) {
         t.keys().setName("Y 2147483647");
         t.bass().setName("Y 2147483648");
       },
       [](ItemTable&, SlotEditor& s) { duplicateSlotProgram(s); }},
  };
  // Each case undoes to the bank it found, and prepares other items than the one before.
  for (const Case& c : cases) {
    c.prepare(*this, *slot);
    editor().undoQueue().clear();
    const std::string before = UndoTest::writerBytes(bank());
    // The failure has to reach the caller; the lines after it make sure that nothing is left open
    // on the way out.
    EXPECT_THROW(c.command(*this, *slot), std::out_of_range) << c.what;
    EXPECT_FALSE(editor().isEditing()) << c.what;
    EXPECT_FALSE(plugin->mutex.heldByThisThread()) << c.what;
    EXPECT_TRUE(editor().canEdit()) << c.what;
    // Either outcome is allowed: the finished part recorded as one step, or no step with nothing
    // changed. The comparison of the bytes then covers both.
    const std::size_t steps = editor().undoQueue().undoActions().size();
    EXPECT_LE(steps, 1u) << c.what;
    if (steps == 1) editor().undo();
    EXPECT_TRUE(UndoTest::writerBytes(bank()) == before) << c.what;
  }
}

// An undo that runs a command: the command must find the editor busy and do nothing.
TEST_F(ItemQuestions, CommandsDuringAnUndoDoNothing) {
  const std::vector<std::pair<const char*, Step>> commands{
      {"new group", [](ItemTable&, SlotEditor& s) { newGroup(s); }},
      {"new region", [](ItemTable&, SlotEditor& s) { newRegion(s); }},
      {"new sound", [](ItemTable&, SlotEditor& s) { newSound(s); }},
      {"new program", [](ItemTable& t, SlotEditor&) { newProgram(t.editor()); }},
      {"duplicate groups", [](ItemTable&, SlotEditor& s) { duplicateGroups(s); }},
      {"delete groups", [](ItemTable&, SlotEditor& s) { deleteGroups(s); }},
      {"merge groups", [](ItemTable&, SlotEditor& s) { mergeGroups(s); }},
      {"separate", [](ItemTable&, SlotEditor& s) { separateOverlapping(s); }},
      {"replace program", [](ItemTable& t, SlotEditor&) { replaceProgram(t.editor(), t.bank().programs[0], {}); }},
      {"delete performance", [](ItemTable& t, SlotEditor&) { deletePerformance(t.editor(), t.bank().performances[0]); }},
      {"delete program", [](ItemTable& t, SlotEditor&) { deleteProgram(t.editor(), t.bank().programs[0]); }},
      {"merge performances", [](ItemTable& t, SlotEditor&) { mergePerformances(t.editor(), t.bank().performances); }},
      {"delete sound", [](ItemTable&, SlotEditor& s) { deleteSound(s); }},
  };
  // Gives the commands something to work on, so that they do nothing because of the undo and not
  // for want of a selection.
  slot->groups().selectAndNotify(0, true);
  slot->groups().selectAndNotify(1, false);
  slot->sounds().selectAndNotify(0, true);
  for (const auto& [what, command] : commands) {
    SCOPED_TRACE(what);
    // The action does nothing when it is executed and runs the command when it is undone, so the
    // command is called in the middle of an undo. It holds a copy of the command.
    editor().execute(std::make_unique<LambdaAction>("Probe", std::nullopt, [] {},
                                                    [this, c = command] { c(*this, *slot); }));
    const std::string before = UndoTest::writerBytes(bank());
    editor().undo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), before);
    // The undone probe was the only step, so any step found here would be one the command had
    // added.
    EXPECT_TRUE(editor().undoQueue().undoActions().empty());
  }
}

// A region selection left pointing past its list (the list shrank without telling it): the
// commands fail before anything changed, leave no step and leave the plug-in mutex free.
TEST_F(ItemQuestions, AStaleSelectionFailsBeforeAnythingChanges) {
  const std::vector<std::pair<const char*, Step>> commands{
      {"align", [](ItemTable&, SlotEditor& s) { alignLowKey(s); }},
      {"distribute", [](ItemTable&, SlotEditor& s) { distributeVelocities(s); }},
      {"duplicate", [](ItemTable&, SlotEditor& s) { duplicateRegions(s); }},
      {"set override", [](ItemTable&, SlotEditor& s) { setSoundOverride(s); }},
      {"reset fades", [](ItemTable&, SlotEditor& s) { resetFades(s); }},
      {"clear override", [](ItemTable&, SlotEditor& s) { clearSoundOverride(s); }},
      {"new group", [](ItemTable&, SlotEditor& s) { newGroup(s); }},
  };
  // Without an override somewhere, setting it would do nothing, as a row of the table shows, and
  // would not reach the stale index.
  overrideOn(*this, 0, 0.5f);
  select(0, {0, 1, 2})(*this, *slot);
  {
    ProductLock lock(editor().root());
    // Taken out behind the selection's back: index 2 is still selected, but the list ends at 1.
    keys().groups[0]->regions.pop_back();
  }
  editor().undoQueue().clear();
  const std::string before = UndoTest::writerBytes(bank());
  for (const auto& [what, command] : commands) {
    SCOPED_TRACE(what);
    // Indices 0 and 1 are still good, so a command that worked region by region would have changed
    // those before it failed. All indices must be looked up first.
    EXPECT_THROW(command(*this, *slot), std::out_of_range);
    EXPECT_TRUE(UndoTest::writerBytes(bank()) == before);
    EXPECT_TRUE(editor().undoQueue().undoActions().empty());
    EXPECT_TRUE(editor().canEdit()) << "every edit closed";
    bool free = false;
    // Tried from another thread, because a try by the thread that may itself hold the mutex would
    // not be a sound test. The join comes before the result is read.
    std::thread([&] {
      free = plugin->mutex.try_lock();
      if (free) plugin->mutex.unlock();
    }).join();
    EXPECT_TRUE(free);
  }
}

// Three selected waves, the second changed on disk since it was read: the first is written over
// its own file, the second asks, and a cancel there ends the command before the third.
TEST_F(ItemQuestions, SavingWavesStopsAtTheFirstCancel) {
  const auto& waves = bank().waves;
  ASSERT_GE(waves.size(), 3u);
  const std::filesystem::path second = waves[1]->locationText().str();
  // Moving the file's time back by an hour is enough: it then differs from the time known since
  // the wave was read.
  std::filesystem::last_write_time(second, std::filesystem::last_write_time(second) - std::chrono::hours(1));
  for (std::size_t i = 0; i < 3; ++i) slot->waves().selectAndNotify(i, false);
  // Made after the selection, so that it records the events of the save alone.
  EditorTest::Recorder events(editor());
  saveWaves(*slot, false);
  // No answer was queued for this dialog, so it counts as cancelled. The first wave was unchanged
  // on disk and did not ask.
  EXPECT_EQ(ui->requests.size(), 1u) << "only the second wave asked";
  const auto seen = events.take();
  // One event for the first wave and one for the second; a third would mean that the command went
  // on after the cancel.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "EDITCHNG 39"), 2) << "the third was not tried";

  slot->waves().clearAndNotify();
  saveWaves(*slot, false);
  saveWaves(*slot, true);
  EXPECT_EQ(ui->requests.size(), 1u) << "nothing to save without a selected wave";
}

} // namespace
