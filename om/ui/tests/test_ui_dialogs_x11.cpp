// The slot editor's dialogs as windows of a private X server over a frame of kvui's control
// fixture, answered through XTEST keys: Return accepts, Escape cancels.
#include <om/ui/dialogs/pitchshift.h>
#include <om/ui/dialogs/reorder.h>

#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/performance.h>
#include <om/plugin/ombrix.h>

#include <kvui/components/messageloop.h>

#include "controlx11.h"
#include "modeltest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace OM::Ui;

namespace {

class DialogsX11 : public KVUiTest::ControlWindow {
protected:
  void SetUp() override {
    ControlWindow::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/omui_dialogsx11_XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir = pattern;
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir), 0, nullptr, &EditingRoot::make);
    build.program({"P", {{"G", "S", {{"kick"}}}}});
    plugin->loadBank(*build.bank({{"A", {{0, "P"}}}}), true, false);
    slot = std::make_unique<SlotEditor>(EditingRoot::of(*plugin), plugin->editedBank().currentPerformance->slots[0]);
    open(KVUi::Size(400, 300));
    settle(100);
  }
  void TearDown() override {
    slot.reset();
    if (frame) frame->close();
    frame = nullptr;
    plugin = KVLib::Ref<OM::Ombrix>();
    ControlWindow::TearDown();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  // Types the key once the dialog's loop runs; a dialog left open is cancelled after 5 s.
  KVUiTest::Script answer(const char* key) {
    return KVUiTest::Script({{[] { return KVUi::MessageLoop::current() != nullptr; }, [this, key] { tap(key); }}},
                            [] {
                              if (KVUi::MessageLoop* l = KVUi::MessageLoop::current()) l->exit(KVUi::MessageLoop::cancel);
                            });
  }
  std::string dir;
  KVLib::Ref<OM::Ombrix> plugin;
  ModelTest::Builder build;
  std::unique_ptr<SlotEditor> slot;
};

} // namespace

TEST_F(DialogsX11, ReturnAcceptsAndEscapeCancelsThePitchShift) {
  {
    auto script = answer("Return");
    PitchShiftDialog dialog(*slot, 1251);
    EXPECT_TRUE(dialog.run(frame.get()));
    EXPECT_FALSE(script.bailed());
    EXPECT_EQ(dialog.amount(), 1251);
  }
  {
    auto script = answer("Escape");
    PitchShiftDialog dialog(*slot, -250);
    EXPECT_FALSE(dialog.run(frame.get()));
    EXPECT_FALSE(script.bailed());
    EXPECT_EQ(dialog.amount(), -250);
  }
}

TEST_F(DialogsX11, ReturnAcceptsTheReorderKeys) {
  OM::WaveSorts sorts;
  sorts.order = {OM::WaveSort::Peak, OM::WaveSort::RootInverse, OM::WaveSort::None};
  auto script = answer("Return");
  ReorderDialog dialog(*slot, sorts);
  EXPECT_TRUE(dialog.run(frame.get()));
  EXPECT_FALSE(script.bailed());
  EXPECT_EQ(dialog.sorts(), sorts);
  auto cancel = answer("Escape");
  EXPECT_FALSE(ReorderDialog(*slot, sorts).run(frame.get()));
  EXPECT_FALSE(cancel.bailed());
}
