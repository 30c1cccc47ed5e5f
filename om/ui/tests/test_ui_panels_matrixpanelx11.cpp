// The wave-matrix page in a window of a private X server: three WAV files dragged from another X
// client (a URI list over XDND) onto the page, with "map-automap" on, run the token generator,
// whose matrix joins the bank in one undo step with the files' waves; undo takes both back.
#include "matrixtest.h"
#include "scripted.h"

#include <om/ui/panels/matrix/matrixpanel.h>

#include <om/presets/matrixgen.h>

#include <kvui/components/frame.h>
#include <kvlib/url/url.h>

#include "controlx11.h"
#include "xdndsource.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using A = OM::MatrixGenOptions::TokenAction;

struct Tokens : EditorTest::Scripted {
  bool editMatrixTokens(OM::MatrixGenOptions& options, const std::string& example) override {
    examples.push_back(example);
    if (!answer) return false;
    options = *answer;
    return true;
  }
  std::optional<OM::MatrixGenOptions> answer;
  std::vector<std::string> examples;
};

class MatrixPageX11 : public MatrixTest::SlotFixture<EditorTest::ScriptedFixture<Tokens, EditorTest::PanelFixture>> {
protected:
  static void SetUpTestSuite() {
    PanelFixture::SetUpTestSuite();
    server = new KVUiTest::XServer();
    why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    PanelFixture::TearDownTestSuite();
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    SlotFixture::SetUp();
    makeSlot();
    server->setDpi(96);
    host = server->hostWindow(1300, 700);
    panel = KVLib::makeRef<OM::Ui::MatrixPanel>(*se);
    frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUiTest::FixedLayout>());
    frame->add(KVLib::Ref<KVUi::Component>(panel));
    panel->setBounds({0, 0, 1200, 600});
    frame->open(KVUi::Rect(KVUi::Point(20, 30), KVUi::Size{1200, 600}), host, KVUi::PlatformFrame::Child);
    server->sync();
    KVUiTest::pumpFor(120);
    win = xcb_window_t(frame->nativeHandle());
  }
  void TearDown() override {
    if (frame) frame->close();
    frame = nullptr;
    panel = nullptr;
    if (server && server->host && host) server->destroy(host);
    KVUiTest::pumpFor(20);
    if (plugin) SlotFixture::TearDown();
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t host = 0, win = 0;
  KVLib::Ref<OM::Ui::MatrixPanel> panel;
  KVLib::Ref<KVUi::Frame> frame;
};

TEST_F(MatrixPageX11, WavFilesDroppedOnThePageBecomeAMatrixInOneStep) {
  ASSERT_TRUE(panel->automap());
  std::string payload;
  for (const char* name : {"Pad_1", "Pad_2", "Pad_3"}) {
    const std::string file = path(std::string(name) + ".wav");
    ModelTest::soxSine(file, 2000);
    payload += KVLib::URL::fromPath(file).text() + "\r\n";
  }
  OM::MatrixGenOptions answer;
  answer.tokenActions = {A::Matrix, A::XAxis};
  answer.separator = OM::NameTokenSeparator::Underscore;
  answer.useTemplateMatrix = false;
  ui->answer = answer;
  const auto& bank = plugin->editedBank();
  const std::size_t before = steps(), waves = bank.waves.size(), matrices = bank.waveMatrices.size();

  KVUiTest::XdndSource source(*server);
  source.type = "text/uri-list";
  source.payload = payload;
  source.enter(win);
  // Inside the page's inset, left of the toolbar: the page itself.
  source.position(win, 20 + 2, 30 + 2, "XdndActionCopy");
  const auto status = source.await("XdndStatus");
  ASSERT_EQ(status.size(), 5u);
  EXPECT_EQ(status[1] & 1, 1u) << "the page takes the files";
  source.drop(win);
  const auto finished = source.await("XdndFinished");
  ASSERT_EQ(finished.size(), 5u);
  EXPECT_EQ(finished[1] & 1, 1u);
  KVUiTest::pumpFor(30);

  EXPECT_EQ(ui->examples, (std::vector<std::string>{"Pad_3"}));
  ASSERT_EQ(bank.waveMatrices.size(), matrices + 1);
  const OM::WaveMatrix& made = *bank.waveMatrices.back();
  EXPECT_EQ(made.name(), "Pad");
  ASSERT_EQ(made.columns(), 3u);
  EXPECT_EQ(made.rows(), 1u);
  for (std::size_t x = 0; x < 3; ++x) {
    ASSERT_NE(made.cell(x, 0).wave(), nullptr);
    EXPECT_EQ(made.cell(x, 0).wave()->name(), "Pad_" + std::to_string(x + 1));
  }
  EXPECT_EQ(bank.waves.size(), waves + 3);
  EXPECT_EQ(&se->matrix(), &made) << "selected";
  EXPECT_EQ(steps(), before + 1) << "one undo step";
  EXPECT_TRUE(panel->automap()) << "the toggle is as before";
  editor().undo();
  EXPECT_EQ(bank.waveMatrices.size(), matrices);
  EXPECT_EQ(bank.waves.size(), waves);
}

} // namespace
