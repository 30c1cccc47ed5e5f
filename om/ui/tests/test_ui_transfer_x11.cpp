// The model flavours on the X clipboard: another program (xclip) sees neither the flavours nor
// their bytes, while the file list beside them is served; this process reads the slots back.
#include <om/ui/transfer/flavours.h>

#include <om/model/programslot.h>

#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/transferable.h>

#include "controlx11.h"
#include "program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Slots = std::vector<KVLib::Ref<OM::ProgramSlot>>;

class ModelClipboard : public KVUiTest::ControlWindow {
protected:
  void SetUp() override {
    ControlWindow::SetUp();
    if (IsSkipped()) return;
    if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
    open();  // the display, and with it the clipboard, comes with the first window
  }
  void TearDown() override {
    KVUi::clearClipboard();
    ControlWindow::TearDown();
  }
};

TEST_F(ModelClipboard, OtherProgramsGetNothingOfTheModelFlavours) {
  const Slots slots{KVLib::makeRef<OM::ProgramSlot>(), KVLib::makeRef<OM::ProgramSlot>()};
  std::vector<std::unique_ptr<KVUi::Transferable>> members;
  members.push_back(std::make_unique<KVUi::SimpleSelection<Slots>>(OM::Ui::slotFlavour(), slots));
  members.push_back(std::make_unique<KVUi::SimpleSelection<std::vector<KVLib::URL>>>(
      KVUi::DataFlavour::URLListFlavour::instance(), std::vector<KVLib::URL>{KVLib::URL(std::string("file:///tmp/a.wav"))}));
  KVUi::setClipboard(std::make_unique<KVUi::ProxyTransferable>(std::move(members)));

  const std::string targets = KVUiTest::xclipOut("TARGETS");
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("ombrix"), std::string::npos) << targets;
  for (const char* flavour : {"application-x/ombrix-program-slot", "application-x/ombrix-wave",
                              "application-x/ombrix-matrix-cell"})
    EXPECT_EQ(KVUiTest::xclipOut(flavour), "") << flavour;
  EXPECT_EQ(KVUiTest::xclipOut("text/uri-list"), "file:///tmp/a.wav\r\n");

  auto back = KVUi::getClipboard();
  ASSERT_TRUE(back);
  EXPECT_EQ(OM::Ui::takeList<OM::ProgramSlot>(OM::Ui::slotFlavour(), *back), slots);
}

} // namespace
