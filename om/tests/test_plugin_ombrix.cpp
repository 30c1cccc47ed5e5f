// The product's plug-in object driven headless: construction from a settings folder, the
// relative values of host slots, the engine's hooks and the voice records (what each voice
// plays, stopping voices by the items they use), bank installation (merge, replace,
// defaults, the voices a swap stops, the host's notifications), and the window-less editor root
// (its events, edit scopes and factory, and the learns its events end).
#include <om/plugin/ombrix.h>

#include <kvplug/param/busnames.h>

#include "modeltest.h"
#include "testhost.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <kvlib/version/fullversion.h>
#include <kvplug/wave/file.h>
#include <kvplug/wave/formats/rex.h>
#include <kvui/models/edittags.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include <sys/stat.h>

using KVLib::Ref;
using OM::Ombrix;

namespace {

KVPlug::MidiEvent noteOn(int key, int velocity = 100, int channel = 0) {
  return KVTest::midi(0x90, channel, key, velocity, 0);
}

class OmbrixTest : public KVTest::TempDir {
protected:
  void SetUp() override {
    KVTest::TempDir::SetUp();
    folder = KVLib::FS::Filename(dir.string());
  }
  void TearDown() override {
    host.reset();
    plugin.reset();
    KVTest::TempDir::TearDown();
  }

  Ombrix& make(std::uint32_t tag = 0, OM::EditorRoot::Factory editor = nullptr) {
    plugin = KVLib::makeRef<Ombrix>(folder, tag, nullptr, editor);
    host = std::make_unique<KVTest::HeadlessHost>(KVLib::Ref<KVPlug::AudioPlugin>(plugin), log);
    host->start(48000, 256);
    return *plugin;
  }

  // Records that hold an oscillator, and the alternative of each.
  std::vector<std::size_t> playing() const {
    std::vector<std::size_t> kinds;
    for (const Ombrix::VoiceRecord& r : plugin->voiceTable())
      if (r.source.index() != 0) kinds.push_back(r.source.index());
    return kinds;
  }

  KVLib::FS::Filename folder;
  KVTest::CallLog log;
  Ref<Ombrix> plugin;
  std::unique_ptr<KVTest::HeadlessHost> host;
  ModelTest::Builder build;
};

TEST_F(OmbrixTest, ConstructionTakesTheSettingsAndStartsEmpty) {
  Ombrix& p = make(0x56535433);
  EXPECT_EQ(p.formatTag(), 0x56535433u);
  EXPECT_FALSE(p.isAudioUnit());
  const std::string id = p.instanceId();
  ASSERT_EQ(id.size(), 36u);
  for (char c : id) EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'));
  EXPECT_TRUE(p.bank().empty());
  EXPECT_FALSE(p.hasPerformance());
  EXPECT_EQ(p.voiceTable().size(), p.voices().size());
  EXPECT_EQ(p.busCount(KVPlug::AudioPlugin::Output), 12);
  EXPECT_EQ(p.busCount(KVPlug::AudioPlugin::Internal), 6);
  EXPECT_EQ(p.parameterHandler.get(), static_cast<KVPlug::ParameterHandler*>(&p.automation()));
  EXPECT_EQ(&KVPlug::BusSelection::layout(), &Ombrix::busLayout()) << "bus names read the product's layout";

  // A second instance has an identifier of its own.
  Ref<Ombrix> other = KVLib::makeRef<Ombrix>(folder, Ombrix::formatAU);
  EXPECT_NE(other->instanceId(), id);
  EXPECT_TRUE(other->isAudioUnit());
}

// One REX handler for all live instances; without the library, construction goes on and the
// setting records the version that failed.
// An instance starts whatever lies at "library.db": without a library when the name holds what
// is no library of ours, with a new one when it holds a damaged one.
TEST_F(OmbrixTest, AnInstanceStartsWhateverLiesAtTheLibrary) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    bool library;
  } cases[] = {
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }, false},
      {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"another program's database",
       [](const std::filesystem::path& p) { std::system(("sqlite3 '" + p.string() + "' 'CREATE TABLE t(x)'").c_str()); }, false},
      {"random bytes", [](const std::filesystem::path& p) { std::ofstream(p) << std::string(5000, 'r'); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    c.make(dir / "library.db");
    Ombrix& o = make();
    EXPECT_EQ(bool(o.library()), c.library);
    EXPECT_EQ(o.bank().programs.size(), 0u);
    host.reset();
    plugin.reset();
  }
}

TEST_F(OmbrixTest, RexHandlerIsSharedOrItsFailureRecorded) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string restore = saved ? saved : "";
  const std::filesystem::path data = dir / "data";
  std::filesystem::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  {
    Ref<Ombrix> a = KVLib::makeRef<Ombrix>(folder, 0);
    if (!a->rexHandler()) {
      const KVLib::Version& v = KVLib::moduleVersion().version;
      EXPECT_EQ(a->settings().rexDLLFailed, v.major * 10000 + v.minor * 100 + v.patch);
    }
  }
#ifdef KV_REXSTUB_FULL
  const std::filesystem::path install = data / "KELVRA" / "Ombrix Software Sampler";
  std::filesystem::create_directories(install);
  std::filesystem::copy_file(KV_REXSTUB_FULL, install / "REX Shared Library.so");
  {
    Ref<Ombrix> a = KVLib::makeRef<Ombrix>(folder, 0);
    EXPECT_EQ(a->installFolder().str(), install.string());
    ASSERT_TRUE(a->rexHandler());
    Ref<Ombrix> b = KVLib::makeRef<Ombrix>(folder, 0);
    EXPECT_EQ(b->rexHandler(), a->rexHandler());
    std::weak_ptr<KVPlug::Wave::Rex2Handler> first = a->rexHandler();
    a.reset();
    b.reset();
    EXPECT_TRUE(first.expired());
    Ref<Ombrix> c = KVLib::makeRef<Ombrix>(folder, 0);
    EXPECT_TRUE(c->rexHandler());
  }
#endif
  if (saved)
    ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(OmbrixTest, ProcessingCoresAreWhatIsInUse) {
  for (std::uint32_t asked : {0u, 2u, 500u}) {
    {
      OM::Settings s(folder);
      s.numProcessingCores = asked;
      s.save();
    }
    Ref<Ombrix> p = KVLib::makeRef<Ombrix>(folder, 0);
    const std::uint32_t cores = p->settings().numProcessingCores;
    EXPECT_GE(cores, 1u) << asked;
    EXPECT_LE(cores, 128u) << asked;
    EXPECT_EQ(cores, std::uint32_t(p->numProcessingThreads())) << asked;
  }
}

// Saved modes apply where the bus supports them: "Out 1" to "Out 4" stay stereo.
TEST_F(OmbrixTest, SavedOutputModesAndBankOutputs) {
  using KVPlug::BusMode;
  {
    OM::Settings s(folder);
    s.outputs = OM::Settings::defaultOutputs();
    s.outputs[0] = 1;
    s.outputs[5] = 1;
    s.save();
  }
  Ombrix& p = make();
  auto outs = p.buses(KVPlug::AudioPlugin::Output);
  EXPECT_EQ(outs[0].mode, BusMode::Stereo);
  EXPECT_EQ(outs[5].mode, BusMode::Mono);
  EXPECT_EQ(outs[6].mode, BusMode::Stereo);

  // A replacing load takes the bank's modes while "loadOutputs" allows; a merge never does.
  OM::Bank b;
  b.outputs = std::vector<BusMode>(12, BusMode::Stereo);
  b.outputs[7] = BusMode::Mono;
  p.loadBank(OM::Bank(b), false, false);
  EXPECT_EQ(outs[7].mode, BusMode::Stereo);
  p.settings().loadOutputs = OM::SettingsBase::LoadOutputs::Never;
  p.loadBank(OM::Bank(b), true, false);
  EXPECT_EQ(outs[7].mode, BusMode::Stereo);
  p.settings().loadOutputs = OM::SettingsBase::LoadOutputs::ProjectOnly;
  p.loadBank(OM::Bank(b), true, false);
  EXPECT_EQ(outs[7].mode, BusMode::Mono);
  EXPECT_EQ(outs[5].mode, BusMode::Stereo);
}

TEST_F(OmbrixTest, VoiceTableFollowsTheVoiceCount) {
  Ombrix& p = make();
  p.setNumVoices(200);
  EXPECT_EQ(p.voiceTable().size(), 200u);
  EXPECT_TRUE(playing().empty());
}

// The value relative to the rest value: (v - o) / (o > 0.5 ? o : 1 - o).
TEST_F(OmbrixTest, HostSlotsGiveRelativeValues) {
  Ombrix& p = make();
  OM::Bank b;
  b.automationOffsets[3] = 0.25f;
  b.automationOffsets[4] = 0.8f;
  b.automationOffsets[5] = 0.5f;
  p.loadBank(std::move(b), true, false);
  struct Case {
    int slot;
    double value;
    float relative;
  };
  for (const Case& c : {Case{3, 0.5, 1.0f / 3}, Case{4, 0.4, -0.5f}, Case{5, 1.0, 1.0f}, Case{6, 0.7, 0.7f}}) {
    p.setParameterNormalized(c.slot, c.value);
    EXPECT_FLOAT_EQ(p.automation().relative[std::size_t(c.slot)], c.relative) << c.slot;
    EXPECT_FLOAT_EQ(p.automation().values[std::size_t(c.slot)], float(c.value)) << c.slot;
    EXPECT_FLOAT_EQ(p.paramSourceValue(std::size_t(c.slot)), c.relative) << c.slot;
  }
  // Beyond the slots only the flag changes.
  p.parametersChanged = false;
  p.parameterChanged(128);
  EXPECT_TRUE(p.parametersChanged);
  EXPECT_THROW(p.paramSourceValue(128), std::out_of_range);
}

TEST_F(OmbrixTest, HooksWithoutAPerformance) {
  Ombrix& p = make();
  EXPECT_EQ(p.forEachChannelStrip([](OMEngine::ChannelStrip&) { return true; }), nullptr);
  EXPECT_FALSE(p.acceptsNotes());
  EXPECT_EQ(p.sendEffect(6).effect, nullptr);
  EXPECT_EQ(p.sendEffect(0).settings, nullptr);
}

class OmbrixVoices : public OmbrixTest {
protected:
  void SetUp() override {
    OmbrixTest::SetUp();
    build.program({"P", {{"g", "", {{"kick", 0, 59}, {"OSC:Sine", 60, 71}, {"Noise:Pink", 72, 127}}}}});
    build.program({"Q", {{"g", "", {{"snare", 0, 127}}}}});
    make();
    Ref<OM::Bank> b = build.bank({{"one", {{0, "P"}, {1, "Q"}}}});
    plugin->loadBank(OM::Bank(*b), true, false);
  }
  void play(const std::vector<KVPlug::MidiEvent>& events) { host->block(64, events); }
};

TEST_F(OmbrixVoices, NotesStartTheRegionsOscillators) {
  Ombrix& p = *plugin;
  ASSERT_TRUE(p.hasPerformance());
  EXPECT_EQ(p.forEachChannelStrip([](OMEngine::ChannelStrip& s) { return s.channel == Midi::Channel(1); }),
            p.bank().currentPerformance->slots[1].get());
  EXPECT_THROW(p.sendEffect(6), std::out_of_range);

  play({noteOn(40), noteOn(64), noteOn(80), noteOn(40, 100, 1)});
  std::vector<std::size_t> kinds = playing();
  std::sort(kinds.begin(), kinds.end());
  // Two sample voices in RAM, a synth and a noise oscillator.
  EXPECT_EQ(kinds, (std::vector<std::size_t>{1, 1, 4, 5}));

  const OM::Wave* kick = build.waves.at("kick").get();
  const OM::Wave* snare = build.waves.at("snare").get();
  std::size_t kicks = 0, snares = 0;
  for (std::size_t i = 0; i < p.voiceTable().size(); ++i) {
    kicks += p.isVoicePlaying(i, kick);
    snares += p.isVoicePlaying(i, snare);
  }
  EXPECT_EQ(kicks, 1u);
  EXPECT_EQ(snares, 1u);
  EXPECT_EQ(p.playingBuffers().size(), 2u);
  EXPECT_THROW(p.isVoicePlaying(p.voiceTable().size(), kick), std::out_of_range);

  // Stopping by wave leaves the others sounding.
  p.killVoices(Ombrix::VoiceSelector(kick));
  kinds = playing();
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::size_t>{1, 4, 5}));
  for (std::size_t i = 0; i < p.voiceTable().size(); ++i) EXPECT_FALSE(p.isVoicePlaying(i, kick));

  // By program, then everything by the bank.
  p.killVoices(Ombrix::VoiceSelector(static_cast<const OM::Program*>(build.programs.at("Q").get())));
  EXPECT_EQ(playing().size(), 2u);
  p.killVoices(Ombrix::VoiceSelector(&p.bank()));
  EXPECT_TRUE(playing().empty());
  EXPECT_TRUE(p.playingBuffers().empty());
}

// The engine asks the product at every slice whether an arpeggiator runs. One switched on
// between two blocks plays the held key in the blocks after; switched off while its note
// sounds, it has one more run, which lets that note go.
TEST_F(OmbrixVoices, AnArpeggiatorSwitchedBetweenBlocksIsHeardAtOnce) {
  Ombrix& p = *plugin;
  OM::ProgramSlot& slot = *p.bank().currentPerformance->slots[0];
  const auto setOn = [&](bool on) {
    std::lock_guard lock(p.mutex);
    slot.arpOn = on;
  };
  setOn(true);
  play({noteOn(64)});
  for (int b = 0; b < 400 && p.activeVoices == 0; ++b) play({});
  ASSERT_GT(p.activeVoices, 0) << "the arpeggiator plays the held key";
  setOn(false);
  for (int b = 0; b < 400 && p.activeVoices > 0; ++b) play({});
  EXPECT_EQ(p.activeVoices, 0) << "switched off, it lets its note go";
}

TEST_F(OmbrixVoices, ANewSourceForAWaveStopsItsVoices) {
  Ombrix& p = *plugin;
  play({noteOn(40), noteOn(40, 100, 1)});
  ASSERT_EQ(playing().size(), 2u);
  OM::Wave& kick = *build.waves.at("kick");
  const auto fresh = KVPlug::Wave::File::parse(kick.url().localPath());
  p.replaceWaveSource(kick, fresh);
  EXPECT_EQ(kick.source(), fresh);
  EXPECT_EQ(playing().size(), 1u) << "the snare plays on";
  for (std::size_t i = 0; i < p.voiceTable().size(); ++i) EXPECT_FALSE(p.isVoicePlaying(i, &kick));
}

TEST_F(OmbrixVoices, SelectorsByRegionPerformanceAndChannel) {
  Ombrix& p = *plugin;
  const OM::Region* sine = build.programs.at("P")->groups[0]->regions[1].get();
  play({noteOn(40), noteOn(64), noteOn(40, 100, 1)});
  ASSERT_EQ(playing().size(), 3u);
  p.killVoices(Ombrix::VoiceSelector(sine));
  EXPECT_EQ(playing().size(), 2u);
  p.killVoices(Ombrix::VoiceSelector(Midi::Channel(1)));
  EXPECT_EQ(playing().size(), 1u);
  p.killVoices(Ombrix::VoiceSelector(static_cast<const OM::Performance*>(p.bank().currentPerformance.get())));
  EXPECT_TRUE(playing().empty());
}

TEST_F(OmbrixVoices, ASwapStopsWhatTheNewBankLacks) {
  Ombrix& p = *plugin;
  play({noteOn(40), noteOn(40, 100, 1)});
  ASSERT_EQ(playing().size(), 2u);

  // A bank of P alone: the voice of Q stops at once, P's keeps sounding.
  OM::Bank next;
  auto perf = KVLib::makeRef<OM::Performance>();
  perf->slots.push_back(p.bank().currentPerformance->slots[0]);
  next.addPerformance(perf);
  next.currentPerformance = perf;
  next.addProgram(build.programs.at("P"));
  log.clear();
  OM::Bank previous = p.bank(std::move(next));
  EXPECT_EQ(previous.programs.size(), 2u);
  ASSERT_EQ(playing().size(), 1u);
  for (std::size_t i = 0; i < p.voiceTable().size(); ++i)
    EXPECT_FALSE(p.isVoicePlaying(i, build.waves.at("snare").get()));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"programListChanged", "unitProgramChanged -1",
                                                  "unitProgramListChanged -1"}));

  play({noteOn(40)});
  ASSERT_EQ(playing().size(), 2u);
  OM::Bank empty;
  p.loadBank(std::move(empty), true, false);
  EXPECT_TRUE(playing().empty());
  // Everything that played is gone with the old bank: rendering goes on safely (ASan).
  play({noteOn(40)});
  EXPECT_TRUE(playing().empty());
}

TEST_F(OmbrixVoices, MergingKeepsVoicesOfItemsStillHeld) {
  Ombrix& p = *plugin;
  play({noteOn(40), noteOn(40, 100, 1)});
  ASSERT_EQ(playing().size(), 2u);
  build.program({"R", {{"g", "", {{"hat", 0, 127}}}}});
  Ref<OM::Bank> more = build.bank({{"two", {{2, "R"}}}});
  int published = 0;
  KVLib::NotificationBinder::Handle registration = p.bankChanged.bind([&](const OM::Bank& now, const OM::Bank& before) {
    ++published;
    EXPECT_EQ(&now, &p.bank());
    EXPECT_EQ(before.performances.size(), 1u);
  });
  p.loadBank(OM::Bank(*more), false, false);
  EXPECT_EQ(published, 1);
  EXPECT_EQ(playing().size(), 2u);
  EXPECT_EQ(p.bank().performances.size(), 2u);
  EXPECT_EQ(p.bank().currentPerformance->name(), "two");
}

// The group's transposer wraps sample oscillators (a streamed one too); built-in waves never.
TEST_F(OmbrixTest, TransposersWrapSampleOscillators) {
  using T = OM::GroupParams::Transposer;
  using Mode = OM::Mapping::Mode;
  build.program({"P", {{"g", "", {{"long:200000", 0, 59, 0, 127, Mode::DFD}, {"kick", 60, 71, 0, 127, Mode::RAM},
                                  {"OSC:Saw", 72, 127}}}}});
  make();
  Ref<OM::Bank> b = build.bank({{"one", {{0, "P"}}}});
  plugin->loadBank(OM::Bank(*b), true, false);
  OM::Group& group = *build.programs.at("P")->groups[0];
  struct Case {
    T transposer;
    int key;
    std::size_t source, wrapper;
  };
  for (const Case& c : {Case{T::Resample, 40, 2, 0}, Case{T::Timestretch, 40, 2, 2}, Case{T::Pitchshift, 40, 2, 1},
                        Case{T::Timeshift, 64, 1, 1}, Case{T::Timestretch, 64, 1, 2}, Case{T::Resample, 64, 1, 0},
                        Case{T::Timestretch, 80, 4, 0}}) {
    group.transposer = c.transposer;
    host->block(64, {noteOn(c.key)});
    std::size_t found = 0;
    for (const Ombrix::VoiceRecord& r : plugin->voiceTable()) {
      if (r.source.index() == 0) continue;
      ++found;
      EXPECT_EQ(r.source.index(), c.source) << c.key;
      EXPECT_EQ(r.transposer.index(), c.wrapper) << c.key << " " << int(c.transposer);
    }
    EXPECT_EQ(found, 1u) << c.key;
    plugin->killAllVoices();
    EXPECT_TRUE(playing().empty());
  }
}

// Oneshot, trigger and release play once: the loop goes unless the range segment is a slice; a
// loop index past the segments goes too. A range segment bounds the play.
TEST_F(OmbrixTest, LoopsSurviveOnlyWherePlayModeAllows) {
  using PM = OMEngine::Layer::PlayMode;
  using ModelTest::SegMode;
  constexpr std::size_t none = OM::Mapping::noSegment;
  Ref<OM::Wave> kick = build.wave("kick");
  ModelTest::setSegments(*kick, {ModelTest::seg(100, 500, SegMode::Forward, "loop"),
                                 ModelTest::seg(0, 200, SegMode::Slice, "slice"),
                                 ModelTest::seg(300, 600, SegMode::None, "part")});
  build.program({"P", {{"g", "", {{"kick", 0, 127, 0, 127, OM::Mapping::Mode::RAM}}}}});
  make();
  Ref<OM::Bank> b = build.bank({{"one", {{0, "P"}}}});
  plugin->loadBank(OM::Bank(*b), true, false);
  OM::Group& group = *build.programs.at("P")->groups[0];
  OM::Region& region = *group.regions[0];
  struct Case {
    PM mode;
    std::size_t loop, range, expectLoop;
    KVPlug::Wave::Range expectRange;
  };
  const KVPlug::Wave::Range whole = kick->info().range();
  for (const Case& c : {Case{PM::Normal, 0, none, 0, whole}, Case{PM::Toggle, 0, 2, 0, {300, 600}},
                        Case{PM::Normal, 5, none, none, whole}, Case{PM::Oneshot, 0, none, none, whole},
                        Case{PM::Trigger, 0, 2, none, {300, 600}}, Case{PM::Release, 0, none, none, whole},
                        Case{PM::Oneshot, 0, 1, 0, {0, 200}}}) {
    group.playMode = c.mode;
    region.setRange(c.range);
    region.setLoop(c.loop);
    host->block(64, {noteOn(60)});
    // A release group plays at the key's release.
    if (c.mode == PM::Release) host->block(64, {KVTest::midi(0x80, 0, 60, 0, 0)});
    std::size_t found = 0;
    for (const Ombrix::VoiceRecord& r : plugin->voiceTable()) {
      if (r.source.index() != 1) continue;
      ++found;
      const auto& osc = std::get<1>(r.source);
      EXPECT_EQ(osc.loop(), c.expectLoop) << int(c.mode) << " " << c.loop << " " << c.range;
      EXPECT_EQ(osc.range(), c.expectRange) << int(c.mode) << " " << c.range;
    }
    EXPECT_EQ(found, 1u) << int(c.mode);
    plugin->killAllVoices();
  }
}

// At the release a normal group's sample play moves to the release loop; a oneshot keeps its own.
TEST_F(OmbrixTest, ReleaseSwitchesToTheReleaseLoop) {
  using PM = OMEngine::Layer::PlayMode;
  using ModelTest::SegMode;
  Ref<OM::Wave> kick = build.wave("kick:20000");
  ModelTest::setSegments(*kick, {ModelTest::seg(100, 500, SegMode::Forward, "sustain"),
                                 ModelTest::seg(600, 900, SegMode::Forward, "release")});
  build.program({"P", {{"g", "", {{"kick", 0, 127, 0, 127, OM::Mapping::Mode::RAM}}}}});
  make();
  Ref<OM::Bank> b = build.bank({{"one", {{0, "P"}}}});
  plugin->loadBank(OM::Bank(*b), true, false);
  OM::Group& group = *build.programs.at("P")->groups[0];
  OM::Region& region = *group.regions[0];
  region.setLoop(0);
  region.setRelease(1);
  struct Case {
    PM mode;
    std::size_t loopAfter;
  };
  for (const Case& c : {Case{PM::Normal, 1}, Case{PM::Toggle, 1}, Case{PM::Oneshot, OM::Mapping::noSegment}}) {
    group.playMode = c.mode;
    host->block(64, {noteOn(60)});
    std::size_t found = 0;
    for (std::size_t v = 0; v < plugin->voiceTable().size(); ++v) {
      const Ombrix::VoiceRecord& r = plugin->voiceTable()[v];
      if (r.source.index() != 1) continue;
      ++found;
      // A play of the voice's own oscillator, released through the hook.
      KVPlug::Synth::Oscillator::PlayState play;
      std::get<1>(r.source).init(plugin->context, play, KVPlug::Synth::Oscillator::Trigger{});
      plugin->oscillatorStarted(plugin->voices()[v], play, region, false);
      EXPECT_EQ(play.as<KVPlug::Synth::PlayInfo>().loop, c.loopAfter) << int(c.mode);
    }
    EXPECT_EQ(found, 1u);
    plugin->killAllVoices();
  }
}

// Host automation of sounds and slots whose bank went away, or that left their performance,
// reaches no freed memory (ASan is the witness); a slot assignment lives in its performance.
TEST_F(OmbrixTest, AutomationOutlivesItsTargets) {
  build.program({"P", {{"g", "s", {{"OSC:Sine", 0, 127}}}}});
  make();
  {
    Ref<OM::Bank> b = build.bank({{"one", {{0, "P"}}}});
    plugin->loadBank(OM::Bank(*b), true, false);
  }
  OM::Automation& automation = plugin->automation();
  OM::Performance* perf = plugin->bank().currentPerformance.get();
  OM::SoundParams* sound = build.programs.at("P")->soundShapes[0].get();
  OM::ProgramSlot* slot = perf->slots[0].get();
  const std::any onSound = OM::mapping_key{OM::mapping_key::Target(sound), OM::Mapped::Filter_1_Cutoff};
  const std::any onSlot = OM::mapping_key{OM::mapping_key::Target(slot), OM::Mapped::Transpose};
  automation.assign(onSound, KVPlug::Uix::Source(std::in_place_index<0>, 5), automation.parameterFor(onSound), {});
  automation.assign(onSlot, KVPlug::Uix::Source(std::in_place_index<0>, 6), automation.parameterFor(onSlot), {});
  plugin->setParameterNormalized(5, 0.5);
  plugin->setParameterNormalized(6, 0.5);

  // The slot and the program leave the performance, then the bank itself goes.
  perf->slots.clear();
  build.programs.clear();
  build.performances.clear();
  plugin->setParameterNormalized(5, 0.25);
  plugin->setParameterNormalized(6, 0.25);
  host->block(64, {noteOn(60)});
  plugin->loadBank(OM::Bank(), true, false);
  plugin->setParameterNormalized(5, 0.75);
  plugin->setParameterNormalized(6, 0.75);
  host->block(64, {noteOn(60)});
  EXPECT_FLOAT_EQ(automation.values[5], 0.75f);
}

// Registered models are polled on the tick after the engine's change counter moved.
TEST_F(OmbrixTest, IdlePollsAfterEngineChanges) {
  struct Model : KVPlug::PolledModel {
    void poll() override { ++polls; }
    int polls = 0;
  } model;
  build.program({"P", {{"g", "", {{"OSC:Sine", 0, 127}}}}});
  Ombrix& p = make();
  Ref<OM::Bank> b = build.bank({{"one", {{0, "P"}}}});
  p.loadBank(OM::Bank(*b), true, false);
  p.add(&model);
  EXPECT_TRUE(p.idleRunning());
  p.idle();
  const int first = model.polls;
  p.idle();
  EXPECT_EQ(model.polls, first) << "nothing moved";
  host->block(64, {noteOn(60)});
  p.idle();
  EXPECT_EQ(model.polls, first + 1);
  p.idle();
  EXPECT_EQ(model.polls, first + 1);
  p.remove(&model);
}

TEST_F(OmbrixTest, LoadBankDefaultsAndHostNotifications) {
  Ombrix& p = make();
  log.clear();
  p.loadBank(OM::Bank(), true, true);
  ASSERT_EQ(p.bank().programs.size(), 1u);
  ASSERT_EQ(p.bank().performances.size(), 1u);
  EXPECT_EQ(p.bank().programs[0]->name(), "New Program");
  const OM::Performance& perf = *p.bank().performances[0];
  EXPECT_EQ(perf.name(), "New Performance");
  ASSERT_EQ(perf.slots.size(), 1u);
  EXPECT_EQ(perf.slots[0]->program, p.bank().programs[0]);
  EXPECT_EQ(p.bank().currentPerformance.get(), &perf);
  const std::vector<std::string> lines = log.take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "programListChanged"), lines.end());

  // Merging a loaded bank with performances into the untouched defaults drops them.
  build.program({"P", {{"g", "", {{"OSC:Saw", 0, 127}}}}});
  Ref<OM::Bank> loaded = build.bank({{"one", {{0, "P"}}}});
  p.loadBank(OM::Bank(*loaded), false, false);
  EXPECT_EQ(p.bank().programs.size(), 1u);
  EXPECT_EQ(p.bank().programs[0]->name(), "P");
  EXPECT_EQ(p.bank().performances.size(), 1u);

  // Merging a bank without performances keeps what is installed.
  OM::Bank programsOnly;
  build.program({"S", {{"g", "", {{"OSC:Sine", 0, 127}}}}});
  programsOnly.addProgram(build.programs.at("S"));
  p.loadBank(std::move(programsOnly), false, false);
  EXPECT_EQ(p.bank().programs.size(), 2u);
  EXPECT_EQ(p.bank().currentPerformance->name(), "one");
}

} // namespace

// ---- host programs and units ----------------------------------------------------------------

namespace {

class OmbrixHostPrograms : public OmbrixTest {
protected:
  void SetUp() override {
    OmbrixTest::SetUp();
    build.program({"P", {{"g", "", {{"kick", 0, 59}, {"OSC:Sine", 60, 71}}}, {"h", "", {{"snare", 50, 80}}}}});
    build.program({"Q", {{"g", "", {{"hat", 0, 127}}}}});
    make();
    Ref<OM::Bank> b = build.bank({{"one", {{0, "P"}, {1, "Q"}}}, {"two", {{2, "Q"}}}});
    plugin->loadBank(OM::Bank(*b), true, false);
    events = plugin->editorUi()->events.bind([this](const OM::EditorRoot::Event& e) {
      seen.push_back((e.tag == KVUi::Tags::editChange ? "EDITCHNG " : "other ") + std::to_string(int(e.state)));
    });
  }
  bool refreshed() { return plugin->editorUi()->takeRefresh(); }

  KVLib::NotificationBinder::Handle events;
  std::vector<std::string> seen;
};

} // namespace

TEST_F(OmbrixTest, HostProgramsOfABankWithoutAPerformance) {
  Ombrix& p = make();
  EXPECT_EQ(p.program(), -1);
  EXPECT_EQ(p.numPrograms(), 128);
  EXPECT_EQ(p.numUnits(), 64);
  EXPECT_EQ(p.numProgramLists(), 1);
  EXPECT_EQ(p.unitProgramList(5), 0);
  EXPECT_EQ(p.unitName(0), "<none>");
  EXPECT_EQ(p.unitProgram(0), 0);
  EXPECT_EQ(p.unitMidiChannel(0), 0);
  EXPECT_EQ(p.programName(0), "");
  EXPECT_EQ(p.listProgramName(0, 0), "");
  EXPECT_EQ(p.currentProgramName(), "");
  p.setProgram(0);
  p.setUnitProgram(0, 0);
  EXPECT_FALSE(p.editorUi()->takeRefresh());
  EXPECT_FALSE(p.pitchName(0, 0, 60, nullptr));
}

TEST_F(OmbrixHostPrograms, PerformancesAreTheHostsPrograms) {
  Ombrix& p = *plugin;
  EXPECT_EQ(p.program(), 0);
  EXPECT_EQ(p.programName(1), "two");
  EXPECT_EQ(p.programName(2), "");
  EXPECT_EQ(p.currentProgramName(), "one");

  p.setProgram(1);
  EXPECT_EQ(p.bank().currentPerformance->name(), "two");
  EXPECT_TRUE(refreshed());
  // The current one again still refreshes; outside the list nothing happens.
  p.setProgram(1);
  EXPECT_EQ(p.program(), 1);
  EXPECT_TRUE(refreshed());
  for (int outside : {-1, 2}) {
    p.setProgram(outside);
    EXPECT_EQ(p.program(), 1) << outside;
    EXPECT_FALSE(refreshed()) << outside;
  }

  // Renames tell the editor's performance (0) or program (2) state, in range or not.
  p.setProgramName(0, "first");
  p.setProgramName(7, "nothing");
  p.setCurrentProgramName("second");
  p.setListProgramName(0, 1, "Q2");
  p.setListProgramName(0, -1, "nothing");
  EXPECT_EQ(p.bank().performances[0]->name(), "first");
  EXPECT_EQ(p.bank().performances[1]->name(), "second");
  EXPECT_EQ(p.listProgramName(0, 1), "Q2");
  EXPECT_EQ(p.listProgramName(0, 2), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"EDITCHNG 0", "EDITCHNG 0", "EDITCHNG 0", "EDITCHNG 2", "EDITCHNG 2"}));
}

TEST_F(OmbrixHostPrograms, SlotsAreUnits) {
  Ombrix& p = *plugin;
  EXPECT_EQ(p.unitName(0), "Program Slot 1");
  EXPECT_EQ(p.unitName(1), "Program Slot 2");
  EXPECT_EQ(p.unitName(2), "<none>");
  EXPECT_EQ(p.unitName(-1), "<none>");
  EXPECT_EQ(p.unitMidiChannel(1), 1);
  EXPECT_EQ(p.unitMidiChannel(2), 0);
  EXPECT_EQ(p.unitProgram(0), 0);
  EXPECT_EQ(p.unitProgram(1), 1);
  EXPECT_EQ(p.unitProgram(5), 0);

  p.setUnitProgram(0, 1);
  EXPECT_EQ(p.bank().currentPerformance->slots[0]->program, build.programs.at("Q"));
  EXPECT_EQ(p.unitProgram(0), 1);
  EXPECT_TRUE(refreshed());
  for (auto [unit, program] : {std::pair{0, 2}, {0, -1}, {2, 0}}) {
    p.setUnitProgram(unit, program);
    EXPECT_EQ(p.unitProgram(0), 1);
    EXPECT_FALSE(refreshed()) << unit << " " << program;
  }
  // A slot whose program the bank does not list.
  p.bank().currentPerformance->slots[1]->program = KVLib::makeRef<OM::Program>();
  EXPECT_EQ(p.unitProgram(1), -1);
}

TEST_F(OmbrixTest, ChannelProgramCountDependsOnTheHostsProgramLists) {
  Ombrix& p = make();
  struct Case {
    int programs;
    bool lists;
    int count;
  };
  for (const Case& c : {Case{3, false, 128}, Case{3, true, 3}, Case{200, false, 200}, Case{200, true, 200}}) {
    OM::Bank b;
    for (int i = 0; i < c.programs; ++i) b.addProgram(KVLib::makeRef<OM::Program>());
    p.loadBank(std::move(b), true, false);
    host->dispatcher().programLists = c.lists;
    EXPECT_EQ(p.numListPrograms(0), c.count) << c.programs << " " << c.lists;
  }
}

// Key names come from the first region covering the key, in group and region order.
TEST_F(OmbrixHostPrograms, KeyNamesNameTheRegionsSource) {
  Ombrix& p = *plugin;
  struct Case {
    int program, key;
    std::optional<std::uint8_t> last;
    std::string name;
  };
  for (const Case& c : {Case{0, 10, 59, "kick"}, Case{0, 55, 59, "kick"}, Case{0, 65, 71, "OSC:Sine"},
                        Case{0, 75, 80, "snare"}, Case{0, 90, std::nullopt, "-"}, Case{1, 90, 127, "hat"},
                        Case{2, 60, std::nullopt, "-"}, Case{-1, 60, std::nullopt, "-"}}) {
    std::string name = "-";
    EXPECT_EQ(p.pitchName(0, c.program, c.key, &name), c.last) << c.program << " " << c.key;
    EXPECT_EQ(name, c.name) << c.program << " " << c.key;
  }
  EXPECT_EQ(p.pitchName(0, 0, 10, nullptr), std::optional<std::uint8_t>(59));
  p.settings().useMIDINoteNames = false;
  EXPECT_FALSE(p.pitchName(0, 0, 10, nullptr));
}

// A program change by the bank's mode: performances, programs of the slots on the channel
// (with bank select 128 to a bank), or nothing.
TEST_F(OmbrixTest, ProgramChangesByModeAndBankSelect) {
  Ombrix& p = make();
  using Mode = OM::ProgChangeMode;
  struct Case {
    const char* what;
    Mode mode;
    bool bankSelect;
    int bank;      // controller 0 on the channel before the change; -1: never sent
    int number;
    int expected;  // the program of the slots on channel 3 and on all channels; -1: unchanged
  };
  for (const Case& c : {Case{"bank 1, program 5", Mode::Program, true, 1, 5, 133},
                        Case{"never selected", Mode::Program, true, -1, 7, 7},
                        Case{"bank select off", Mode::Program, false, 1, 5, 5},
                        Case{"beyond the list", Mode::Program, true, 2, 5, -1},
                        Case{"off", Mode::Off, false, 0, 5, -1}}) {
    OM::Bank b;
    for (int i = 0; i < 200; ++i) {
      auto program = KVLib::makeRef<OM::Program>();
      program->setName("p" + std::to_string(i));
      b.addProgram(program);
    }
    auto perf = KVLib::makeRef<OM::Performance>();
    for (unsigned channel : {3u, 16u, 4u}) perf->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(channel, b.programs[0], 0));
    b.addPerformance(perf);
    b.currentPerformance = perf;
    b.programChangeMode = c.mode;
    b.useBankSelect = c.bankSelect;
    p.loadBank(std::move(b), true, false);
    std::vector<KVPlug::MidiEvent> events;
    if (c.bank >= 0) events.push_back(KVTest::midi(0xB0, 3, 0, c.bank, 0));
    events.push_back(KVTest::midi(0xC0, 3, c.number, 0, 1));
    p.editorUi()->takeRefresh();
    host->block(64, events);
    const auto& slots = p.bank().currentPerformance->slots;
    const std::string want = "p" + std::to_string(c.expected < 0 ? 0 : c.expected);
    EXPECT_EQ(slots[0]->program->name(), want) << c.what;
    EXPECT_EQ(slots[1]->program->name(), want) << c.what;
    EXPECT_EQ(slots[2]->program->name(), "p0") << c.what;
    EXPECT_EQ(p.editorUi()->takeRefresh(), c.mode == Mode::Program && c.expected >= 0) << c.what;
    // Controller memory is per channel: reset it for the next case.
    host->block(64, {KVTest::midi(0xB0, 3, 0, 0, 0)});
  }
}

// In performance mode a program change selects a performance on any channel; its effects are
// rebuilt at the next idle tick, off the audio thread.
TEST_F(OmbrixHostPrograms, PerformanceProgramChangesSelectPerformances) {
  Ombrix& p = *plugin;
  host->block(64, {KVTest::midi(0xC0, 9, 1, 0, 0)});
  EXPECT_EQ(p.program(), 1);
  EXPECT_TRUE(refreshed());
  host->block(64, {KVTest::midi(0xC0, 0, 5, 0, 0)});
  EXPECT_EQ(p.program(), 1);
  EXPECT_FALSE(refreshed());
  p.idle();
  host->block(64, {KVTest::midi(0xC0, 0, 0, 0, 0)});
  EXPECT_EQ(p.program(), 0);
}

// ---- the wave previewer -----------------------------------------------------------------------

// Balance, then adding into the bus: every source and bus width, panned and not.
TEST(OmbrixPreviewMix, SourcesAndBusesByPan) {
  struct Case {
    const char* what;
    int c, b;
    float pan;
    std::vector<float> out;  // per bus channel, for source samples 1 (left) and 0.5 (right)
  };
  const float g = 0.5f;
  for (const Case& t : {Case{"mono on mono", 1, 1, 0, {0.5f}},
                        Case{"mono on mono, panned: no balance", 1, 1, 1, {0.5f}},
                        Case{"mono on stereo", 1, 2, 0, {0.5f, 0.5f}},
                        Case{"mono on stereo, right", 1, 2, 1, {0, 0.5f}},
                        Case{"mono on stereo, half left", 1, 2, -0.5f, {0.5f, 0.25f}},
                        Case{"stereo on mono: the mean", 2, 1, 0, {0.375f}},
                        Case{"stereo on stereo", 2, 2, 0, {0.5f, 0.25f}},
                        Case{"stereo on stereo, left", 2, 2, -1, {0.5f, 0}},
                        Case{"stereo on stereo, a little right", 2, 2, 0.25f, {0.375f, 0.25f}},
                        Case{"three channels add nothing", 2, 3, 0, {0, 0, 0}}}) {
    std::vector<std::vector<float>> src{std::vector<float>(4, 1.0f), std::vector<float>(4, 0.5f)};
    std::vector<std::vector<float>> bus(std::size_t(t.b), std::vector<float>(4, 0.0f));
    float* s[2] = {src[0].data(), src[1].data()};
    std::vector<float*> o;
    for (auto& ch : bus) o.push_back(ch.data());
    // Frames 1 and 2 only: the rest of the buffers stays as it was.
    Ombrix::Previewer::mix(s, t.c, o.data(), t.b, 1, 2, g, t.pan);
    for (int ch = 0; ch < t.b; ++ch) {
      EXPECT_EQ(bus[std::size_t(ch)][0], 0.0f) << t.what;
      EXPECT_EQ(bus[std::size_t(ch)][3], 0.0f) << t.what;
      for (int i : {1, 2}) EXPECT_FLOAT_EQ(bus[std::size_t(ch)][std::size_t(i)], t.out[std::size_t(ch)]) << t.what << " " << ch;
    }
  }
}

class OmbrixPreview : public OmbrixTest {
protected:
  void SetUp() override {
    OmbrixTest::SetUp();
    make();
    wave = build.wave("kick:4000");
  }
  // One block; the peak of each side of "Out 1".
  std::pair<float, float> block() {
    host->block(64);
    auto peak = [](const std::vector<float>& v) {
      float m = 0;
      for (float x : v) m = std::max(m, std::abs(x));
      return m;
    };
    return {peak(host->outputs()[0]), peak(host->outputs()[1])};
  }
  Ref<OM::Wave> wave;
};

TEST_F(OmbrixPreview, AMonoWaveSoundsOnOut1ByPan) {
  Ombrix& p = *plugin;
  p.previewVolume() = 0.5f;
  struct Case {
    std::optional<float> pan;
    float left, right;  // relative to the unpanned level
  };
  host->block(64);
  p.preview(wave, {}, {}, {}, 0.8f);
  block();
  const auto [reference, same] = block();
  ASSERT_GT(reference, 0.01f);
  EXPECT_FLOAT_EQ(same, reference);
  for (const Case& c : {Case{1.0f, 0, 1}, Case{-0.5f, 1, 0.5f}, Case{3.0f, 0, 1}, Case{-2.0f, 1, 0}, Case{{}, 1, 1}}) {
    p.preview(wave, {}, {}, {}, 0.8f, c.pan);
    block();
    const auto [l, r] = block();
    EXPECT_NEAR(l, reference * c.left, 1e-4) << (c.pan ? *c.pan : 0);
    EXPECT_NEAR(r, reference * c.right, 1e-4) << (c.pan ? *c.pan : 0);
  }
  EXPECT_FLOAT_EQ(p.previewer().pan, 0.0f);
  // Volume and gain multiply.
  p.previewVolume() = 1.0f;
  p.preview(wave, {}, {}, {}, 0.4f);
  block();
  EXPECT_NEAR(block().first, reference, 1e-4);
}

TEST_F(OmbrixPreview, CallbacksArriveOnceEach) {
  Ombrix& p = *plugin;
  int first = 0, second = 0;
  p.preview(wave, [&] { ++first; });
  block();
  p.preview(wave, [&] { ++second; });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  p.stopPreview();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  p.stopPreview();
  EXPECT_EQ(second, 1);
  EXPECT_EQ(p.previewPosition(), 0);
  EXPECT_FALSE(p.previewedWave());

  // Destroying the plug-in during a preview calls nobody.
  int third = 0;
  p.preview(wave, [&] { ++third; });
  block();
  host.reset();
  plugin.reset();
  EXPECT_EQ(third, 0);
}

// A segment that does not loop is played once as a range; the play ends, the position reads -1
// until the idle tick stops the preview and calls back.
TEST_F(OmbrixPreview, NonLoopingSegmentsPlayOnceAndEnd) {
  using ModelTest::SegMode;
  Ombrix& p = *plugin;
  ModelTest::setSegments(*wave, {ModelTest::seg(100, 500, SegMode::Forward, "loop"),
                                 ModelTest::seg(300, 600, SegMode::None, "part")});
  EXPECT_EQ(p.previewPosition(), 0);
  int finished = 0;
  p.preview(wave, [&] { ++finished; }, {}, 1);
  EXPECT_TRUE(p.previewer().idleRunning());
  EXPECT_EQ(p.previewPosition(), 300);
  block();
  const std::int64_t after = p.previewPosition();
  EXPECT_GT(after, 300);
  EXPECT_EQ(p.previewedWave(), wave);
  for (int i = 0; i < 10; ++i) block();
  EXPECT_EQ(p.previewPosition(), -1);
  EXPECT_FALSE(p.previewedWave());
  EXPECT_EQ(finished, 0);
  p.previewer().idle();
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(p.previewer().idleRunning());
  EXPECT_EQ(p.previewPosition(), 0);

  // A looping segment goes to the oscillator as its loop and keeps sounding.
  p.preview(wave, [&] { ++finished; }, {}, 0);
  for (int i = 0; i < 80; ++i) block();
  EXPECT_GT(p.previewPosition(), 0);
  EXPECT_LT(p.previewPosition(), 500);
  p.previewer().idle();
  EXPECT_EQ(finished, 1);
  EXPECT_GT(block().first, 0.01f);

  // An explicit range plays that range (replacing the looping preview calls it back); a loop index past the list plays the empty "<none>".
  p.preview(wave, {}, KVPlug::Wave::Range{1000, 1100});
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(p.previewPosition(), 1000);
  for (int i = 0; i < 4; ++i) block();
  EXPECT_EQ(p.previewPosition(), -1);
  // Nothing to play there: no oscillator, and the next tick ends the preview.
  p.preview(wave, [&] { ++finished; }, {}, 7);
  EXPECT_EQ(block().first, 0.0f);
  EXPECT_FALSE(p.previewedWave());
  p.previewer().idle();
  EXPECT_EQ(finished, 3);
}

// A long wave streams from disk: the preview plays its head, then the stream.
TEST_F(OmbrixPreview, LongWavesStream) {
  Ombrix& p = *plugin;
  Ref<OM::Wave> longWave = build.wave("long:200000");
  p.preview(longWave, {});
  float loudest = 0;
  for (int i = 0; i < 400; ++i) loudest = std::max(loudest, block().second);
  EXPECT_GT(loudest, 0.01f);
  EXPECT_GT(p.previewPosition(), 20000);
  EXPECT_EQ(p.previewedWave(), longWave);
  p.stopPreview();
  EXPECT_FALSE(p.previewer().hasOscillator());
}

// ---- construction's velocity curve, close, and a swap retried ---------------------------------

TEST_F(OmbrixTest, TheEngineTakesTheSettingsVelocityCurve) {
  // A preset curve is one table for every instance.
  Ombrix& p = make();
  ASSERT_TRUE(p.defaultVelocityCurve);
  EXPECT_EQ(p.defaultVelocityCurve->shape, OM::VelocityCurve::Shape::Linear);
  EXPECT_EQ(p.defaultVelocityCurve->values[127], 127);
  EXPECT_EQ(p.defaultVelocityCurve->values[64], 64);
  Ref<Ombrix> other = KVLib::makeRef<Ombrix>(folder, 0);
  EXPECT_EQ(other->defaultVelocityCurve.get(), p.defaultVelocityCurve.get());

  // Quadratic, reversed: the settings' own truncated points.
  {
    OM::Settings s(folder);
    s.velocityCurve = OM::builtinVelocityCurve(int(OM::VelocityCurve::Shape::Exponential2) + 7);
    s.save();
  }
  Ref<Ombrix> reversed = KVLib::makeRef<Ombrix>(folder, 0);
  const auto& points = OM::builtinVelocityCurve(int(OM::VelocityCurve::Shape::Exponential2) + 7)->points;
  for (std::size_t i : {0u, 10u, 64u, 127u}) EXPECT_EQ(reversed->defaultVelocityCurve->values[i], points[i]) << i;

  // A user's four points, a step of 32 apart: smooth runs between them, a copy of its own.
  {
    OM::Settings s(folder);
    auto user = OM::builtinVelocityCurve(int(OM::VelocityCurve::Shape::User));
    user->step = 32;
    user->points[0] = 0;
    user->points[32] = 64;
    user->points[64] = 96;
    user->points[96] = 127;
    s.velocityCurve = user;
    s.save();
  }
  Ref<Ombrix> a = KVLib::makeRef<Ombrix>(folder, 0);
  Ref<Ombrix> b = KVLib::makeRef<Ombrix>(folder, 0);
  const OMEngine::VelocityCurve& curve = *a->defaultVelocityCurve;
  EXPECT_NE(&curve, b->defaultVelocityCurve.get());
  EXPECT_EQ(curve.stride(), 32u);
  struct Case {
    std::size_t at;
    int value;
  };
  for (const Case& c : {Case{0, 0}, Case{16, 32}, Case{32, 64}, Case{48, 80}, Case{96, 127}, Case{127, 127}})
    EXPECT_EQ(curve.values[c.at], c.value) << c.at;
}

// A host rendering offline hears the settings' "renderQuality", a live one their "quality"; a
// changed setting applies from the next block, without a new instance or bank.
TEST_F(OmbrixTest, OfflineRenderingPlaysAtTheRenderQuality) {
  {
    OM::Settings s(folder);
    s.quality = OMEngine::Quality::Draft;
    s.renderQuality = OMEngine::Quality::Offline2;
    s.save();
  }
  // A sine at 44.1 kHz played at 48 kHz: every output frame is interpolated.
  build.program({"P", {{"g", "", {{"tone", 0, 127}}}}});
  Ref<OM::Bank> bank = build.bank({{"one", {{0, "P"}}}});
  Ombrix& p = make();
  p.loadBank(OM::Bank(*bank), true, false);
  auto render = [&](bool offline) {
    p.processInfo.offline = offline;
    std::vector<float> out;
    for (int b = 0; b < 8; ++b) {
      if (b == 0) host->block(256, {noteOn(60)});
      else host->block(256);
      out.insert(out.end(), host->outputs().at(0).begin(), host->outputs().at(0).end());
    }
    p.killAllVoices();
    host->block(256);
    return out;
  };
  auto atQuality = [&](OMEngine::Quality quality) {
    p.settings().quality = quality;
    p.settings().renderQuality = OMEngine::Quality::Default;
    p.applyQualitySettings();
    return render(false);
  };

  // The bank's first note rises with the strip's level smoothing; the others start alike.
  render(false);
  const std::vector<float> offline = render(true), live = render(false);
  ASSERT_NE(std::count(offline.begin(), offline.end(), 0.0f), std::ptrdiff_t(offline.size())) << "the note sounds";
  EXPECT_NE(offline, live);
  const std::vector<float> draft = atQuality(OMEngine::Quality::Draft), best = atQuality(OMEngine::Quality::Offline2);
  EXPECT_EQ(live, draft);
  EXPECT_EQ(offline, best);
  EXPECT_NE(draft, best);
  // Default for offline keeps the live quality; a new render quality takes the next block.
  EXPECT_EQ(render(true), best);
  p.settings().renderQuality = OMEngine::Quality::Draft;
  p.applyQualitySettings();
  EXPECT_EQ(render(true), draft);
}

// Open builds the current performance's effect processors, close lets them go.
TEST_F(OmbrixTest, OpenAndCloseTheEffectProcessors) {
  Ombrix& p = make();
  OM::Bank b;
  auto perf = KVLib::makeRef<OM::Performance>();
  perf->effects[0].setType(OMEngine::FxType::Delay);
  perf->effects[3].setType(OMEngine::FxType::Reverb);
  b.addPerformance(perf);
  b.currentPerformance = perf;
  p.loadBank(std::move(b), true, false);
  EXPECT_TRUE(p.hasSendProcessor(0));
  EXPECT_TRUE(p.hasSendProcessor(3));
  EXPECT_FALSE(p.hasSendProcessor(1));
  p.close();
  for (std::size_t i = 0; i < Ombrix::sends; ++i) EXPECT_FALSE(p.hasSendProcessor(i)) << i;
  host->block(64, {noteOn(60)});
  p.open();
  EXPECT_TRUE(p.hasSendProcessor(0));
  EXPECT_TRUE(p.hasSendProcessor(3));
}

// A rate change between the preparation of the effects and the swap: the swap prepares them
// once more, for the new rate.
TEST_F(OmbrixTest, ASwapIsPreparedAgainAfterARateChange) {
  Ombrix& p = make();
  OM::Bank b;
  auto perf = KVLib::makeRef<OM::Performance>();
  perf->effects[0].setType(OMEngine::FxType::Delay);
  b.addPerformance(perf);
  b.currentPerformance = perf;
  const std::uint64_t before = p.bankPreparations();
  std::unique_lock lock(p.mutex);
  std::thread swapper([&] { p.bank(std::move(b)); });
  // Prepared, and waiting for the mutex held here.
  while (p.bankPreparations() == before) std::this_thread::yield();
  p.setSampleRate(44100);
  lock.unlock();
  swapper.join();
  EXPECT_EQ(p.bankPreparations(), before + 2);
  EXPECT_EQ(p.bank().currentPerformance.get(), perf.get());
  EXPECT_TRUE(p.hasSendProcessor(0));
  EXPECT_EQ(p.context.sampleRate, 44100);

  // Without a change: one preparation.
  p.bank(OM::Bank());
  EXPECT_EQ(p.bankPreparations(), before + 3);
}

// A performance selected by the host brings its own effects: at once from the host's thread, at
// the next idle tick from a MIDI program change on the audio thread.
TEST_F(OmbrixHostPrograms, SelectedPerformancesBringTheirEffects) {
  Ombrix& p = *plugin;
  build.performances.at("two")->effects[0].setType(OMEngine::FxType::Delay);
  EXPECT_FALSE(p.hasSendProcessor(0));
  p.setProgram(1);
  EXPECT_TRUE(p.hasSendProcessor(0));
  host->block(64, {KVTest::midi(0xC0, 0, 0, 0, 0)});
  EXPECT_EQ(p.program(), 0);
  EXPECT_TRUE(p.hasSendProcessor(0)) << "never made or dropped on the audio thread";
  p.idle();
  EXPECT_FALSE(p.hasSendProcessor(0));
  host->block(64, {KVTest::midi(0xC0, 0, 1, 0, 0)});
  p.idle();
  EXPECT_TRUE(p.hasSendProcessor(0));
}

// ---- the editor's root ----------------------------------------------------------------------

namespace {

using KVPlug::Uix::Source;
using Editor = OM::EditorRoot;

Source hostSlot(int i) { return Source(std::in_place_index<0>, i); }
Source controller(int c) { return Source(std::in_place_index<1>, Midi::Ctrl(c)); }

// A root of the editor library's kind: a window editor for the base, a frame to drop.
struct WindowEditor : KVPlug::PluginEditor {
  using PluginEditor::PluginEditor;
  void implOpen(const KVPlug::ParentWindow&, bool) override {}
  void implClose() override {}
  bool preferredSize(int&, int&) override { return false; }
  bool checkSizeConstraint(int&, int&) override { return true; }
  bool onSize(int, int) override { return true; }
  void* window() override { return nullptr; }
};

struct FramedUi : OM::EditorRoot {
  explicit FramedUi(Ombrix& p) : EditorRoot(p), frame(KVLib::makeRef<WindowEditor>(&p)) {}
  KVLib::Ref<KVPlug::PluginEditor> pluginEditor() override { return frame; }
  void dropCachedFrame() override { ++drops; }
  KVLib::Ref<KVPlug::PluginEditor> frame;
  int drops = 0;
};

} // namespace

TEST_F(OmbrixTest, TheEditorRootHasNoWindow) {
  Ombrix& p = make();
  OM::EditorRoot* ui = p.editorUi();
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(&ui->plugin(), &p);
  EXPECT_EQ(p.automationEditor(), static_cast<OM::AutomationEditor*>(ui));
  EXPECT_EQ(p.editor(), nullptr) << "nothing for a host to open";
  EXPECT_EQ(ui->slotEditor(), nullptr);
  EXPECT_FALSE(ui->takeRefresh());
  std::thread audio([ui] { ui->requestRefresh(); });
  audio.join();
  EXPECT_TRUE(ui->takeRefresh());
  EXPECT_FALSE(ui->takeRefresh()) << "one request, one refresh";
  p.close();  // no frame to drop
  p.open();

  // An edit scope tells its state's listeners once, when it closes.
  std::vector<std::pair<std::uint64_t, int>> seen;
  KVLib::NotificationBinder::Handle h = ui->events.bind([&](const Editor::Event& e) {
    EXPECT_EQ(e.editor, ui);
    seen.emplace_back(e.tag, int(e.state));
  });
  {
    Editor::Edit edit(*ui, OM::EditorState::AutomationMapping, "Automation Mapping");
    EXPECT_TRUE(seen.empty());
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, int>>{{KVUi::Tags::editChange, 19}}));
}

// The editor library's factory: its root is the product's, its window editor the base's, and
// close drops its frame. A factory that fails fails the construction.
TEST_F(OmbrixTest, TheEditorFactoryMakesTheRoot) {
  {
    Ombrix& p = make(0, [](Ombrix& q) -> Ref<OM::EditorRoot> { return KVLib::makeRef<FramedUi>(q); });
    auto* ui = dynamic_cast<FramedUi*>(p.editorUi());
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(p.editor(), ui->frame.get());
    p.close();
    EXPECT_EQ(ui->drops, 1);
    host.reset();
    plugin.reset();
  }
  EXPECT_EQ(dynamic_cast<FramedUi*>(make().editorUi()), nullptr) << "no factory: the window-less root";

  const struct {
    const char* what;
    OM::EditorRoot::Factory factory;
  } failing[] = {
      {"throws", [](Ombrix&) -> Ref<OM::EditorRoot> { throw std::runtime_error("no display"); }},
      {"makes nothing", [](Ombrix&) -> Ref<OM::EditorRoot> { return {}; }},
  };
  for (const auto& f : failing) EXPECT_ANY_THROW(KVLib::makeRef<Ombrix>(folder, 0, nullptr, f.factory)) << f.what;
}

// The editor's threading contract, asserted in debug builds: edits and notifications on the
// UI thread, listeners told with the plug-in mutex released.
class OmbrixContractDeathTest : public OmbrixTest {};

TEST_F(OmbrixContractDeathTest, EditsOffTheUiThreadOrUnderTheMutexStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Ombrix& p = make();
  OM::EditorRoot& ui = *p.editorUi();
  const auto edit = [&] { Editor::Edit e(ui, OM::EditorState::Program, "Program"); };
  const struct {
    const char* what;
    std::function<void()> act;
    const char* message;
  } cases[] = {
      {"a notification under the mutex",
       [&] {
         std::lock_guard lock(p.mutex);
         ui.notify(OM::EditorState::Program, KVUi::Tags::editChange);
       },
       "told with the plug-in mutex released"},
      {"an edit opened under the mutex",
       [&] {
         std::lock_guard lock(p.mutex);
         edit();
       },
       "told with the plug-in mutex released"},
      {"an edit on another thread", [&] { std::thread(edit).join(); }, "edits run on the UI thread"},
      {"a bank installed with the mutex held",
       [&] {
         std::lock_guard lock(p.mutex);
         p.loadBank(OM::Bank(), true, true);
       },
       "bank listeners are told with the plug-in mutex released"},
  };
  for (const auto& c : cases) EXPECT_DEBUG_DEATH(c.act(), c.message) << c.what;
  // The same on the UI thread with the mutex released: no stop, and the listeners hear them.
  int heard = 0;
  KVLib::NotificationBinder::Handle h = ui.events.bind([&](const Editor::Event&) { ++heard; });
  ui.notify(OM::EditorState::Program, KVUi::Tags::editChange);
  edit();
  EXPECT_EQ(heard, 2);
}

// A learn ends on any event of the editor's state and on another slot's selection; a refresh
// request is no event.
TEST_F(OmbrixHostPrograms, ALearnEndsOnEditorEvents) {
  Ombrix& p = *plugin;
  OM::Automation& automation = p.automation();
  OM::EditorRoot& ui = *p.editorUi();
  const std::any volume = OM::mapping_key{p.bank().currentPerformance->slots[0].get(), OM::Mapped::Slot_Volume};
  const std::any transpose = OM::mapping_key{p.bank().currentPerformance->slots[1].get(), OM::Mapped::Transpose};
  const struct {
    const char* what;
    std::function<void()> act;
    bool ends;
    std::vector<std::string> events;
  } cases[] = {
      {"a performance renamed by the host", [&] { p.setProgramName(0, "renamed"); }, true, {"EDITCHNG 0"}},
      {"a program renamed in the host's list", [&] { p.setListProgramName(0, 1, "Q2"); }, true, {"EDITCHNG 2"}},
      {"another key assigned",
       [&] { automation.assign(transpose, hostSlot(9), automation.parameterFor(transpose), {}); }, true,
       {"EDITCHNG 19"}},
      {"another slot selected", [&] { ui.slotSelected.notify(); }, true, {}},
      {"a performance selected by the host", [&] { p.setProgram(1); }, false, {}},
      {"a unit's program set by the host", [&] { p.setUnitProgram(0, 1); }, false, {}},
  };
  for (const auto& c : cases) {
    seen.clear();
    int learned = 0;
    automation.listen(volume, {}, [&](Source) { ++learned; });
    ASSERT_TRUE(automation.isListening());
    c.act();
    EXPECT_EQ(automation.isListening(), !c.ends) << c.what;
    EXPECT_EQ(seen, c.events) << c.what;
    // An ended learn leaves nothing registered; a running one still takes the next slot moved.
    EXPECT_EQ(ui.events.size(), c.ends ? 1u : 2u) << c.what;
    p.setParameterNormalized(7, 0.5);
    automation.idle();
    EXPECT_EQ(learned, c.ends ? 0 : 1) << c.what;
    EXPECT_EQ(ui.events.size(), 1u) << c.what;
    automation.stopListening();
  }
}

// The learned source is assigned at the idle tick in one edit of the automation state; its event
// comes after the learn was delivered, so it ends nothing.
TEST_F(OmbrixHostPrograms, ALearnedAssignmentIsOneAutomationEdit) {
  Ombrix& p = *plugin;
  OM::Automation& automation = p.automation();
  const std::any volume = OM::mapping_key{p.bank().currentPerformance->slots[0].get(), OM::Mapped::Slot_Volume};
  std::vector<std::string> atDelivery;
  automation.listen(volume, {}, [&](Source s) {
    atDelivery = seen;
    automation.assign(volume, s, automation.parameterFor(volume), {});
  });
  automation.idle();  // the MIDI listener comes with the first tick
  host->block(64, {KVTest::midi(0xB0, 0, 7, 64, 0), KVTest::midi(0xB0, 0, 8, 64, 0)});
  EXPECT_TRUE(seen.empty());
  automation.idle();
  EXPECT_TRUE(atDelivery.empty());
  EXPECT_EQ(seen, (std::vector<std::string>{"EDITCHNG 19"}));
  EXPECT_FALSE(automation.isListening());
  EXPECT_EQ(p.editorUi()->events.size(), 1u) << "the learn's registrations are gone";
  EXPECT_EQ(automation.mappingsOf(volume), (std::vector<Source>{controller(7)}));

  // A learn started by the callback itself runs on after its own assignment.
  int second = 0;
  automation.listen(volume, {}, [&](Source s) {
    automation.assign(volume, s, automation.parameterFor(volume), {});
    automation.listen(volume, {}, [&](Source) { ++second; });
  });
  p.setParameterNormalized(3, 0.5);
  automation.idle();
  EXPECT_EQ(automation.automationIndexOf(volume), 3);
  EXPECT_TRUE(automation.isListening()) << "a new learn, begun after the edit closed";
}
