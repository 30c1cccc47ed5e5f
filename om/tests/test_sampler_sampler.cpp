// The sampler on a headless plug-in: the triggers over sine and silence bursts, the test
// sequence's MIDI, bus choice, the audio thread allocating nothing, and setters racing blocks.
#include <om/sampler/journal.h>
#include <om/sampler/sampler.h>

#include "alloccount.h"
#include "modeltest.h"
#include "tempfolder.h"
#include "testhost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using OM::Sampler;
using OM::SamplerPreset;
using OM::Sampling::Capture;
using KVPlug::AudioPlugin;
using KVPlug::MidiEvent;

namespace {

constexpr int blockFrames = 256;

// Inputs: a stereo and a mono bus; one stereo output. It plays a 0.5 sine while any key is held.
class Synth : public KVPlug::Instrument {
public:
  Synth()
      : KVPlug::Instrument(1, 0, layout(), 0, nullptr, 0,
                           AudioPlugin::Options{AudioPlugin::Option::MidiInput, AudioPlugin::Option::MidiOutput}, 0, 0,
                           16) {}
  static AudioPlugin::BusLayout layout() {
    AudioPlugin::BusLayout l;
    l.inputs.emplace_back("In", 2);
    l.inputs.emplace_back("Side", 1);
    l.outputs.emplace_back("Out", 2);
    return l;
  }
  using KVPlug::Instrument::process;
  void process(int offset, int frames) override {
    float* const* out = directionBuffers(Output);
    const bool on = channel(0).anyHeld();
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i) out[c][offset + i] = on ? 0.5f * std::sin(float(offset + i) * 0.05f) : 0.0f;
  }
  void allSoundOff(std::uint8_t) override {}
};

struct Rig {
  KVTest::TempFolder home{"omsampler"};
  KVTest::CallLog log;
  KVLib::Ref<Synth> synth = KVLib::makeRef<Synth>();
  KVTest::HeadlessHost host{synth, log};
  std::unique_ptr<Sampler> sampler;

  Rig() {
    host.start(48000, blockFrames);
    host.dispatcher().midiOut.reserve(4096);  // the recording host's list must not allocate in a block
    sampler = std::make_unique<Sampler>(
        *synth, OM::Sampling::Journal::recordingsFolder(KVLib::FS::Filename(home.string())));
  }
  ~Rig() { sampler.reset(); }

  // One block of input: a 0.5 sine (channel 1 inverted) or silence.
  void block(bool sound, std::vector<MidiEvent> events = {}) {
    for (std::size_t c = 0; c < host.inputs().size(); ++c)
      for (int i = 0; i < blockFrames; ++i)
        host.inputs()[c][std::size_t(i)] = sound ? (c == 1 ? -0.5f : 0.5f) * std::sin(float(i) * 0.05f) : 0.0f;
    host.block(blockFrames, events);
  }
  // The writer hands a closed take over shortly; a take that was never closed never comes.
  std::optional<Capture::Take> take(int waitMs = 3000) {
    if (!sampler->capture()) return std::nullopt;
    for (int i = 0; i < waitMs; ++i) {
      if (auto t = sampler->capture()->takeFinished()) return t;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }
  // The take task's result once idle() has started it; an empty future when none comes.
  std::future<OM::Sampling::Result> result(int waitMs = 5000) {
    for (int i = 0; i < waitMs; ++i) {
      sampler->idle();
      if (auto f = sampler->takeResult(); f.valid()) return f;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
  }
  std::vector<MidiEvent> sent(int status) const {
    std::vector<MidiEvent> out;
    for (const MidiEvent& e : host.dispatcher().midiOut)
      if ((e.status & 0xF0) == status) out.push_back(e);
    return out;
  }
};

struct SamplerOnPlugin : ::testing::Test, Rig {};

MidiEvent ev(int type, int data1, int data2) { return KVTest::midi(type, 0, data1, data2, 0); }

// Each trigger over a script of blocks: what turns it on, what the blocks carry, how many blocks
// the take holds.
TEST_F(SamplerOnPlugin, TriggerTable) {
  struct Step {
    bool sound = true;
    bool playing = false;
    std::vector<MidiEvent> midi;
    std::function<void(Sampler&)> before;  // editor action before the block
  };
  using Action = std::function<void(Sampler&)>;
  const auto S = [](bool sound = true, bool playing = false, std::vector<MidiEvent> midi = {},
                    Action before = nullptr) { return Step{sound, playing, std::move(midi), std::move(before)}; };
  const Action stopByHand = [](Sampler& s) { s.setRecording(false); };
  struct Case {
    const char* what;
    Action arm;
    std::vector<Step> steps;
    int recordedBlocks;
  };
  const Case cases[] = {
      {"by hand", [](Sampler& s) { s.setRecording(true); }, {S(), S(), S(), S(true, false, {}, stopByHand)}, 3},
      {"level: silence waits, the sine starts it",
       [](Sampler& s) { s.setThreshold(0.25f); s.setTriggerThreshold(true); },
       {S(false), S(false), S(), S(), S(true, false, {}, stopByHand)},
       2},
      {"transport", [](Sampler& s) { s.setTriggerTransport(true); },
       {S(true, false), S(true, true), S(true, true), S(true, true), S(true, false)}, 3},
      // Controllers and keys reach the channel state inside the render, so the input phase of the
      // next block sees them.
      {"CC 64 starts, 63 ends",
       [](Sampler& s) { s.setTriggerController(64); s.setTriggerCC(true); },
       {S(true, false, {ev(0xB0, 64, 64)}), S(), S(), S(true, false, {ev(0xB0, 64, 63)}), S(), S()},
       3},
      {"key held", [](Sampler& s) { s.setTriggerKeyNumber(60); s.setTriggerKey(true); },
       {S(true, false, {ev(0x90, 60, 100)}), S(), S(true, false, {ev(0x80, 60, 0)}), S()}, 2},
  };
  for (const Case& c : cases) {
    Rig r;
    c.arm(*r.sampler);
    for (const Step& s : c.steps) {
      if (s.before) s.before(*r.sampler);
      r.host.transport.playing = s.playing;
      r.block(s.sound, s.midi);
    }
    const auto t = r.take();
    ASSERT_TRUE(t) << c.what;
    EXPECT_EQ(t->channels, 2) << c.what;
    EXPECT_EQ(t->sampleRate, 48000u);
    ASSERT_EQ(t->samples[0].size(), std::size_t(c.recordedBlocks * blockFrames)) << c.what;
    EXPECT_FLOAT_EQ(t->samples[0][10], 0.5f * std::sin(0.5f)) << c.what;
    EXPECT_FLOAT_EQ(t->samples[1][10], -0.5f * std::sin(0.5f)) << c.what;
    EXPECT_FALSE(r.sampler->recording()) << c.what;
    EXPECT_FALSE(r.take(50)) << c.what;  // one take only
  }
}

TEST_F(SamplerOnPlugin, LevelTriggerIsOneShotAndTransportStopsWithAHandStop) {
  sampler->setThreshold(0.25f);
  sampler->setTriggerThreshold(true);
  block(true);
  EXPECT_FALSE(sampler->triggerThreshold());
  EXPECT_TRUE(sampler->recording());
  sampler->setRecording(false);
  block(true);
  block(true);  // loud again: no second take without arming
  EXPECT_FALSE(sampler->recording());
  ASSERT_TRUE(take());
  EXPECT_FALSE(take(100));

  sampler->setTriggerTransport(true);
  host.transport.playing = true;
  block(true);
  EXPECT_TRUE(sampler->recording());
  sampler->setRecording(false);
  EXPECT_FALSE(sampler->triggerTransport());  // a stopped take stays stopped at the next start
}

TEST_F(SamplerOnPlugin, GeneratedNotesHaveVelocity96AndTestOffSendsAllNotesOff) {
  sampler->setMode(SamplerPreset::Mode::MidiGen);
  sampler->setTest(true);
  block(false);
  const auto on = sent(0x90);
  ASSERT_FALSE(on.empty());
  EXPECT_EQ(on[0].channel(), 0);
  EXPECT_EQ(int(on[0].data1), 24);
  EXPECT_EQ(int(on[0].data2), 96);  // ⌈127 × 75 %⌉
  EXPECT_EQ(sampler->latency(), 2 * blockFrames);
  sampler->setTest(false);
  block(false);
  const auto cc = sent(0xB0);
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(int(cc[0].data1), 123);
  EXPECT_FALSE(take(100));  // a test records nothing
  sampler->idle();
  EXPECT_FALSE(sampler->registered());
}

// The latency found with the first sequence stays for later ones until a level-triggered take.
TEST_F(SamplerOnPlugin, LatencyStaysUntilALevelTriggeredTake) {
  const auto testBlock = [&](SamplerPreset::Mode mode) {
    sampler->setMode(mode);
    sampler->setTest(true);
    block(false);
    const std::int32_t latency = sampler->latency();
    sampler->setTest(false);
    block(false);
    return latency;
  };
  EXPECT_EQ(testBlock(SamplerPreset::Mode::MidiGen), 2 * blockFrames);
  EXPECT_EQ(testBlock(SamplerPreset::Mode::Resample), 2 * blockFrames);
  sampler->setMode(SamplerPreset::Mode::Record);
  sampler->setThreshold(0.25f);
  sampler->setTriggerThreshold(true);
  block(true);
  EXPECT_EQ(sampler->latency(), 0);
  sampler->setRecording(false);
  block(true);
  EXPECT_EQ(testBlock(SamplerPreset::Mode::Resample), blockFrames);
}

TEST_F(SamplerOnPlugin, ATakeEndsByItselfLatencyAfterTheLastNote) {
  sampler->editSettings([](SamplerPreset& s) {
    s.mode = SamplerPreset::Mode::MidiGen;
    s.axes = {{{SamplerPreset::MidiAxis::Type::Key, 128, 60, 60, 1}, {}, {}}};
    s.hold = 5;  // 240 frames
    s.release = 5;
    s.gap = 0;
  });
  sampler->setRecording(true);
  for (int i = 0; i < 20 && sampler->recording(); ++i) block(true);
  EXPECT_FALSE(sampler->recording());
  const auto t = take();
  ASSERT_TRUE(t);
  // The sequence lasts 480 frames: the take runs two blocks of latency past the block it ends in.
  EXPECT_EQ(t->samples[0].size(), std::size_t(4 * blockFrames));
  EXPECT_EQ(sent(0x90).size(), 1u);
  EXPECT_EQ(sent(0x80).size(), 1u);
}

TEST_F(SamplerOnPlugin, ResampleRecordsTheInstrumentPlayingTheNotes) {
  sampler->editSettings([](SamplerPreset& s) {
    s.mode = SamplerPreset::Mode::Resample;
    s.bus = 2;  // the output
    s.axes = {{{SamplerPreset::MidiAxis::Type::Key, 128, 60, 60, 1}, {}, {}}};
    s.hold = 20;
    s.release = 1;
    s.gap = 0;
  });
  sampler->setRecording(true);
  for (int i = 0; i < 40 && sampler->recording(); ++i) block(false);
  const auto t = take();
  ASSERT_TRUE(t);
  EXPECT_TRUE(host.dispatcher().midiOut.empty());  // the notes went to the instrument, not the host
  float peak = 0;
  for (float v : t->samples[0]) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}

TEST_F(SamplerOnPlugin, BusChoice) {
  struct Case {
    const char* what;
    std::int32_t bus;
    std::uint8_t wanted;
    int channels;  // 0: nothing recorded
  };
  const Case cases[] = {
      {"stereo on a mono bus", 1, 2, 1},
      {"mono of a stereo bus", 0, 1, 1},
      {"no channels wanted", 0, 0, 0},
      {"a bus past the last", 3, 2, 0},
      {"a far one", 1000000, 2, 0},
      {"a negative one", -1, 2, 0},
  };
  for (const Case& c : cases) {
    Rig r;
    r.sampler->setBus(c.bus);
    r.sampler->setNumChannels(c.wanted);
    r.sampler->setRecording(true);
    r.block(true);
    r.block(true);
    const std::int64_t position = r.sampler->position();
    r.sampler->setRecording(false);
    r.block(true);
    const auto t = r.take(c.channels == 0 ? 100 : 3000);
    if (c.channels == 0) {
      EXPECT_FALSE(t) << c.what;
      EXPECT_EQ(position, 0) << c.what;
    } else {
      ASSERT_TRUE(t) << c.what;
      EXPECT_EQ(t->channels, c.channels) << c.what;
      EXPECT_EQ(t->samples[0].size(), std::size_t(2 * blockFrames)) << c.what;
    }
  }
}

TEST_F(SamplerOnPlugin, SettersNeedAHostRate) {
  synth->processInfo.sampleRate = 0;
  try {
    sampler->setRecording(true);
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Invalid host sample rate: 0", 0), 0u) << e.what();
  }
  EXPECT_FALSE(sampler->recording());
  EXPECT_FALSE(sampler->registered());
}

TEST_F(SamplerOnPlugin, TheAudioThreadAllocatesNothing) {
  sampler->setMode(SamplerPreset::Mode::MidiGen);
  sampler->setListen(true);
  block(true);  // the first block warms up what the host layer itself keeps
  sampler->setRecording(true);
  const int allocs = AllocationCount::allocationsDuring([&] {
    for (int i = 0; i < 300; ++i) host.block(blockFrames);  // past a 65,536-frame chunk
  });
  EXPECT_EQ(allocs, 0);
  EXPECT_FALSE(sent(0x90).empty());
  sampler->setRecording(false);
  EXPECT_EQ(AllocationCount::allocationsDuring([&] { host.block(blockFrames); }), 0);  // the stop
  const auto t = take();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->dropped, 0);
  EXPECT_EQ(t->samples[0].size(), std::size_t(300 * blockFrames));
}

TEST_F(SamplerOnPlugin, DestructionMidSequenceDropsTheAllNotesOff) {
  sampler->setMode(SamplerPreset::Mode::MidiGen);
  sampler->setRecording(true);
  block(true);
  const std::size_t before = host.dispatcher().midiOut.size();
  EXPECT_NO_THROW(sampler.reset());  // the host route refuses MIDI off the audio thread
  EXPECT_EQ(host.dispatcher().midiOut.size(), before);
}

// Finished takes become named waves through the take task; the settings each take runs with are
// the ones it started with, the name pattern the one in force when its waves are written.
struct SamplerTakes : SamplerOnPlugin {
  ModelTest::CountingContext context;
  SamplerTakes() { sampler->setTakeTask(context, OM::TakeTaskOptions{}); }
  // Resampling keys 60 to 62: 20 ms held, 5 ms of release, named "Note {N}.{S}".
  void resampleKeys60To62() {
    sampler->editSettings([](SamplerPreset& s) {
      s.mode = SamplerPreset::Mode::Resample;
      s.bus = 2;
      s.axes = {{{SamplerPreset::MidiAxis::Type::Key, 128, 60, 62, 1}, {}, {}}};
      s.hold = 20;
      s.release = 5;
      s.gap = 5;
      s.nameTemplate = "Note {N}.{S}";
    });
  }
};

TEST_F(SamplerTakes, ALevelTriggeredSineBecomesOneNamedWave) {
  sampler->editSettings([](SamplerPreset& s) {
    s.nameTemplate = "Sine {S}";
    s.threshold = 0.25f;
    s.layout = true;
  });
  sampler->setTriggerThreshold(true);
  block(false);
  block(false);
  for (int i = 0; i < 5; ++i) block(true);
  sampler->editSettings([](SamplerPreset& s) { s.layout = false; });  // after the take began
  sampler->setRecording(false);
  block(true);
  auto f = result();
  ASSERT_TRUE(f.valid());
  const OM::Sampling::Result r = f.get();
  ASSERT_EQ(r.waves.size(), 1u);
  EXPECT_EQ(r.waves[0]->name(), "Sine 001");
  EXPECT_EQ(r.waves[0]->source()->info().channels, 2);
  EXPECT_TRUE(r.settings.layout);  // the copy made before the take
  EXPECT_EQ(r.baseName(), "Sine");
  EXPECT_EQ(ModelTest::soxFramesOf(*r.waves[0], (std::filesystem::path(home.string()) / "sine.wav").string()),
            5 * blockFrames);
  EXPECT_FALSE(sampler->takeResult().valid());  // handed over once
}

TEST_F(SamplerTakes, UncollectedTakesComeInOneResultOldestFirst) {
  sampler->editSettings([](SamplerPreset& s) { s.nameTemplate = "A {S}"; });
  const int lengths[] = {2, 3, 4};
  for (int n : lengths) {
    sampler->setRecording(true);
    for (int i = 0; i < n; ++i) block(true);
    sampler->setRecording(false);
    block(true);
  }
  // However many takes each idle tick finds, every wave comes once, in take order.
  std::vector<std::size_t> frames;
  for (int i = 0; i < 5000 && frames.size() < 3; ++i) {
    auto f = result(1);
    if (!f.valid()) continue;
    for (const auto& w : f.get().waves) frames.push_back(w->source()->info().frames);
  }
  EXPECT_EQ(frames, (std::vector<std::size_t>{2 * blockFrames, 3 * blockFrames, 4 * blockFrames}));
}

TEST_F(SamplerTakes, ResampledNotesBecomeOneRootedWaveEach) {
  resampleKeys60To62();
  sampler->setRecording(true);
  for (int i = 0; i < 80 && sampler->recording(); ++i) block(false);
  ASSERT_FALSE(sampler->recording());
  auto f = result();
  ASSERT_TRUE(f.valid());
  const OM::Sampling::Result r = f.get();
  ASSERT_EQ(r.waves.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string n = "00" + std::to_string(i + 1);
    EXPECT_EQ(r.waves[i]->name(), "Note " + n + "." + n);
    EXPECT_EQ(r.waves[i]->source()->info().rootKey, 60 + i);
    // Hold and release: 25 ms at 48 kHz.
    EXPECT_EQ(r.waves[i]->source()->info().frames, 1200u) << i;
  }
}

// An idle tick during the take starts its task at once, following the take as it is recorded;
// the waves are those of a take cut once it has finished.
TEST_F(SamplerTakes, ATaskStartedMidTakeFollowsItToTheSameWaves) {
  resampleKeys60To62();
  sampler->setRecording(true);
  std::future<OM::Sampling::Result> f;
  for (int i = 0; i < 80 && sampler->recording(); ++i) {
    block(false);
    sampler->idle();
    if (!f.valid() && sampler->recording()) f = sampler->takeResult();
  }
  ASSERT_FALSE(sampler->recording());
  ASSERT_TRUE(f.valid());  // handed out while the take still ran
  const OM::Sampling::Result r = f.get();
  ASSERT_EQ(r.waves.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.waves[i]->name(), "Note 00" + std::to_string(i + 1) + ".00" + std::to_string(i + 1));
    EXPECT_EQ(r.waves[i]->source()->info().frames, 1200u) << i;
  }
  // The finished take is not cut a second time.
  EXPECT_FALSE(result(50).valid());
}

// Labelled threaded: blocks run on their own thread (each under the plug-in mutex) while the
// editor thread flips switches and settings.
TEST_F(SamplerOnPlugin, SettersRaceBlocks) {
  std::atomic<bool> done{false};
  std::thread audio([&] {
    while (!done.load()) {
      host.transport.playing = false;
      host.block(blockFrames);
    }
  });
  sampler->setListen(true);  // onSamples reads the settings in every block
  for (int i = 0; i < 2000; ++i) {
    std::this_thread::yield();
    sampler->setBus(i % 4);
    sampler->setNumChannels(std::uint8_t(i % 3));
    sampler->setThreshold(float(i % 5) * 0.1f);
    sampler->setVelocity(i % 100);
    sampler->setMode(SamplerPreset::Mode(i % 2));
    sampler->setRecording(i % 3 != 0);
    sampler->setTest(i % 7 == 0);
    (void)sampler->meter(0);
    (void)sampler->position();
    sampler->idle();
    if (sampler->capture())
      while (sampler->capture()->takeFinished()) {
      }
  }
  done = true;
  audio.join();
  // Every setting holds the last value its setter stored while blocks read them.
  const SamplerPreset last = sampler->settings();
  EXPECT_EQ(last.bus, 1999 % 4);
  EXPECT_EQ(last.numChannels, 1999 % 3);
  EXPECT_FLOAT_EQ(last.threshold, float(1999 % 5) * 0.1f);
  EXPECT_EQ(last.velocity, 1999 % 100);
  EXPECT_EQ(last.mode, SamplerPreset::Mode(1999 % 2));
  EXPECT_TRUE(sampler->recording());
  EXPECT_FALSE(sampler->test());
  EXPECT_TRUE(sampler->listen());
}

} // namespace
