// The sampler editor's value models over a sampler on the headless plug-in: the decibel scale of
// the threshold and meters, typed text and its limits, the mode, mono and listen toggles, the axis
// types, and polls that announce a change once.
#include "editortest.h"

#include <om/ui/panels/sampler/models.h>

#include <om/sampler/journal.h>
#include <om/sampler/midiaxis.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace OM::Ui;
namespace M = OM::Ui::SamplerModels;
using OM::SamplerPreset;

namespace {

// Checks the binding between the value models and an OM::Sampler in both directions: a write to a
// model must land in the sampler's settings or switches, and a change made directly on the sampler
// must show in the model. Listeners hear of direct changes only through a poll, either the
// editor's poll source or the tick of SamplerPolls, depending on the model. The polls refer to the
// sampler, so they are created after it and destroyed before it.
class SamplerModels : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    editor().setActive(true);  // the editor polls only while its window is open
    sampler = std::make_unique<OM::Sampler>(
        *plugin, OM::Sampling::Journal::recordingsFolder(KVLib::FS::Filename(dir.string())));
    polls = std::make_unique<M::SamplerPolls>(*sampler);
  }
  void TearDown() override {
    polls.reset();
    sampler.reset();
    Fixture::TearDown();
  }
  // A copy taken at the call, so each check asks again after a write.
  SamplerPreset settings() { return sampler->settings(); }
  // 'VALUCHNG' events of the model while f runs.
  template <class F> static int changes(KVUi::ValueModel& model, F&& f) {
    // Counting starts at 0 and ends right after f, so with one poll as f the result is the number
    // of events that poll raised.
    int n = 0;
    auto r = model.addChangeListener([&](const KVUi::ValueModelEvent&) { ++n; });
    f();
    return n;
  }
  std::unique_ptr<OM::Sampler> sampler;
  std::unique_ptr<M::SamplerPolls> polls;
};

// The range 0 to 100000 covers 66 dB, from -60 to +6. Gain 1 is 60/66 of the way, hence 90909. A
// gain of 2 is about 6.0206 dB, and 66.0206/66 of the range gives 100031, which shows that a
// stored value above the top is reported as it is.
TEST_F(SamplerModels, TheThresholdAndMetersUseTheDecibelScale) {
  const auto t = M::threshold(editor(), *sampler);
  EXPECT_EQ(t->number(), 90909);  // gain 1: 0 dB
  EXPECT_EQ(t->defaultNumber(), 90909);
  EXPECT_EQ(t->maximum(), 100000);
  t->setNumber(0);
  EXPECT_NEAR(settings().threshold, 0.001f, 1e-6);  // -60 dB
  t->setNumber(100000);
  EXPECT_NEAR(settings().threshold, 1.99526f, 1e-5);  // +6 dB after quantising to 1/50000
  sampler->setThreshold(2.0f);
  EXPECT_EQ(t->number(), 100031);  // not clamped at the top
  t->setValue(KVUi::Value(std::string("")));
  EXPECT_FLOAT_EQ(settings().threshold, 1.0f);  // empty text: the reset value

  const auto m = M::meter(*polls, *sampler, 0);
  EXPECT_EQ(m->number(), 0);
  // Written out instead of using EXPECT_THROW because the message is checked too.
  try {
    m->setNumber(5000);
    FAIL() << "a meter took a write";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "read-only value");
  }
}

// Typed text and stored values each control reads back.
TEST_F(SamplerModels, TypedTextIsReadWithinEachFieldsLimits) {
  struct Case {
    const char* what;
    M::Number (*make)(const Editor&, OM::Sampler&);
    const char* text;
    std::int64_t number;
  };
  // Velocity is limited to 0..100 and the key step to 1..24, but a negative key step ends at the
  // top, not at 1. Hold counts hundredths of a millisecond: 1.5 s is 1500 ms, or 150000.
  const Case cases[] = {
      {"velocity: empty is the reset value", &M::velocity, "", 75},
      {"velocity: above 100", &M::velocity, "150", 100},
      {"velocity: below 0", &M::velocity, "-3", 0},
      {"key step: 0 is 1", &M::keyStep, "0", 1},
      {"key step: 30 is 24", &M::keyStep, "30", 24},
      {"key step: negative is 24", &M::keyStep, "-5", 24},
      {"key step: in range", &M::keyStep, "7", 7},
      {"hold: units", &M::hold, "1.5s", 150000},
      {"high key: a note name", &M::keyHigh, "60", 60},
  };
  // The cases share one sampler, so their order matters: the last key step case leaves 7 behind,
  // which the check after the loop relies on.
  for (const Case& c : cases) {
    const auto model = c.make(editor(), *sampler);
    model->setValue(KVUi::Value(std::string(c.text)));
    EXPECT_EQ(model->number(), c.number) << c.what;
  }
  const auto step = M::keyStep(editor(), *sampler);
  // Text that is no number throws before anything is stored, unlike a number out of range, which
  // is limited.
  EXPECT_THROW(step->setValue(KVUi::Value(std::string("many"))), KVLib::bad_lexical_cast);
  EXPECT_EQ(step->number(), 7);  // unchanged
}

// editSettings() writes past the models' limits, so reading has to limit again: step 0 reads as 1
// and 40 as 24. A high key of 200 reads as 0, not as the top key.
TEST_F(SamplerModels, StoredBytesOutOfRangeReadInRange) {
  sampler->editSettings([](SamplerPreset& s) {
    s.axes[0].step = 0;
    s.axes[0].hi = 200;
  });
  EXPECT_EQ(M::keyStep(editor(), *sampler)->number(), 1);
  EXPECT_EQ(M::keyHigh(editor(), *sampler)->number(), 0);
  sampler->editSettings([](SamplerPreset& s) { s.axes[0].step = 40; });
  EXPECT_EQ(M::keyStep(editor(), *sampler)->number(), 24);
}

// The mode toggles act like radio buttons, each on while its own mode is set. Switching one off is
// ignored, because it names no mode to go to instead.
TEST_F(SamplerModels, ModeMonoAndListenToggles) {
  const auto gen = M::mode(editor(), *sampler, SamplerPreset::Mode::MidiGen);
  const auto rec = M::mode(editor(), *sampler, SamplerPreset::Mode::Record);
  EXPECT_EQ(rec->number(), 1);
  gen->setValue(KVUi::Value(true));
  EXPECT_EQ(settings().mode, SamplerPreset::Mode::MidiGen);
  gen->setValue(KVUi::Value(false));  // off changes nothing
  EXPECT_EQ(settings().mode, SamplerPreset::Mode::MidiGen);
  // The mode was changed through the other toggle, so this one is read after a poll.
  editor().pollSource().poll();
  EXPECT_EQ(rec->number(), 0);

  const auto mono = M::mono(editor(), *sampler);
  EXPECT_EQ(mono->number(), 0);  // 2 channels
  mono->setNumber(1);
  EXPECT_EQ(settings().numChannels, 1);
  mono->setNumber(0);
  EXPECT_EQ(settings().numChannels, 2);
  sampler->setNumChannels(0);
  mono->setValue(KVUi::Value(false));
  EXPECT_EQ(settings().numChannels, 2);  // off always stores 2

  // The toggle shows listening as on if either the sampler's own switch or the level trigger is
  // on, but writes only the switch. Writing 0 while the trigger is on therefore still reads 1, and
  // it drops to 0 once the trigger goes off.
  const auto listen = M::listen(editor(), *sampler);
  const auto level = M::triggerThreshold(*polls, *sampler);
  level->setNumber(1);
  EXPECT_EQ(listen->number(), 1);  // shown on while the level trigger is on
  listen->setNumber(0);
  EXPECT_EQ(listen->number(), 1);
  EXPECT_FALSE(sampler->listen());
  level->setNumber(0);
  EXPECT_EQ(listen->number(), 0);
}

// One value carries both the type and the controller, so a single write replaces the pair. The 128
// lies beyond MIDI's controller numbers 0 to 127 and is stored unchanged.
TEST_F(SamplerModels, AxisTypesChangeTypeAndControllerTogether) {
  const auto axis = M::axisType(editor(), *sampler, 1);
  axis->setValue(KVUi::Value(OM::MidiAxisValue{SamplerPreset::MidiAxis::Type::CC, 74}));
  EXPECT_EQ(settings().axes[1].type, SamplerPreset::MidiAxis::Type::CC);
  EXPECT_EQ(settings().axes[1].ctrl, 74);
  axis->setValue(KVUi::Value(OM::MidiAxisValue{SamplerPreset::MidiAxis::Type::Vel, 128}));
  EXPECT_EQ(settings().axes[1].type, SamplerPreset::MidiAxis::Type::Vel);
  EXPECT_EQ(settings().axes[1].ctrl, 128);
  // A value of the wrong kind is refused as a whole: the axis keeps the type from the write
  // before.
  EXPECT_THROW(axis->setValue(KVUi::Value(std::string("Pitch"))), std::exception);
  EXPECT_EQ(settings().axes[1].type, SamplerPreset::MidiAxis::Type::Vel);
  EXPECT_EQ(M::axisType(editor(), *sampler, 2)->value().toString(), "None");
}

// The first poll finds the difference, raises one event and remembers the new state, so the second
// stays silent. A stored hold of 20 ms reads as 2000.
TEST_F(SamplerModels, APollAnnouncesAChangeOnce) {
  const auto hold = M::hold(editor(), *sampler);
  sampler->editSettings([](SamplerPreset& s) { s.hold = 20; });
  EXPECT_EQ(changes(*hold, [&] { editor().pollSource().poll(); }), 1);
  EXPECT_EQ(changes(*hold, [&] { editor().pollSource().poll(); }), 0);
  EXPECT_EQ(hold->number(), 2000);

  // The sampler's own switches follow on the idle tick after the sampler moved.
  const auto rec = M::recording(*polls, *sampler);
  // This model hangs on SamplerPolls, so tick() announces the change, not the editor's poll
  // source.
  sampler->setRecording(true);
  EXPECT_EQ(changes(*rec, [&] { polls->tick(); }), 1);
  EXPECT_EQ(changes(*rec, [&] { polls->tick(); }), 0);
  sampler->setRecording(false);
}

// These writes reach the sampler at once, with no poll in between.
TEST_F(SamplerModels, TheNamePatternAndTriggers) {
  const auto pattern = M::namePattern(editor(), *sampler);
  pattern->setValue(KVUi::Value(std::string("Bass {R}")));
  EXPECT_EQ(settings().nameTemplate, "Bass {R}");
  const auto channel = M::triggerChannel(editor(), *sampler);
  // MIDI's channels take 0 to 15, and 16 is the entry after them, shown as "Omni".
  channel->setNumber(16);
  EXPECT_EQ(sampler->triggerChannel(), 16);
  EXPECT_EQ(channel->value().toString(), "Omni");
  const auto key = M::triggerKeyNumber(*sampler);
  key->setNumber(64);
  EXPECT_EQ(sampler->triggerKeyNumber(), 64);
  const auto cc = M::triggerController(*sampler);
  cc->setNumber(74);
  EXPECT_EQ(sampler->triggerController(), 74);
  const auto dest = M::destination(editor(), *sampler);
  dest->setNumber(1);
  EXPECT_EQ(settings().destination, SamplerPreset::Dest::Program);
  EXPECT_EQ(dest->value().toString(), "Program");
}

} // namespace
