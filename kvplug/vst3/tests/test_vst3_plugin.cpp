// The VST3 object with the test instrument, through the binary interface only: buses and setup,
// the parameter layout, units and program lists, processing and event conversion, state, two
// instances side by side, failures, and the view.
#include "vst3host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

using namespace KVTest::Vst3;

namespace {

constexpr int32 P = 2, M = 16 * 130, U = 2;

// Frequency from the upward zero crossings between the first and last.
double frequency(const std::vector<float>& s, double rate) {
  int first = -1, last = -1, crossings = 0;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (first < 0) first = int(i);
      last = int(i);
      ++crossings;
    }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / (last - first);
}

float peak(const std::vector<float>& s, std::size_t from = 0, std::size_t to = std::size_t(-1)) {
  float m = 0;
  for (std::size_t i = from; i < std::min(to, s.size()); ++i) m = std::max(m, std::abs(s[i]));
  return m;
}

struct Vst3Plugin : ::testing::Test {
  HostApplication host;
  ComponentHandler handler;
  Instance in{&host};
  void SetUp() override {
    in.start(&host);
    in.controller->setComponentHandler(&handler);
  }
  void TearDown() override { in.component->terminate(); }
};

// --- buses and setup

TEST_F(Vst3Plugin, Buses) {
  EXPECT_EQ(in.component->getBusCount(kAudio, kInput), 0);
  EXPECT_EQ(in.component->getBusCount(kAudio, kOutput), 2);
  EXPECT_EQ(in.component->getBusCount(kEvent, kInput), 1);
  EXPECT_EQ(in.component->getBusCount(kEvent, kOutput), 1);
  const struct {
    MediaType type;
    BusDirection dir;
    int32 index;
    tresult result;
    const char* name;
    int32 channels;
    BusType busType;
  } cases[] = {
      {kAudio, kOutput, 0, kResultOk, "Main", 2, kMain},
      {kAudio, kOutput, 1, kResultOk, "Layer 2", 2, kAux},
      {kAudio, kOutput, 2, kInvalidArgument, "", 0, 0},
      {kAudio, kInput, 0, kInvalidArgument, "", 0, 0},
      {kEvent, kInput, 0, kResultOk, "Midi In", 16, kMain},
      {kEvent, kInput, 1, kInvalidArgument, "", 0, 0},
      {kEvent, kOutput, 0, kResultOk, "Midi Out", 16, kMain},
  };
  for (const auto& k : cases) {
    BusInfo b{};
    EXPECT_EQ(in.component->getBusInfo(k.type, k.dir, k.index, b), k.result) << k.name;
    if (k.result != kResultOk) continue;
    EXPECT_EQ(text(b.name), k.name);
    EXPECT_EQ(b.channelCount, k.channels) << k.name;
    EXPECT_EQ(b.busType, k.busType) << k.name;
    EXPECT_EQ(b.flags, BusInfo::kDefaultActive);
  }
  RoutingInfo from{kEvent, 0, 3}, to{};
  EXPECT_EQ(in.component->getRoutingInfo(from, to), kResultOk);
  EXPECT_EQ(to.mediaType, kEvent);
  EXPECT_EQ(to.channel, -1);
}

TEST_F(Vst3Plugin, BusArrangements) {
  SpeakerArrangement surround[1] = {63}, three[3] = {3, 3, 3}, monoSecond[2] = {3, 0x80000};
  EXPECT_EQ(in.processor->setBusArrangements(nullptr, -1, nullptr, 0), kInvalidArgument);
  EXPECT_EQ(in.processor->setBusArrangements(nullptr, 0, surround, 1), kInvalidArgument);  // stereo only
  EXPECT_EQ(in.processor->setBusArrangements(nullptr, 0, three, 3), kResultFalse);
  EXPECT_EQ(in.processor->setBusArrangements(nullptr, 0, monoSecond, 2), kResultOk);
  SpeakerArrangement a = 0;
  EXPECT_EQ(in.processor->getBusArrangement(kOutput, 1, a), kResultOk);
  EXPECT_EQ(a, 0x80000u);
  EXPECT_EQ(in.processor->getBusArrangement(kOutput, 0, a), kResultOk);
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(in.processor->getBusArrangement(kOutput, 2, a), kInvalidArgument);
  BusInfo b{};
  in.component->getBusInfo(kAudio, kOutput, 1, b);
  EXPECT_EQ(b.channelCount, 1);
  EXPECT_EQ(in.component->activateBus(kEvent, kInput, 0, false), kResultOk);
  EXPECT_EQ(in.component->activateBus(kAudio, kOutput, 5, false), kInvalidArgument);
}

TEST_F(Vst3Plugin, ProcessingSetup) {
  EXPECT_EQ(in.processor->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(in.processor->canProcessSampleSize(kSample64), kResultFalse);
  const struct {
    ProcessSetup setup;
    tresult result;
  } cases[] = {
      {{kRealtime, kSample64, 512, 48000}, kResultFalse},
      {{kRealtime, kSample32, 0, 48000}, kInvalidArgument},
      {{kRealtime, kSample32, -5, 48000}, kInvalidArgument},
      {{kRealtime, kSample32, 512, 0}, kInvalidArgument},
      {{kOffline, kSample32, 256, 44100}, kResultOk},
  };
  for (auto k : cases) EXPECT_EQ(in.processor->setupProcessing(k.setup), k.result) << k.setup.maxSamplesPerBlock;
  EXPECT_EQ(in.processor->getLatencySamples(), 0u);
  EXPECT_EQ(in.processor->getTailSamples(), 0u);
  auto* req = query<IProcessContextRequirements>(in.component.get());
  EXPECT_EQ(req->getProcessContextRequirements(), 0x4DFu);
  req->release();
}

// --- parameters, units, MIDI mapping

TEST_F(Vst3Plugin, ParameterLayout) {
  ASSERT_EQ(in.controller->getParameterCount(), P + M + 1 + U);
  const struct {
    int32 id;
    tresult result;
    const char* title;
    int32 flags, unit, steps;
  } cases[] = {
      {0, kResultOk, "Level", ParameterInfo::kCanAutomate, 0, 0},  // continuous: no steps
      {1, kResultOk, "Tune", ParameterInfo::kCanAutomate, 0, 0},
      {P, kResultOk, "Bank Select (1)", 0, 0, 127},
      {P + 130 * 15 + 7, kResultOk, "Main volume (16)", 0, 0, 127},
      {P + 128, kResultOk, "After touch (1)", 0, 0, 127},
      {P + 130 + 129, kResultOk, "Pitch bend (2)", 0, 0, 16383},
      {P + M, kResultOk, "Preset", ParameterInfo::kIsProgramChange, 0, 3},
      {P + M + 1, kResultOk, "Channel Program 0", ParameterInfo::kIsProgramChange, 1, 3},
      {P + M + 2, kResultOk, "Channel Program 1", ParameterInfo::kIsProgramChange, 2, 3},
      {P + M + 3, kResultFalse, "", 0, 0, 0},
      {-1, kResultFalse, "", 0, 0, 0},
  };
  for (const auto& k : cases) {
    ParameterInfo info{};
    EXPECT_EQ(in.controller->getParameterInfo(k.id, info), k.result) << k.id;
    if (k.result != kResultOk) continue;
    EXPECT_EQ(info.id, ParamID(k.id));
    EXPECT_EQ(text(info.title), k.title) << k.id;
    EXPECT_EQ(info.flags, k.flags) << k.id;
    EXPECT_EQ(info.unitId, k.unit) << k.id;
    EXPECT_EQ(info.stepCount, k.steps) << k.id;
  }
  ParameterInfo level{};
  in.controller->getParameterInfo(0, level);
  EXPECT_DOUBLE_EQ(level.defaultNormalizedValue, 0.5);

  // Every parameter declares what a fresh instance reports, as the host restores it; a bend
  // rests at its centre, 0.5, not at full bend down.
  for (int32 i = 0; i < in.controller->getParameterCount(); ++i) {
    ParameterInfo info{};
    ASSERT_EQ(in.controller->getParameterInfo(i, info), kResultOk);
    EXPECT_GE(info.stepCount, 0) << text(info.title);
    EXPECT_NEAR(info.defaultNormalizedValue, in.controller->getParamNormalized(info.id), 1e-12) << text(info.title);
    if (text(info.shortTitle).rfind("Pitch bend", 0) == 0) {
      EXPECT_EQ(info.defaultNormalizedValue, 0.5);
    }
  }
}

TEST_F(Vst3Plugin, ParameterValues) {
  IEditController& c = *in.controller;
  // A MIDI parameter: 0 until set, values kept between calls.
  const ParamID cc7 = P + 7;
  EXPECT_EQ(c.getParamNormalized(cc7), 0.0);
  EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(cc7, 0.5), 64.0);
  EXPECT_DOUBLE_EQ(c.plainParamToNormalized(cc7, 64), 64.0 / 127);
  EXPECT_EQ(c.setParamNormalized(cc7, 0.5), kResultOk);
  EXPECT_DOUBLE_EQ(c.getParamNormalized(cc7), 64.0 / 127);
  // A bend: an offset from the centre, whose 0 is 0.5.
  const ParamID bend = P + 130 * 3 + 129;
  EXPECT_EQ(c.getParamNormalized(bend), 0.5);
  EXPECT_EQ(c.normalizedParamToPlain(bend, 0.5), 0.0);
  EXPECT_EQ(c.normalizedParamToPlain(bend, 0.0), -8192.0);
  EXPECT_EQ(c.normalizedParamToPlain(bend, 1.0), 8191.0);
  EXPECT_EQ(c.plainParamToNormalized(bend, 0.0), 0.5);
  EXPECT_EQ(c.setParamNormalized(bend, 1.0), kResultOk);
  EXPECT_EQ(c.getParamNormalized(bend), 16383.0 / 16384);
  String128 bendText{};
  EXPECT_EQ(c.getParamStringByValue(bend, 0.5, bendText), kResultOk);
  EXPECT_EQ(text(bendText), "0");
  // The plug-in's own, and the program parameter selecting a program.
  EXPECT_EQ(c.setParamNormalized(0, 0.25), kResultOk);
  EXPECT_DOUBLE_EQ(c.getParamNormalized(0), 0.25);
  // Plain is normalised for the plug-in's own, whatever the typed range ("Tune" is -12..12): a
  // host's automation lane reaches both ends however the parameter's target changes.
  for (const double x : {0.0, 0.25, 1.0}) {
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(1, x), x);
    EXPECT_DOUBLE_EQ(c.plainParamToNormalized(1, x), x);
  }
  EXPECT_DOUBLE_EQ(c.plainParamToNormalized(1, 12.0), 1.0);
  EXPECT_DOUBLE_EQ(c.plainParamToNormalized(1, -3.0), 0.0);
  String128 tune{};
  EXPECT_EQ(c.getParamStringByValue(1, 1.0, tune), kResultOk);
  EXPECT_EQ(text(tune), "12") << "the unit stays in the text";
  EXPECT_EQ(c.setParamNormalized(P + M, 2.0 / 3), kResultOk);  // "Loud": level 1
  EXPECT_DOUBLE_EQ(c.getParamNormalized(0), 1.0);
  EXPECT_DOUBLE_EQ(c.getParamNormalized(P + M), 2.0 / 3);
  // Past the last parameter.
  EXPECT_EQ(c.getParamNormalized(P + M + U + 1), -1.0);
  EXPECT_EQ(c.normalizedParamToPlain(P + M + U + 1, 0.5), -1.0);
  EXPECT_EQ(c.setParamNormalized(P + M + U + 1, 0.5), kResultFalse);
  String128 s{};
  EXPECT_EQ(c.getParamStringByValue(0, 0.5, s), kResultOk);
  EXPECT_EQ(text(s), "0.5");
  ParamValue v = 0;
  const char16 typed[] = u"0.75";
  EXPECT_EQ(c.getParamValueByString(0, const_cast<char16*>(typed), v), kResultOk);
  EXPECT_DOUBLE_EQ(v, 0.75);
  // A host edit ended: the plug-in hears of it; past P the core refuses the index.
  auto* editing = query<IEditControllerHostEditing>(in.component.get());
  EXPECT_EQ(editing->beginEditFromHost(0), kResultOk);
  EXPECT_EQ(editing->endEditFromHost(0), kResultOk);
  EXPECT_EQ(editing->endEditFromHost(P), kInternalError);
  editing->release();
}

TEST_F(Vst3Plugin, MidiMapping) {
  const struct {
    int16 channel, controller;
    tresult result;
    ParamID id;
  } cases[] = {{2, 7, kResultOk, P + 267}, {0, 129, kResultOk, P + 129}, {15, 0, kResultOk, P + 1950},
               {0, 130, kResultFalse, 0}, {0, -1, kResultFalse, 0}};
  for (const auto& k : cases) {
    ParamID id = 0;
    EXPECT_EQ(in.mapping->getMidiControllerAssignment(0, k.channel, k.controller, id), k.result) << k.controller;
    if (k.result == kResultOk) {
      EXPECT_EQ(id, k.id);
    }
  }
}

TEST_F(Vst3Plugin, UnitsAndProgramLists) {
  IUnitInfo& u = *in.units;
  EXPECT_EQ(u.getUnitCount(), U + 1);
  const struct {
    int32 index;
    tresult result;
    UnitID parent;
    ProgramListID list;
    const char* name;
  } units[] = {{0, kResultOk, -1, 0, "Ombrix Test Synth"}, {1, kResultOk, 0, 1, "Layer 1"},
               {2, kResultOk, 0, 1, "Layer 2"}, {3, kInvalidArgument, 0, 0, ""}};
  for (const auto& k : units) {
    UnitInfo info{};
    EXPECT_EQ(u.getUnitInfo(k.index, info), k.result) << k.index;
    if (k.result != kResultOk) continue;
    EXPECT_EQ(info.id, k.index);
    EXPECT_EQ(info.parentUnitId, k.parent);
    EXPECT_EQ(info.programListId, k.list);
    EXPECT_EQ(text(info.name), k.name);
  }
  EXPECT_EQ(u.getProgramListCount(), 2);
  ProgramListInfo list{};
  EXPECT_EQ(u.getProgramListInfo(0, list), kResultOk);
  EXPECT_EQ(text(list.name), "Presets");
  EXPECT_EQ(list.programCount, 3);
  EXPECT_EQ(u.getProgramListInfo(1, list), kResultOk);
  EXPECT_EQ(text(list.name), "Channel Programs 1");
  EXPECT_EQ(u.getProgramListInfo(2, list), kInvalidArgument);
  const struct {
    ProgramListID list;
    int32 program;
    tresult result;
    const char* name;
  } names[] = {{0, 1, kResultOk, "Soft"}, {1, 1, kResultOk, "Octave"}, {1, 2, kResultOk, "<none>"},
               {2, 0, kInvalidArgument, ""}};
  for (const auto& k : names) {
    String128 name{};
    EXPECT_EQ(u.getProgramName(k.list, k.program, name), k.result);
    if (k.result == kResultOk) {
      EXPECT_EQ(text(name), k.name);
    }
  }
  String128 attr{};
  EXPECT_EQ(u.getProgramInfo(0, 2, "Name", attr), kResultOk);
  EXPECT_EQ(text(attr), "Loud");
  EXPECT_EQ(u.getProgramInfo(0, 2, "Category", attr), kResultFalse);
  EXPECT_EQ(u.hasProgramPitchNames(1, 0), kResultTrue);
  String128 pitch{};
  EXPECT_EQ(u.getProgramPitchName(1, 0, 60, pitch), kResultOk);
  EXPECT_EQ(text(pitch), "Middle C");
  EXPECT_EQ(u.getProgramPitchName(1, 0, 61, pitch), kResultFalse);
  // Units by bus: channel 1 is unit 2's, channel 5 nobody's; output bus 1 is unit 2's.
  const struct {
    MediaType type;
    BusDirection dir;
    int32 bus, channel;
    tresult result;
    UnitID unit;
  } byBus[] = {{kEvent, kInput, 0, 1, kResultOk, 2}, {kEvent, kInput, 0, 5, kResultOk, 0},
               {kEvent, kOutput, 0, 1, kResultFalse, 0}, {kAudio, kOutput, 1, 0, kResultOk, 2},
               {kAudio, kOutput, 7, 0, kResultOk, 0}, {7, kOutput, 0, 0, kResultFalse, 0}};
  for (const auto& k : byBus) {
    UnitID unit = -5;
    EXPECT_EQ(u.getUnitByBus(k.type, k.dir, k.bus, k.channel, unit), k.result);
    if (k.result == kResultOk) {
      EXPECT_EQ(unit, k.unit);
    }
  }
  EXPECT_EQ(u.getSelectedUnit(), 1);
  EXPECT_EQ(u.selectUnit(2), kResultOk);
  EXPECT_EQ(u.getSelectedUnit(), 2);
  EXPECT_EQ(u.selectUnit(9), kResultFalse);
}

// --- processing

TEST_F(Vst3Plugin, NoteGivesASineOfItsPitchAndAQueueChangesTheLevel) {
  EventList events, out;
  events.events = {noteOn(0, 0, 69, 1.0f)};
  ASSERT_EQ(in.render(4800, &events, nullptr, &out), kResultOk);
  EXPECT_NEAR(frequency(in.channels[0], 48000), 440.0, 0.5);
  EXPECT_NEAR(peak(in.channels[0]), 0.5, 0.01);  // velocity 127 at the default level
  EXPECT_EQ(in.channels[0], in.channels[1]);
  EXPECT_EQ(peak(in.channels[2]), 0.0f);  // the second part stays silent
  // The note-on came back out: velocity as given, no note id.
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].type, Event::kNoteOnEvent);
  EXPECT_EQ(out.events[0].noteOn.pitch, 69);
  EXPECT_FLOAT_EQ(out.events[0].noteOn.velocity, 1.0f);
  EXPECT_EQ(out.events[0].noteOn.noteId, -1);

  ParameterChanges changes;
  changes.add(0, {{0, 0.1}, {10, 0.3}, {100, 1.0}});  // only the last point counts
  ASSERT_EQ(in.render(4800, nullptr, &changes), kResultOk);
  EXPECT_NEAR(peak(in.channels[0]), 1.0, 0.01);
  EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(0), 1.0);

  ParameterChanges empty;
  empty.add(0, {});
  ASSERT_EQ(in.render(4800, nullptr, &empty), kResultOk);
  EXPECT_NEAR(peak(in.channels[0]), 1.0, 0.01);

  // A note on channel 2 plays on the second output; tuning in cents reaches the voice.
  events.events = {noteOff(0, 0, 69), noteOn(0, 1, 57, 1.0f, -1, 100.0f)};
  ASSERT_EQ(in.render(4800, &events), kResultOk);
  EXPECT_EQ(peak(in.channels[0], 10), 0.0f);
  EXPECT_NEAR(frequency(in.channels[2], 48000), 220.0 * std::exp2(1.0 / 12), 0.5);
}

TEST_F(Vst3Plugin, EventsAtTheirSamplePositions) {
  EventList events;
  events.events = {noteOn(1000, 0, 60, 1.0f)};
  ASSERT_EQ(in.render(2000, &events), kResultOk);
  EXPECT_EQ(peak(in.channels[0], 0, 1000), 0.0f);
  EXPECT_GT(peak(in.channels[0], 1000, 2000), 0.1f);
  // A host with one output bus: the second renders into scratch, the first as before.
  ASSERT_EQ(in.render(512, nullptr, nullptr, nullptr, nullptr, 1), kResultOk);
  EXPECT_GT(peak(in.channels[0]), 0.1f);
  EXPECT_EQ(in.channels[2], std::vector<float>(512, 1.0f));  // not the host's: untouched
}

// Hosts deactivate the buses they do not route and pass them however they like: no buffers, a
// count with no array, null channels, or fewer channels than the bus has. A note on the second
// part plays into that bus; the first bus renders as before and nothing else is written.
TEST_F(Vst3Plugin, BusesTheHostLeavesWithoutBuffers) {
  std::vector<float> lone(512, 1.0f);
  float* one[1] = {lone.data()};
  float* nulls[2] = {nullptr, nullptr};
  const struct {
    const char* what;
    int32 channels;
    float** buffers;
  } cases[] = {
      {"no buffers", 0, nullptr},
      {"a count without an array", 2, nullptr},
      {"null channels", 2, nulls},
      {"one channel of two", 1, one},
  };
  for (const auto& k : cases) {
    for (bool active : {false, true}) {
      ASSERT_EQ(in.component->activateBus(kAudio, kOutput, 1, active), kResultOk);
      std::vector<float> left(512, 1.0f), right(512, 1.0f);
      float* main[2] = {left.data(), right.data()};
      AudioBusBuffers buses[2]{};
      buses[0].numChannels = 2;
      buses[0].channelBuffers32 = main;
      buses[1].numChannels = k.channels;
      buses[1].channelBuffers32 = k.buffers;
      EventList events;
      events.events = {noteOn(0, 0, 69, 1.0f), noteOn(0, 1, 57, 1.0f)};
      ProcessData data{};
      data.processMode = kRealtime;
      data.symbolicSampleSize = kSample32;
      data.numSamples = 512;
      data.numOutputs = 2;
      data.outputs = buses;
      data.inputEvents = &events;
      ASSERT_EQ(in.processor->process(data), kResultOk) << k.what;
      EXPECT_GT(peak(left), 0.1f) << k.what;
      EXPECT_EQ(left, right) << k.what;
      if (k.buffers == one) {
        // Inactive, the bus is not the host's to hear: its buffer is left alone.
        if (active) EXPECT_GT(peak(lone), 0.1f) << k.what;
        else EXPECT_EQ(lone, std::vector<float>(512, 1.0f)) << k.what;
      }
      events.events = {noteOff(0, 0, 69), noteOff(0, 1, 57)};
      data.numSamples = 0;
      ASSERT_EQ(in.processor->process(data), kResultOk) << k.what;
      lone.assign(512, 1.0f);
    }
  }
}

// What the plug-in got, seen through its echo of every event it played.
TEST(Vst3Events, Conversion) {
  ScopedEnv echo("KV_TESTSYNTH_ECHO_ALL", "1");
  HostApplication host;
  Instance in(&host);
  in.start(&host);
  struct Expect {
    uint16 type;
    int ctrl;  // LegacyMIDICCOut control number
    int channel, value, value2;
  };
  auto expression = [](int32 noteId, uint32 type, double v) {
    Event e{};
    e.type = Event::kNoteExpressionValueEvent;
    e.noteExpressionValue = {type, noteId, v};
    return e;
  };
  auto poly = [] {
    Event e{};
    e.type = Event::kPolyPressureEvent;
    e.polyPressure = {3, 64, 0.5f, -1};
    return e;
  };
  const struct {
    const char* what;
    std::vector<Event> in;
    std::vector<std::pair<ParamID, double>> params;
    std::vector<Expect> out;
  } cases[] = {
      {"brightness of a sounding note id goes to its channel",
       {noteOn(0, 3, 60, 0.5f, 1000), expression(1000, kBrightnessTypeID, 0.5)}, {},
       {{Event::kNoteOnEvent, 0, 3, 60, 63}, {Event::kLegacyMIDICCOutEvent, 74, 3, 63, 63}}},
      {"volume of an unknown note id goes to channel 0", {expression(77, kVolumeTypeID, 1.0)}, {},
       {{Event::kLegacyMIDICCOutEvent, 7, 0, 127, 127}}},
      {"tuning is pitch bend", {expression(77, kTuningTypeID, 1.0)}, {},
       {{Event::kLegacyMIDICCOutEvent, 129, 0, 0x7F, 0x7F}}},
      // The bend is the value × 16384, rounded and held below 16384 (0.5 is the centre, 8192): its
      // low seven bits first, then the high ones.
      {"tuning 0.1 is bend 1638", {expression(77, kTuningTypeID, 0.1)}, {},
       {{Event::kLegacyMIDICCOutEvent, 129, 0, 0x66, 0x0C}}},
      {"tuning 0 is full bend down", {expression(77, kTuningTypeID, 0.0)}, {},
       {{Event::kLegacyMIDICCOutEvent, 129, 0, 0, 0}}},
      {"tuning of a sounding note id bends its channel",
       {noteOn(0, 5, 62, 0.5f, 2000), expression(2000, kTuningTypeID, 0.75)}, {},
       {{Event::kNoteOnEvent, 0, 5, 62, 63}, {Event::kLegacyMIDICCOutEvent, 129, 5, 0x00, 0x60}}},
      {"expression makes nothing", {expression(77, kExpressionTypeID, 1.0)}, {}, {}},
      {"poly pressure", {poly()}, {}, {{Event::kLegacyMIDICCOutEvent, 131, 3, 64, 63}}},
      {"a MIDI parameter is a controller", {}, {{P + 130 * 2 + 10, 0.5}},
       {{Event::kLegacyMIDICCOutEvent, 10, 2, 63, 63}}},
      {"pitch bend parameter", {}, {{P + 130 * 2 + 129, 1.0}}, {{Event::kLegacyMIDICCOutEvent, 129, 2, 0x7F, 0x7F}}},
      {"a bend of 0.5 is the centre", {}, {{P + 129, 0.5}}, {{Event::kLegacyMIDICCOutEvent, 129, 0, 0x00, 0x40}}},
      {"a bend of 0 is full down", {}, {{P + 129, 0.0}}, {{Event::kLegacyMIDICCOutEvent, 129, 0, 0x00, 0x00}}},
      {"tuning 0.5 is no bend", {expression(77, kTuningTypeID, 0.5)}, {},
       {{Event::kLegacyMIDICCOutEvent, 129, 0, 0x00, 0x40}}},
      {"channel pressure parameter", {}, {{P + 128, 1.0}}, {{Event::kLegacyMIDICCOutEvent, 128, 0, 127, 0}}},
      {"hidden parameters make no events", {}, {{P + M, 1.0}}, {}},
      {"note-off", {noteOn(0, 5, 40, 1.0f), noteOff(0, 5, 40)}, {},
       {{Event::kNoteOnEvent, 0, 5, 40, 127}, {Event::kNoteOffEvent, 0, 5, 40, 0}}},
  };
  for (const auto& k : cases) {
    EventList events, out;
    events.events = k.in;
    ParameterChanges changes;
    for (auto [id, v] : k.params) changes.add(id, {{0, v}});
    ASSERT_EQ(in.render(64, &events, &changes, &out), kResultOk) << k.what;
    ASSERT_EQ(out.events.size(), k.out.size()) << k.what;
    for (std::size_t i = 0; i < k.out.size(); ++i) {
      const Event& e = out.events[i];
      const Expect& x = k.out[i];
      EXPECT_EQ(e.type, x.type) << k.what;
      if (e.type == Event::kLegacyMIDICCOutEvent) {
        EXPECT_EQ(e.midiCCOut.controlNumber, x.ctrl) << k.what;
        EXPECT_EQ(e.midiCCOut.channel, x.channel) << k.what;
        EXPECT_EQ(e.midiCCOut.value, x.value) << k.what;
        EXPECT_EQ(e.midiCCOut.value2, x.value2) << k.what;
      } else if (e.type == Event::kNoteOnEvent) {
        EXPECT_EQ(e.noteOn.channel, x.channel) << k.what;
        EXPECT_EQ(e.noteOn.pitch, x.value) << k.what;
        EXPECT_FLOAT_EQ(e.noteOn.velocity, x.value2 / 127.0f) << k.what;
      } else {
        EXPECT_EQ(e.noteOff.channel, x.channel) << k.what;
        EXPECT_EQ(e.noteOff.pitch, x.value) << k.what;
      }
    }
  }
  in.component->terminate();
}

// A host that restores a session sends every MIDI parameter back as it read it; a value the
// plug-in already holds must not reach the instrument again (a restored "reset all
// controllers" or "all sound off" would act anew), while a real change goes through once.
TEST(Vst3Events, MidiParametersSendOnlyChanges) {
  ScopedEnv echo("KV_TESTSYNTH_ECHO_ALL", "1");
  constexpr ParamID bend0 = P + 129, volume0 = P + 7, mod1 = P + 130 + 1, reset1 = P + 130 + 121;
  struct Expect {
    int ctrl, channel, value, value2;
  };
  struct Block {
    bool flood;   // every MIDI parameter at what getParamNormalized answers
    bool edited;  // the host also sets each value on the controller first, as on automation
    std::vector<std::pair<ParamID, double>> params;
    std::vector<Expect> out;
  };
  const struct {
    const char* what;
    bool afterState;  // the state of another fresh instance loaded first
    std::vector<Block> blocks;
  } cases[] = {
      {"a restore of a fresh instance sends nothing", false, {{true, false, {}, {}}}},
      {"a restore after a state load sends nothing", true, {{true, true, {}, {}}}},
      {"a change is sent once, its repeat not at all", false,
       {{false, false, {{volume0, 100.0 / 127}}, {{7, 0, 100, 100}}},
        {false, false, {{volume0, 100.0 / 127}}, {}},
        {true, false, {}, {}}}},
      {"a bend to full down from the centre is sent", false,
       {{false, false, {{bend0, 0.0}}, {{129, 0, 0, 0}}}, {false, false, {{bend0, 0.0}}, {}}}},
      {"a bend back to the centre is sent", false,
       {{false, false, {{bend0, 1.0}}, {{129, 0, 0x7F, 0x7F}}},
        {false, false, {{bend0, 0.5}}, {{129, 0, 0x00, 0x40}}}}},
      {"a value the host set on the controller first is still sent", false,
       {{false, true, {{mod1, 64.0 / 127}}, {{1, 1, 64, 64}}}}},
      // The instrument forgets its controllers on a reset, so the same value counts again.
      {"after reset all controllers a controller's repeat is sent", false,
       {{false, false, {{mod1, 64.0 / 127}}, {{1, 1, 64, 64}}},
        {false, false, {{reset1, 1.0 / 127}}, {{121, 1, 1, 1}}},
        {false, false, {{mod1, 64.0 / 127}}, {{1, 1, 64, 64}}}}},
  };
  for (const auto& k : cases) {
    HostApplication host;
    Instance in(&host);
    in.start(&host);
    if (k.afterState) {
      HostApplication host2;
      Instance other(&host2);
      other.start(&host2);
      MemoryStream saved;
      ASSERT_EQ(other.component->getState(&saved), kResultOk) << k.what;
      other.component->terminate();
      MemoryStream load(saved.data);
      ASSERT_EQ(in.component->setState(&load), kResultOk) << k.what;
    }
    for (std::size_t b = 0; b < k.blocks.size(); ++b) {
      const Block& block = k.blocks[b];
      std::vector<std::pair<ParamID, double>> params = block.params;
      if (block.flood)
        for (ParamID id = P; id < ParamID(P + M); ++id) params.emplace_back(id, in.controller->getParamNormalized(id));
      ParameterChanges changes;
      for (auto [id, v] : params) {
        if (block.edited) in.controller->setParamNormalized(id, v);
        changes.add(id, {{0, v}});
      }
      EventList out;
      ASSERT_EQ(in.render(64, nullptr, &changes, &out), kResultOk) << k.what;
      EXPECT_EQ(out.events.size(), block.out.size()) << k.what << ", block " << b;
      if (out.events.size() != block.out.size()) break;
      for (std::size_t i = 0; i < block.out.size(); ++i) {
        const Event& e = out.events[i];
        const Expect& x = block.out[i];
        EXPECT_EQ(e.type, Event::kLegacyMIDICCOutEvent) << k.what;
        EXPECT_EQ(e.midiCCOut.controlNumber, x.ctrl) << k.what;
        EXPECT_EQ(e.midiCCOut.channel, x.channel) << k.what;
        EXPECT_EQ(e.midiCCOut.value, x.value) << k.what;
        EXPECT_EQ(e.midiCCOut.value2, x.value2) << k.what;
      }
    }
    in.component->terminate();
  }
}

// What the host reads back is what the instrument got, so a saved session restores it.
TEST(Vst3Events, MidiParametersReportWhatTheInstrumentGot) {
  HostApplication host;
  Instance in(&host);
  in.start(&host);
  IEditController& c = *in.controller;
  const struct {
    ParamID id;
    double fresh, sent;
  } cases[] = {
      {P + 129, 0.5, 0.25},                  // a bend rests at its centre
      {P + 130 * 15 + 129, 0.5, 1.0 / 16384}, // on every channel
      {P + 7, 0.0, 100.0 / 127},             // the instrument's controllers start unset, read as 0
      {P + 130 * 3 + 11, 0.0, 1.0},
      {P + 128, 0.0, 64.0 / 127},            // channel pressure
      {P + 130 + 1, 0.0, 0.5},               // rounded as the controller rounds it: 64
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c.getParamNormalized(k.id), k.fresh) << k.id;
    ParameterChanges changes;
    changes.add(k.id, {{0, k.sent}});
    ASSERT_EQ(in.render(64, nullptr, &changes), kResultOk);
    EXPECT_EQ(c.getParamNormalized(k.id), c.plainParamToNormalized(k.id, c.normalizedParamToPlain(k.id, k.sent)))
        << k.id;
  }
  in.component->terminate();
}

TEST_F(Vst3Plugin, TransportWithoutContextKeepsThePrevious) {
  ProcessContext ctx{};
  ctx.sampleRate = 48000;
  ctx.tempo = 97;
  ctx.timeSigNumerator = 7;
  ctx.timeSigDenominator = 8;
  ASSERT_EQ(in.render(64, nullptr, nullptr, nullptr, &ctx), kResultOk);
  ASSERT_EQ(in.render(64), kResultOk);
  // A context at another rate does not change the set-up rate: the pitch stays right.
  ctx.sampleRate = 96000;
  EventList events;
  events.events = {noteOn(0, 0, 69, 1.0f)};
  ASSERT_EQ(in.render(4800, &events, nullptr, nullptr, &ctx), kResultOk);
  EXPECT_NEAR(frequency(in.channels[0], 48000), 440.0, 0.5);
}

// --- state

std::vector<float> playNote(Instance& in, double rate) {
  EventList events;
  events.events = {noteOn(0, 0, 64, 0.8f)};
  in.render(2048, &events);
  std::vector<float> all = in.channels[0];
  for (int i = 0; i < 3; ++i) {
    in.render(2048);
    all.insert(all.end(), in.channels[0].begin(), in.channels[0].end());
  }
  (void)rate;
  return all;
}

TEST_F(Vst3Plugin, StateRestoresInANewInstance) {
  IEditController& c = *in.controller;
  c.setParamNormalized(P + M, 1.0 / 3);  // "Soft"
  c.setParamNormalized(0, 0.8);
  c.setParamNormalized(1, 0.75);           // +6 semitones
  c.setParamNormalized(P + M + 2, 1.0 / 3);  // unit 2: "Octave"
  MemoryStream saved;
  ASSERT_EQ(in.component->getState(&saved), kResultOk);
  EXPECT_EQ(saved.count, 0);  // the stream's reference went back
  ASSERT_GT(saved.data.size(), 8u);

  HostApplication host2;
  Instance other(&host2);
  other.start(&host2);
  MemoryStream load(saved.data);
  ASSERT_EQ(other.controller->setState(&load), kResultOk);  // the controller's call restores the whole
  MemoryStream again;
  ASSERT_EQ(other.component->getState(&again), kResultOk);
  EXPECT_EQ(again.data, saved.data);
  EXPECT_FLOAT_EQ(float(other.controller->getParamNormalized(0)), 0.8f);
  EXPECT_EQ(playNote(other, 48000), playNote(in, 48000));
  // Both setState calls: the same state twice.
  MemoryStream twice(saved.data);
  ASSERT_EQ(other.component->setState(&twice), kResultOk);
  EXPECT_EQ(other.controller->setComponentState(nullptr), kResultOk);
  other.component->terminate();
}

TEST_F(Vst3Plugin, StateFailures) {
  EXPECT_EQ(in.component->getState(nullptr), kInvalidArgument);
  EXPECT_EQ(in.component->setState(nullptr), kInvalidArgument);
  MemoryStream empty;
  EXPECT_EQ(in.component->setState(&empty), kResultFalse);  // the plug-in's own answer
  MemoryStream garbage(std::vector<char>{'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(in.component->setState(&garbage), kInternalError);
  MemoryStream truncated;
  ASSERT_EQ(in.component->getState(&truncated), kResultOk);
  truncated.data.resize(truncated.data.size() - 3);
  truncated.pos = 0;
  EXPECT_EQ(in.component->setState(&truncated), kInternalError);
  // A short write fails the save instead of answering success over a cut state.
  MemoryStream full;
  full.writeLimit = 10;
  EXPECT_EQ(in.component->getState(&full), kResultFalse);
  EXPECT_EQ(full.count, 0);
}

// --- two instances

TEST(Vst3Instances, TwoRatesOnTwoThreadsRenderAsAlone) {
  auto render = [](double rate) {
    HostApplication host;
    Instance in(&host);
    in.start(&host, rate, 256);
    std::vector<float> all;
    EventList events;
    events.events = {noteOn(0, 0, 69, 1.0f)};
    for (int block = 0; block < 40; ++block) {
      in.render(256, block == 0 ? &events : nullptr);
      all.insert(all.end(), in.channels[0].begin(), in.channels[0].end());
    }
    in.component->terminate();
    return all;
  };
  const std::vector<float> a = render(44100), b = render(96000);
  EXPECT_NEAR(frequency(a, 44100), 440.0, 0.5);
  EXPECT_NEAR(frequency(b, 96000), 440.0, 0.5);
  std::vector<float> ta, tb;
  std::thread one([&] { ta = render(44100); });
  std::thread two([&] { tb = render(96000); });
  one.join();
  two.join();
  EXPECT_EQ(ta, a);
  EXPECT_EQ(tb, b);
}

// --- failures

TEST(Vst3Failures, EachOperationAnswersItsFailureCode) {
  const struct {
    const char* op;
    std::function<tresult(Instance&, HostApplication&)> call;
    tresult result;
  } cases[] = {
      {"open", [](Instance& in, HostApplication& h) { return in.component->initialize(&h); }, kInternalError},
      {"resume", [](Instance& in, HostApplication&) { return in.component->setActive(true); }, kInternalError},
      {"prepare",
       [](Instance& in, HostApplication&) {
         ProcessSetup s{kRealtime, kSample32, 128, 44100};
         return in.processor->setupProcessing(s);
       },
       kInternalError},
      {"startProcessing", [](Instance& in, HostApplication&) { return in.processor->setProcessing(true); },
       kInternalError},
      {"process",
       [](Instance& in, HostApplication&) {
         ProcessSetup s{kRealtime, kSample32, 128, 44100};
         in.processor->setupProcessing(s);
         return in.render(64);
       },
       kResultFalse},
      {"saveState",
       [](Instance& in, HostApplication&) {
         MemoryStream s;
         return in.component->getState(&s);
       },
       kInternalError},
      {"loadState",
       [](Instance& in, HostApplication&) {
         MemoryStream s(std::vector<char>(16, 0));
         return in.controller->setState(&s);
       },
       kInternalError},
      {"unitName",
       [](Instance& in, HostApplication&) {
         UnitInfo u;
         return in.units->getUnitInfo(1, u);
       },
       kInternalError},
      {"programName",
       [](Instance& in, HostApplication&) {
         String128 n;
         return in.units->getProgramName(0, 0, n);
       },
       kInvalidArgument},
      {"keyName",
       [](Instance& in, HostApplication&) {
         String128 n;
         return in.units->getProgramPitchName(0, 0, 60, n);
       },
       kInternalError},
      {"setProgram", [](Instance& in, HostApplication&) { return in.controller->setParamNormalized(P + M, 1.0); },
       kInternalError},
      {"parameterText",
       [](Instance& in, HostApplication&) {
         String128 s;
         return in.controller->getParamStringByValue(0, 0.5, s);
       },
       kResultFalse},
  };
  for (const auto& k : cases) {
    ScopedEnv fail("KV_TESTSYNTH_THROW", k.op);
    HostApplication host;
    Instance in(&host);
    EXPECT_EQ(k.call(in, host), k.result) << k.op;
    in.component->terminate();
  }
}

// --- view

TEST_F(Vst3Plugin, ViewWithoutWindow) {
  auto* view = in.controller->createView("foo");
  ASSERT_NE(view, nullptr);
  auto* again = in.controller->createView(nullptr);
  EXPECT_EQ(again, view);
  EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
  EXPECT_EQ(view->attached(nullptr, "HWND"), kResultFalse);
  // No run loop from the host yet: nothing could serve the window.
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(0x400001)), "X11EmbedWindowID"), kResultFalse);
  EXPECT_EQ(view->canResize(), kResultTrue);
  EXPECT_EQ(view->onFocus(true), kResultFalse);
  EXPECT_EQ(view->onWheel(1.0f), kResultOk);
  EXPECT_EQ(view->getSize(nullptr), kResultFalse);
  // Keys: virtual key codes from 58 on never reach the editor.
  EXPECT_EQ(view->onKeyDown('a', 60, 0), kResultFalse);
  auto* scale = query<IPlugViewContentScaleSupport>(view);
  EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
  scale->release();
  auto* c2 = query<IEditController2>(view);
  EXPECT_EQ(c2->setKnobMode(kLinearMode), kResultOk);
  EXPECT_EQ(c2->openHelp(true), kResultOk);
  c2->release();
  view->release();
  again->release();
}

TEST(Vst3View, RunLoopFromTheFrameOrTheContext) {
  HostApplication host;
  PlugFrame frame;
  {
    Instance in(&host);
    in.start(&host);
    auto* view = in.controller->createView("editor");
    EXPECT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(frame.loop.timers.size(), 1u);
    EXPECT_EQ(frame.loop.timers[0].second, 33u);
    EXPECT_EQ(frame.count, 2);  // the frame, and its run loop
    EXPECT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_EQ(frame.count, 2);
    frame.loop.tick();  // ticks run with no editor open
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(frame.count, 1);  // the run loop stays held, to unregister at the end
    view->release();
    in.component->terminate();
  }
  // Destruction took the timer away and let the frame go.
  EXPECT_TRUE(frame.loop.timers.empty());
  EXPECT_EQ(frame.count, 0);

  // A run loop in the host context registers the timer at initialize.
  HostWithRunLoop context;
  {
    Instance in(context.unknown());
    EXPECT_TRUE(context.loop.timers.empty());
    in.start(context.unknown());
    EXPECT_EQ(context.loop.timers.size(), 1u);
    in.component->terminate();
  }
  EXPECT_TRUE(context.loop.timers.empty());
  EXPECT_EQ(context.count, 0);
}

TEST_F(Vst3Plugin, ComponentHandlerAndItsUnitHandler) {
  EXPECT_EQ(handler.count, 2);  // the object holds the handler and its unit handler
  in.controller->setComponentHandler(&handler);
  EXPECT_EQ(handler.count, 2);
  in.controller->setComponentHandler(nullptr);
  EXPECT_EQ(handler.count, 0);
}

} // namespace

namespace {

// The fixed note table after much coming and going: ids still find their channels, ended
// notes no longer do, and a full table drops new notes rather than growing.
TEST(Vst3Events, NoteTableUnderChurn) {
  ScopedEnv echo("KV_TESTSYNTH_ECHO_ALL", "1");
  HostApplication host;
  Instance in(&host);
  in.start(&host);
  auto brightness = [](int32 noteId) {
    Event e{};
    e.type = Event::kNoteExpressionValueEvent;
    e.noteExpressionValue = {kBrightnessTypeID, noteId, 1.0};
    return e;
  };
  auto channelOf = [&](int32 noteId) {
    EventList events, out;
    events.events = {brightness(noteId)};
    in.render(16, &events, nullptr, &out);
    return out.events.empty() ? -1 : int(out.events.back().midiCCOut.channel);
  };
  for (int round = 0; round < 8; ++round) {
    EventList events;
    for (int32 id = 0; id < 200; ++id) {
      const int32 noteId = 1000 + round * 200 + id;
      events.events.push_back(noteOn(0, int16(1 + id % 15), int16(id % 128), 0.5f, noteId));
      if (id % 4 != 0) events.events.push_back(noteOff(0, int16(1 + id % 15), int16(id % 128), noteId));
    }
    in.render(16, &events);
  }
  // Each round left 50 notes sounding: the last round's id 4 (channel 5) among them.
  EXPECT_EQ(channelOf(1000 + 7 * 200 + 4), 5);
  EXPECT_EQ(channelOf(1000 + 7 * 200 + 5), 0);  // ended
  EXPECT_EQ(channelOf(1000 + 0 * 200 + 8), 9);  // the first round's, still sounding
  // 400 held, then 112 more fill the table (512): a new id falls back to channel 0.
  EventList more;
  for (int32 id = 0; id < 112; ++id) more.events.push_back(noteOn(0, 2, int16(id), 0.5f, 50000 + id));
  in.render(16, &more);
  EXPECT_EQ(channelOf(50111), 2);
  more.events = {noteOn(0, 3, 60, 0.5f, 99999)};
  in.render(16, &more);
  EXPECT_EQ(channelOf(99999), 0);
  in.component->terminate();
}

} // namespace

namespace {

// Edits the plug-in reports while rendering on the audio thread reach the host's handler on
// the UI thread, at the next run-loop tick; made on the UI thread they go at once.
TEST(Vst3Handlers, CallsOffTheUiThreadWaitForTheTimer) {
  HostApplication host;
  ComponentHandler handler;
  PlugFrame frame;
  {
    Instance in(&host);
    in.start(&host);
    in.controller->setComponentHandler(&handler);
    IPlugView* view = in.controller->createView("editor");
    view->setFrame(&frame);  // the run loop, and with it the timer
    auto learn = [&](double v) {
      EventList events;
      events.events = {noteOn(0, 15, 0, float(v))};
      in.render(64, &events);
    };
    std::thread audio([&] { learn(1.0); });
    audio.join();
    EXPECT_TRUE(handler.calls.empty());
    frame.loop.tick();
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 1", "perform 1 1.000000", "end 1"}));
    handler.calls.clear();
    learn(1.0);  // on this, the UI, thread
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 1", "perform 1 1.000000", "end 1"}));
    view->setFrame(nullptr);
    view->release();
    in.controller->setComponentHandler(nullptr);
    in.component->terminate();
  }
}

} // namespace
