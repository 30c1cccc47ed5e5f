// The LFO and step-sequencer pages over a real program (two groups, three regions), in no
// window: the keys of the second and third copies, the rate and fade-in curves, typed texts and
// the rejected ones (nothing changes), the beat length overridden per region, the Normal/Tempo
// swap, the step count and spline switch with the page's enabling, the preset shapes, the grid's
// sequence (wrapping, truncation, knot limits, steps equal to the sampled curve), undo of a
// drawn step, host automation, and the activity light and step position of a sounding voice.
#include "soundeditortest.h"
#include "fonttest.h"  // the leak checker's fontconfig rule

#include <om/automation/mappingkey.h>
#include <om/ui/core/product.h>
#include <om/ui/panels/soundeditor/lfopanel.h>
#include <om/ui/panels/soundeditor/seqpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>

#include <kvlib/text/lexical.h>
#include <kvui/components/frame.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/tabbedpane.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

using OM::Ui::SoundEditor;
using Sound = OMEngine::SoundParameters;
using LFO = KVPlug::Modulation::LFO;
using NumSteps = KVPlug::Modulation::Seq::NumSteps;
using Beat = KVPlug::BeatTraits::Length;

class ModulatorPages : public EditorTest::SoundEditorFixture {
protected:
  SoundEditor::LfoPanel& lfo(std::size_t i) { return dynamic_cast<SoundEditor::LfoPanel&>(*ed->lfoTabs()->page(i)); }
  // The envelope tabs hold ENV 1, ENV 2, then SEQ 1 to 3.
  SoundEditor::SeqPanel& seq(std::size_t i) { return dynamic_cast<SoundEditor::SeqPanel&>(*ed->envTabs()->page(2 + i)); }
  static void typeInto(const std::shared_ptr<KVUi::NumberModel>& m, const std::string& text) { m->setValue(KVUi::Value(text)); }
  // The message of what typing raises, empty when it stores.
  static std::string typingError(const std::shared_ptr<KVUi::NumberModel>& m, const std::string& text) {
    try {
      typeInto(m, text);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  // Every child of the page but its labels and the step-count menu is enabled just when `on`
  // (the sync-mode menu, on, only in Tempo mode after a sound edit).
  static bool controlsAre(SoundEditor::SeqPanel& page, bool on) {
    for (const auto& c : page.children()) {
      if (on && c.get() == page.syncModeMenu()) continue;
      if (c.get() == page.stepsMenu() || dynamic_cast<KVUi::Label*>(c.get())) {
        if (!c->isEnabled()) return false;
        continue;
      }
      if (c->isEnabled() != on) return false;
    }
    return true;
  }
  std::vector<std::int8_t> steps(std::size_t n) {
    const auto& v = sound().seq[n].steps.steps.values;
    return {v.begin(), v.end()};
  }
  // Plays a note on key 20 (region "kick") for a few blocks.
  void play(int blocks) {
    for (int i = 0; i < blocks; ++i) {
      std::vector<KVPlug::MidiEvent> events;
      if (i == 0) events.push_back(KVTest::midi(0x90, 0, 20, 100, 0));
      host->block(256, events);
    }
  }
};

TEST_F(ModulatorPages, KeysOfLaterCopiesFollowTheFirst) {
  EXPECT_EQ(int(OM::Mapped::Lfo_2_Rate), 60);
  EXPECT_EQ(int(OM::Mapped::Lfo_2_Rate), int(OM::Mapped::Lfo_1_Rate) + 8);
  EXPECT_EQ(int(OM::Mapped::Seq_3_Amp), 93);
  EXPECT_EQ(int(OM::Mapped::Seq_3_Amp), int(OM::Mapped::Seq_1_Amp) + 18);

  // Host automation of LFO 2's rate and SEQ 3's amount: seen on the next poll, once, no undo.
  auto& l = lfo(1);
  auto& s = seq(2);
  int rateSeen = 0, ampSeen = 0;
  auto r1 = l.rate.value->addChangeListener([&](const KVUi::ValueModelEvent&) { ++rateSeen; });
  auto r2 = s.amp.value->addChangeListener([&](const KVUi::ValueModelEvent&) { ++ampSeen; });
  for (OM::Mapped key : {OM::Mapped::Lfo_2_Rate, OM::Mapped::Seq_3_Amp}) {
    auto param = OM::key_to_parameter(ed->keyOf(key));
    OM::Ui::ProductLock lock(se->root());
    param->set(param->fromNormalized(0.0));
  }
  EXPECT_EQ(sound().lfo[1].rate, 0.0f);
  EXPECT_EQ(sound().lfo[0].rate, 0.5f) << "LFO 1 is another field";
  EXPECT_EQ(sound().seq[2].depth, -1.0f);
  EXPECT_EQ(sound().seq[0].depth, 1.0f);
  ed->poll();
  ed->poll();
  EXPECT_EQ(rateSeen, 1);
  EXPECT_EQ(ampSeen, 1);
  EXPECT_EQ(editor().undoQueue().position(), 0u);
}

TEST_F(ModulatorPages, RatesAndFadeInsRunOnTheirCurves) {
  auto& l = lfo(0);
  auto& s = seq(1);
  struct Store {
    const char* name;
    std::shared_ptr<KVUi::NumberModel> model;
    std::int64_t position;
    std::function<float()> field;
    float expected;
  };
  const std::vector<Store> stores = {
      {"a quarter of the rate", l.rate.value, 25000, [&] { return sound().lfo[0].rate; }, 62.5f},
      {"the whole rate", s.rate.value, 50000, [&] { return sound().seq[1].rate; }, 500.0f},
      {"a tenth", l.rate.value, 5000, [&] { return sound().lfo[0].rate; }, 0.5f},
      {"half of the fade-in", s.fadeIn.value, 5000000, [&] { return sound().seq[1].fadeIn; }, 3125.0f},
      {"amount", l.amp.value, -2500, [&] { return sound().lfo[0].depth; }, -0.5f},
      {"phase", s.pos.value, 2500, [&] { return sound().seq[1].pos; }, 0.25f},
  };
  for (const auto& c : stores) {
    SCOPED_TRACE(c.name);
    c.model->setNumber(c.position);
    EXPECT_NEAR(c.field(), c.expected, c.expected * 1e-4f + 1e-4f);
  }
  sound().lfo[0].rate = 4.0f;
  EXPECT_EQ(l.rate.value->number(), 10000);
  sound().lfo[0].rate = 62.5f;
  EXPECT_EQ(l.rate.value->number(), 25000);
  EXPECT_EQ(l.rate.value->defaultNumber(), 50000);
  EXPECT_EQ(l.fadeIn.value->defaultNumber(), 0);
  // The curve's inner models answer for unremapped positions.
  EXPECT_EQ(l.amp.value->valueOf(-6000).toString(), l.amp.value->valueOf(-5000).toString());
  EXPECT_EQ(l.fadeIn.value->valueOf(20000000).toString(), l.fadeIn.value->valueOf(10000000).toString());
}

TEST_F(ModulatorPages, TypedTextsStoreAndRejectedOnesChangeNothing) {
  auto& l = lfo(0);
  auto& s = seq(0);
  struct Case {
    const char* text;
    std::shared_ptr<KVUi::NumberModel> model;
    std::function<float()> field;
    float expected;
  };
  const std::vector<Case> cases = {
      {"2.5", l.rate.value, [&] { return sound().lfo[0].rate; }, 2.5f},
      {"40 hz", l.rate.value, [&] { return sound().lfo[0].rate; }, 40.0f},
      {"1 khz", l.rate.value, [&] { return sound().lfo[0].rate; }, 500.0f},
      {"", s.rate.value, [&] { return sound().seq[0].rate; }, 500.0f},
      {"50", s.pos.value, [&] { return sound().seq[0].pos; }, 0.5f},
      {"-25%", l.amp.value, [&] { return sound().lfo[0].depth; }, -0.25f},
      {"1500", l.fadeIn.value, [&] { return sound().lfo[0].fadeIn; }, 1500.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    typeInto(c.model, c.text);
    EXPECT_FLOAT_EQ(c.field(), c.expected);
  }
  typeInto(s.beat.value, "1/4T");
  EXPECT_EQ(KVPlug::BeatTraits::lengthName(std::size_t(sound().seq[0].beat)), "1/4T");
  typeInto(l.sync, "Voice");
  EXPECT_EQ(sound().lfo[0].sync, OMEngine::Sync::Voice);

  const Sound before = sound();
  struct Rejected {
    const char* text;
    std::shared_ptr<KVUi::NumberModel> model;
    std::string message;  // empty: any
  };
  const std::vector<Rejected> rejected = {
      {"1/4 T", s.beat.value, "Could not match input: 1/4 T"},
      {"voice", l.sync, "Could not match input: voice"},
      {"fast", l.rate.value, ""},
      {"", l.rate.overlay, "read-only value"},
      {"1/4", s.beat.overlay, "read-only value"},
      {"0.5", l.pos.overlay, "read-only value"},
  };
  for (const auto& r : rejected) {
    SCOPED_TRACE(r.text);
    const std::string error = typingError(r.model, r.text);
    EXPECT_FALSE(error.empty());
    if (!r.message.empty()) {
      EXPECT_EQ(error, r.message);
    }
  }
  EXPECT_THROW(typeInto(l.rate.value, "fast"), KVLib::bad_lexical_cast);
  EXPECT_TRUE(sound() == before);
  EXPECT_FALSE(region(0).offsets());
}

TEST_F(ModulatorPages, ARegionsBeatOverrideShowsAndAltSetsIt) {
  auto& l = lfo(1);
  const Beat own = sound().lfo[1].beat;
  select(0, 2);
  // With Alt: the selected regions override the length, the sound keeps its own.
  ed->offsetEdit = true;
  typeInto(l.beat.value, "1/8T");
  ed->offsetEdit = false;
  EXPECT_EQ(sound().lfo[1].beat, own);
  ASSERT_TRUE(region(0).offsets() && region(2).offsets());
  const std::uint16_t set = std::uint16_t(0x100 | 32);  // "1/8T" is length 32
  EXPECT_EQ(offsets(0).lfo[1].timing.beatChange, set);
  EXPECT_EQ(offsets(2).lfo[1].timing.beatChange, set);
  EXPECT_FALSE(region(1).offsets());
  EXPECT_EQ(l.beat.value->value().toString(), "1/8T");
  EXPECT_EQ(l.beat.overlay->value().toString(), KVPlug::BeatTraits::lengthName(std::size_t(own)));
  auto* menu = dynamic_cast<OM::Ui::OvPainter<KVUi::Menu>*>(l.beatMenu);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->overlayShown());
  ASSERT_EQ(menu->items().size(), 45u);
  EXPECT_EQ(menu->items()[0]->caption(), "16/1.");
  EXPECT_EQ(menu->items()[1]->caption(), "8/1.");
  EXPECT_EQ(menu->items()[15]->caption(), "16/1");
  EXPECT_EQ(menu->items()[44]->caption(), "1/128T");

  // A plain edit goes to the sound; the lead region still hears its override.
  typeInto(l.beat.value, "1/2");
  EXPECT_EQ(KVPlug::BeatTraits::lengthName(std::size_t(sound().lfo[1].beat)), "1/2");
  EXPECT_EQ(l.beat.value->value().toString(), "1/8T");

  // Alt and Ctrl: the overrides go, and with them the overlay.
  ed->offsetEdit = ed->offsetReset = true;
  typeInto(l.beat.value, "1/4");
  ed->offsetEdit = ed->offsetReset = false;
  EXPECT_EQ(offsets(0).lfo[1].timing.beatChange, 0);
  EXPECT_EQ(offsets(2).lfo[1].timing.beatChange, 0);
  EXPECT_FALSE(menu->overlayShown());

  // A region gone behind the selection's back: nothing is written.
  auto gone = p->groups[0]->regions.back();
  p->groups[0]->regions.pop_back();
  ed->offsetEdit = true;
  EXPECT_THROW(typeInto(l.beat.value, "1/16"), std::out_of_range);
  ed->offsetEdit = false;
  EXPECT_EQ(offsets(0).lfo[1].timing.beatChange, 0);
  p->groups[0]->regions.push_back(gone);
}

TEST_F(ModulatorPages, TempoModeSwapsRateForBeatInTheSameCells) {
  auto& l = lfo(0);
  auto& s = seq(0);
  auto shown = [](KVUi::Component* rate, KVUi::Component* beat) {
    return std::string(rate->isVisible() ? "rate" : "") + (beat->isVisible() ? "beat" : "");
  };
  EXPECT_EQ(shown(l.rateDial, l.beatDial), "rate");
  EXPECT_EQ(shown(l.rateSlider, l.beatMenu), "rate");
  EXPECT_EQ(shown(s.rateSlider, s.beatMenu), "rate");
  EXPECT_FALSE(s.syncModeMenu()->isEnabled());

  typeInto(l.mode, "Tempo");
  EXPECT_EQ(sound().lfo[0].mode, LFO::Mode::Tempo);
  EXPECT_EQ(shown(l.rateDial, l.beatDial), "beat");
  EXPECT_EQ(shown(l.rateSlider, l.beatMenu), "beat");
  EXPECT_EQ(shown(s.rateSlider, s.beatMenu), "rate") << "each page follows its own modulator";

  // Another sound in Tempo mode: the next poll swaps without a touch of the menu.
  p->soundShapes[1]->seq[0].mode = LFO::Mode::Tempo;
  se->sounds().selectAndNotify(1, true);
  ed->poll();
  ASSERT_EQ(&se->sound(), p->soundShapes[1].get());
  EXPECT_EQ(shown(s.rateSlider, s.beatMenu), "beat");
  EXPECT_EQ(shown(l.rateDial, l.beatDial), "rate");
  // The sync mode counts in Tempo mode only: it follows at the next sound edit.
  se->notify(SoundEditor::soundState, KVUi::Tags::editChange);
  EXPECT_TRUE(s.syncModeMenu()->isEnabled());
}

TEST_F(ModulatorPages, TheStepCountEnablesThePageAndResamples) {
  auto& s = seq(0);
  ASSERT_EQ(sound().seq[0].steps.numSteps(), 0u);
  EXPECT_TRUE(controlsAre(s, false)) << "no steps: only the count and the labels";
  ASSERT_EQ(s.stepsMenu()->items().size(), 6u);
  EXPECT_EQ(s.stepsMenu()->items().back()->caption(), "128");

  typeInto(s.steps, "8");
  EXPECT_TRUE(controlsAre(s, true));
  const std::vector<std::int8_t> pattern = {10, -20, 30, -40, 50, -60, 70, -80};
  for (std::size_t i = 0; i < 8; ++i) sound().seq[0].steps.steps.values[i] = pattern[i];
  typeInto(s.steps, "16");
  std::vector<std::int8_t> doubled;
  for (auto v : pattern) doubled.insert(doubled.end(), {v, v});
  EXPECT_EQ(steps(0), doubled);
  typeInto(s.steps, "8");
  EXPECT_EQ(steps(0), pattern) << "every other step back";
  EXPECT_EQ(s.steps->value().toString(), "8");
  EXPECT_EQ(s.grid()->sequence()->size(), 8u);
  typeInto(s.steps, "<off>");
  EXPECT_TRUE(steps(0).empty());
  EXPECT_TRUE(controlsAre(s, false));
  EXPECT_EQ(typingError(s.steps, "8 "), "Could not match input: 8 ");
  EXPECT_TRUE(steps(0).empty());

  // Nothing selected: disabled; a sound with steps selected: enabled.
  typeInto(s.steps, "16");
  se->sounds().clearAndNotify();
  EXPECT_TRUE(controlsAre(s, false));
  se->sounds().selectAndNotify(0, true);
  EXPECT_TRUE(controlsAre(s, true));
}

TEST_F(ModulatorPages, TheSplineSwitchAndPresetShapes) {
  auto& s = seq(1);
  typeInto(s.steps, "16");
  for (auto& v : sound().seq[1].steps.steps.values) v = 90;
  s.spline->setNumber(1);
  ASSERT_EQ(sound().seq[1].steps.spline.knots.size(), 2u);
  EXPECT_EQ(sound().seq[1].steps.spline.knots.front().x, -1.0f);
  EXPECT_EQ(sound().seq[1].steps.spline.knots.back().x, 1.0f);
  EXPECT_EQ(steps(1), std::vector<std::int8_t>(16, 0)) << "a flat line at 0";
  EXPECT_EQ(s.spline->number(), 1);
  sound().seq[1].steps.steps.values[3] = 44;
  s.spline->setNumber(0);
  EXPECT_TRUE(sound().seq[1].steps.spline.knots.empty());
  EXPECT_EQ(steps(1)[3], 44) << "the last rendered steps stay";

  // Every shape of the menu, Noise included, goes through the sequence's own reset.
  KVUi::Menu& shapes = *s.shapeMenu();
  ASSERT_EQ(shapes.items().size(), 6u);
  EXPECT_EQ(shapes.items().back()->caption(), "Noise");
  for (std::size_t shape = 0; shape < 6; ++shape) {
    SCOPED_TRACE(shape);
    const std::size_t undoBefore = editor().undoQueue().position();
    shapes.select(int(shape));
    EXPECT_EQ(shapes.selectedItem(), nullptr) << "the menu shows no shape";
    EXPECT_EQ(steps(1).size(), 16u);
    if (shape == 5) {
      for (auto v : steps(1)) EXPECT_LE(std::abs(int(v)), 115);
    } else {
      KVPlug::Modulation::Curve::Sequence expected = sound().seq[1].steps;
      expected.reset(shape);
      EXPECT_EQ(steps(1), std::vector<std::int8_t>(expected.steps.values.begin(), expected.steps.values.end()));
    }
    EXPECT_EQ(editor().undoQueue().position(), undoBefore + 1) << "one undo step per choice";
  }
}

TEST_F(ModulatorPages, TheGridsSequenceWrapsTruncatesAndKeepsItsEnds) {
  auto& s = seq(2);
  auto seqOf = [&] { return std::dynamic_pointer_cast<KVPlug::Uix::Sequence>(s.grid()->sequence()); };
  auto q = seqOf();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->value(3), 0.0) << "no steps: 0";
  q->set_value(3, 1.0);  // nothing to write
  typeInto(s.steps, "16");
  struct Write {
    std::size_t index;
    double v;
    std::size_t step;
    std::int8_t stored;
  };
  const Write writes[] = {{1, 1.0, 1, 127}, {16, 0.5, 0, 63}, {2, 0.999, 2, 126}, {35, -1.0, 3, -127}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.index);
    q->set_value(w.index, w.v);
    EXPECT_EQ(steps(2)[w.step], w.stored);
  }
  EXPECT_EQ(q->value(1), 1.0);
  EXPECT_EQ(q->value(17), q->value(1));

  s.spline->setNumber(1);
  q->insert_knot(1, 0.0f, 0.5f, 0.0f);
  ASSERT_EQ(q->knot_count(), 3u);
  EXPECT_THROW(q->insert_knot(0, -0.5f, 0.0f, 0.0f), std::invalid_argument);
  EXPECT_THROW(q->insert_knot(3, 0.5f, 0.0f, 0.0f), std::invalid_argument);
  EXPECT_THROW(q->remove_knot(0), std::invalid_argument);
  EXPECT_TRUE(q->move_knot(0, 0.3f, 0.25f, 0.0f));
  EXPECT_EQ(q->knot(0).x, -1.0f) << "the first knot stays at the start";
  EXPECT_EQ(q->knot(0).y, 0.25f);
  EXPECT_TRUE(q->move_knot(2, -0.2f, -0.5f, 0.0f));
  EXPECT_EQ(q->knot(2).x, 1.0f);
  EXPECT_TRUE(q->move_knot(1, 5.0f, 0.75f, 0.0f));
  EXPECT_EQ(q->knot(1).x, 1.0f) << "an inner knot stops at its neighbour";
  const auto before = steps(2);
  EXPECT_FALSE(q->move_knot(1, 1.0f, 0.75f, 0.0f));
  EXPECT_EQ(steps(2), before);
  q->remove_knot(1);
  // After each edit the steps are the sampled curve.
  KVPlug::Modulation::Curve::Sequence rendered = sound().seq[2].steps;
  rendered.renderFromSpline();
  EXPECT_EQ(sound().seq[2].steps, rendered);
}

TEST_F(ModulatorPages, AStepDrawnInTheGridIsOneUndoStep) {
  auto& s = seq(0);
  typeInto(s.steps, "8");
  editor().undoQueue().clear();
  const auto before = steps(0);
  KVPlug::Uix::SeqView& grid = *s.grid();
  grid.beginEdit();
  grid.sequence()->set_value(2, 0.5);
  grid.sequence()->set_value(3, -0.5);
  grid.fireChange();
  grid.endEdit();
  EXPECT_EQ(steps(0)[2], 63);
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  editor().undo();
  EXPECT_EQ(steps(0), before);
  EXPECT_TRUE(controlsAre(s, true));
  editor().redo();
  EXPECT_EQ(steps(0)[3], -63);
}

TEST_F(ModulatorPages, TheActivityLightAndTheStepFollowTheFirstSoundingVoice) {
  auto& l = lfo(0);
  auto& s = seq(0);
  typeInto(s.steps, "16");
  l.pollAll();
  EXPECT_EQ(l.activity->number(), l.activity->minimum()) << "no voice: the low end";
  EXPECT_EQ(l.activity->minimum(), -5000);
  // The grid polls its positions while it is in a frame.
  KVPlug::Uix::SeqView* grid = s.grid();
  KVLib::Ref<KVUi::Component> owned(grid);
  s.remove(grid, false);
  frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<Fixed>());
  frame->add(std::move(owned));
  grid->idle();
  EXPECT_TRUE(grid->positions().empty()) << "no voice: no position";

  sound().lfo[0].rate = 5.0f;
  int changes = 0;
  auto handle = l.activity->addChangeListener([&](const KVUi::ValueModelEvent&) { ++changes; });
  play(2);
  l.pollAll();
  EXPECT_GT(l.activity->number(), l.activity->minimum()) << "a sine of depth 1 past its start";
  EXPECT_EQ(changes, 1);
  l.pollAll();
  EXPECT_EQ(changes, 1) << "unchanged: nothing told";
  grid->idle();
  ASSERT_EQ(grid->positions().size(), 1u);
  EXPECT_GT(grid->positions()[0], 0.0f);
  EXPECT_LT(grid->positions()[0], 1.0f);
}

} // namespace

namespace {

// A long sine on every key, its sound's LFO 1 routed to the volume.
class LfoHeard : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    p = build.program({"P", {{"G0", "S0", {{"a:100000", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    ed = KVLib::makeRef<SoundEditor>(*se);
    p->soundShapes[0]->modulation[0] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source::Lfo1,
                                                                   OMEngine::Modulation::Dest::Volume, 1.0f, false);
  }
  void TearDown() override {
    ed = nullptr;
    se.reset();
    PanelFixture::TearDown();
  }
  // The left channel of a note on key 69 over n blocks.
  std::vector<float> render(int blocks) {
    std::vector<float> out;
    for (int i = 0; i < blocks; ++i) {
      std::vector<KVPlug::MidiEvent> events;
      if (i == 0) events.push_back(KVTest::midi(0x90, 0, 69, 100, 0));
      host->block(256, events);
      const auto& left = host->outputs().at(0);
      out.insert(out.end(), left.begin(), left.begin() + 256);
    }
    return out;
  }
  // The period in frames of the level's swing: the moving power over one period of the sine,
  // then the lag of the strongest autocorrelation within lo..hi.
  static double modulationPeriod(const std::vector<float>& x, std::size_t lo, std::size_t hi) {
    const std::size_t w = 109;  // 440 Hz at 48 kHz
    std::vector<double> level;
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      sum += double(x[i]) * x[i];
      if (i >= w) sum -= double(x[i - w]) * x[i - w];
      if (i >= 4096) level.push_back(sum);  // past the attack
    }
    double mean = 0;
    for (double v : level) mean += v;
    mean /= double(level.size());
    auto corr = [&](std::size_t lag) {
      double c = 0;
      for (std::size_t i = 0; i + lag < level.size(); ++i) c += (level[i] - mean) * (level[i + lag] - mean);
      return c / double(level.size() - lag);
    };
    std::size_t best = lo;
    double top = corr(lo);
    for (std::size_t lag = lo + 1; lag <= hi; ++lag)
      if (const double c = corr(lag); c > top) top = c, best = lag;
    const double a = corr(best - 1), b = corr(best), c = corr(best + 1);
    const double d = a - 2 * b + c;
    return double(best) + (d != 0 ? 0.5 * (a - c) / d : 0.0);
  }

  KVLib::Ref<OM::Program> p;
  std::unique_ptr<OM::Ui::SlotEditor> se;
  KVLib::Ref<SoundEditor> ed;
};

TEST_F(LfoHeard, TheRateSliderAtAQuarterIsHeardAt62AndAHalfHertz) {
  auto& page = dynamic_cast<SoundEditor::LfoPanel&>(*ed->lfoTabs()->page(0));
  page.rate.value->setNumber(25000);
  ASSERT_FLOAT_EQ(p->soundShapes[0]->lfo[0].rate, 62.5f);
  const double period = modulationPeriod(render(80), 500, 1100);
  EXPECT_NEAR(period, 48000.0 / 62.5, 48000.0 / 62.5 * 0.01);

  // Tempo mode: one cycle per beat length at the host's tempo.
  page.mode->setNumber(1);
  page.beat.value->setValue(KVUi::Value(std::string("1/16")));
  ASSERT_EQ(p->soundShapes[0]->lfo[0].mode, LFO::Mode::Tempo);
  const double tempo = plugin->context.tempo > 0 ? plugin->context.tempo : 120;
  const double expected = 48000.0 * KVPlug::BeatTraits::periodSeconds(p->soundShapes[0]->lfo[0].beat, tempo);
  host->block(256);
  const double beatPeriod = modulationPeriod(render(200), std::size_t(expected * 0.7), std::size_t(expected * 1.3));
  EXPECT_NEAR(beatPeriod, expected, expected * 0.01);
}

} // namespace

namespace {

TEST_F(LfoHeard, StepsDrawnInTheGridAreHeardInTheirPattern) {
  p->soundShapes[0]->modulation[0] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source::Seq1,
                                                                 OMEngine::Modulation::Dest::Volume, 1.0f, false);
  auto& page = dynamic_cast<SoundEditor::SeqPanel&>(*ed->envTabs()->page(2));
  page.steps->setValue(KVUi::Value(std::string("8")));
  page.rate.value->setValue(KVUi::Value(std::string("2")));  // a cycle of 8 steps in half a second
  const bool loud[] = {true, false, false, true, true, false, true, false};
  auto& grid = *page.grid();
  grid.beginEdit();
  for (std::size_t i = 0; i < 8; ++i) grid.sequence()->set_value(i, loud[i] ? 1.0 : -1.0);
  grid.fireChange();
  grid.endEdit();
  const std::vector<float> x = render(100);  // 25600 frames: a cycle and a bit
  const std::size_t step = 48000 / 16;
  auto power = [&](std::size_t k) {
    double sum = 0;
    for (std::size_t i = k * step + step / 4; i < k * step + 3 * step / 4; ++i) sum += double(x[i]) * x[i];
    return sum;
  };
  // The loud steps sound alike, the quiet ones far below every loud one.
  double loudest = 0, softest = 1e300;
  for (std::size_t k = 0; k < 8; ++k)
    if (loud[k]) loudest = std::max(loudest, power(k)), softest = std::min(softest, power(k));
  EXPECT_GT(softest, 0.9 * loudest);
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    if (!loud[k]) {
      EXPECT_LT(power(k), 0.25 * softest);
    }
  }
}

} // namespace
