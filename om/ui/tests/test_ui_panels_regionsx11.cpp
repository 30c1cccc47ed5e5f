// The region list in a window of a private X server: a WAV file dragged from another X client
// (as a file manager offers it, a URI list over XDND) and dropped below the last row becomes a
// new region of the lead group in one undo step; three files dropped at once, three regions in one.
#include "xpaneltest.h"

#include <om/ui/panels/regions/regionlist.h>

#include <om/model/group.h>
#include <om/model/region.h>

#include <kvlib/url/url.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::SlotEditor;

namespace {

class RegionsX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"w0", 0, 63}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    se->groups().selectAndNotify(0, true);
    list = KVLib::makeRef<OM::Ui::RegionList>(*se);
    openInWindow(KVLib::Ref<KVUi::Component>(list), {600, 300});
  }
  void TearDown() override {
    closeWindow();
    list = nullptr;
    se.reset();
    if (plugin) PanelFixture::TearDown();
  }

  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<OM::Ui::RegionList> list;
};

TEST_F(RegionsX11, AWavFileDroppedFromAnotherClientBelowTheLastRowBecomesARegion) {
  const std::string file = path("dropped.wav");
  ModelTest::soxSine(file, 2000);
  const std::size_t before = steps();
  // Root coordinates: the frame sits at (20, 30) of the host window; the list's last row is
  // near its top, so its lower part is below every row.
  const Drop drop = dropUris(KVLib::URL::fromPath(file).text() + "\r\n", 20 + 300, 30 + 260);
  ASSERT_EQ(drop.status.size(), 5u);
  EXPECT_EQ(drop.status[1] & 1, 1u) << "the list takes the file";
  ASSERT_EQ(drop.finished.size(), 5u);
  EXPECT_EQ(drop.finished[1] & 1, 1u);
  const auto& regions = plugin->bank().currentPerformance->slots.at(0)->program->groups.at(0)->regions;
  ASSERT_EQ(regions.size(), 2u);
  ASSERT_TRUE(regions[1]->wave());
  EXPECT_EQ(regions[1]->wave()->urlText(), KVLib::URL::fromPath(file).text());
  EXPECT_EQ(steps(), before + 1) << "one undo step";
  editor().undo();
  EXPECT_EQ(regions.size(), 1u);
}

TEST_F(RegionsX11, ThreeWavFilesDroppedBelowTheLastRowBecomeThreeRegionsInOneStep) {
  std::vector<std::string> urls;
  std::string payload;
  for (const char* name : {"kick.wav", "snare.wav", "hat.wav"}) {
    const std::string file = path(name);
    ModelTest::soxSine(file, 2000);
    urls.push_back(KVLib::URL::fromPath(file).text());
    payload += urls.back() + "\r\n";
  }
  const auto& group = *plugin->bank().currentPerformance->slots.at(0)->program->groups.at(0);
  const KVLib::Ref<OM::Region> kept = group.regions.at(0);
  const std::size_t before = steps();
  const Drop drop = dropUris(payload, 20 + 300, 30 + 260);
  ASSERT_EQ(drop.status.size(), 5u);
  EXPECT_EQ(drop.status[1] & 1, 1u);
  ASSERT_EQ(drop.finished.size(), 5u);
  EXPECT_EQ(drop.finished[1] & 1, 1u);
  ASSERT_EQ(group.regions.size(), 4u);
  EXPECT_EQ(group.regions[0], kept);
  std::vector<std::string> dropped;
  for (std::size_t i = 1; i < group.regions.size(); ++i) {
    ASSERT_TRUE(group.regions[i]->wave()) << i;
    dropped.push_back(group.regions[i]->wave()->urlText());
  }
  EXPECT_EQ(dropped, urls) << "appended after the last row, in the files' order";
  EXPECT_EQ(steps(), before + 1) << "one undo step for the three";
  editor().undo();
  ASSERT_EQ(group.regions.size(), 1u);
  EXPECT_EQ(group.regions[0], kept);
}

} // namespace
