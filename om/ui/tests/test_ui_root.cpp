// The editor's root as the deliverables make it: its window editor is what the plug-in serves to
// hosts, a size query builds the skinned frame around the content pane, and the view state goes
// through the window editor into the host's project and back ("uist").
#include <om/ui/root/ui.h>

#include <kvplug/uix/skinnedui.h>

#include <kvui/components/frame.h>
#include <kvui/skin/skin.h>

#include "fonttest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

KVLib::Ref<OM::EditorRoot> makeUi(OM::Ombrix& p) { return KVLib::makeRef<OM::Ui::Ui>(p); }

class UiRoot : public KVTest::TempDir {
protected:
  static void SetUpTestSuite() { KVUiTest::pinFonts(); }
  void SetUp() override {
    KVTest::TempDir::SetUp();
    folder = KVLib::FS::Filename(dir.string());
  }
  KVLib::Ref<OM::Ombrix> make() { return KVLib::makeRef<OM::Ombrix>(folder, 0, nullptr, &makeUi); }
  static OM::Ui::Ui& ui(OM::Ombrix& p) { return dynamic_cast<OM::Ui::Ui&>(*p.editorUi()); }
  KVLib::FS::Filename folder;
};

TEST_F(UiRoot, TheRootsWindowEditorIsWhatHostsOpen) {
  auto p = make();
  OM::Ui::Ui& root = ui(*p);
  EXPECT_EQ(p->editor(), &root.window());
  EXPECT_EQ(root.window().skinName(), p->settings().skin);
  EXPECT_EQ(root.window().defaultSkinName(), "default.skin");
  const KVLib::FS::Paths folders = OM::Ui::Ui::skinFolders(*p);
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders[folders.size() - 1], (folder / "skins").str()) << "the settings folder's last";

  // A size query builds the frame: the content pane inside, skinned, kept for the opening.
  int w = 0, h = 0;
  ASSERT_TRUE(root.window().preferredSize(w, h));
  EXPECT_GE(w, 900);
  EXPECT_GE(h, 600);
  KVUi::Frame* frame = root.window().frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(frame->find(OM::Ui::Ui::contentId), nullptr);
  EXPECT_NE(frame->skin(), nullptr);
  p->close();
  EXPECT_EQ(root.window().frame(), nullptr) << "the plug-in's close drops a frame no window shows";
}

TEST_F(UiRoot, TheViewStateTravelsInTheProject) {
  auto a = make();
  const std::vector<std::uint8_t> bytes{'v', 'i', 'e', 'w'};
  ui(*a).readUiState(bytes);
  EXPECT_EQ(ui(*a).window().uiState(), bytes);
  std::stringstream host;
  ASSERT_TRUE(a->saveState(host, ""));
  auto b = make();
  host.seekg(0);
  ASSERT_TRUE(b->loadState(host, ""));
  EXPECT_EQ(ui(*b).window().uiState(), bytes) << "kept for the next opening";
  EXPECT_EQ(ui(*b).writeUiState(), bytes);
  // Off the UI thread the kept bytes answer.
  std::vector<std::uint8_t> seen;
  std::thread([&] { seen = ui(*b).writeUiState(); }).join();
  EXPECT_EQ(seen, bytes);
}

} // namespace
