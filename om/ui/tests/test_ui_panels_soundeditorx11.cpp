// The sound editor in a window of a private X server, driven through XTEST as a user would: a
// drag on filter 1's cutoff dial is heard at once (a held note renders darker) and undoes in one
// step to the same samples; the same drag with Alt held writes the offsets of the selected
// regions only, and with Alt and Ctrl puts them back to 0.
#include <om/ui/core/editor.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/soundeditor/envpanel.h>
#include <om/ui/panels/soundeditor/filterpanel.h>
#include <om/ui/panels/soundeditor/fxpanel.h>
#include <om/ui/panels/soundeditor/modpanel.h>
#include <om/ui/panels/soundeditor/seqpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>

#include <om/plugin/ombrix.h>

#include <kvplug/uix/views/seqview.h>
#include <kvplug/uix/vparammodel.h>
#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/tabbedpane.h>
#include <kvui/widgets/textslider.h>
#include <omengine/ui/modsourcemenu.h>

#include "controlx11.h"
#include "fonttest.h"
#include "modeltest.h"
#include "soundvoices.h"
#include "testhost.h"
#include "testutil.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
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
  // The editor takes up the sound's changes and the view paints them now: its points lie where
  // it last painted them, and a busy machine may not have painted yet when a test reads them
  // (the press would then miss the point that the next paint moves).
  void showNow(KVUi::Component& view) {
    ed->poll();
    frame->repaintNow(&view);
  }
  static KVUi::Point onScreen(KVUi::Component& c, KVUi::Point local) {
    const KVUi::Point f = c.frame()->position();
    const KVUi::Point r = c.pointToRoot(c.pointToParent(local));
    return {f.x + r.x, f.y + r.y};
  }
  // Presses on the dial's centre, moves down by dy in steps, lets go.
  void dragDown(KVUi::Component& dial, double dy) {
    const KVUi::Rect b = dial.bounds();
    dragBy(dial, {b.x1 + b.width() / 2, b.y1 + b.height() / 2}, 0, dy);
  }
  // Presses at `from` (in the component's bounds space, where its widget events land), moves by
  // (dx, dy) in steps, lets go.
  void dragBy(KVUi::Component& c, KVUi::Point from, double dx, double dy, int steps = 4) {
    const KVUi::Rect b = c.bounds();
    const KVUi::Point at = onScreen(c, {from.x - b.x1, from.y - b.y1});
    server->moveTo(int(std::lround(at.x)), int(std::lround(at.y)));
    settle(40);
    server->button(1, true);
    settle(40);
    for (int i = 1; i <= steps; ++i) {
      server->moveTo(int(std::lround(at.x + dx * i / steps)), int(std::lround(at.y + dy * i / steps)));
      settle(30);
    }
    server->button(1, false);
    settle(60);
  }
  SoundEditor::AegPanel& aeg() {
    std::vector<KVUi::Component*> todo{ed.get()};
    while (!todo.empty()) {
      KVUi::Component* c = todo.back();
      todo.pop_back();
      if (auto* a = dynamic_cast<SoundEditor::AegPanel*>(c)) return *a;
      for (const auto& child : c->children()) todo.push_back(child.get());
    }
    throw std::logic_error("no amp envelope page");
  }
  // The gain of x against ref (the same note at full level) at each frame from `from` on where
  // ref is not near a zero crossing; the first frame from which the gain stays at `level` or
  // more.
  static std::size_t riseTo(const std::vector<float>& x, const std::vector<float>& ref, double level, std::size_t from) {
    float top = 0;
    for (std::size_t i = from; i < ref.size(); ++i) top = std::max(top, std::fabs(ref[i]));
    std::size_t last = from;
    for (std::size_t i = from; i < x.size() && i < ref.size(); ++i)
      if (std::fabs(ref[i]) > 0.5f * top && double(x[i]) / double(ref[i]) < level) last = i + 1;
    return last;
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

// The amp envelope's peak point dragged right: the new attack is heard on the next note (the
// level reaches its top that much later, within a block), the attack dial's model follows, one
// undo step, and Ctrl+Z (the product frame's binding) renders the samples of before.
TEST_F(SoundEditorX11, DraggingTheAmpEnvelopesPeakRightLengthensTheHeardAttack) {
  frame->addKeyedListener(KVUi::KeyCode{'Z', 0, KVUi::ButtonState(KVUi::ButtonState::Control)},
                          [this](KVUi::Component*) { editor().undoQueue().undo(); }, 1);
  sound().filter1.type = KVPlug::Filters::Biquad::Type::Off;
  sound().aeg.curve[OMEngine::SoundParameters::Aeg::Attack] = 0;  // a straight rise
  sound().aeg.time[OMEngine::SoundParameters::Aeg::Attack] = 0;
  sound().touch();
  const std::vector<float> full = render(200, 20, true);
  release(20);
  sound().aeg.time[OMEngine::SoundParameters::Aeg::Attack] = 100;
  sound().touch();
  settle();
  const std::vector<float> before = render(200, 20, true);
  release(20);
  // Group 1's short note (1000 frames, on every key) sounds over the first 1100 frames: the
  // straight rise is measured after it, where it is the only change.
  constexpr std::size_t past = 1400;
  EXPECT_NEAR(double(riseTo(before, full, 0.99, past)), 100 * 48.0, 256.0) << "the witness measures 100 ms";

  auto& page = aeg();
  auto* view = page.view();
  ASSERT_NE(view, nullptr);
  showNow(*view);
  ASSERT_GE(view->positions().size(), 2u);
  dragBy(*view, view->positions()[1], 6, 0);  // times lie on a steep curve: a few pixels
  const float attack = sound().aeg.time[OMEngine::SoundParameters::Aeg::Attack];
  ASSERT_GT(attack, 150.0f) << "the drag lengthens the attack";
  ASSERT_LT(attack, 800.0f) << "and stays within the render";
  EXPECT_EQ(editor().undoQueue().position(), 1u) << "one step";
  ed->poll();
  EXPECT_EQ(page.attack.value->value(), KVUi::Value(KVPlug::Uix::TypedValue<KVPlug::ParamTypes::Time_0_100000>{attack}))
      << "the dial's model shows the new attack";

  const std::vector<float> slow = render(200, 20, true);
  release(20);
  EXPECT_NEAR(double(riseTo(slow, full, 0.99, past)), double(attack) * 48.0, 256.0) << "within a block";

  hold("Control_L", true);
  hold("z", true);
  hold("z", false);
  hold("Control_L", false);
  EXPECT_EQ(editor().undoQueue().position(), 0u) << "Ctrl+Z undid the drag";
  EXPECT_EQ(sound().aeg.time[OMEngine::SoundParameters::Aeg::Attack], 100.0f);
  const std::vector<float> again = render(200, 20, true);
  release(20);
  // As before the drag, to a few float steps: on a loaded machine a sample or two of two renders
  // of one sound have been seen to differ in their last bit; the drag's attack differs by far more.
  ASSERT_EQ(again.size(), before.size());
  float worst = 0;
  for (std::size_t i = 0; i < again.size(); ++i) worst = std::max(worst, std::abs(again[i] - before[i]));
  EXPECT_LE(worst, 1e-6f) << "the samples of before after the undo";
}

// With Alt and regions a, b selected the drag writes their attack offsets only: a's note rises
// slower, c's renders as before, the sound keeps its attack and the view draws the sound's own
// envelope behind as its ghost.
TEST_F(SoundEditorX11, WithAltThePeakDragOffsetsTheSelectedRegionsAndShowsTheGhost) {
  sound().filter1.type = KVPlug::Filters::Biquad::Type::Off;
  sound().aeg.curve[OMEngine::SoundParameters::Aeg::Attack] = 0;
  sound().aeg.time[OMEngine::SoundParameters::Aeg::Attack] = 100;
  sound().touch();
  se->regions().selectAndNotify(0, true);
  se->regions().selectAndNotify(1, false);
  se->regions().selectAndNotify(0, false);
  settle();
  auto* view = aeg().view();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->ghostShown());
  const std::vector<float> c = render(200, 100, true);
  release(100);
  const std::vector<float> a = render(200, 20, true);
  release(20);

  hold("Alt_L", true);
  showNow(*view);
  dragBy(*view, view->positions()[1], 6, 0);
  hold("Alt_L", false);
  EXPECT_EQ(sound().aeg.time[OMEngine::SoundParameters::Aeg::Attack], 100.0f) << "the sound keeps its attack";
  ASSERT_TRUE(region(0).offsets());
  ASSERT_TRUE(region(1).offsets());
  EXPECT_GT(region(0).offsets()->aeg.time[OMEngine::SoundParameters::Aeg::Attack], 50.0f);
  EXPECT_EQ(region(0).offsets()->aeg.time, region(1).offsets()->aeg.time);
  EXPECT_FALSE(region(2).offsets()) << "region c was not selected";
  ed->poll();
  settle();
  EXPECT_TRUE(view->ghostShown()) << "the sound's own envelope shows behind";

  const std::vector<float> a2 = render(200, 20, true);
  release(20);
  const std::vector<float> c2 = render(200, 100, true);
  release(100);
  // Not sample for sample: a note's first blocks may differ by a hair between two notes here.
  ASSERT_EQ(c2.size(), c.size());
  float apart = 0;
  for (std::size_t i = 0; i < c.size(); ++i) apart = std::max(apart, std::fabs(c2[i] - c[i]));
  EXPECT_LT(apart, 0.01f) << "region c is unchanged";
  double early = 0, earlyBefore = 0;
  for (std::size_t i = 0; i < 4800; ++i) early += double(a2[i]) * a2[i], earlyBefore += double(a[i]) * a[i];
  EXPECT_LT(early, 0.5 * earlyBefore) << "region a rises slower";
}

// Steps drawn with the mouse on SEQ 1's grid: a drag along the top sets the steps it crosses
// to the top, one along the bottom to the bottom, each drag one undo step; routed to the volume
// the note's level follows the drawn pattern.
TEST_F(SoundEditorX11, StepsDrawnOnTheSequencersGridAreStoredAndHeard) {
  auto& page = dynamic_cast<SoundEditor::SeqPanel&>(*ed->envTabs()->page(2));
  ed->envTabs()->setSelectedIndex(2);
  page.steps->setValue(KVUi::Value(std::string("8")));
  page.rate.value->setValue(KVUi::Value(std::string("2")));
  editor().undoQueue().clear();
  settle(120);
  auto* grid = page.grid();
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(grid->isVisible());
  const KVUi::Rect r = grid->contentRect();
  const double w = r.width() / 8;
  auto stepCentre = [&](std::size_t i) { return r.x1 + w * (double(i) + 0.5); };
  std::vector<double> drawnBefore;
  for (std::size_t i = 0; i < grid->sequence()->size(); ++i) drawnBefore.push_back(grid->sequence()->value(i));
  // Steps 0..3 along the top, 4..7 along the bottom.
  dragBy(*grid, {stepCentre(0), r.y1 + 1}, 3 * w, 0, 6);
  dragBy(*grid, {stepCentre(4), r.y2 - 1}, 3 * w, 0, 6);
  EXPECT_EQ(editor().undoQueue().position(), 2u) << "one step per drag";
  const auto& steps = *grid->sequence();
  ASSERT_EQ(steps.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    if (i < 4) {
      EXPECT_GT(steps.value(i), 0.85);
    } else {
      EXPECT_LT(steps.value(i), -0.85);
    }
  }

  p->soundShapes[0]->modulation[0] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source::Seq1,
                                                                   OMEngine::Modulation::Dest::Volume, 1.0f, false);
  sound().touch();
  const std::vector<float> x = render(100, 20, true);  // a cycle of 8 steps in half a second
  release(20);
  const std::size_t step = 48000 / 16;
  auto power = [&](std::size_t k) {
    double sum = 0;
    for (std::size_t i = k * step + step / 4; i < k * step + 3 * step / 4; ++i) sum += double(x[i]) * x[i];
    return sum;
  };
  for (std::size_t k = 4; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_LT(power(k), 0.25 * std::min({power(1), power(2), power(3)}));
  }

  editor().undo();
  editor().undo();
  EXPECT_EQ(editor().undoQueue().position(), 0u);
  ASSERT_EQ(drawnBefore.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(steps.value(i), drawnBefore[i]) << i;
}

// The insert switched to "Chorus" through its menu on the FX page while a note is held: the
// sound's voices stop (the other group's go on), the P1 and P2 sliders show the chorus's
// parameters, and the next note renders through it.
TEST_F(SoundEditorX11, TheInsertSwitchedToChorusWhileANoteIsHeldStopsItAndShowsTheChorusParameters) {
  ed->filterTabs()->setSelectedIndex(2);
  settle();
  auto& fx = dynamic_cast<SoundEditor::FxPanel&>(*ed->filterTabs()->page(2));
  KVUi::Menu* type = nullptr;
  std::vector<KVUi::TextSlider*> params;
  for (const auto& c : fx.children()) {
    if (auto* m = dynamic_cast<KVUi::Menu*>(c.get()); m && m->model() == fx.insertType) type = m;
    if (auto* t = dynamic_cast<KVUi::TextSlider*>(c.get());
        t && (t->model() == fx.insertParam[0] || t->model() == fx.insertParam[1]))
      params.push_back(t);
  }
  ASSERT_NE(type, nullptr);
  ASSERT_EQ(params.size(), 2u);
  auto voicesOf = [&](const OMEngine::SoundParameters* of) { return EditorTest::voicesOf(*plugin, of); };
  render(20, 20, true);  // held
  ASSERT_GT(voicesOf(&sound()), 0);
  const int others = voicesOf(p->soundShapes[1].get());

  const auto chorus = type->findItem(KVUi::Value(std::string("Chorus")));
  ASSERT_TRUE(chorus);
  type->select(chorus.get());
  settle();
  render(2, 20, false);
  EXPECT_EQ(sound().insert.type(), OMEngine::Insert::Type::Chorus);
  EXPECT_EQ(voicesOf(&sound()), 0) << "the sound's voices stopped";
  EXPECT_EQ(voicesOf(p->soundShapes[1].get()), others) << "the other group's sound plays on";
  ed->poll();
  settle();
  ASSERT_GE(sound().insert.paramCount(), 2u);
  for (std::size_t j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    auto& param = sound().insert.param(j);
    EXPECT_EQ(fx.insertParam[j]->maximum(), KVPlug::Uix::toInt(param.range().maximum, std::uint32_t(param.range().steps)));
    EXPECT_EQ(params[j]->displayText(), fx.insertParam[j]->value().toString()) << "the slider shows the chorus's value";
  }
  release(20);
  const std::vector<float> after = render(60, 20, true);
  release(20);
  EXPECT_GT(rmsDb(after, 6000), -40.0) << "a new note sounds through the chorus";
}

} // namespace
