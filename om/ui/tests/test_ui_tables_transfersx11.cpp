// The lists' clipboard between programs, over the CLIPBOARD of a private Xvfb: loops that xclip
// offers are pasted into the loop list clamped to the wave, damaged loop stores insert nothing
// (under ASan), and saved waves copied from the wave list reach other programs as a URI list.
#include "xclipboardtest.h"

#include <om/ui/panels/looplist/looplist.h>
#include <om/ui/panels/wavelist/wavelist.h>

#include <kvplug/uix/flavours.h>
#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/transfer.h>

#include "program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace EditorTest;
using KVPlug::Uix::LoopFlavour;
using KVPlug::Wave::Segment;
using KVUiTest::Program;
using Mode = KVPlug::Wave::SegmentBase::Mode;
using SegMode = ModelTest::SegMode;

namespace {

class ListsX11 : public XClipboardFixture {
protected:
  void SetUp() override {
    if (const std::string reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
    PanelFixture::SetUp();
    make();
    wave = build.wave("loopy:4000");
    ModelTest::setSegments(*wave, {ModelTest::seg(100, 200, SegMode::Forward, "mine")});
    build.wave("other");
    build.program({"P", {{"G", "S", {{"loopy", 0, 63}, {"other", 64, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    for (auto& w : plugin->bank().waves)
      if (w->name() == "loopy") se->waves().selectAndNotify(se->waves().indexOf(w.get()), true);
    loops = KVLib::makeRef<OM::Ui::LoopList>(*se);
  }
  void TearDown() override {
    if (!plugin) return;
    KVUi::clearClipboard();
    loops = nullptr;
    se.reset();
    PanelFixture::TearDown();
  }
  // Pastes what xclip offers under the loop target into the loop list; failures of the bytes stay
  // inside the paste. Whether the offer reached us, so that a refusal is not mistaken for one.
  bool pasteOffered(const std::string& bytes) {
    Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i", "-t", "application-x/kvplug-x-looplist"}, bytes);
    const bool offered = KVUiTest::pumpUntil(
        [] {
          auto t = KVUi::getClipboard();
          return t && t->isDataFlavourSupported(LoopFlavour::instance());
        },
        5000);
    try {
      KVUi::TransferHandler::paste(loops->table());
    } catch (const std::exception&) {
    }
    KVUi::clearClipboard();
    return offered;
  }
  std::vector<Segment> segments() { return *se->loops().list(); }

  KVLib::Ref<OM::Wave> wave;
  std::unique_ptr<OM::Ui::SlotEditor> se;
  KVLib::Ref<OM::Ui::LoopList> loops;
};

std::string packed(const std::vector<Segment>& loops) {
  const auto bytes = LoopFlavour::instance().pack(loops);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(ListsX11, LoopsOfAnotherProcessArePastedClampedToTheWave) {
  ASSERT_TRUE(pasteOffered(packed({Segment("far", 1000, 900000, Mode::Bidirectional), Segment("mine", 5, 10, Mode::Forward)})));
  const std::vector<Segment> now = segments();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[1].name, "far");
  EXPECT_EQ(now[1].end, 4000u);
  EXPECT_EQ(now[2].name, "mine (1)");
}

TEST_F(ListsX11, DamagedLoopStoresInsertNothing) {
  const std::string good = packed({Segment("one", 0, 10, Mode::Forward)});
  // The mode's bytes: where a Forward and a Backward loop differ.
  const std::string backward = packed({Segment("one", 0, 10, Mode::Backward)});
  std::size_t modeAt = 0;
  while (modeAt < good.size() && good[modeAt] == backward[modeAt]) ++modeAt;
  ASSERT_LT(modeAt, good.size());
  std::string mode9 = good;
  mode9[modeAt] = 9;
  std::string pastEnd = good;
  pastEnd[4] = '\xFF', pastEnd[5] = '\xFF', pastEnd[6] = '\xFF';
  std::string manyEmpty;
  for (int i = 0; i < 70000; ++i) manyEmpty += std::string("ELEM\0\0\0\0", 8);
  const std::string manyLoops = packed(std::vector<Segment>(70000, Segment("l", 0, 10, Mode::Forward)));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {{"truncated", good.substr(0, good.size() - 3)},
               {"a length past the end", pastEnd},
               {"70000 empty chunks", manyEmpty},
               {"70000 sound loops", manyLoops},
               {"nothing but the header of a chunk", good.substr(0, 8)},
               {"mode 9", mode9},
               {"a 1 MB name", packed({Segment(std::string(1 << 20, 'x'), 0, 10, Mode::Forward)})},
               {"a name that is no UTF-8", packed({Segment("\xFF\xFE", 0, 10, Mode::Forward)})}};
  const std::vector<Segment> before = segments();
  const std::size_t steps = editor().undoQueue().undoActions().size();
  for (const Case& c : cases) {
    EXPECT_TRUE(pasteOffered(c.bytes)) << c.what;
    EXPECT_EQ(segments(), before) << c.what;
  }
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps);
  // The sound store pastes after all of them: the refusals were the bytes', not the clipboard's.
  EXPECT_TRUE(pasteOffered(good));
  ASSERT_EQ(segments().size(), before.size() + 1);
  EXPECT_EQ(segments().back().name, "one");
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
}

TEST_F(ListsX11, SavedWavesCopiedFromTheWaveListReachOtherProgramsAsAURIList) {
  auto waves = KVLib::makeRef<OM::Ui::WaveList>(*se);
  KVUi::TransferHandler::copy(waves->table());
  const std::string targets = KVUiTest::xclipOut("TARGETS");
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
  const std::string uris = KVUiTest::xclipOut("text/uri-list");
  EXPECT_NE(uris.find("loopy.wav"), std::string::npos) << uris;
}

} // namespace
