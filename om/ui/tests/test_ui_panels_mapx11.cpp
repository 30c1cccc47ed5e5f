// The key map in a window of a private X server, driven through XTEST: an edge of a region
// dragged with the mouse changes its bounds in one undo step, the written program holds the new
// bounds, and undo brings the old ones back into both.
#include "xpaneltest.h"

#include <om/ui/panels/regions/mapview.h>

#include <om/files/builder.h>
#include <om/io/pathinfo.h>
#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <string>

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
    build.program({"P", {{"G", "S", {{"w0", 40, 50, 0, 100}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    se->groups().selectAndNotify(0, true);
    view = KVLib::makeRef<MapView>(*se, nullptr);
    // 5 units a key and one a velocity step: the window fits the 1280 x 800 screen.
    openInWindow(KVLib::Ref<KVUi::Component>(view), {652, 178});
    view->resized();
    settle();
  }
  void TearDown() override {
    closeWindow();
    view = nullptr;
    se.reset();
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

} // namespace
