// The wave-matrix page in a window of a private X server: three WAV files dragged from another X
// client (a URI list over XDND) onto the page, with "map-automap" on, run the token generator,
// whose matrix joins the bank in one undo step with the files' waves; undo takes both back. With
// ALT held (XTEST) a file dropped on the grid fills the cell instead, for that drag only.
#include "matrixtest.h"
#include "xpaneltest.h"

#include <om/ui/panels/matrix/matrixpanel.h>
#include <om/ui/panels/matrix/matrixview.h>

#include <om/presets/matrixgen.h>

#include <kvui/components/frame.h>
#include <kvlib/url/url.h>

#include "controlx11.h"
#include "xdndsource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using A = OM::MatrixGenOptions::TokenAction;

class MatrixPageX11
    : public MatrixTest::SlotFixture<EditorTest::ScriptedFixture<MatrixTest::Tokens, EditorTest::XPanelFixture>> {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    SlotFixture::SetUp();
    makeSlot();
    panel = KVLib::makeRef<OM::Ui::MatrixPanel>(*se);
    openInWindow(KVLib::Ref<KVUi::Component>(panel), KVUi::Size{1200, 600});
  }
  void TearDown() override {
    closeWindow();
    panel = nullptr;
    if (plugin) SlotFixture::TearDown();
  }

  // One file dragged in and dropped at the frame point; whether the window took it.
  bool dropFile(const std::string& file, KVUi::Point at) {
    const Drop d = dropUris(KVLib::URL::fromPath(file).text() + "\r\n", 20 + int(std::lround(at.x)), 30 + int(std::lround(at.y)));
    return d.status.size() == 5 && (d.status[1] & 1) && d.finished.size() == 5 && (d.finished[1] & 1);
  }

  KVLib::Ref<OM::Ui::MatrixPanel> panel;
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

  // Inside the page's inset, left of the toolbar: the page itself.
  const Drop drop = dropUris(payload, 20 + 2, 30 + 2);
  ASSERT_EQ(drop.status.size(), 5u);
  EXPECT_EQ(drop.status[1] & 1, 1u) << "the page takes the files";
  ASSERT_EQ(drop.finished.size(), 5u);
  EXPECT_EQ(drop.finished[1] & 1, 1u);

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

TEST_F(MatrixPageX11, AltHeldDuringTheDragFillsACellForThatDragOnly) {
  auto matrix = addMatrix({"M", 2, 2, {"kick", "kick", "kick", "kick"}});
  edit(*matrix);
  KVUiTest::pumpFor(60);
  auto& content = panel->view().content();
  const KVUi::Rect g = content.rectToRoot(content.grid());
  ASSERT_GT(g.width(), 20);
  ASSERT_GT(g.height(), 20);
  // The lower left cell: column 0, row 0.
  const KVUi::Point cell{g.x1 + g.width() / 4, g.y1 + g.height() * 3 / 4};
  const std::string file = path("Pad_7.wav");
  ModelTest::soxSine(file, 2000);
  OM::MatrixGenOptions answer;
  answer.tokenActions = {A::Matrix, A::XAxis};
  answer.separator = OM::NameTokenSeparator::Underscore;
  answer.useTemplateMatrix = false;
  ui->answer = answer;
  const std::size_t before = steps(), matrices = plugin->editedBank().waveMatrices.size();

  const std::uint8_t alt = KVUiTest::keycodeFor(*server, "Alt_L");
  server->key(alt, true);
  server->sync();
  const bool taken = dropFile(file, cell);
  server->key(alt, false);
  server->sync();
  KVUiTest::pumpFor(30);
  EXPECT_TRUE(taken);
  EXPECT_TRUE(ui->examples.empty()) << "the generator does not run";
  ASSERT_NE(matrix->cell(0, 0).wave(), nullptr);
  EXPECT_EQ(matrix->cell(0, 0).wave()->name(), "Pad_7");
  EXPECT_EQ(plugin->editedBank().waveMatrices.size(), matrices);
  EXPECT_EQ(steps(), before + 1);
  EXPECT_TRUE(panel->automap()) << "the toggle is on again after the drop";

  // Without ALT the next drop runs the generator.
  const std::string next = path("Pad_8.wav");
  ModelTest::soxSine(next, 2000);
  EXPECT_TRUE(dropFile(next, cell));
  EXPECT_EQ(ui->examples, (std::vector<std::string>{"Pad_8"}));
  EXPECT_EQ(plugin->editedBank().waveMatrices.size(), matrices + 1);
  EXPECT_EQ(matrix->cell(0, 0).wave()->name(), "Pad_7") << "the cell is as the first drop left it";
}

} // namespace
