// The sound editor in a window of a private X server, driven through XTEST as a user would: a
// drag on filter 1's cutoff dial is heard at once (a held note renders darker) and undoes in one
// step to the same samples; the same drag with Alt held writes the offsets of the selected
// regions only, and with Alt and Ctrl puts them back to 0.
#include <om/ui/core/editor.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/soundeditor/filterpanel.h>
#include <om/ui/panels/soundeditor/modpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>

#include <om/plugin/ombrix.h>

#include <kvui/components/frame.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/tabbedpane.h>
#include <omengine/ui/modsourcemenu.h>

#include "controlx11.h"
#include "fonttest.h"
#include "modeltest.h"
#include "testhost.h"
#include "testutil.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using OM::Ui::SoundEditor;

class SoundEditorX11 : public KVTest::TempDir {
protected:
  static void SetUpTestSuite() {
    KVUiTest::pinFonts();
    server = new KVUiTest::XServer();
    why = server->start();
    if (why.empty() &&
        std::system(("setxkbmap -display " + server->display() + " us >/dev/null 2>&1").c_str()) != 0)
      why = "setxkbmap failed";
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    KVTest::TempDir::SetUp();
    server->setDpi(96);
    hostWindow = server->hostWindow(1200, 900);
    anchor = std::make_unique<KVUi::UiResourceAchor>();
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
    host = std::make_unique<KVTest::HeadlessHost>(KVLib::Ref<KVPlug::AudioPlugin>(plugin), calls);
    host->start(48000, 256);
    // Long sines, so that a held note sounds steadily.
    p = build.program({"P",
                       {{"G0", "S0", {{"a:400000", 0, 40}, {"b:400000", 41, 80}, {"c:400000", 81, 127}}},
                        {"G1", "S1", {{"d"}}}}});
    plugin->loadBank(*build.bank({{"Perf", {{0, "P"}}}}), true, false);
    se = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    sound().filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sound().touch();
    ed = KVLib::makeRef<SoundEditor>(*se);
    frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUiTest::FixedLayout>());
    frame->add(KVLib::Ref<KVUi::Component>(ed));
    ed->setBounds({0, 0, 1100, 800});
    frame->open(KVUi::Rect(KVUi::Point(20, 30), KVUi::Size(1100, 800)), hostWindow, KVUi::PlatformFrame::Child);
    settle(200);
    editor().undoQueue().clear();
    // The first note after start-up begins differently from later ones: one is played first,
    // so that renders of the same sound compare sample for sample.
    render(20, 20, true);
    release(20);
  }
  void TearDown() override {
    if (frame) frame->close();
    frame = nullptr;
    ed = nullptr;
    se.reset();
    host.reset();
    plugin = nullptr;
    if (server && server->host && hostWindow) server->destroy(hostWindow);
    KVUiTest::pumpFor(20);
    anchor.reset();
    KVTest::TempDir::TearDown();
  }

  OM::Ui::Editor& editor() { return OM::Ui::EditingRoot::of(*plugin); }
  OMEngine::SoundParameters& sound() { return *p->soundShapes[0]; }
  SoundEditor::FilterPanel& filter1() { return dynamic_cast<SoundEditor::FilterPanel&>(*ed->filterTabs()->page(0)); }
  OM::Region& region(std::size_t i) { return *p->groups[0]->regions.at(i); }

  void settle(int ms = 80) {
    server->sync();
    KVUiTest::pumpFor(ms);
    editor().setActive(true);
  }
  static KVUi::Point onScreen(KVUi::Component& c, KVUi::Point local) {
    const KVUi::Point f = c.frame()->position();
    const KVUi::Point r = c.pointToRoot(c.pointToParent(local));
    return {f.x + r.x, f.y + r.y};
  }
  // Presses on the dial's centre, moves down by dy in steps, lets go.
  void dragDown(KVUi::Component& dial, double dy) {
    const KVUi::Rect b = dial.bounds();
    const KVUi::Point at = onScreen(dial, {b.width() / 2, b.height() / 2});
    server->moveTo(int(at.x), int(at.y));
    settle(40);
    server->button(1, true);
    settle(40);
    for (int i = 1; i <= 4; ++i) {
      server->moveTo(int(at.x), int(at.y + dy * i / 4));
      settle(30);
    }
    server->button(1, false);
    settle(60);
  }
  void hold(const char* keysym, bool down) {
    const std::uint8_t code = KVUiTest::keycodeFor(*server, keysym);
    ASSERT_NE(code, 0) << keysym;
    server->key(code, down);
    settle(30);
  }
  // The cutoff dial: the first dial of filter 1's page.
  KVUi::Component& cutoffDial() {
    for (const auto& c : filter1().children())
      if (dynamic_cast<OM::Ui::OvDial*>(c.get())) return *c;
    throw std::logic_error("no dial");
  }

  // Renders n blocks of a note held on key (started in the first block when start is set);
  // the left channel.
  std::vector<float> render(int blocks, int key, bool start) {
    std::vector<float> out;
    for (int i = 0; i < blocks; ++i) {
      std::vector<KVPlug::MidiEvent> events;
      if (start && i == 0) events.push_back(KVTest::midi(0x90, 0, key, 100, 0));
      host->block(256, events);
      const auto& left = host->outputs().at(0);
      out.insert(out.end(), left.begin(), left.begin() + 256);
    }
    return out;
  }
  void release(int key) {
    std::vector<KVPlug::MidiEvent> events{KVTest::midi(0x80, 0, key, 0, 0)};
    host->block(256, events);
    render(200, key, false);  // the release runs out
  }
  static double rmsDb(const std::vector<float>& x, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(x.size() - from) + 1e-30);
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t hostWindow = 0;
  std::unique_ptr<KVUi::UiResourceAchor> anchor;
  KVTest::CallLog calls;
  KVLib::Ref<OM::Ombrix> plugin;
  std::unique_ptr<KVTest::HeadlessHost> host;
  ModelTest::Builder build;
  KVLib::Ref<OM::Program> p;
  std::unique_ptr<OM::Ui::SlotEditor> se;
  KVLib::Ref<SoundEditor> ed;
  KVLib::Ref<KVUi::Frame> frame;
};

TEST_F(SoundEditorX11, ACutoffDragIsHeardAtOnceAndUndoneInOneStep) {
  const std::vector<float> open = render(60, 20, true);
  release(20);
  ASSERT_GT(rmsDb(open, 6000), -40.0) << "the note sounds";

  dragDown(cutoffDial(), 200);
  const std::int32_t cutoff = sound().filter1.cutoff;
  ASSERT_LT(cutoff, 200) << "a long drag down takes the cutoff near its bottom";
  EXPECT_EQ(editor().undoQueue().position(), 1u) << "one step";
  EXPECT_EQ(filter1().cutoff.value->value(), filter1().cutoff.overlay->value());

  const std::vector<float> dark = render(60, 20, true);
  release(20);
  // A 440 Hz sine more than an octave above a 24 dB lowpass.
  EXPECT_LT(rmsDb(dark, 6000), rmsDb(open, 6000) - 24.0);

  editor().undo();
  EXPECT_EQ(sound().filter1.cutoff, 20000);
  const std::vector<float> again = render(60, 20, true);
  release(20);
  EXPECT_EQ(again, open) << "the undone sound renders the same samples";
}

TEST_F(SoundEditorX11, WithAltTheDragWritesTheSelectedRegionsOffsets) {
  se->regions().selectAndNotify(0, true);
  se->regions().selectAndNotify(1, false);
  se->regions().selectAndNotify(0, false);
  settle();
  const std::vector<float> before = render(60, 100, true);  // region c
  release(100);

  hold("Alt_L", true);
  dragDown(cutoffDial(), 200);
  hold("Alt_L", false);
  EXPECT_EQ(sound().filter1.cutoff, 20000) << "the sound keeps its cutoff";
  ASSERT_TRUE(region(0).offsets());
  ASSERT_TRUE(region(1).offsets());
  EXPECT_LT(region(0).offsets()->filter1.cutoff, -19000);
  EXPECT_EQ(region(0).offsets()->filter1.cutoff, region(1).offsets()->filter1.cutoff);
  EXPECT_FALSE(region(2).offsets()) << "region c was not selected";
  EXPECT_NE(filter1().cutoff.value->value(), filter1().cutoff.overlay->value()) << "the lead region differs";

  const std::vector<float> a = render(60, 20, true);
  release(20);
  const std::vector<float> c = render(60, 100, true);
  release(100);
  EXPECT_LT(rmsDb(a, 6000), rmsDb(before, 6000) - 24.0) << "region a renders darker";
  EXPECT_EQ(c, before) << "region c and the sound are unchanged";

  hold("Alt_L", true);
  hold("Control_L", true);
  dragDown(cutoffDial(), -50);
  hold("Control_L", false);
  hold("Alt_L", false);
  EXPECT_EQ(region(0).offsets()->filter1.cutoff, 0);
  EXPECT_EQ(region(1).offsets()->filter1.cutoff, 0);
  EXPECT_EQ(sound().filter1.cutoff, 20000);
}

// Row 1 routed from LFO 1 to the volume through its menus and its amount slider's model: the
// held note's level rises and falls once per LFO cycle, twice as often at twice the rate.
TEST_F(SoundEditorX11, AnLfoOnTheVolumeThroughTheFirstModulationRowIsHeardAtItsRate) {
  KVUi::Component& page = *ed->modPanel()->page(0);
  OMEngine::Ui::ModSourceMenu* source = nullptr;
  KVUi::Menu* destination = nullptr;
  for (const auto& c : page.children()) {
    if (auto* m = dynamic_cast<OMEngine::Ui::ModSourceMenu*>(c.get()); m && !source) source = m;
    else if (auto* d = dynamic_cast<KVUi::Menu*>(c.get()); d && !dynamic_cast<OMEngine::Ui::ModSourceMenu*>(d) && !destination)
      destination = d;
  }
  ASSERT_TRUE(source && destination);
  source->select(source->items()[std::size_t(OMEngine::Modulation::Source::Lfo1)].get());
  destination->select(destination->items()[std::size_t(OMEngine::Modulation::Dest::Volume)].get());
  const auto& amount = ed->modPanel()->row(0).amount;
  amount->setNumber(amount->maximum());
  const auto& row = p->soundShapes[0]->modulation[0];
  ASSERT_EQ(row.source, OMEngine::Modulation::Source::Lfo1);
  ASSERT_EQ(row.destination, OMEngine::Modulation::Dest::Volume);
  ASSERT_NE(row.amount, 0.0f);

  // Cycles of the level over two seconds after the attack: crossings of its mean, upwards.
  auto cycles = [&](float rate) {
    sound().lfo[0].rate = rate;
    sound().touch();
    const std::vector<float> x = render(375, 20, true);
    release(20);
    std::vector<double> level;
    for (std::size_t i = 4800; i + 480 <= x.size(); i += 480) {
      double sum = 0;
      for (std::size_t j = i; j < i + 480; ++j) sum += double(x[j]) * x[j];
      level.push_back(std::sqrt(sum / 480));
    }
    double mean = 0;
    for (double l : level) mean += l;
    mean /= double(level.size());
    int up = 0;
    for (std::size_t i = 1; i < level.size(); ++i)
      if (level[i - 1] < mean && level[i] >= mean) ++up;
    return up;
  };
  const int slow = cycles(2.0f);
  const int fast = cycles(4.0f);
  EXPECT_NEAR(slow, 4, 1) << "2 Hz over 1.9 s";
  EXPECT_NEAR(fast, 8, 1) << "4 Hz over 1.9 s";
}

} // namespace
