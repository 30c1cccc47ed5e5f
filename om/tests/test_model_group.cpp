// Sound shapes and groups: identity of copies, the layer interface the engine walks for a note,
// overlap detection and splitting, chords, and the modification cascade.
#include <om/model/group.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using KVLib::Ref;
using OM::Group;
using OM::SoundParams;

namespace {

// Supplies groups with known key ranges. The regions span the full velocity range, so in these
// tests the key alone decides whether a region holds a note.
class GroupModel : public ::testing::Test {
protected:
  // Regions on the keys given, all velocities.
  Ref<Group> groupOn(std::initializer_list<std::pair<int, int>> keyRanges) {
    auto g = KVLib::makeRef<Group>("g");
    for (const auto& [lo, hi] : keyRanges) g->regions.push_back(build.region({"a", lo, hi}));
    return g;
  }
  // Keeps the order of the regions, so comparing the result checks their order as well as their
  // ranges.
  std::vector<Midi::Bounds> boundsOf(const Group& g) {
    std::vector<Midi::Bounds> b;
    for (const auto& r : g.regions) b.push_back(r->bounds());
    return b;
  }
  // A rectangle from corner (lo, 0) to corner (hi, 127), with both ends included. The casts are
  // needed because braces do not allow narrowing from int.
  static Midi::Bounds keys(int lo, int hi) { return {{std::int8_t(lo), 0}, {std::int8_t(hi), 127}}; }
  ModelTest::Builder build;
};

TEST_F(GroupModel, SoundShapes) {
  const SoundParams pad("Pad");
  // Rows of a new shape are switched on but have amount 0, so setting an amount is enough to bring
  // one into play.
  for (const auto& e : pad.modulation) {
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.amount, 0.0f);
    EXPECT_EQ(e.source, OMEngine::Modulation::Source(0));
  }
  SoundParams copy(pad);
  // A copy stands for the same shape and keeps the identifier, while a new shape of the same name
  // gets its own. Equality looks further than the identifier: renaming the copy ends it.
  EXPECT_EQ(copy.id, pad.id);
  EXPECT_TRUE(copy == pad);
  copy.name = "Lead";
  EXPECT_FALSE(copy == pad);
  EXPECT_NE(SoundParams("Pad").id, pad.id);
  EXPECT_EQ(SoundParams::none()->name, "<none>");
  EXPECT_EQ(SoundParams::none()->id, SoundParams::none()->id);
  // The copy lives on the stack and no Ref holds it, so its count is 0.
  EXPECT_EQ(copy.refCount(), 0);
  copy.touch();
  EXPECT_TRUE(copy.isModified());
}

TEST_F(GroupModel, TheEngineWalksTheRegionsOfANote) {
  // Key 70 lies in regions 0, 2 and 3. Region 1 ends at 10 and has to be skipped without ending
  // the walk.
  const Ref<Group> g = groupOn({{60, 72}, {0, 10}, {65, 80}, {70, 90}});
  std::vector<std::size_t> visited;
  // The cursor carries the state of the walk between calls. 0 starts a walk, it is not 0 while
  // regions are being handed out, and it is 0 again after the final null, ready for another walk.
  std::size_t cursor = 0;
  while (OMEngine::SourceMapping* r = g->findRegion({70, 100}, cursor)) {
    visited.push_back(std::size_t(std::find_if(g->regions.begin(), g->regions.end(),
                                               [r](const auto& x) { return x.get() == r; }) - g->regions.begin()));
    EXPECT_NE(cursor, 0u);
  }
  EXPECT_EQ(visited, (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(cursor, 0u);

  // A start past the four regions gives null instead of reading beyond the vector.
  EXPECT_EQ(g->nextSource({70, 100}, 9, 0).second, nullptr);
  // From the first region holding the note, the last argument counts places in the vector, not
  // matching regions. Two places on is region 2, which holds key 70; one place on is region 1,
  // which does not.
  EXPECT_EQ(g->nextSource({70, 100}, 0, 2).second, g->regions[2].get());  // two places on from the first
  EXPECT_EQ(g->nextSource({70, 100}, 0, 1).second, nullptr);              // the next one does not hold it
  EXPECT_EQ(g->nextSource({70, 100}, 0, 9).first, 0u);

  EXPECT_EQ(g->regionPosition(*g->regions[3], {70, 100}), 3u);
  // The note counts before the region: key 100 lies above the highest range, so the answer is 0
  // although region 3 belongs to the group. Once some region holds the note, the one asked for
  // need not, as region 1 shows on the next line.
  EXPECT_EQ(g->regionPosition(*g->regions[3], {100, 100}), 0u);  // no region holds the note
  EXPECT_EQ(g->regionPosition(*g->regions[1], {70, 100}), 1u);
  EXPECT_EQ(g->regionPosition(*build.region({"a"}), {70, 100}), 4u);  // not in the group: to the end

  // The smallest rectangle around the regions, from the lowest key 0 to the highest 90. A group
  // without regions gives the full range instead.
  EXPECT_EQ(g->bounds(), keys(0, 90));
  EXPECT_EQ(KVLib::makeRef<Group>("e")->bounds(), keys(0, 127));

  EXPECT_EQ(g->findRegionIf([&](OMEngine::SourceMapping& m) { return &m == g->regions[2].get(); }), g->regions[2].get());
  // An empty std::function throws when called, and the group has regions to call it for.
  EXPECT_THROW(g->findRegionIf({}), std::bad_function_call);

  // Without a shape: the placeholder's matrix rows, no engine parameters.
  EXPECT_EQ(g->modulation(), SoundParams::none()->modulation.data());
  EXPECT_EQ(g->soundParameters(), nullptr);
  // Silenced by another's solo counts as muted, just like a mute of its own.
  g->mute = KVPlug::Soloable::Muted::BySolo;
  EXPECT_TRUE(g->isMuted());
  // The cast gives the address of the NoteTransform base inside the group, showing that the group
  // itself is the transform.
  EXPECT_EQ(g->noteTransform(), static_cast<const OMEngine::NoteTransform*>(g.get()));
}

TEST_F(GroupModel, Overlaps) {
  struct Case {
    std::vector<std::pair<int, int>> keys;
    bool overlaps;
  };
  // Ranges include both ends, so 60-72 and 73-80 are neighbours without a shared key. The last
  // case reverses the second, since the order of the regions must not matter.
  const Case cases[] = {{{}, false},
                        {{{60, 72}, {65, 80}}, true},
                        {{{60, 72}, {73, 80}}, false},
                        {{{60, 72}, {60, 72}}, true},
                        {{{65, 80}, {60, 72}}, true}};
  for (const Case& c : cases) {
    auto g = KVLib::makeRef<Group>("g");
    for (const auto& [lo, hi] : c.keys) g->regions.push_back(build.region({"a", lo, hi}));
    EXPECT_EQ(g->hasOverlaps(), c.overlaps) << c.keys.size();
  }

  // Each pair shares keys: 65-72, 70-72 and 70-80. No two regions can stay together, so three
  // groups are needed, the original and two new ones.
  const Ref<Group> g = groupOn({{60, 72}, {65, 80}, {70, 90}});
  g->sound = KVLib::makeRef<SoundParams>("s");
  g->volume = 0.5f;
  const std::vector<Ref<Group>> split = g->splitOverlaps();
  ASSERT_EQ(split.size(), 2u);
  // The original keeps its first region. The others come out from the back, so the first new group
  // has 70-90 and the second 65-80.
  EXPECT_EQ(boundsOf(*g), (std::vector<Midi::Bounds>{keys(60, 72)}));
  EXPECT_EQ(boundsOf(*split[0]), (std::vector<Midi::Bounds>{keys(70, 90)}));
  EXPECT_EQ(boundsOf(*split[1]), (std::vector<Midi::Bounds>{keys(65, 80)}));
  for (const auto& s : split) {
    // The new groups share the sound shape object itself, so an edit to it reaches them all.
    // Volume and name are copied, and the identifier is new.
    EXPECT_EQ(s->sound.get(), g->sound.get());
    EXPECT_EQ(s->volume, 0.5f);
    EXPECT_EQ(s->name, "g");
    EXPECT_NE(s->id, g->id);
    EXPECT_FALSE(s->hasOverlaps());
  }
  EXPECT_TRUE(groupOn({{60, 72}, {73, 80}})->splitOverlaps().empty());
  // A later region around an earlier one overlaps it too.
  const Ref<Group> around = groupOn({{40, 60}, {36, 70}});
  // Neither end of 36-70 lies inside 40-60, so a test of the later region's ends alone would miss
  // this overlap.
  EXPECT_EQ(around->splitOverlaps().size(), 1u);
  EXPECT_FALSE(around->hasOverlaps());
}

TEST_F(GroupModel, Chords) {
  using Type = KVPlug::FX::Chordizer::Type;
  struct Case {
    Type chord;
    int key, velocity;
    std::vector<int> keys;
    int outVelocity;
  };
  // The steps are added to the key and notes above 127 are dropped: Maj7 on 120 gives 120, 124 and
  // 127, while 120 + 11 = 131 is left out. A velocity below 0 is raised to 0, as -3 shows.
  const Case cases[] = {{Type::Note, 60, 100, {60}, 100},
                        {Type::Min7, 60, 90, {60, 63, 67, 70}, 90},
                        {Type::Maj7, 120, 80, {120, 124, 127}, 80},
                        {Type::Oct3, 100, -3, {100, 112, 124}, 0}};
  for (const Case& c : cases) {
    Group g("c");
    g.chord = c.chord;
    std::vector<Midi::Note> out;
    g.transform({std::int8_t(c.key), std::int8_t(c.velocity)}, out);
    std::vector<int> got;
    for (const Midi::Note n : out) {
      got.push_back(n.key);
      EXPECT_EQ(n.velocity, c.outVelocity);
    }
    EXPECT_EQ(got, c.keys) << int(c.chord);
  }
}

TEST_F(GroupModel, CopiesAndCounters) {
  const Ref<Group> g = groupOn({{60, 72}});
  auto ks = std::make_unique<OMEngine::KeySwitch>();
  ks->keyLo = 24;
  g->setKeySwitch(std::move(ks));
  g->touch();
  const Ref<Group> copy = KVLib::makeRef<Group>(*g);
  // A copy is the same group to a lookup: it keeps the identifier, shares the region objects and
  // takes over the modified state.
  EXPECT_EQ(copy->id, g->id);
  EXPECT_EQ(copy->regions[0].get(), g->regions[0].get());
  EXPECT_TRUE(copy->isModified());
  EXPECT_TRUE(*copy == *g);
  // The group owns its key switch through a unique_ptr, so a copy needs a switch of its own.
  // Changing the copy's to 30 leaves 24 in the original.
  EXPECT_NE(copy->keySwitch(), g->keySwitch());
  const_cast<OMEngine::KeySwitch*>(copy->keySwitch())->keyLo = 30;
  EXPECT_EQ(g->keySwitch()->keyLo, 24);
  copy->mute = KVPlug::Soloable::Muted::True;
  copy->solo = true;
  // Mute and solo do not count in equality, and neither does the key switch, whose low key is 30
  // in one group and 24 in the other by now. Pan does count.
  EXPECT_TRUE(*copy == *g);
  copy->pan = 0.25f;
  EXPECT_FALSE(*copy == *g);

  const Group clone = g->clone();
  // Unlike a copy, a clone gets its own region objects, which also makes it unequal to its source.
  EXPECT_NE(clone.regions[0].get(), g->regions[0].get());
  EXPECT_FALSE(clone == *g);

  // Modified through a region or the key switch; saving covers both.
  g->markSaved();
  EXPECT_FALSE(g->isModified());
  g->regions[0]->touch();
  EXPECT_TRUE(g->isModified());
  g->markSaved();
  EXPECT_FALSE(g->regions[0]->isModified());
  // The accessor gives a const pointer, but the switch was created non-const above, so writing
  // through the cast is well defined.
  const_cast<OMEngine::KeySwitch*>(g->keySwitch())->touch();
  EXPECT_TRUE(g->isModified());
  g->markSaved();
  EXPECT_FALSE(g->isModified());

  // The placeholder group points to the placeholder shape rather than to null, so its sound can be
  // followed without a check.
  EXPECT_EQ(Group::none()->sound.get(), SoundParams::none());
  EXPECT_TRUE(Group::none()->empty());
}

} // namespace
