// The open editor in a window of a private X server: Ctrl+Z and Ctrl+Shift+Z typed through XTEST
// undo and redo one edit of an effect's parameter.
#include <om/ui/root/ui.h>

#include <om/ui/core/sharedstate.h>

#include <kvplug/uix/skinnedui.h>

#include <om/model/performance.h>

#include <kvui/components/frame.h>

#include "fonttest.h"
#include "testutil.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

KVLib::Ref<OM::EditorRoot> makeUi(OM::Ombrix& p) { return KVLib::makeRef<OM::Ui::Ui>(p); }

class RootX11 : public KVTest::TempDir {
protected:
  static void SetUpTestSuite() {
    KVUiTest::pinFonts();
    ::setenv("VST_TEST_HEADLESS", "1", 1);  // no first-opening question
    server = new KVUiTest::XServer();
    why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    KVTest::TempDir::SetUp();
    server->setDpi(96);
    parent = server->hostWindow(1200, 780);
  }
  void TearDown() override {
    if (server && server->host && parent) server->destroy(parent);
    KVUiTest::pumpFor(20);
  }
  // Holds the keys named by their symbols, in order, then lets them go.
  void press(std::initializer_list<const char*> syms) {
    std::vector<std::uint8_t> codes;
    for (const char* s : syms) {
      const std::uint8_t c = KVUiTest::keycodeFor(*server, s);
      ASSERT_NE(c, 0) << s;
      codes.push_back(c);
      server->key(c, true);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) server->key(*it, false);
    KVUiTest::pumpFor(80);
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t parent = 0;
};

TEST_F(RootX11, ControlZUndoesAndControlShiftZRedoesAnEdit) {
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& root = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  OM::Performance* perf = p->currentPerformance();
  ASSERT_NE(perf, nullptr);
  perf->effects[0].setKind(7);  // an effect with parameters
  root.window().open(KVPlug::ParentWindow::x11(parent), false);
  KVUiTest::pumpFor(100);
  server->sync();
  KVUi::Frame* frame = root.window().frame();
  ASSERT_NE(frame, nullptr);

  KVPlug::VParam& param = perf->effects[0].param(0);
  const KVPlug::Value before = param.get();
  root.impl().effectSelection().selectAndNotify(0, true);  // the edit's effect
  {
    OM::Ui::Editor::Edit edit(root, OM::Ui::State::EffectParams);
    OM::Ui::ProductLock lock(root);
    param.setNormalized(param.getNormalized() > 0.5 ? 0.0 : 1.0);
  }
  const KVPlug::Value after = param.get();
  ASSERT_NE(after, before);
  ASSERT_TRUE(root.undoQueue().canUndo());

  // A click gives the editor's window the keyboard.
  const KVUi::Point origin = frame->position();
  server->moveTo(int(std::lround(origin.x + 600)), int(std::lround(origin.y + 5)));
  server->button(1, true);
  server->button(1, false);
  KVUiTest::pumpFor(60);

  press({"Control_L", "z"});
  EXPECT_EQ(param.get(), before) << "Ctrl+Z undid the edit";
  press({"Control_L", "Shift_L", "z"});
  EXPECT_EQ(param.get(), after) << "Ctrl+Shift+Z redid it";
  press({"z"});
  EXPECT_EQ(param.get(), after) << "Z alone is no undo";

  root.window().close();
  p->close();
}

} // namespace
