// Slot views in a window of a private X server, driven through XTEST: the second slot's strip,
// pressed off its controls and dragged onto the first slot's strip, moves the slot in front in
// one undo step; the dragged view is hidden during the drag and undo brings the order back. The
// same inside a host's window that is XdndAware itself, as a Qt or GTK top-level is.
#include <om/ui/core/editor.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/panels/slotpanel/slotpanel.h>
#include <om/ui/panels/slotpanel/slotstrip.h>

#include <om/plugin/ombrix.h>

#include <kvui/components/frame.h>

#include "controlx11.h"
#include "modeltest.h"
#include "tempfolder.h"
#include "xdndtarget.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

class SlotDragX11 : public KVUiTest::ControlWindow {
protected:
  void SetUp() override {
    ControlWindow::SetUp();
    if (IsSkipped()) return;
    folder.emplace();
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder->string()), 0, nullptr, &OM::Ui::EditingRoot::make);
    build.program({"P", {{"G0", "S0", {{"a:4000", 0, 127}}}}});
    build.program({"Q", {{"G0", "S0", {{"b:4000", 0, 127}}}}});
    plugin->loadBank(*build.bank({{"Perf", {{0, "P"}, {1, "Q"}}}}), true, false);
    panel = KVLib::makeRef<OM::Ui::SlotPanel>(editor());
    place(KVLib::Ref<KVUi::Component>(panel), {0, 0, 960, 760});
    open({960, 760});
    settle(250);
    editor().undoQueue().clear();
  }
  void TearDown() override {
    if (frame) frame->close();
    frame = nullptr;
    panel = nullptr;
    plugin = nullptr;
    ControlWindow::TearDown();
    folder.reset();
  }

  OM::Ui::Editor& editor() { return OM::Ui::EditingRoot::of(*plugin); }
  std::vector<std::string> order() {
    std::vector<std::string> names;
    for (const auto& s : plugin->bank().currentPerformance->slots) names.push_back(s->program->name());
    return names;
  }
  // A screen point on the strip's own area, where a press reaches the strip and none of its
  // controls; nullopt when the strip has none.
  std::optional<KVUi::Point> bare(KVUi::Component& strip) {
    const KVUi::Rect b = strip.bounds();
    for (double y = 2; y < b.height() - 2; y += 3)
      for (double x = 2; x < b.width() - 2; x += 5) {
        const KVUi::Point root = strip.pointToRoot(strip.pointToParent({x, y}));
        if (frame->componentAt(root) == &strip) return onScreen(strip, {x, y});
      }
    return std::nullopt;
  }

  void dragSecondOntoFirst();

  std::optional<KVTest::TempFolder> folder;
  KVLib::Ref<OM::Ombrix> plugin;
  ModelTest::Builder build;
  KVLib::Ref<OM::Ui::SlotPanel> panel;
};

void SlotDragX11::dragSecondOntoFirst() {
  const auto views = panel->views();
  ASSERT_EQ(views.size(), 2u);
  const std::optional<KVUi::Point> from = bare(views[1]->strip()), to = bare(views[0]->strip());
  ASSERT_TRUE(from && to) << "each strip has room off its controls";
  ASSERT_EQ(order(), (std::vector<std::string>{"P", "Q"}));

  // Once the drag has begun the frame waits inside it: the rest of the gesture comes from a timer.
  bool hiddenDuringDrag = false;
  int moves = 0;
  moveToScreen(*from);
  settle(40);
  KVUiTest::Script script(
      {{[] { return true; }, [this] { press(); }},
       {[] { return true; }, [this, from] { moveToScreen({from->x, from->y - 12}); }},
       {[&] { return ++moves > 3; }, [this, to] { moveToScreen({to->x, to->y + 4}); }},
       {[] { return true; }, [this, to] { moveToScreen(*to); }},
       {[] { return true; }, [&, this] { hiddenDuringDrag = !panel->views()[1]->isVisible(); }},
       {[&] { return ++moves > 10; }, [this] { release(); }}},
      [this] { release(); });
  for (int i = 0; i < 100 && !script.done(); ++i) settle(30);
  settle(200);
  ASSERT_FALSE(script.bailed());

  EXPECT_TRUE(hiddenDuringDrag) << "the dragged view leaves the column while dragging";
  EXPECT_EQ(order(), (std::vector<std::string>{"Q", "P"}));
  EXPECT_EQ(editor().undoQueue().undoActions().size(), 1u) << "one undo step";
  const auto after = panel->views();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(&after[0]->slot(), plugin->bank().currentPerformance->slots[0].get()) << "the views follow the order";
  for (const auto* v : after) EXPECT_TRUE(v->isVisible());

  editor().undoQueue().undo();
  settle(60);
  EXPECT_EQ(order(), (std::vector<std::string>{"P", "Q"}));
  EXPECT_EQ(&panel->views()[0]->slot(), plugin->bank().currentPerformance->slots[0].get());
}

TEST_F(SlotDragX11, TheSecondViewDraggedOntoTheFirstMovesItsSlotInFrontInOneStep) { dragSecondOntoFirst(); }

// The host's top-level announces XDND and answers nothing for the editor inside it: the drag
// must still reach the editor's own window below it.
TEST_F(SlotDragX11, TheDragReachesTheEditorInsideAnXdndAwareHostWindow) {
  const std::uint32_t version = 5;
  const xcb_atom_t aware = KVUiTest::Xdnd::intern(server->host, "XdndAware");
  xcb_change_property(server->host, XCB_PROP_MODE_REPLACE, host, aware, XCB_ATOM_ATOM, 32, 1, &version);
  server->sync();
  dragSecondOntoFirst();
}

} // namespace
