// The key map in a window of a private X server, driven through XTEST: an edge of a region
// dragged with the mouse changes its bounds in one undo step, the written program holds the new
// bounds, and undo brings the old ones back into both; wave files dropped from another client
// become regions of the slot's program.
#include "xpaneltest.h"

#include <om/ui/panels/regions/mapview.h>

#include <om/files/builder.h>
#include <om/io/pathinfo.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/model/wave.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/url/url.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::SlotEditor;
using OM::Ui::KeyMap::MapView;

namespace {

// Wave locations as their texts.
class Paths : public OM::PathInfoImpl {
protected:
  std::string urlReference(const KVLib::URL& url) override { return url.text(); }
};

class MapX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    open(true);
  }
  // The map of the first slot, whose program has one region, or of a slot without a program;
  // alone, or in the region tab's pane that takes its drops.
  void open(bool withProgram, bool inPane = false) {
    if (withProgram) {
      build.program({"P", {{"G", "S", {{"w0", 40, 50, 0, 100}}}}});
      install(build.bank({{"Perf", {{0, "P"}}}}));
    } else {
      install(build.bank({{"Perf", {{0, "<none>"}}}}));
    }
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    se->groups().selectAndNotify(0, true);
    if (inPane) {
      pane = KVLib::makeRef<OM::Ui::KeyMap::RegionEditor>(*se, nullptr);
      view = KVLib::Ref<MapView>(&pane->view());
      openInWindow(KVLib::Ref<KVUi::Component>(pane), {700, 260});
      settle();
      return;
    }
    view = KVLib::makeRef<MapView>(*se, nullptr);
    // 5 units a key and one a velocity step: the window fits the 1280 x 800 screen.
    openInWindow(KVLib::Ref<KVUi::Component>(view), {652, 178});
    view->resized();
    settle();
  }
  void close() {
    closeWindow();
    view = nullptr;
    pane = nullptr;
    se.reset();
  }
  // The root point of a key and velocity of the map, as laid out now.
  KVUi::Point onScreen(int key, int velocity) {
    const KVUi::Rect r = view->geometry().regionRect({{std::int8_t(key), std::int8_t(velocity)}, {std::int8_t(key), std::int8_t(velocity)}});
    const KVUi::Point p = view->pointToRoot(r.center());
    const KVUi::Point f = view->frame()->position();
    return {f.x + p.x, f.y + p.y};
  }
  void TearDown() override {
    close();
    if (plugin) PanelFixture::TearDown();
  }
  // The pointer to a point of the view, as the mouse moves it.
  void moveTo(KVUi::Point p) {
    XPanelFixture::moveTo(*view, p);
    settle(30);
  }
  static KVUi::Point at(int key, int velocity) { return {6 + 5.0 * key + 2.5, 133 - velocity - 0.5}; }
  OM::Region& region() { return *se->group().regions.at(0); }
  // The region's "bounds" element as the program writer puts it.
  std::string writtenBounds() {
    Paths paths;
    KVLib::IO::ByteStream out;
    OM::Builder(paths).store(out, *plugin->bank().programs.at(0));
    const std::string text(out.data().begin(), out.data().end());
    const std::size_t region = text.find(":region ");
    if (region == std::string::npos) return {};
    const std::size_t from = text.find("bounds ", region);
    if (from == std::string::npos) return {};
    return text.substr(from, text.find("/>", from) - from);
  }
  static std::string boundsText(const Midi::Bounds& b) {
    return "bounds om:low-key=\"" + OM::Builder::keyNameToString(std::int8_t(b.low.key)) + "\" om:low-vel=\"" +
           std::to_string(b.low.velocity) + "\" om:high-key=\"" +
           OM::Builder::keyNameToString(std::int8_t(b.high.key)) + "\" om:high-vel=\"" +
           std::to_string(b.high.velocity) + "\"";
  }

  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<OM::Ui::KeyMap::RegionEditor> pane;
  KVLib::Ref<MapView> view;
};

TEST_F(MapX11, AnEdgeDraggedWithTheMouseIsOneStepThatTheWrittenProgramHolds) {
  const Midi::Bounds original{{40, 0}, {50, 100}};
  ASSERT_EQ(region().bounds(), original);
  const std::string before = writtenBounds();
  ASSERT_EQ(before, boundsText(original));
  // Grabs on whole pixels a little inside each edge, where the pointer lands.
  struct Case {
    const char* edge;
    KVUi::Point grab, to;
    Midi::Bounds expected;
  } cases[] = {{"high key", {259, 60}, at(70, 60), {{40, 0}, {70, 100}}},
               {"low key", {208, 60}, at(20, 60), {{20, 0}, {50, 100}}},
               {"high velocity", {233, 35}, at(45, 80), {{40, 0}, {50, 80}}},
               {"low velocity", {230, 131}, at(45, 30), {{40, 30}, {50, 100}}}};
  for (const Case& c : cases) {
    const std::size_t was = steps();
    moveTo(c.grab);
    server->button(1, true);
    settle();
    // Several motions on the way, as a hand gives them: still one step.
    moveTo({(c.grab.x + c.to.x) / 2, (c.grab.y + c.to.y) / 2});
    moveTo(c.to);
    server->button(1, false);
    settle();
    EXPECT_EQ(region().bounds(), c.expected) << c.edge;
    EXPECT_EQ(steps(), was + 1) << c.edge;
    EXPECT_EQ(writtenBounds(), boundsText(c.expected)) << c.edge;
    editor().undo();
    settle();
    EXPECT_EQ(region().bounds(), original) << c.edge;
    EXPECT_EQ(writtenBounds(), before) << c.edge;
  }
}

// Wave files dragged from another client (a URI list over XDND, as a file manager offers them)
// and dropped on the map become regions of the slot's program from the key under the drop, in
// one undo step; a slot without a program gets one, with a sound and a group, in that step.
TEST_F(MapX11, WavFilesDroppedFromAnotherClientBecomeRegionsOfTheSlotsProgram) {
  std::vector<std::string> urls;
  std::string payload;
  for (const char* name : {"low.wav", "high.wav"}) {
    const std::string file = path(name);
    ModelTest::soxSine(file, 2000);
    urls.push_back(KVLib::URL::fromPath(file).text());
    payload += urls.back() + "\r\n";
  }
  for (const bool withProgram : {true, false}) {
    SCOPED_TRACE(withProgram ? "a slot with a program" : "a slot without one");
    close();
    open(withProgram, true);
    if (!withProgram) {
      ASSERT_EQ(&se->program(), OM::Program::none());
    }
    const OM::ProgramSlot& slot = *plugin->bank().currentPerformance->slots.at(0);
    const std::size_t had = withProgram ? 1 : 0, was = steps();
    const KVUi::Point p = onScreen(80, 60);
    const Drop drop = dropUris(payload, int(std::lround(p.x)), int(std::lround(p.y)));
    ASSERT_EQ(drop.status.size(), 5u);
    EXPECT_EQ(drop.status[1] & 1, 1u) << "the map takes the files";
    ASSERT_EQ(drop.finished.size(), 5u);
    EXPECT_EQ(drop.finished[1] & 1, 1u);
    ASSERT_NE(slot.program.get(), OM::Program::none());
    ASSERT_EQ(slot.program->groups.size(), 1u);
    const OM::Group& group = *slot.program->groups[0];
    EXPECT_EQ(&se->group(), &group) << "the map shows the program's group";
    EXPECT_TRUE(OM::Group::none()->regions.empty()) << "nothing lands in the shared placeholder";
    ASSERT_EQ(group.regions.size(), had + 2);
    std::vector<std::string> dropped;
    for (std::size_t i = had; i < group.regions.size(); ++i) {
      ASSERT_TRUE(group.regions[i]->wave()) << i;
      dropped.push_back(group.regions[i]->wave()->urlText());
    }
    EXPECT_EQ(dropped, urls);
    EXPECT_EQ(group.regions[had]->bounds().low.key, 80) << "from the key under the drop";
    EXPECT_EQ(steps(), was + 1) << "one undo step";
    editor().undo();
    settle();
    if (withProgram) EXPECT_EQ(slot.program->groups.at(0)->regions.size(), 1u);
    else EXPECT_EQ(slot.program.get(), OM::Program::none());
  }
}

} // namespace
