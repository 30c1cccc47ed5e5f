// Multi-sample export: which groups can go, the zone each region becomes (tuning folded into
// root and fine, its loops, its play range), the files' names, a declined overwrite, and the
// written container read back by the multi-sample reader.
#include "editortest.h"
#include "scripted.h"

#include <om/ui/commands/export.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvplug/wave/file.h>
#include <kvplug/wave/formats/multisample.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace EditorTest;
using namespace OM::Ui;
namespace fs = std::filesystem;
using ModelTest::seg;
using ModelTest::SegMode;

namespace {

class Export : public ScriptedFixture<> {
protected:
  void SetUp() override {
    ScriptedFixture::SetUp();
    out = dir / "out";
    fs::create_directory(out);
  }
  // Queues one dialog answer that names the folder. A queued answer serves a single dialog, so a
  // test calls this again before each further export to a folder.
  void into(const fs::path& folder) { ui->files.push_back({std::vector<std::string>{folder.string()}, {}, {}, {}}); }
  KVPlug::Wave::MultiSample readBack(const fs::path& file) {
    return KVPlug::Wave::MultiSample(KVLib::URL::fromPath(file.string()),
                                     KVPlug::Wave::File::file_source_type::ram(file.string()));
  }
  // Paths are relative to the root, as "keys/Lead.lms". A directory walk has no fixed order, so
  // the sort is what lets a test compare whole lists. Folders are left out, so an empty one would
  // go unnoticed.
  std::vector<std::string> names(const fs::path& root) {
    std::vector<std::string> v;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) v.push_back(fs::relative(e.path(), root).string());
    std::sort(v.begin(), v.end());
    return v;
  }
  fs::path out;
};

TEST_F(Export, WhichGroupsCanGo) {
  auto m = build.matrix({"M", 1, 1, {"kick"}});
  struct Row {
    std::string name;
    ModelTest::Builder::GroupDesc group;
    bool exportable;
  };
  // One group that can go and four with a single obstacle each. One matrix region beside a sample
  // region is enough to rule the group out, and so are two regions with the same bounds, while
  // regions that lie side by side are fine.
  const Row rows[] = {
      {"sample waves", {"G", "", {{"kick", 0, 63}, {"snare", 64, 127}}}, true},
      {"no regions", {"G", "", {}}, false},
      {"a matrix region", {"G", "", {{"kick", 0, 63}, {"matrix:M", 64, 127}}}, false},
      {"a built-in wave", {"G", "", {{"OSC:Saw", 0, 127}}}, false},
      {"identical bounds", {"G", "", {{"kick", 0, 63}, {"snare", 0, 63}}}, false},
  };
  for (const Row& r : rows) {
    auto p = build.program({"P " + r.name, {r.group}});
    EXPECT_EQ(isExportableGroup(*p->groups.at(0)), r.exportable) << r.name;
  }
}

TEST_F(Export, ZonesFoldTheTuningAndKeepTheLoopsAndRange) {
  auto p = build.program({"P", {{"G", "", {{"kick", 10, 20, 30, 40}}}}});
  OM::Region& r = *p->groups.at(0)->regions.at(0);
  OM::Wave& kick = *build.waves.at("kick");
  // The order matters: "loop" is segment 0 and "rel" is segment 1, the indices setLoop and
  // setRelease take below.
  ModelTest::setSegments(kick, {seg(100, 356, SegMode::Forward, "loop"), seg(500, 900, SegMode::Forward, "rel")});

  // Tuning 30 and tune 90 make 120 cents: one semitone joins the shift of 2, so the root is 60 - 2
  // - 1 = 57, and 20 cents stay as fine.
  r.setTuning({60, 30});
  r.shift[0] = 2;
  r.tune[0] = 90;
  r.setLoop(0);
  r.setRelease(1);
  KVPlug::Wave::DataInfo z = zoneInfo(r, false);
  EXPECT_EQ(int(z.rootKey), 57);
  EXPECT_EQ(int(z.fineTune), 20);
  EXPECT_EQ(z.bounds, r.bounds());
  EXPECT_EQ(z.fade, r.fade());
  ASSERT_EQ(z.loops.size(), 2u);
  EXPECT_EQ(z.loops[1].name, "rel");
  EXPECT_EQ(z.range(), (KVPlug::Wave::Range{0, 1000}));

  // Loop and release are now the same segment. With the second argument true the range ends where
  // that loop ends, at 356; with false it still covers all 1000 frames.
  r.setRelease(0);
  EXPECT_EQ(zoneInfo(r, true).range(), (KVPlug::Wave::Range{0, 356})) << "trimmed at the single loop's end";
  EXPECT_EQ(zoneInfo(r, false).range(), (KVPlug::Wave::Range{0, 1000}));

  // Root 1 less a shift of 3 is -2, which is below -1. The -90 cents are held at -50 and not
  // carried into another semitone.
  r.setTuning({1, -90});
  r.shift[0] = 3;
  r.tune[0] = 0;
  EXPECT_EQ(zoneInfo(r, false).rootKey, KVPlug::Wave::Info::NoRoot) << "below -1 means no root";
  EXPECT_EQ(int(zoneInfo(r, false).fineTune), -50) << "-90 cents clamped";
}

TEST_F(Export, AWavetableZoneSpansItsFirstLoopInsideThePlayRange) {
  auto p = build.program({"P", {{"G", "", {{"kick", 0, 127, 0, 127, OM::Mapping::Mode::WT}}}}});
  OM::Region& r = *p->groups.at(0)->regions.at(0);
  ModelTest::setSegments(*build.waves.at("kick"), {seg(100, 356, SegMode::Forward)});
  r.setLoop(0);
  r.setRelease(0);
  ASSERT_EQ(r.mode(), OM::Mapping::Mode::WT);
  const KVPlug::Wave::DataInfo z = zoneInfo(r, false);
  // The trimming argument is false here, yet the range is the loop's 100 to 356 and not the whole
  // wave: the mode alone decides it.
  EXPECT_EQ(z.range(), (KVPlug::Wave::Range{100, 356}));
  EXPECT_TRUE(z.flags & KVPlug::Wave::DataInfo::WavetableFlag);
}

TEST_F(Export, TheFileReadsBackOneZonePerRegion) {
  auto p = build.program({"Piano", {{"New Group", "", {{"kick", 0, 63}, {"snare", 64, 127}}}}});
  p->groups.at(0)->regions.at(0)->setTuning({60, 0});
  install(build.bank({{"one", {{0, "Piano"}}}}));
  into(out);
  exportAllGroups(editor());
  // An ASSERT, because the read below needs this very file.
  ASSERT_EQ(names(out), (std::vector<std::string>{"Piano.lms"})) << "a lone \"New Group\" takes the program's name";
  const KVPlug::Wave::MultiSample ms = readBack(out / "Piano.lms");
  ASSERT_EQ(ms.zones().size(), 2u);
  const auto& first = ms.zones().begin()->second;
  EXPECT_EQ(first.name, "kick");
  EXPECT_EQ(int(first.source->info().rootKey), 60);
  EXPECT_EQ(first.source->info().frames, 1000u);
  EXPECT_EQ(std::next(ms.zones().begin())->second.name, "snare");
}

TEST_F(Export, NamesTagsAndADeclinedOverwrite) {
  // Here the program's name is a default one too, so the lone "New Group" keeps its own name,
  // unlike the group of "Piano" above.
  build.program({"New Program 1", {{"New Group", "", {{"kick", 0, 127}}}}});
  auto two = build.program({"Two", {{"Bass/Sub", "", {{"kick", 0, 127}}}, {"Lead", "", {{"snare", 0, 127}}}}});
  // The part before the bar becomes the folder, "keys". The group name "Bass/Sub" must not make a
  // folder as well, so its slash turns into an underscore.
  two->tag = "keys|rest";
  auto three = build.program({"Three", {{"Up", "", {{"kick", 0, 127}}}}});
  three->tag = "..";
  install(build.bank({{"one", {{0, "New Program 1"}, {1, "Two"}, {2, "Three"}}}}));
  editor().settings().useTagForLMSBulkExport = true;
  into(out);
  exportAllGroups(editor());
  EXPECT_EQ(names(out), (std::vector<std::string>{"New Group.lms", "_/Up.lms", "keys/Bass_Sub.lms", "keys/Lead.lms"}))
      << "a tag \"..\" makes no folder outside";

  // Cut to 10 bytes as a mark: a file written anew would have another size.
  fs::resize_file(out / "keys" / "Lead.lms", 10);
  WindowServices::Answer no;
  no.button = WindowServices::Answer::no;
  // One refusal for each of the four files already there, since each is asked about on its own.
  ui->answers.assign(4, no);
  into(out);
  exportAllGroups(editor());
  EXPECT_EQ(fs::file_size(out / "keys" / "Lead.lms"), 10u) << "declined: the file stays";
  EXPECT_EQ(ui->questions.size(), 4u);
}

TEST_F(Export, SelectedGroups) {
  auto p = build.program({"P", {{"A", "", {{"kick", 0, 127}}}, {"B", "", {{"snare", 0, 127}}}}});
  install(build.bank({{"one", {{0, "P"}}}}));
  SlotEditor se(editor(), plugin->bank().currentPerformance->slots.at(0));
  se.groups().select(0, true);
  EXPECT_TRUE(canExportSelection(se));
  // A single selected group asks for a file to save, with the group's name proposed. Two selected
  // groups, further down, ask for a folder and give each group its own file in it.
  ui->files.push_back({std::vector<std::string>{(out / "one.lms").string()}, {}, {}, {}});
  exportSelectedGroups(se);
  ASSERT_EQ(ui->requests.size(), 1u);
  EXPECT_EQ(ui->requests[0].mode, WindowServices::Save);
  EXPECT_EQ(ui->requests[0].fileName, "A");
  // With false the group joins the selection and does not replace it, so A and B both go.
  se.groups().select(1, false);
  into(out);
  exportSelectedGroups(se);
  EXPECT_EQ(names(out), (std::vector<std::string>{"A.lms", "B.lms", "one.lms"}));
}

} // namespace
