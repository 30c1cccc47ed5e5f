// The product's VST3 object in this process, over sox-made sines: what a host reads of the
// automation slots before and after a state that assigns them, program changes the host gives
// only to the processor, the program parameters' texts, and all of the outputs of a slot that
// plays on "Out 1".
#include "vst3host.h"

#include "modeltest.h"

#include <om/automation/automation.h>
#include <om/automation/mappingkey.h>
#include <om/model/programslot.h>
#include <om/plugin/ombrix.h>

#include <kvplug/vst3/dispatcher.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace KVTest::Vst3;
using KVPlug::VST3::VST3Dispatcher;

constexpr int outputs = 12;
constexpr int32 block = 512;

// A settings folder and the product's VST3 object over a fresh plug-in object, initialised,
// set up for 48 kHz and processing.
struct Product {
  Product() : plugin(KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.string()), 0)) {
    d = new VST3Dispatcher(KVLib::Ref<KVPlug::AudioPlugin>(plugin), nullptr);
    d->addRef();
    if (d->initialize(host.unknown()) != kResultOk) throw std::runtime_error("initialize");
    d->setComponentHandler(&handler);
  }
  ~Product() {
    if (started) {
      d->setProcessing(false);
      d->setActive(false);
    }
    d->terminate();
    d->release();
  }
  void start() {
    std::vector<SpeakerArrangement> stereo(outputs, 3);
    if (d->setBusArrangements(nullptr, 0, stereo.data(), outputs) != kResultOk) throw std::runtime_error("buses");
    ProcessSetup setup{kRealtime, kSample32, block, 48000};
    if (d->setupProcessing(setup) != kResultOk) throw std::runtime_error("setupProcessing");
    d->setActive(true);
    d->setProcessing(true);
    started = true;
  }
  // One block into all 24 channels, which hold stale host data before it.
  std::vector<std::vector<float>> render(IEventList* events = nullptr, IParameterChanges* changes = nullptr) {
    std::vector<std::vector<float>> channels(2 * outputs, std::vector<float>(block, 1.0f));
    std::vector<float*> pointers;
    for (auto& c : channels) pointers.push_back(c.data());
    std::vector<AudioBusBuffers> buses(outputs);
    for (int i = 0; i < outputs; ++i) {
      buses[std::size_t(i)].numChannels = 2;
      buses[std::size_t(i)].channelBuffers32 = pointers.data() + 2 * i;
    }
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = block;
    data.numOutputs = outputs;
    data.outputs = buses.data();
    data.inputEvents = events;
    data.inputParameterChanges = changes;
    if (d->process(data) != kResultOk) throw std::runtime_error("process");
    return channels;
  }
  ParamID programId() const { return ParamID(d->pluginParameters() + d->midiParameters()); }
  std::string textOf(ParamID id, double normalized) {
    String128 t{};
    if (d->getParamStringByValue(id, normalized, t) != kResultOk) return "(refused)";
    return text(t);
  }

  KVTest::TempFolder folder{"omvst3"};
  HostApplication host;
  ComponentHandler handler;
  KVLib::Ref<OM::Ombrix> plugin;
  VST3Dispatcher* d = nullptr;
  bool started = false;
};

float peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = std::size_t(-1)) {
  float p = 0;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::abs(x[i]));
  return p;
}

// The state of a bank whose performances "Verse" and "Chorus" play programs "Sine" and "Other"
// (a sox sine of two seconds each) on channel 1; host slot 0 drives the first slot's volume and slot 1 its pan.
struct Witness {
  Witness() {
    build.program({"Sine", {{"g", "S", {{"sine:96000"}}}}});
    build.program({"Other", {{"g", "T", {{"sine:96000"}}}}});
    KVLib::Ref<OM::Bank> bank = build.bank({{"Verse", {{0, "Sine"}}}, {"Chorus", {{0, "Other"}}}});
    Product source;
    source.plugin->loadBank(*bank, true, false);
    OM::ProgramSlot* slot = source.plugin->bank().currentPerformance->slots.front().get();
    OM::Automation& a = source.plugin->automation();
    for (const auto& [key, number] : {std::pair{OM::Mapped::Slot_Volume, 0}, std::pair{OM::Mapped::Slot_Pan, 1}}) {
      const std::any k(OM::mapping_key{slot, key});
      a.assign(k, KVPlug::Uix::Source(std::in_place_index<0>, number), a.parameterFor(k), {});
    }
    MemoryStream out;
    if (source.d->getState(&out) != kResultOk) throw std::runtime_error("getState");
    state = std::move(out.data);
  }
  ModelTest::Builder build;
  std::vector<char> state;
};

// Every automation slot maps its plain value to itself, before a state assigns it and after,
// as a host that built its descriptors at creation expects: a lane drawn to the top reaches the
// top of the assigned parameter (a slot volume's +6 dB), a pan lane both sides. The units are
// in the texts, which read back.
TEST(ProductVst3, AutomationSlotsKeepOneMappingAcrossAState) {
  Product p;
  const auto ranges = [&](int32 slot) {
    ParameterInfo info{};
    EXPECT_EQ(p.d->getParameterInfo(slot, info), kResultOk);
    EXPECT_EQ(info.flags & ParameterInfo::kCanAutomate, ParameterInfo::kCanAutomate);
    for (const double x : {0.0, 0.3, 1.0}) {
      EXPECT_DOUBLE_EQ(p.d->normalizedParamToPlain(slot, x), x) << "slot " << slot;
      EXPECT_DOUBLE_EQ(p.d->plainParamToNormalized(slot, x), x) << "slot " << slot;
    }
    EXPECT_DOUBLE_EQ(p.d->plainParamToNormalized(slot, 2.0), 1.0);
    EXPECT_DOUBLE_EQ(p.d->plainParamToNormalized(slot, -1.0), 0.0);
    return info.stepCount;
  };
  std::vector<int32> fresh;
  for (int32 slot = 0; slot < int32(OM::Ombrix::automationSlots); ++slot) fresh.push_back(ranges(slot));
  EXPECT_EQ(p.textOf(0, 1.0), "1") << "an unassigned slot reads as its value";

  const Witness w;
  MemoryStream in(w.state);
  ASSERT_EQ(p.d->setState(&in), kResultOk);
  for (int32 slot = 0; slot < int32(OM::Ombrix::automationSlots); ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    EXPECT_EQ(ranges(slot), fresh[std::size_t(slot)]) << "the step count declared at creation holds";
  }

  const OM::ProgramSlot& slot = *p.plugin->bank().currentPerformance->slots.front();
  const std::string top = p.textOf(0, 1.0), bottom = p.textOf(0, 0.0);
  EXPECT_NE(top.find("dB"), std::string::npos) << top;
  EXPECT_NE(top, bottom);
  for (const auto& [id, x] : {std::pair{ParamID(0), 0.0}, std::pair{ParamID(0), 1.0}, std::pair{ParamID(1), 0.0},
                              std::pair{ParamID(1), 0.5}, std::pair{ParamID(1), 1.0}}) {
    const std::string shown = p.textOf(id, x);
    std::u16string typed(shown.begin(), shown.end());
    ParamValue back = -1;
    ASSERT_EQ(p.d->getParamValueByString(id, typed.data(), back), kResultOk) << shown;
    EXPECT_NEAR(back, x, 0.01) << shown;
    EXPECT_EQ(p.textOf(id, back), shown) << "a text reads back as itself";
  }
  // The host automates in plain units and converts with the mapping it read at creation.
  ASSERT_EQ(p.d->setParamNormalized(0, p.d->plainParamToNormalized(0, 1.0)), kResultOk);
  EXPECT_NEAR(double(slot.volume), std::pow(10.0, 6.0 / 20), 0.01) << "the lane's top is +6 dB";
  ASSERT_EQ(p.d->setParamNormalized(1, p.d->plainParamToNormalized(1, 0.0)), kResultOk);
  EXPECT_FLOAT_EQ(slot.pan, -1.0f) << "hard left";
  ASSERT_EQ(p.d->setParamNormalized(1, p.d->plainParamToNormalized(1, 1.0)), kResultOk);
  EXPECT_FLOAT_EQ(slot.pan, 1.0f) << "hard right";
}

// A program change that only the processor hears, as the kIsProgramChange parameter in the
// block's parameter changes, switches the performance at its own sample: a note struck before
// it goes to the performance without slots, one struck after it sounds from its own sample.
TEST(ProductVst3, AProgramChangeInTheProcessorSwitchesAtItsOffset) {
  Witness w;
  Product p;
  MemoryStream in(w.state);
  ASSERT_EQ(p.d->setState(&in), kResultOk);
  // A third performance without slots, current: notes go nowhere.
  OM::Bank bank = p.plugin->bank();
  auto empty = KVLib::makeRef<OM::Performance>();
  empty->setName("Silence");
  bank.addPerformance(empty);
  bank.currentPerformance = empty;
  p.plugin->loadBank(std::move(bank), true, false);
  p.start();
  ASSERT_EQ(p.plugin->program(), 2);
  EXPECT_EQ(peak(p.render()[0]), 0.0f);

  ParameterInfo info{};
  ASSERT_EQ(p.d->getParameterInfo(int32(p.programId()), info), kResultOk);
  ASSERT_EQ(info.flags, ParameterInfo::kIsProgramChange);
  EventList events;
  events.events = {noteOn(100, 0, 60, 1.0f), noteOn(300, 0, 64, 1.0f)};
  ParameterChanges changes;
  changes.add(p.programId(), {{200, 0.0 / info.stepCount}});  // "Verse"
  const auto out = p.render(&events, &changes);
  ASSERT_EQ(p.plugin->program(), 0) << "the controller reads the switch back";
  EXPECT_EQ(peak(out[0], 0, 300), 0.0f) << "nothing before the second note: the first went to no slot";
  EXPECT_GT(peak(out[0], 300, 400), 0.01f) << "the second note sounds from its own sample";

  // The channel program of the first unit, at its offset too: "Other" in place of "Sine".
  const ParamID unit0 = p.programId() + 1;
  ParameterChanges again;
  again.add(unit0, {{0, 0.0}, {128, 1.0 / p.plugin->numPrograms()}});
  p.render(nullptr, &again);
  EXPECT_EQ(p.plugin->bank().currentPerformance->slots.front()->program->name(), "Other");
}

// Every program parameter reads as the name of the program it selects, or as nothing, at any
// value a host may ask about: a host that lists or shows them by their texts never shows a
// number of an index nobody set ("-2147483648" was one, from a step count of 0).
TEST(ProductVst3, ProgramParametersReadAsProgramNamesOrNothing) {
  Product fresh;
  Witness w;
  Product loaded;
  MemoryStream in(w.state);
  ASSERT_EQ(loaded.d->setState(&in), kResultOk);
  for (Product* p : {&fresh, &loaded}) {
    SCOPED_TRACE(p == &fresh ? "fresh" : "loaded");
    const int32 count = p->d->getParameterCount();
    std::vector<std::string> names;
    for (int32 id = int32(p->programId()); id < count; ++id) {
      ParameterInfo info{};
      ASSERT_EQ(p->d->getParameterInfo(id, info), kResultOk);
      ASSERT_EQ(info.flags, ParameterInfo::kIsProgramChange);
      std::vector<double> asked = {p->d->getParamNormalized(ParamID(id)), std::nan(""), -1.0, 2.0};
      for (int32 k = 0; k <= info.stepCount; ++k) asked.push_back(info.stepCount ? double(k) / info.stepCount : 0.0 / 0.0);
      for (const double x : asked) {
        const std::string t = p->textOf(ParamID(id), x);
        EXPECT_TRUE(t.empty() || t.find_first_not_of("-0123456789") != std::string::npos)
            << text(info.title) << " at " << x << " reads " << t;
      }
    }
  }
  // The current programs by name.
  EXPECT_EQ(loaded.textOf(loaded.programId(), loaded.d->getParamNormalized(loaded.programId())), "Verse");
  EXPECT_EQ(loaded.textOf(loaded.programId() + 1, loaded.d->getParamNormalized(loaded.programId() + 1)), "Sine");
  EXPECT_EQ(fresh.textOf(fresh.programId(), fresh.d->getParamNormalized(fresh.programId())), "");
  // A name reads back as its program.
  const std::u16string typed = u"Chorus";
  ParamValue x = -1;
  ASSERT_EQ(loaded.d->getParamValueByString(loaded.programId(), const_cast<char16*>(typed.c_str()), x), kResultOk);
  EXPECT_EQ(loaded.textOf(loaded.programId(), x), "Chorus");
}

// One slot on "Out 1" with its default sends: of the 24 output channels only the first two
// carry its sound; the 22 others are silent, stale host data included.
TEST(ProductVst3, ASlotOnOut1SoundsThereAlone) {
  Witness w;
  Product p;
  MemoryStream in(w.state);
  ASSERT_EQ(p.d->setState(&in), kResultOk);
  p.start();
  ASSERT_EQ(p.plugin->bank().currentPerformance->slots.front()->output, 0);
  EventList events;
  events.events = {noteOn(0, 0, 60, 1.0f)};
  std::vector<float> loudest(2 * outputs, 0.0f);
  for (int b = 0; b < 40; ++b) {
    const auto out = p.render(b == 0 ? &events : nullptr);
    for (int c = 0; c < 2 * outputs; ++c) loudest[std::size_t(c)] = std::max(loudest[std::size_t(c)], peak(out[std::size_t(c)]));
  }
  EXPECT_GT(loudest[0], 0.05f);
  EXPECT_GT(loudest[1], 0.05f);
  for (int c = 2; c < 2 * outputs; ++c) EXPECT_EQ(loudest[std::size_t(c)], 0.0f) << "channel " << c + 1;
}

} // namespace
