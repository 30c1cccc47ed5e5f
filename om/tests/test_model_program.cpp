// Programs: numbered names, finding and merging shapes and groups, the deep copy, the modified
// check through the program's wave mapper, lookups by identifier and icons.
#include <om/model/program.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using KVLib::Ref;
using OM::Group;
using OM::Program;
using OM::SoundParams;

namespace {

TEST(ProgramNames, NextName) {
  // A trailing number is counted up when whitespace stands before its digits or before its
  // parenthesis; otherwise " (1)" is appended. The number is read as a value, so "007" goes on as
  // 8 without its zeros, while the text before it, a tab included, is kept. "Pad(3)" has no space
  // and "(4)" nothing before the parenthesis, so both start a new count.
  const std::pair<const char*, const char*> cases[] = {
      {"Pad", "Pad (1)"},         {"Pad (1)", "Pad (2)"},     {"Pad 7", "Pad 8"},   {"Pad 007", "Pad 8"},
      {"Pad(3)", "Pad(3) (1)"},   {"Pad 2 (3)", "Pad 2 (4)"}, {"Pad 9", "Pad 10"}, {"Pad\t5", "Pad\t6"},
      {"(4)", "(4) (1)"}};
  for (const auto& [current, next] : cases) EXPECT_EQ(OM::nextName(current, current), next) << current;
  // The second argument is searched for a number and, if it has one, supplies the base as well.
  // Without one the first argument becomes the base, so "x" and "Pad" give "x (1)".
  EXPECT_EQ(OM::nextName("x", "Pad 9"), "Pad 10");
  EXPECT_EQ(OM::nextName("x", "Pad"), "x (1)");
  try {
    // The number has to be refused with this exact text even where long has 64 bits and could hold
    // 99999999999.
    OM::nextName("Pad", "Pad 99999999999");
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stol argument out of range");
  }
  // This is the largest 32-bit signed value. The result is left open here, except that it may not
  // be the name already in use.
  EXPECT_NE(OM::nextName("Pad", "Pad 2147483647"), "Pad 2147483647");

  const std::vector<std::string> taken = {"Pad", "Pad (1)", "Lead"};
  const auto self = [](const std::string& s) -> const std::string& { return s; };
  // A free name comes back unchanged, as "Bass" does. A taken one is counted up until it is free:
  // "Pad" and "Pad (1)" are both in the list, so "Pad (2)" is the first that fits.
  EXPECT_EQ(OM::uniqueName("Pad", taken, self), "Pad (2)");
  EXPECT_EQ(OM::uniqueName("Bass", taken, self), "Bass");

  // 6 is the last number that converts; the one after it throws instead of being clamped.
  EXPECT_EQ(OM::toQuality(6), OMEngine::Quality::Offline2);
  EXPECT_THROW(OM::toQuality(7), std::out_of_range);
}

class ProgramModel : public ::testing::Test {
protected:
  // Stores the reference to the sound, not a copy, so groups built with one shape share that
  // object. The tests on merging compare these pointers. The sound may be empty, as in the tests
  // that only need a wave.
  Ref<Group> group(const std::string& name, const Ref<SoundParams>& sound,
                   std::initializer_list<ModelTest::Builder::RegionDesc> regions) {
    auto g = KVLib::makeRef<Group>(name);
    g->sound = sound;
    for (const auto& r : regions) g->regions.push_back(build.region(r));
    return g;
  }
  // Lives as long as one test. Waves and matrices are found again by name, which lets a test edit
  // the wave that its regions play.
  ModelTest::Builder build;
};

TEST_F(ProgramModel, FindOrAddSoundShape) {
  Program p;
  const Ref<SoundParams> pad = KVLib::makeRef<SoundParams>("Pad");
  p.soundShapes.push_back(pad);
  SoundParams sameSound("Other");
  sameSound.modulation[0].amount = 0.5f;
  // Neither the other name nor the amount in slot 0 prevents the match, so the caller gets the
  // shape already in the program rather than an equal second one.
  EXPECT_EQ(p.findOrAddSoundShape(sameSound).get(), pad.get());

  SoundParams different("Pad");
  different.glide = 100;
  // The glide of 100 matches no shape, so one is added. It gets an id of its own instead of the
  // argument's, and since "Pad" is taken its name is counted up.
  const Ref<SoundParams> added = p.findOrAddSoundShape(different);
  EXPECT_NE(added->id, different.id);
  EXPECT_EQ(added->name, "Pad (1)");
  EXPECT_EQ(p.soundShapes.size(), 2u);
  EXPECT_EQ(p.soundShape(added->id).get(), added.get());
  const KVLib::UUID missing = KVLib::UUID::create();
  try {
    // An unknown id is an error, not an empty reference, and the message consists of the id alone.
    p.soundShape(missing);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(e.what(), missing.toString());
  }
}

TEST_F(ProgramModel, FindOrAddGroup) {
  Program p;
  const Ref<SoundParams> s = KVLib::makeRef<SoundParams>("s");
  const Ref<Group> a = group("A", s, {{"a", 0, 10}});
  p.groups.push_back(a);
  const Ref<Group> b = group("B", s, {{"b", 20, 30}});
  // With true the differing names "A" and "B" do not matter: keys 0 to 10 and 20 to 30 do not
  // overlap, so b's region joins a. The region object itself is taken over, and b still holds it
  // too.
  EXPECT_EQ(p.findOrAddGroup(*b, true).get(), a.get());
  EXPECT_EQ(a->regions.size(), 2u);
  EXPECT_EQ(a->regions[1].get(), b->regions[0].get());
  // With false the name has to match, so the same b now becomes a group of its own. It keeps its
  // id, unlike an added sound shape.
  const Ref<Group> byName = p.findOrAddGroup(*b, false);
  EXPECT_NE(byName.get(), a.get());
  EXPECT_EQ(byName->id, b->id);
  // A key switch on one side only keeps them apart.
  const Ref<Group> switched = group("A", s, {});
  switched->setKeySwitch(std::make_unique<OMEngine::KeySwitch>());
  EXPECT_NE(p.findOrAddGroup(*switched, true).get(), a.get());
  // The three are a, the group added for b and the one added for the key switch.
  EXPECT_EQ(p.groups.size(), 3u);
}

TEST_F(ProgramModel, MergeDuplicates) {
  const Ref<SoundParams> s1 = KVLib::makeRef<SoundParams>("one");
  const Ref<SoundParams> s2 = KVLib::makeRef<SoundParams>("two");  // equal sound, another name
  const Ref<SoundParams> s3 = KVLib::makeRef<SoundParams>("three");
  s3->modulation[2].amount = 0.25f;

  struct Case {
    const char* what;
    bool disjoint;
    std::vector<std::string> names;  // of the groups after the merge
    std::size_t firstRegions;
  };
  const Case cases[] = {{"names must match", false, {"Lead", "Lead (1)", "Pad"}, 1},
                        {"disjoint regions merge", true, {"Lead", "Pad"}, 2}};
  for (const Case& c : cases) {
    Program p;
    // s2 is listed twice, so the merge has to drop both an equal shape and a repeated reference.
    // s3 stays because of its modulation amount.
    p.soundShapes = {s1, s2, s3, s2};
    const Ref<Group> g1 = group("Lead", s1, {{"a", 0, 10}});
    const Ref<Group> g2 = group("Lead", s2, {{"b", 20, 30}});
    g2->volume = 0.5f;  // differs from g1: stays apart
    const Ref<Group> g3 = group("Lead", s2, {{"c", 40, 50}});
    const Ref<Group> g4 = group("Pad", s3, {{"d", 0, 127}});
    const Ref<Group> g5 = group("Other", s1, {{"e", 5, 8}});  // starts inside g1's region
    p.groups = {g1, g2, g3, g4};
    if (c.disjoint) p.groups.push_back(g5);
    else g3->name = "Lead";
    p.mergeDuplicates(false, c.disjoint);
    EXPECT_EQ(p.soundShapes, (Program::Shapes{s1, s3})) << c.what;
    // g2 outlives the merge, so its reference has to move from the dropped s2 to the kept s1.
    // Otherwise it would play a shape that the program no longer lists.
    EXPECT_EQ(g2->sound.get(), s1.get()) << c.what;
    std::vector<std::string> names;
    for (const auto& g : p.groups) names.push_back(g->name);
    if (c.disjoint) {
      // g3 merges into g1; g5 collides with g1 and merges into nothing else with equal settings.
      EXPECT_EQ(names, (std::vector<std::string>{"Lead", "Lead (1)", "Pad", "Other"})) << c.what;
      EXPECT_EQ(g1->regions.size(), 2u);
      // The region is handed over as the same object, not copied.
      EXPECT_EQ(g1->regions[1].get(), g3->regions[0].get());
    } else {
      EXPECT_EQ(names, c.names) << c.what;
      EXPECT_EQ(g1->regions.size(), 2u);  // g3 carried the same name
    }
  }

  // An earlier "Lead (1)" pushes the second "Lead" to "Lead (2)".
  Program p;
  const Ref<Group> first = group("Lead (1)", s1, {});
  const Ref<Group> second = group("Lead", s1, {});
  // Different pans keep second and third from merging, so their equal names have to be resolved by
  // counting up.
  second->pan = 0.1f;
  const Ref<Group> third = group("Lead", s1, {});
  third->pan = 0.2f;
  p.groups = {first, second, third};
  p.mergeDuplicates(false);
  // The first group to bear a name keeps it; only later ones are renamed.
  EXPECT_EQ(second->name, "Lead");
  EXPECT_EQ(third->name, "Lead (2)");
}

TEST_F(ProgramModel, FixStreamingForLateStarts) {
  Program p;
  const Ref<SoundParams> late = KVLib::makeRef<SoundParams>("late");
  // A start at 10 percent lies well inside the wave, and this is what makes the region unfit for
  // its streaming mode.
  late->start.emplace<KVPlug::StartOffset::Percent>(10.0f);
  const Ref<Group> g = group("g", late, {{"long:200000"}});
  g->regions[0]->setMode(OM::Mapping::Mode::DFD);
  // Makes sure that the mode was accepted, so that the RAM seen below can only come from the
  // merge.
  ASSERT_EQ(g->regions[0]->mode(), OM::Mapping::Mode::DFD);
  p.groups = {g};
  p.soundShapes = {late};
  // The first argument turns the streaming correction on; the other tests pass false. One group
  // and one shape leave nothing to merge, so the changed mode is the effect under test.
  p.mergeDuplicates(true);
  EXPECT_EQ(g->regions[0]->mode(), OM::Mapping::Mode::RAM);
}

TEST_F(ProgramModel, MergeWithOffsets) {
  Program p;
  const Ref<SoundParams> base = KVLib::makeRef<SoundParams>("base");
  const Ref<SoundParams> near = KVLib::makeRef<SoundParams>("near");
  near->glide = 40;
  p.soundShapes = {base, near};
  const Ref<Group> g1 = group("a", base, {{"a", 0, 10}});
  const Ref<Group> g2 = group("b", near, {{"b", 20, 30}});
  p.groups = {g1, g2};
  // Shapes that differ only by what offsets can express become one, and the difference moves into
  // the regions. Here near's glide of 40 against base's default turns into an offset of 40 on g2's
  // region.
  p.mergeWithOffsets();
  EXPECT_EQ(p.soundShapes, (Program::Shapes{base}));
  EXPECT_EQ(g2->sound.get(), base.get());
  ASSERT_TRUE(g2->regions[0]->offsets());
  EXPECT_EQ(g2->regions[0]->offsets()->glide, 40.0f);
  // A region whose group already used the kept shape needs no correction and gets no offsets
  // object.
  EXPECT_FALSE(g1->regions[0]->offsets());
}

TEST_F(ProgramModel, CopiesShareAndClonesDoNot) {
  Program p;
  const Ref<SoundParams> s = KVLib::makeRef<SoundParams>("s");
  p.soundShapes = {s};
  p.groups = {group("g", s, {{"a", 0, 60}})};
  // Leaves p modified, so that the unmodified state of the clone further down is shown to be its
  // own.
  p.touch();
  // The copy holds the same groups by reference, so a volume set through it is seen in p.
  Program shallow(p);
  EXPECT_TRUE(shallow == p);
  EXPECT_TRUE(shallow.sharesRecordWith(p));
  shallow.groups[0]->volume = 0.25f;
  EXPECT_EQ(p.groups[0]->volume, 0.25f);

  // The clone gets new shapes, groups and regions under the old ids, but goes on sharing the waves
  // and the wave record.
  const Program clone = p.clone();
  EXPECT_FALSE(clone.isModified());
  EXPECT_TRUE(clone.sharesRecordWith(p));
  clone.groups[0]->volume = 0.75f;
  EXPECT_EQ(p.groups[0]->volume, 0.25f);
  EXPECT_NE(clone.soundShapes[0].get(), s.get());
  EXPECT_EQ(clone.soundShapes[0]->id, s->id);
  // References inside the clone have to lead to the clone's own shapes, or editing its sound would
  // change the original's.
  EXPECT_EQ(clone.groups[0]->sound.get(), clone.soundShapes[0].get());
  EXPECT_NE(clone.groups[0]->regions[0].get(), p.groups[0]->regions[0].get());
  EXPECT_EQ(clone.groups[0]->regions[0]->wave(), p.groups[0]->regions[0]->wave());

  // The placeholder is shared by everyone who asks for it, so a touch must leave no mark on it.
  Program::none()->touch();
  EXPECT_FALSE(Program::none()->isModified());
  EXPECT_EQ(Program::none()->name(), "<none>");
}

// Two programs that play one wave, each saved with its own idea of the wave's root.
TEST_F(ProgramModel, EachProgramSeesTheWaveAsItSavedIt) {
  const Ref<OM::Wave> w = build.wave("shared");
  w->source()->info().rootKey = 60;
  w->info().rootKey = 60;
  Program a, b;
  a.groups = {group("g", {}, {{"shared"}})};
  b.groups = {group("g", {}, {{"shared"}})};
  // Only a records the wave. b has no entry for it and is compared with the information of the
  // wave's source, which also says 60.
  a.waveRecord().record(*w, w->info());
  a.markSaved();
  b.markSaved();
  EXPECT_FALSE(a.isModified());
  EXPECT_FALSE(b.isModified());
  w->info().rootKey = 62;
  EXPECT_TRUE(a.isModified());
  EXPECT_TRUE(b.isModified());
  // a now remembers 62 and matches again, while b is still measured against the source's 60.
  a.waveRecord().record(*w, w->info());
  a.markSaved();
  EXPECT_FALSE(a.isModified());
  EXPECT_TRUE(b.isModified());
  // Edits of a shape or a group count too.
  a.groups[0]->touch();
  EXPECT_TRUE(a.isModified());
}

// A region on a matrix: the matrix's own record answers for the waves of its cells.
TEST_F(ProgramModel, TheInnermostMapperAnswers) {
  const Ref<OM::Wave> w = build.wave("cellwave");
  const Ref<OM::WaveMatrix> m = build.matrix({"m", 1, 1, {"cellwave"}});
  Program p;
  p.groups = {group("g", {}, {{"matrix:m"}})};
  p.markSaved();
  w->info().rootKey = 70;
  EXPECT_TRUE(p.isModified());
  // Recording the root of 70 in the matrix is enough to settle the program's check, because the
  // matrix's mapper is the one in force while its cells are examined.
  m->waveRecord().record(*w, w->info());
  EXPECT_FALSE(p.isModified());
  // The checks install mappers while they run and have to put back what was there before, here
  // nothing.
  EXPECT_EQ(OM::WaveMapper::current, nullptr);
  // The program's own record does not reach inside the matrix.
  w->info().rootKey = 71;
  p.waveRecord().record(*w, w->info());
  EXPECT_TRUE(p.isModified());
}

TEST(ProgramIcons, FilesAndResources) {
  // A file that cannot be found gives an icon without an image; the constructor does not throw.
  const OM::Icon missing(KVLib::URL::fromPath(std::string("/no/such/icon.png")));
  EXPECT_FALSE(missing.image());
  EXPECT_FALSE(missing.isResource());
  const std::string res = "res://#icons/piano";
  const OM::Icon resource{KVLib::URL(res)};
  EXPECT_FALSE(resource.image());
  EXPECT_TRUE(resource.isResource());
  // The resource text is what follows the # in the URL.
  EXPECT_EQ(resource.resourceText(), "icons/piano");

  // A picture that loads: sox draws one.
  const ModelTest::Builder scratch;
  const std::string png = (scratch.dir / "icon.png").string();
  // Needs sox on the machine. It synthesizes a tenth of a second of sine and draws its spectrogram
  // without axes into the builder's directory.
  WaveTest::run("sox -n -n synth 0.1 sine 440 spectrogram -x 100 -Y 130 -r -o '" + png + "' 2>&1");
  const OM::Icon picture(KVLib::URL::fromPath(png));
  EXPECT_TRUE(picture.image());
  EXPECT_FALSE(picture.isResource());
  // Not a picture: no image, no error.
  const OM::Icon notAPicture(KVLib::URL::fromPath(std::string(__FILE__)));
  EXPECT_FALSE(notAPicture.image());
}

// The model keeps a picture as its file's bytes, checked as the editor's decoder checks them
// before decoding.
TEST(ProgramIcons, PicturesAreCheckedBytes) {
  // The literals contain zero bytes, so each is given its length; without it the string would stop
  // at the first zero. The width goes in highest byte first: 40000 is 0x9C40 and is written as 00
  // 00 9C 40.
  const auto png = [](std::uint32_t width, bool ended) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (int i = 3; i >= 0; --i) b += char(width >> (8 * i));
    b += std::string("\0\0\0\x10\x08\x06\0\0\0\0\0\0\0", 13);
    if (ended) b += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    std::string error;  // empty: a picture
  };
  // The name opens some of the messages and also decides the TGA case, whose zero bytes carry no
  // signature; the upper-case extension counts as well. For plain words an image extension is not
  // enough.
  const Case cases[] = {
      {"a whole PNG", png(16, true), "a.png", ""},
      {"a PNG cut before its end", png(16, false), "a.png", "a.png: the image data ends early"},
      {"a PNG too wide to decode", png(40000, true), "a.png", "Image too large"},
      {"text", "plain words", "a.png", "a.png: not an image of a known kind"},
      {"a TGA, known by its name", std::string(20, '\0'), "A.TGA", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    std::shared_ptr<const OM::Icon::Image> image;
    try {
      image = OM::Icon::picture(c.bytes, 0, c.name);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    if (!c.error.empty()) continue;
    ASSERT_TRUE(image);
    // The bytes are kept exactly as given, with nothing decoded or rewritten.
    EXPECT_EQ(image->bytes, c.bytes);
    EXPECT_EQ(image->scale, 1u) << "scale 0 counts as 1";
  }
}

} // namespace
