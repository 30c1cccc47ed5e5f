// The flavours between programs, over the CLIPBOARD of a private Xvfb: a URL list that xclip
// offers as "text/uri-list" pasted as our URL list, loop lists offered by xclip under our loop
// target (intact, and damaged), and our loops read back by xclip.
#include <kvplug/uix/flavours.h>

#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/transfer.h>

#include "program.h"
#include "xclipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using KVPlug::Uix::LoopFlavour;
using KVPlug::Uix::URLListFlavour;
using KVPlug::Wave::Segment;
using KVUiTest::Program;
using Mode = KVPlug::Wave::SegmentBase::Mode;

namespace {

// The clipboard once xclip's offer of the target has arrived; null when it never did.
std::unique_ptr<KVUi::Transferable> pasted(const KVUi::DataFlavour& flavour) {
  std::unique_ptr<KVUi::Transferable> t;
  KVUiTest::pumpUntil(
      [&] {
        t = KVUi::getClipboard();
        return t && t->isDataFlavourSupported(flavour);
      },
      5000);
  return t && t->isDataFlavourSupported(flavour) ? std::move(t) : nullptr;
}

} // namespace

class FlavoursX11 : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    why = KVUiTest::startClipboardServer(server);
  }
  static void TearDownTestSuite() { KVUiTest::stopClipboardServer(server); }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << why;
    if (::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
  }
  void TearDown() override { KVUi::clearClipboard(); }
  static inline KVUiTest::XServerCore* server = nullptr;
  static inline std::string why;
};

TEST_F(FlavoursX11, AFileManagersURIListPastesAsOurURLList) {
  Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i", "-t", "text/uri-list"},
                "file:///tmp/kick%20one.wav\r\nhttp://example.org/x.wav\r\nfile:///tmp/snare.wav\r\n");
  const auto& uriList = KVUi::DataFlavour::URLListFlavour::instance();
  auto t = pasted(uriList);
  ASSERT_TRUE(t);
  // What a drop target of our URL list does with another program's list: the file list between.
  const auto& files = KVUi::PlatformTransferable::FileFlavour::instance();
  const std::any paths = uriList.convertTo(files, t->data(uriList));
  const auto urls = std::any_cast<std::vector<KVLib::URL>>(URLListFlavour::instance().convertFrom(files, paths));
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0].localPath(), "/tmp/kick one.wav");
  EXPECT_EQ(urls[1].localPath(), "/tmp/snare.wav");
}

TEST_F(FlavoursX11, LoopListsOfAnotherProcessArriveIntactOrAreRefused) {
  Segment faded("fade", 100, 900, Mode::Bidirectional);
  faded.xfade = 64;
  const std::vector<Segment> loops{Segment("one", 0, 10, Mode::Forward), faded};
  const auto bytes = LoopFlavour::instance().pack(loops);
  {
    Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i", "-t", "application-x/kvplug-x-looplist"},
                  std::string(bytes.begin(), bytes.end()));
    auto t = pasted(LoopFlavour::instance());
    ASSERT_TRUE(t);
    EXPECT_EQ(std::any_cast<std::vector<Segment>>(t->data(LoopFlavour::instance())), loops);
  }
  KVUi::clearClipboard();
  {
    std::string damaged(bytes.begin(), bytes.end());
    damaged[4] = '\xFF', damaged[5] = '\xFF', damaged[6] = '\xFF';  // a length past the end
    Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i", "-t", "application-x/kvplug-x-looplist"}, damaged);
    auto t = pasted(LoopFlavour::instance());
    ASSERT_TRUE(t);
    EXPECT_THROW(t->data(LoopFlavour::instance()), std::invalid_argument);
  }
}

TEST_F(FlavoursX11, OtherProgramsReadOurLoops) {
  const std::vector<Segment> loops{Segment("a", 1, 2, Mode::Slice)};
  KVUi::setClipboard(std::make_unique<KVUi::SimpleSelection<std::vector<Segment>>>(LoopFlavour::instance(), loops));
  const auto bytes = LoopFlavour::instance().pack(loops);
  EXPECT_EQ(KVUiTest::xclipOut("application-x/kvplug-x-looplist"), std::string(bytes.begin(), bytes.end()));
}
