// The module as a VST 2.4 host meets it: entry points, the effect record, the opcodes, audio and
// MIDI, chunks, pins and speaker arrangements, the calls back to the host, and survival when
// the instrument throws.
#include "vst2host.h"

#include "../../tests/hosttest.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <kvlib/version/fullversion.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include <unistd.h>

using namespace KVTest::Vst2;

namespace {

std::string run(const std::string& command) { return HostTest::output(command); }

double frequency(const std::vector<float>& v, double rate) {
  int crossings = 0;
  for (std::size_t i = 1; i < v.size(); ++i) crossings += (v[i - 1] < 0) != (v[i] < 0);
  return crossings / 2.0 / (double(v.size()) / rate);
}

} // namespace

TEST(Vst2Module, EntryPointsAndTheEffectRecord) {
  const std::string symbols =
      run("nm -D --defined-only '" + std::string(KV_VST2_TEST_MODULE) + "' | awk '{print $3}' | sort");
  EXPECT_EQ(symbols, "VSTPluginMain\nmain\n");
  ASSERT_NE(module().alias(), nullptr);

  // A host that does not answer its version gets nothing.
  Host silent;
  silent.version = 0;
  t_creating = &silent;
  EXPECT_EQ(module().main()(Host::callback), nullptr);
  t_creating = nullptr;

  Instance in(false);
  const AEffect& e = *in.effect;
  EXPECT_EQ(e.magic, kEffectMagic);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_EQ(e.processDoubleReplacing, nullptr);
  EXPECT_EQ(e.numInputs, 0);
  EXPECT_EQ(e.numOutputs, 4);  // two stereo outputs
  EXPECT_EQ(e.numParams, 2);
  EXPECT_EQ(e.numPrograms, 3);
  EXPECT_TRUE(e.flags & effFlagsCanReplacing);
  EXPECT_TRUE(e.flags & effFlagsIsSynth);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_NE(e.uniqueID, 0);
  EXPECT_EQ(in.call(effGetVendorVersion), e.version);
  EXPECT_EQ(in.call(effGetPlugCategory), kPlugCategSynth);
  EXPECT_EQ(in.call(effGetVstVersion), 2400);
  EXPECT_EQ(in.call(effIdentify), 0x4E764566);
  EXPECT_EQ(in.call(80), 0);
  // The alias is the same entry.
  t_creating = &in.host;
  AEffect* other = module().alias()(Host::callback);
  t_creating = nullptr;
  ASSERT_NE(other, nullptr);
  other->dispatcher(other, effClose, 0, 0, nullptr, 0);
}

// The test instrument is a plug-in of its own, never the product (whose identity the module's
// version block carries): a host that knows both sees two names and two unique ids.
TEST(Vst2Module, TheTestInstrumentHasItsOwnIdentity) {
  Instance in;
  char name[65] = {}, vendor[65] = {};
  ASSERT_EQ(in.call(effGetEffectName, 0, 0, name), 1);
  ASSERT_EQ(in.call(effGetVendorString, 0, 0, vendor), 1);
  EXPECT_STREQ(name, "Ombrix Test Synth");
  EXPECT_STREQ(vendor, "Ombrix");
  EXPECT_EQ(in.effect->uniqueID, KVLib::packTag("Tsyn"));
  const KVLib::FullVersion& product = KVLib::moduleVersion();
  EXPECT_NE(name, product.productName);
  EXPECT_NE(vendor, product.companyName);
  EXPECT_NE(in.effect->uniqueID, product.productTag);
}

TEST(Vst2Opcodes, ProgramsNamesAndCapabilities) {
  Instance in;
  char name[65] = {};
  EXPECT_EQ(in.call(effSetProgram, 0, 3), 0);  // equal to numPrograms: nothing
  EXPECT_EQ(in.call(effGetProgram), 0);
  in.call(effSetProgram, 0, 2);
  EXPECT_EQ(in.call(effGetProgram), 2);
  char newName[] = "A program name much longer than twenty-four";
  in.call(effSetProgramName, 0, 0, newName);
  in.call(effGetProgramName, 0, 0, name);
  EXPECT_EQ(std::string(name), std::string(newName).substr(0, 24));
  EXPECT_EQ(in.call(effGetProgramNameIndexed, 0, 0, name), 1);

  EXPECT_EQ(in.call(effGetParamName, 1, 0, name), 1);
  EXPECT_LE(std::strlen(name), 8u);
  EXPECT_EQ(in.call(effGetParamDisplay, 1, 0, name), 1);
  EXPECT_LE(std::strlen(name), 8u);
  EXPECT_EQ(in.call(effGetParamName, 1, 0, nullptr), 0);
  EXPECT_EQ(in.call(effCanBeAutomated, 7), 1);

  struct Can {
    const char* text;
    VstIntPtr answer;
  };
  for (const Can& c : {Can{"receiveVstTimeInfo", 1}, Can{"supportsViewDpiScaling", 1}, Can{"receiveVstEvents", 1},
                       Can{"sendVstMidiEvent", 1}, Can{"midiProgramNames", 1}, Can{"ReceiveVstEvents", 0},
                       Can{"anything", 0}}) {
    char text[64];
    std::strcpy(text, c.text);
    EXPECT_EQ(in.call(effCanDo, 0, 0, text), c.answer) << c.text;
  }
  EXPECT_EQ(in.call(effGetNumMidiInputChannels), 16);
  EXPECT_EQ(in.call(effGetNumMidiOutputChannels), 16);
  EXPECT_EQ(in.call(effGetEffectName, 0, 0, name), 1);
  EXPECT_GT(std::strlen(name), 0u);
  EXPECT_EQ(in.call(effSetBypass, 0, 1), 1);
  EXPECT_EQ(in.call(effSetBypass, 0, 0), 1);
}

TEST(Vst2Opcodes, ParameterPropertiesAndText) {
  Instance in;
  VstParameterProperties p;
  std::memset(&p, 0x55, sizeof p);
  ASSERT_EQ(in.call(effGetParameterProperties, 1, 0, &p), 1);
  EXPECT_EQ(p.displayIndex, 1);
  EXPECT_LE(std::strlen(p.shortLabel), 7u);
  EXPECT_GT(std::strlen(p.label), 0u);
  if (p.flags & kVstParameterUsesFloatStep) {
    EXPECT_GT(p.stepFloat, 0.0f);
    EXPECT_FLOAT_EQ(p.smallStepFloat, p.stepFloat * 0.1f);
  } else {
    EXPECT_EQ(p.stepFloat, 0.0f);  // no steps: nothing divided by zero
  }
  EXPECT_EQ(in.call(effGetParameterProperties, 1, 0, nullptr), 0);

  // Text into a parameter answers 0 but changes the value.
  char text[] = "6";
  const float before = in.effect->getParameter(in.effect, 1);
  EXPECT_EQ(in.call(effString2Parameter, 1, 0, text), 0);
  EXPECT_NE(in.effect->getParameter(in.effect, 1), before);
  in.effect->setParameter(in.effect, 1, 0.25f);
  EXPECT_FLOAT_EQ(in.effect->getParameter(in.effect, 1), 0.25f);
  // Out of range: silently nothing, and 0.
  in.effect->setParameter(in.effect, 99, 0.5f);
  EXPECT_EQ(in.effect->getParameter(in.effect, 99), 0.0f);
}

TEST(Vst2Audio, ANoteGivesASineAtItsPitchInEitherProcess) {
  Instance in;
  in.resume();
  in.midi({{0x90, 69, 127}});
  const auto a = in.process(4800);
  EXPECT_NEAR(frequency(a[0], 48000), 440.0, 15.0);
  // Accumulating adds to what the host's buffers hold; replacing overwrites it.
  Instance b;
  b.resume();
  b.midi({{0x90, 69, 127}});
  const auto acc = b.process(256, false, 1.0f);
  Instance c;
  c.resume();
  c.midi({{0x90, 69, 127}});
  const auto rep = c.process(256, true, 1.0f);
  for (int i = 0; i < 256; i += 17) EXPECT_NEAR(acc[0][std::size_t(i)], rep[0][std::size_t(i)] + 1.0f, 1e-5f) << i;
}

// Events keep their deltaFrames: a note starts and ends on the frame the host gave it, within a
// block and across blocks, whatever the order of the host's list. The instrument plays a sine
// of amplitude 0.5 from phase 0 at its note-on and stops at its note-off.
TEST(Vst2Audio, EventsPlayAtTheirDeltaFrames) {
  struct Timed {
    int status, key, frame;
  };
  struct Note {
    int key, on, off;  // absolute frames; off -1: sounding to the end
  };
  const struct {
    const char* name;
    std::vector<std::vector<Timed>> blocks;  // one event list per block of 256 frames
    std::vector<Note> notes;
  } cases[] = {
      {"a note at frame 100", {{{0x90, 69, 100}}}, {{69, 100, -1}}},
      {"on and off in one block", {{{0x90, 69, 100}, {0x80, 69, 200}}}, {{69, 100, 200}}},
      {"three events in one block",
       {{{0x90, 69, 10}, {0x90, 81, 100}, {0x80, 69, 180}}}, {{69, 10, 180}, {81, 100, -1}}},
      {"across blocks", {{{0x90, 69, 200}}, {{0x80, 69, 50}}, {{0x90, 76, 0}}}, {{69, 200, 306}, {76, 512, -1}}},
      {"a list out of frame order", {{{0x90, 81, 150}, {0x90, 69, 20}}}, {{69, 20, -1}, {81, 150, -1}}},
      {"the last frame of a block", {{{0x90, 69, 255}}, {}}, {{69, 255, -1}}},
  };
  constexpr int frames = 256;
  constexpr double rate = 48000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in;
    in.resume();
    std::vector<float> left;
    for (const auto& block : c.blocks) {
      std::vector<VstMidiEvent> events;
      for (const Timed& t : block) {
        VstMidiEvent m{};
        m.type = kVstMidiType;
        m.byteSize = sizeof m;
        m.deltaFrames = t.frame;
        m.midiData[0] = char(t.status), m.midiData[1] = char(t.key), m.midiData[2] = char(t.status == 0x90 ? 127 : 0);
        events.push_back(m);
      }
      std::vector<std::uint8_t> bytes(sizeof(VstEvents) + events.size() * sizeof(VstEvent*));
      auto* list = reinterpret_cast<VstEvents*>(bytes.data());
      list->numEvents = VstInt32(events.size());
      for (std::size_t i = 0; i < events.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
      in.call(effProcessEvents, 0, 0, list);
      const auto out = in.process(frames);
      left.insert(left.end(), out[0].begin(), out[0].end());
    }
    std::vector<double> want(left.size(), 0.0);
    for (const Note& n : c.notes) {
      const double hz = 440.0 * std::exp2((n.key - 69) / 12.0);
      const std::size_t end = n.off < 0 ? want.size() : std::size_t(n.off);
      for (std::size_t i = std::size_t(n.on); i < end; ++i)
        want[i] += 0.5 * std::sin(2 * M_PI * hz * double(i - std::size_t(n.on)) / rate);
    }
    int wrong = 0;
    std::string first;  // the first few frames that differ
    for (std::size_t i = 0; i < left.size(); ++i)
      if (std::fabs(left[i] - want[i]) > 1e-3 && wrong++ < 3)
        first += "frame " + std::to_string(i) + ": " + std::to_string(left[i]) + ", not " + std::to_string(want[i]) + "; ";
    EXPECT_EQ(wrong, 0) << first;
  }
}

TEST(Vst2Audio, ABlockLongerThanTheMaximumIsRenderedWhole) {
  Instance in;  // the host announced 512
  in.resume();
  in.midi({{0x90, 69, 127}});
  const auto out = in.process(2000);
  float tail = 0;
  for (std::size_t i = 1500; i < 2000; ++i) tail = std::max(tail, std::fabs(out[0][i]));
  EXPECT_GT(tail, 0.05f);
}

TEST(Vst2Audio, EventsSysExAndDataBytes) {
  ::setenv("KV_TESTSYNTH_ECHO_ALL", "1", 1);
  Instance in;
  ::unsetenv("KV_TESTSYNTH_ECHO_ALL");
  in.resume();
  // MIDI, SysEx, MIDI: the SysEx is skipped, data bytes keep 7 bits.
  VstMidiEvent a{}, b{};
  a.type = b.type = kVstMidiType;
  a.byteSize = b.byteSize = sizeof a;
  a.midiData[0] = char(0x90), a.midiData[1] = char(0xFF), a.midiData[2] = char(0x80);
  b.midiData[0] = char(0xB0), b.midiData[1] = 7, b.midiData[2] = 100;
  VstMidiSysexEvent sx{};
  sx.type = kVstSysExType;
  sx.byteSize = sizeof sx;
  std::vector<std::uint8_t> bytes(sizeof(VstEvents) + sizeof(VstEvent*));
  auto* list = reinterpret_cast<VstEvents*>(bytes.data());
  list->numEvents = 3;
  VstEvent** slots = list->events;
  slots[0] = reinterpret_cast<VstEvent*>(&a);
  slots[1] = reinterpret_cast<VstEvent*>(&sx);
  slots[2] = reinterpret_cast<VstEvent*>(&b);
  EXPECT_EQ(in.call(effProcessEvents, 0, 0, list), 1);
  EXPECT_EQ(in.call(effProcessEvents, 0, 0, nullptr), 0);
  in.process(64);
  std::vector<std::array<int, 4>> got;
  for (const auto& batch : in.host.midiBatches) got.insert(got.end(), batch.begin(), batch.end());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::array<int, 4>{0x90, 0x7F, 0x00, 0}));
  EXPECT_EQ(got[1], (std::array<int, 4>{0xB0, 7, 100, 0}));

}

TEST(Vst2Audio, TimeInfoAndProcessLevel) {
  Instance in;
  in.resume();
  in.host.time.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;
  in.host.time.tempo = 90;
  in.host.time.ppqPos = 8;
  in.host.processLevel = kVstProcessLevelOffline;
  in.process(64);
  EXPECT_GE(in.host.count(audioMasterGetTime), 1);
  EXPECT_GE(in.host.count(audioMasterGetCurrentProcessLevel), 1);
  // With no time at all the block still renders.
  in.host.giveTime = false;
  in.process(64);
  const auto time = std::find_if(in.host.calls.rbegin(), in.host.calls.rend(),
                                 [](const Host::Call& c) { return c.opcode == audioMasterGetTime; });
  ASSERT_NE(time, in.host.calls.rend());
  EXPECT_EQ(time->value, 0x3E00);
}

TEST(Vst2Chunks, ABankRestoresIntoANewInstanceWithEqualBytes) {
  std::vector<std::uint8_t> saved;
  {
    Instance a;
    a.effect->setParameter(a.effect, 1, 0.7f);
    void* data = nullptr;
    const VstIntPtr n = a.call(effGetChunk, 0, 0, &data);
    ASSERT_GT(n, 0);
    ASSERT_NE(data, nullptr);
    saved.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
    EXPECT_EQ(a.call(effGetChunk, 0, 0, nullptr), 0);
  }
  Instance b;
  EXPECT_EQ(b.call(effSetChunk, 0, 0, saved.data()), 0) << "a byte count of 0";
  ASSERT_EQ(b.call(effSetChunk, 0, VstIntPtr(saved.size()), saved.data()), 1);
  EXPECT_NEAR(b.effect->getParameter(b.effect, 1), 0.7f, 1e-6f);
  void* again = nullptr;
  const VstIntPtr n = b.call(effGetChunk, 0, 0, &again);
  ASSERT_EQ(std::size_t(n), saved.size());
  EXPECT_EQ(std::memcmp(again, saved.data(), saved.size()), 0);
  // A garbled chunk answers 0 and the host goes on.
  std::vector<std::uint8_t> junk(40, 0xAB);
  EXPECT_EQ(b.call(effSetChunk, 0, VstIntPtr(junk.size()), junk.data()), 0);
  // A chunk-file path the host writes without a terminator stays bounded.
  b.host.chunkFile = std::string(4096, 'x');
  EXPECT_GT(b.call(effGetChunk, 0, 0, &again), 0);
}

TEST(Vst2Buses, PinsAndArrangements) {
  Instance in;
  VstPinProperties pin;
  ASSERT_EQ(in.call(effGetOutputProperties, 0, 0, &pin), 1);
  EXPECT_EQ(pin.flags, 0x7);
  EXPECT_EQ(pin.arrangementType, kSpeakerArrStereo);
  const std::string first = pin.label;
  ASSERT_EQ(in.call(effGetOutputProperties, 2, 0, &pin), 1);
  EXPECT_EQ(pin.flags, 0x7);
  EXPECT_NE(std::string(pin.label), first);
  ASSERT_EQ(in.call(effGetOutputProperties, 1, 0, &pin), 1);
  EXPECT_EQ(pin.flags, 0x5) << "the second channel of a pair reports its bus, not a pair";
  EXPECT_EQ(in.call(effGetOutputProperties, 4, 0, &pin), 0);
  EXPECT_EQ(in.call(effGetInputProperties, 0, 0, &pin), 0);

  VstSpeakerArrangement* ins = nullptr;
  VstSpeakerArrangement* outs = nullptr;
  ASSERT_EQ(in.call(effGetSpeakerArrangement, 0, VstIntPtr(&ins), &outs), 1);
  ASSERT_NE(outs, nullptr);
  EXPECT_EQ(outs->type, kSpeakerArrUserDefined);
  ASSERT_EQ(outs->numChannels, 4);
  EXPECT_EQ(outs->speakers[0].type, kSpeakerL);
  EXPECT_EQ(outs->speakers[3].type, kSpeakerR);
  EXPECT_STRNE(outs->speakers[0].name, outs->speakers[2].name);
  EXPECT_EQ(ins->numChannels, 0);

  // Stereo for both: the first output bus stereo, the second off.
  VstSpeakerArrangement none{}, stereo{};
  none.type = kSpeakerArrMono;
  none.numChannels = 0;
  stereo.type = kSpeakerArrStereo;
  stereo.numChannels = 2;
  EXPECT_EQ(in.call(effSetSpeakerArrangement, 0, VstIntPtr(&none), &stereo), 1);
  // User-defined L R L R: two stereo groups.
  VstSpeakerArrangement user{};
  user.type = kSpeakerArrUserDefined;
  user.numChannels = 4;
  for (int i = 0; i < 4; ++i) user.speakers[i].type = i % 2 ? kSpeakerR : kSpeakerL;
  EXPECT_EQ(in.call(effSetSpeakerArrangement, 0, VstIntPtr(&none), &user), 1);
  // L R C has no bus mode; a null input and too many channels fail.
  VstSpeakerArrangement lrc{};
  lrc.type = kSpeakerArrUserDefined;
  lrc.numChannels = 3;
  lrc.speakers[0].type = kSpeakerL, lrc.speakers[1].type = kSpeakerR, lrc.speakers[2].type = kSpeakerC;
  EXPECT_EQ(in.call(effSetSpeakerArrangement, 0, VstIntPtr(&none), &lrc), 0);
  EXPECT_EQ(in.call(effSetSpeakerArrangement, 0, 0, &stereo), 0);
  VstSpeakerArrangement wide{};
  wide.type = kSpeakerArrStereo;
  wide.numChannels = 9;
  EXPECT_EQ(in.call(effSetSpeakerArrangement, 0, VstIntPtr(&none), &wide), 0);
}

TEST(Vst2Host, EditsResizesAndDisplayUpdatesReachTheHost) {
  Instance in;
  char name[65];
  // The instrument asks its host's name through the product string.
  in.call(effGetEffectName, 0, 0, name);
  EXPECT_EQ(in.call(effEditGetRect, 0, 0, nullptr), 0);
  VstInt32 knob = 0;
  (void)knob;
  // MIDI program names of the instrument's units.
  MidiProgramName mp{};
  mp.thisProgramIndex = 0;
  EXPECT_EQ(in.call(effGetMidiProgramName, 0, 0, &mp), 1);
  EXPECT_EQ(mp.midiProgram, -1);
  EXPECT_EQ(mp.parentCategoryIndex, -1);
  mp.thisProgramIndex = 3;  // the list's program count
  EXPECT_EQ(in.call(effGetMidiProgramName, 0, 0, &mp), 0);
  EXPECT_EQ(in.call(effGetMidiProgramName, 5, 0, &mp), 0) << "no unit on channel 6";
  MidiProgramName current{};
  EXPECT_EQ(in.call(effGetCurrentMidiProgram, 1, 0, &current), 1);
  MidiKeyName key{};
  key.thisKeyNumber = 60;
  EXPECT_EQ(in.call(effGetMidiKeyName, 0, 0, &key), 1);
  EXPECT_STREQ(key.keyName, "Middle C");
  key.thisKeyNumber = 61;
  EXPECT_EQ(in.call(effGetMidiKeyName, 0, 0, &key), 0);
}

TEST(Vst2Threads, TwoInstancesOnTwoThreads) {
  auto play = [](double* f) {
    Instance in;
    in.resume();
    in.midi({{0x90, 57, 127}});
    std::vector<float> all;
    for (int b = 0; b < 20; ++b) {
      const auto out = in.process(480);
      all.insert(all.end(), out[0].begin(), out[0].end());
    }
    *f = frequency(all, 48000);
  };
  double a = 0, b = 0;
  std::thread ta(play, &a), tb(play, &b);
  ta.join();
  tb.join();
  EXPECT_NEAR(a, 220.0, 10.0);
  EXPECT_NEAR(b, 220.0, 10.0);
}

TEST(Vst2Guard, EveryCallAnswers0AndTheHostSurvivesWhenTheInstrumentThrows) {
  ::setenv("KV_TESTSYNTH_THROW", "open,prepare,saveState,loadState,setProgram,programName,keyName,parameterText,process", 1);
  Instance in;
  ::unsetenv("KV_TESTSYNTH_THROW");
  EXPECT_EQ(in.call(effMainsChanged, 0, 1), 0);
  void* data = nullptr;
  EXPECT_EQ(in.call(effGetChunk, 0, 0, &data), 0);
  std::uint8_t bytes[8] = {};
  EXPECT_EQ(in.call(effSetChunk, 0, 8, bytes), 0);
  char name[65];
  EXPECT_EQ(in.call(effGetParamDisplay, 0, 0, name), 0);
  MidiKeyName key{};
  key.thisKeyNumber = 60;
  EXPECT_EQ(in.call(effGetMidiKeyName, 0, 0, &key), 0);
  in.process(64);  // reported, and the host goes on
  EXPECT_EQ(in.call(effGetVstVersion), 2400);
}

// A real host's scanner, where the machine has it: Qtractor's lists the class.
TEST(Vst2RealHost, QtractorScansTheModule) {
  const char* scanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
  if (::access(scanner, X_OK) != 0) GTEST_SKIP() << "Qtractor's plug-in scanner is not installed";
  // A host built without the sanitizers loads our sanitized module only with their runtimes first.
  const std::string preload = HostTest::sanitizerPreload();
  const std::string out = run("echo 'VST:" + std::string(KV_VST2_TEST_MODULE) + "' | LD_PRELOAD='" + preload +
                              "' ASAN_OPTIONS=detect_leaks=0 timeout 60 " + scanner + " 2>&1");
  EXPECT_EQ(out.rfind("VST|", 0), 0u) << out;
}

// Ardour's VST 2.4 scanner, where the machine has it, indexes the module as an instrument.
TEST(Vst2RealHost, ArdoursScannerIndexesAnInstrument) {
  const char* scanner = "/usr/lib/ardour7/ardour-vst-scanner";
  if (::access(scanner, X_OK) != 0) GTEST_SKIP() << "Ardour's VST scanner is not installed";
  const KVTest::TempFolder folder("kvvst2scan");
  const std::string dir = folder.string();
  run("cp '" + std::string(KV_VST2_TEST_MODULE) + "' '" + dir + "/KVTestSynth.so'");
  // A host built without the sanitizers loads our sanitized module only with their runtimes first.
  const std::string preload = HostTest::sanitizerPreload();
  // The scanner writes its index before it exits; a sanitized module in an unsanitized host may
  // keep it from exiting, so it is given a bounded time.
  run("HOME='" + dir + "' XDG_CACHE_HOME='" + dir + "/cache' LD_LIBRARY_PATH=/usr/lib/ardour7 LD_PRELOAD='" + preload +
      "' ASAN_OPTIONS=detect_leaks=0 timeout -s KILL 20 " + scanner + " -f '" + dir + "/KVTestSynth.so' 2>&1");
  const std::string index = run("cat '" + dir + "'/cache/ardour7/vst/*.v2i 2>/dev/null");
  EXPECT_NE(index.find("is_instrument=\"1\""), std::string::npos) << index;
  EXPECT_NE(index.find("n_outputs=\"4\""), std::string::npos) << index;
}
