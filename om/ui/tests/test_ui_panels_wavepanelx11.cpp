// The wave tab in a window of a private X server, pressed through XTEST as a user would: a click
// on "New Loop" with a stretch marked in the wave view adds that stretch as a loop in one undo
// step, and undo takes it away again; "Goto" scrolls a zoomed-in view to the marker.
#include "xpaneltest.h"

#include <om/ui/panels/waveeditor/waveeditor.h>
#include <om/ui/panels/waveeditor/wavepanel.h>

#include <kvui/widgets/button.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>

using namespace EditorTest;
using OM::Ui::SlotEditor;
using OM::Ui::WavePanel;

namespace {

// Builds a one-wave program and shows its WavePanel in a window. The tests reach the model through
// `wave` and the panel's selection state through `se`.
class WavePanelX11 : public XPanelFixture {
protected:
  void SetUp() override {
    // GTEST_SKIP returns from here, so `plugin`, `se` and `panel` stay unset, yet gtest still runs
    // TearDown.
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    build.wave("plain:4000");
    build.program({"P", {{"G", "S", {{"plain", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    wave = plugin->bank().waves.at(0);
    se->waves().selectAndNotify(se->waves().indexOf(wave.get()), true);
    panel = KVLib::makeRef<WavePanel>(*se, WavePanel::Pages{});
    openInWindow(KVLib::Ref<KVUi::Component>(panel), {1150, 600});
  }
  void TearDown() override {
    // Reverse order of SetUp: the window goes before the panel it shows, and the panel before the
    // SlotEditor it was built on.
    closeWindow();
    panel = nullptr;
    se.reset();
    // Null when SetUp skipped before the base fixture was set up.
    if (plugin) PanelFixture::TearDown();
  }
  // Finds a direct child of the toolbar by its exact tooltip; children whose tooltip holds no
  // string are passed over. Throws when none matches, so a renamed tip fails with its name.
  KVUi::Component& tool(const std::string& tip) {
    for (const auto& c : panel->toolbar().children())
      if (const auto* text = std::get_if<std::string>(&c->tooltipValue()); text && *text == tip) return *c;
    throw std::logic_error("no tool " + tip);
  }

  KVLib::Ref<OM::Wave> wave;
  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<WavePanel> panel;
};

TEST_F(WavePanelX11, ClickingNewLoopAddsTheMarkedStretchInOneStep) {
  panel->waveEditor().waveView().setSelection(1000, 2500);
  KVUi::Component& button = tool("New Loop");
  ASSERT_TRUE(button.isEnabled());
  // A button without width could not be hit by the pointer.
  ASSERT_GT(button.bounds().x2 - button.bounds().x1, 0);
  // Counted after the selection is set, so the difference below belongs to the click alone.
  const std::size_t before = steps();
  ASSERT_TRUE(wave->info().loops.empty());
  click(button);
  ASSERT_EQ(wave->info().loops.size(), 1u);
  EXPECT_EQ(wave->info().loops[0].start, 1000u);
  EXPECT_EQ(wave->info().loops[0].end, 2500u);
  EXPECT_EQ(steps(), before + 1);
  editor().undo();
  settle();
  EXPECT_TRUE(wave->info().loops.empty());
}

TEST_F(WavePanelX11, GotoScrollsTheMarkerIntoView) {
  wave->info().loops = {KVPlug::Wave::Segment("l", 1200, 2800, KVPlug::Wave::Segment::Mode::Forward)};
  se->loops().setListAndNotify(&wave->info().loops);
  se->loops().selectAndNotify(0, true);
  wave->info().start = 40;
  wave->info().end = 3960;
  auto& view = panel->waveEditor().waveView();
  view.zoomBy(6, 0);
  settle();
  // At over twice the viewport's width, frames 40 and 3960 cannot both be in view, so going from
  // End to Start has to scroll.
  ASSERT_GT(view.bounds().x2 - view.bounds().x1, 2 * panel->waveEditor().viewportSize().w);
  struct Case {
    const char* label;
    std::uint32_t frame;
  };
  for (const Case& c : {Case{"End", 3960}, Case{"Start", 40}, Case{"Loop End", 2800}, Case{"Loop Start", 1200}}) {
    KVUi::Menu::Item* go = nullptr;
    // Captions are looked up in the submenu of the menu's first item; `go` stays null without a
    // match.
    for (const auto& i : panel->waveMenu().items().front()->submenu->items())
      if (i->caption() == c.label) go = i.get();
    ASSERT_NE(go, nullptr) << c.label;
    go->action();
    settle();
    const KVUi::Rect shown = view.visibleRect();
    const double x = view.positionToX(c.frame);
    // Only the horizontal position counts, and a marker exactly on an edge passes.
    EXPECT_LE(shown.x1, x) << c.label;
    EXPECT_GE(shown.x2, x) << c.label;
  }
}

} // namespace
