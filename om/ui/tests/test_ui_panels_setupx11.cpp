// The setup page's item lists over the CLIPBOARD of a private Xvfb: copied saved programs reach
// another process as a URI list, while the list's own target gives that process no items (its
// payload names objects of this load only), and bytes of the list's target offered by another
// process paste nothing.
#include "xclipboardtest.h"

#include <om/ui/panels/setup/itemtransfer.h>
#include <om/ui/panels/setup/programlist.h>

#include <om/model/bank.h>

#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/transfer.h>

#include "program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace EditorTest;
using KVUiTest::Program;
using OM::Ui::SetupPanel::ProgramList;

namespace {

constexpr const char* programTarget = "application-x/ombrix-class OM::Program-item";

class SetupListsX11 : public XClipboardFixture {
protected:
  void SetUp() override {
    if (const std::string reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
    PanelFixture::SetUp();
    make();
    build.program({"Keys", {{"G", "S", {{"kick", 0, 127}}}}});
    build.program({"Bass", {{"G", "S", {{"kick", 0, 127}}}}});
    install(build.bank({{"P1", {{0, "Keys"}, {1, "Bass"}}}}));
    // Both programs saved in files, unchanged since.
    for (auto& p : plugin->editedBank().programs) {
      const std::string file = (dir / (p->name() + ".omp")).string();
      writeFile(p->name() + ".omp", "x");
      p->setLocation(KVLib::FS::Filename(file));
      p->markSaved();
    }
    page = KVLib::makeRef<ProgramList<OM::Program>>(editor());
  }
  void TearDown() override {
    if (!plugin) return;
    KVUi::clearClipboard();
    page = nullptr;
    PanelFixture::TearDown();
  }
  std::string names() {
    std::string out;
    for (const auto& p : plugin->editedBank().programs) out += (out.empty() ? "" : " ") + p->name();
    return out;
  }
  void selectAll() {
    auto& m = *page->model();
    m.KVUi::ListSelectionModel::clear();
    for (std::uint64_t r = 0; r < 2; ++r) m.select(r, KVUi::ListSelectionModel::Add);
  }

  KVLib::Ref<ProgramList<OM::Program>> page;
};

TEST_F(SetupListsX11, SavedProgramsReachAnotherProcessAsURIsButNotAsItems) {
  selectAll();
  KVUi::TransferHandler::copy(page->table());
  const std::string targets = KVUiTest::xclipOut("TARGETS");
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
  const std::string uris = KVUiTest::xclipOut("text/uri-list");
  EXPECT_NE(uris.find("Keys.omp"), std::string::npos) << uris;
  EXPECT_NE(uris.find("Bass.omp"), std::string::npos) << uris;
  // The list's own payload stays in this process: another one is given no items.
  EXPECT_EQ(targets.find(programTarget), std::string::npos) << targets;
  EXPECT_TRUE(KVUiTest::xclipOut(programTarget).empty());
}

TEST_F(SetupListsX11, BytesOfTheListTargetFromAnotherProcessPasteNothing) {
  const auto& flavour = OM::Ui::SetupPanel::programFlavour();
  const std::string own = [&] {
    auto bytes = flavour.pack(std::vector<KVLib::Ref<OM::Program>>{plugin->editedBank().programs[0]});
    return std::string(bytes.begin(), bytes.end());
  }();
  std::string foreign = own;
  foreign[0] = char(foreign[0] ^ 0x01);  // another process's
  const std::string cases[] = {foreign, own.substr(0, own.size() - 3), std::string(64, '\xff'), std::string(3, '\0')};
  const std::string before = names();
  const std::size_t steps = editor().undoQueue().undoActions().size();
  for (const std::string& bytes : cases) {
    Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i", "-t", programTarget}, bytes);
    // The offer is there for every process to see.
    bool offered = false;
    for (int i = 0; i < 50 && !offered; ++i) offered = KVUiTest::xclipOut("TARGETS").find(programTarget) != std::string::npos;
    EXPECT_TRUE(offered) << bytes.size() << " bytes";
    KVUiTest::pumpUntil([] { return false; }, 100);
    KVUi::TransferHandler::paste(page->table());
    EXPECT_EQ(names(), before) << bytes.size() << " bytes";
  }
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps);
}

} // namespace
