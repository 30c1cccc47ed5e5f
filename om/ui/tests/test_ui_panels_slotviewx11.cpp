// A slot view in a window of a private X server, driven through XTEST: a drag on the strip's
// volume dial and one on the volume dial of the sound editor in the sounds tab are each one undo
// step, heard at once as the gain the model now holds, and Ctrl+Z renders the samples of before.
#include <om/ui/core/editor.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/slotpanel/slotpanel.h>
#include <om/ui/panels/slotpanel/slotstrip.h>
#include <om/ui/panels/soundeditor/soundeditor.h>
#include <om/ui/panels/soundpanel/soundpanel.h>

#include <om/plugin/ombrix.h>

#include <kvui/components/frame.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/dial.h>

#include "controlx11.h"
#include "fonttest.h"
#include "modeltest.h"
#include "testhost.h"
#include "tempfolder.h"
#include "testutil.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

namespace {

// The control window's frame over a plug-in with one slot playing a long sine, the slot panel
// in it with the sounds tab open under the strip.
class SlotViewX11 : public KVUiTest::ControlWindow {
protected:
  void SetUp() override {
    ControlWindow::SetUp();
    if (IsSkipped()) return;
    folder.emplace();
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder->string()), 0, nullptr, &OM::Ui::EditingRoot::make);
    audio = std::make_unique<KVTest::HeadlessHost>(KVLib::Ref<KVPlug::AudioPlugin>(plugin), calls);
    audio->start(48000, 256);
    p = build.program({"P", {{"G0", "S0", {{"a:400000", 0, 127}}}}});
    plugin->loadBank(*build.bank({{"Perf", {{0, "P"}}}}), true, false);
    panel = KVLib::makeRef<OM::Ui::SlotPanel>(editor(), [](OM::Ui::SlotEditor& s, int n) -> KVLib::Ref<KVUi::Component> {
      if (n != 5) return {};
      return KVLib::makeRef<OM::Ui::SoundPanel>(s, [](OM::Ui::SlotEditor& e) -> KVLib::Ref<KVUi::Component> {
        return KVLib::makeRef<OM::Ui::SoundEditor>(e);
      });
    });
    view = panel->views().at(0);
    view->programPanel(5)->setVisible(true);
    // Ctrl+Z as the editor's frame binds it.
    KVUi::Undo::Queue* queue = &editor().undoQueue();
    frame->addKeyedListener(KVUi::KeyCode{'Z', 0, KVUi::ButtonState(KVUi::ButtonState::Control)},
                            [queue](KVUi::Component*) { queue->undo(); }, 1);
    place(KVLib::Ref<KVUi::Component>(panel), {0, 0, 960, 760});
    open({960, 760});
    wait(250);
    editor().undoQueue().clear();
    // The first note after start-up begins differently from later ones.
    render(20, true);
    releaseNote();
  }
  void TearDown() override {
    if (frame) frame->close();
    frame = nullptr;
    view = nullptr;
    panel = nullptr;
    audio.reset();
    plugin = nullptr;
    ControlWindow::TearDown();
    folder.reset();
  }

  OM::Ui::Editor& editor() { return OM::Ui::EditingRoot::of(*plugin); }
  OM::ProgramSlot& slot() { return view->slot(); }

  // The editor polls its models while its window is open.
  void wait(int ms = 80) {
    settle(ms);
    editor().setActive(true);
  }
  void dragDown(KVUi::Component& dial, double dy) {
    const KVUi::Rect b = dial.bounds();
    const KVUi::Point at = onScreen(dial, {b.width() / 2, b.height() / 2});
    moveToScreen(at);
    wait(40);
    press();
    wait(40);
    for (int i = 1; i <= 4; ++i) {
      moveToScreen({at.x, at.y + dy * i / 4});
      wait(30);
    }
    release();
    wait(60);
  }
  void ctrlZ() {
    hold("Control_L", true);
    wait(30);
    tap("z");
    wait(30);
    hold("Control_L", false);
    wait(60);
  }
  std::vector<float> render(int blocks, bool start) {
    std::vector<float> out;
    for (int i = 0; i < blocks; ++i) {
      std::vector<KVPlug::MidiEvent> events;
      if (start && i == 0) events.push_back(KVTest::midi(0x90, 0, 60, 100, 0));
      audio->block(256, events);
      const auto& left = audio->outputs().at(0);
      out.insert(out.end(), left.begin(), left.begin() + 256);
    }
    return out;
  }
  void releaseNote() {
    std::vector<KVPlug::MidiEvent> events{KVTest::midi(0x80, 0, 60, 0, 0)};
    audio->block(256, events);
    render(200, false);
  }
  static double rmsDb(const std::vector<float>& x, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(x.size() - from) + 1e-30);
  }

  std::optional<KVTest::TempFolder> folder;
  KVTest::CallLog calls;
  KVLib::Ref<OM::Ombrix> plugin;
  std::unique_ptr<KVTest::HeadlessHost> audio;
  ModelTest::Builder build;
  KVLib::Ref<OM::Program> p;
  KVLib::Ref<OM::Ui::SlotPanel> panel;
  OM::Ui::SlotPanel::SlotView* view = nullptr;
};

// The plain dial under root whose model writes the field: the first whose minimum moves it.
KVUi::Dial* dialOf(KVUi::Component& root, const std::function<float()>& field) {
  for (const auto& k : root.children()) {
    const KVUi::Component& child = *k;
    if (typeid(child) == typeid(KVUi::Dial)) {
      auto* d = static_cast<KVUi::Dial*>(k.get());
      const float before = field();
      const std::int64_t was = d->model()->number();
      d->model()->setNumber(d->model()->minimum());
      const bool hit = field() != before;
      d->model()->setNumber(was);
      if (hit) return d;
    }
    if (KVUi::Dial* f = dialOf(*k, field)) return f;
  }
  return nullptr;
}

TEST_F(SlotViewX11, TheStripsVolumeDragIsOneStepHeardAndUndoneByCtrlZ) {
  const std::vector<float> before = render(60, true);
  releaseNote();
  ASSERT_GT(rmsDb(before, 6000), -40.0) << "the note sounds";
  auto* dial = dynamic_cast<KVUi::Dial*>(view->strip().control("slot-volume"));
  ASSERT_NE(dial, nullptr);
  ASSERT_GT(dial->bounds().width(), 0.0);
  dragDown(*dial, 40);
  const float gain = slot().volume;
  ASSERT_LT(gain, 1.0f) << "dragged down from unity";
  ASSERT_GT(gain, 0.0f);
  EXPECT_EQ(editor().undoQueue().position(), 1u) << "one step";
  const std::vector<float> quieter = render(60, true);
  releaseNote();
  EXPECT_NEAR(rmsDb(quieter, 6000) - rmsDb(before, 6000), 20 * std::log10(double(gain)), 0.05);
  ctrlZ();
  EXPECT_FLOAT_EQ(slot().volume, 1.0f);
  EXPECT_EQ(render(60, true), before) << "the undone slot renders the same samples";
  releaseNote();
}

TEST_F(SlotViewX11, ASoundDialDragInTheSoundsTabIsOneStepHeardAndUndone) {
  const std::vector<float> before = render(60, true);
  releaseNote();
  auto* sounds = dynamic_cast<OM::Ui::SoundPanel*>(view->programPanel(5));
  ASSERT_NE(sounds, nullptr);
  ASSERT_EQ(sounds->tabCount(), 1u);
  OM::SoundParams& sound = *p->soundShapes[0];
  KVUi::Dial* dial = dialOf(sounds->soundEditor(), [&] { return sound.volume; });
  ASSERT_NE(dial, nullptr);
  wait();
  ASSERT_GT(dial->bounds().width(), 0.0);
  const float start = sound.volume;
  dragDown(*dial, 40);
  ASSERT_LT(sound.volume, start);
  ASSERT_GT(sound.volume, 0.0f);
  EXPECT_EQ(editor().undoQueue().position(), 1u) << "one step";
  const std::vector<float> quieter = render(60, true);
  releaseNote();
  EXPECT_NEAR(rmsDb(quieter, 6000) - rmsDb(before, 6000), 20 * std::log10(double(sound.volume / start)), 0.05);
  ctrlZ();
  EXPECT_EQ(sound.volume, start);
  EXPECT_EQ(render(60, true), before);
  releaseNote();
}

} // namespace
