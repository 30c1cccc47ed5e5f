// The plug-in object: construction, the setup services and their locks, defaults of the hooks,
// program-list bookkeeping, the CPU meter.
#include "testhost.h"

#include <kvplug/core/exceptions.h>
#include <kvplug/param/parameter.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace KVPlug;
using namespace KVTest;

namespace {

// The plug-in writes its hook calls into log for as long as it lives, so log is declared first:
// members are destroyed in reverse order, and the plug-in goes while its log still exists.
struct PluginTest : ::testing::Test {
  CallLog log;
  KVLib::Ref<TestPlugin> plugin = KVLib::makeRef<TestPlugin>(log);
};

TEST_F(PluginTest, ConstructionState) {
  const AudioPlugin::ProcessInfo& pi = plugin->processInfo;
  EXPECT_EQ(pi.maxBlockSize, 0);
  EXPECT_EQ(pi.sampleRate, 44100);
  EXPECT_DOUBLE_EQ(pi.samplePeriod, 1.0 / 44100);
  EXPECT_EQ(pi.rateRatio, 1.0);
  EXPECT_EQ(pi.inverseRateRatio, 1.0);
  EXPECT_EQ(pi.tempo, 120);
  EXPECT_EQ(pi.timeSignatureNumerator, 4);
  EXPECT_EQ(pi.timeSignatureDenominator, 4);
  EXPECT_FALSE(pi.playing || pi.cycleActive || pi.recording || pi.offline);
  EXPECT_EQ(plugin->dispatcher, &dummy_dispatch);
  EXPECT_EQ(pi.host, &dummy_dispatch);
  EXPECT_FALSE(plugin->bypassed());
  EXPECT_FALSE(plugin->parametersChanged);
  EXPECT_EQ(plugin->editor(), nullptr);
  EXPECT_EQ(plugin->cpuMeter.value(), 0.0f);
  // The internal bus reserves its channels at the end of the work buffer, which holds nothing yet.
  EXPECT_EQ(pi.workBuffer.channels(), 2);
  EXPECT_EQ(pi.workBuffer.frames(), 0);
  EXPECT_EQ(pi.doubleWorkBuffer.channels(), 0);
  // Construction alone records no hook call. The "prepare" entries in the tests below therefore
  // come from the setter that was called.
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(PluginTest, SampleRateAcceptsOnlyFiniteRatesAboveZero) {
  plugin->setSampleRate(48000);
  EXPECT_EQ(log.take(), std::vector<std::string>{"prepare"});
  const AudioPlugin::ProcessInfo& pi = plugin->processInfo;
  EXPECT_EQ(pi.sampleRate, 48000);
  EXPECT_DOUBLE_EQ(pi.samplePeriod, 1.0 / 48000);
  // The ratios are measured against 44100 Hz: at 48000 rateRatio is 44100 / 48000 = 0.91875 and
  // the inverse about 1.088.
  EXPECT_DOUBLE_EQ(pi.rateRatio, 44100.0 / 48000);
  EXPECT_DOUBLE_EQ(pi.inverseRateRatio, 48000.0 / 44100);

  // The same rate is stored again and still prepares.
  plugin->setSampleRate(48000);
  EXPECT_EQ(log.take(), std::vector<std::string>{"prepare"});

  // The text column is the whole exception message, the rejected number alone. NaN needs its own
  // row because it compares false with everything, so a plain test for rate <= 0 would let it
  // through.
  const struct {
    double rate;
    const char* text;
  } bad[] = {
      {0, "0"},
      {-1, "-1"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : bad) {
    try {
      plugin->setSampleRate(c.rate);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // pi refers to the live structure, so this sees a rate that was stored before the check threw.
    // A rejected rate must leave the former 48000 and its period in place.
    EXPECT_EQ(pi.sampleRate, 48000) << c.text;
    EXPECT_TRUE(std::isfinite(pi.samplePeriod));
  }
  // A rejected rate must not call the prepare hook either.
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(PluginTest, MaxBlockSizeReallocatesOnlyOnChange) {
  AudioPlugin::ProcessInfo& pi = plugin->processInfo;
  // try and catch rather than EXPECT_THROW, because the message is compared as well as the type.
  try {
    plugin->setMaxBlockSize(0);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "0");
  }
  EXPECT_THROW(plugin->setMaxBlockSize(-5), std::invalid_argument);
  EXPECT_EQ(pi.maxBlockSize, 0);

  plugin->setMaxBlockSize(128);
  EXPECT_EQ(log.take(), std::vector<std::string>{"prepare"});
  EXPECT_EQ(pi.maxBlockSize, 128);
  EXPECT_EQ(pi.workBuffer.frames(), 128);
  auto buffers = plugin->channelBuffers();
  // Inputs read silence, outputs write scratch, the internal bus its work-buffer channels.
  EXPECT_EQ(buffers[0], plugin->silence());
  EXPECT_EQ(buffers[1], plugin->silence());
  // The table runs inputs, outputs, internal: entries 0 and 1 are the stereo input, 2 to 5 the two
  // stereo outputs, 6 and 7 the internal pair. No output is bound yet, so all four share the one
  // scratch buffer.
  for (int i = 2; i < 6; ++i) EXPECT_EQ(buffers[std::size_t(i)], plugin->scratch());
  EXPECT_EQ(buffers[6], pi.workBuffer.channel(0));
  EXPECT_EQ(buffers[7], pi.workBuffer.channel(1));
  for (int i = 0; i < 128; ++i) ASSERT_EQ(plugin->silence()[i], 0.0f);

  // The address is remembered because equal contents would not show whether the buffer was
  // allocated again; an equal address together with the empty log shows that the second call did
  // nothing.
  const float* work = pi.workBuffer.channel(0);
  plugin->setMaxBlockSize(128);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(pi.workBuffer.channel(0), work);

  // A host-bound buffer survives the change; the shared ones are replaced.
  float host[512] = {};
  float* hostOut[] = {host};
  // Binding hands pointers to connected channels only, so the outputs are connected first. nullopt
  // connects as many channels as the bus's mode has.
  for (AudioPlugin::Bus& b : plugin->buses(AudioPlugin::Output)) b.setActiveChannels(std::nullopt);
  // One pointer for four connected channels: entry 2 gets host, entries 3 to 5 fall back to
  // scratch. host holds 512 samples so that it still fits after the block size is raised.
  plugin->bindBusBuffers(AudioPlugin::Output, hostOut, 1);
  plugin->setMaxBlockSize(512);
  EXPECT_EQ(log.take(), std::vector<std::string>{"prepare"});
  // The table is fetched again, and compared with the present silence and scratch, since both may
  // lie at new addresses after the size change.
  buffers = plugin->channelBuffers();
  EXPECT_EQ(buffers[0], plugin->silence());
  EXPECT_EQ(buffers[2], host);
  EXPECT_EQ(buffers[3], plugin->scratch());
  EXPECT_EQ(buffers[6], pi.workBuffer.channel(0));
  EXPECT_EQ(pi.workBuffer.frames(), 512);
}

TEST_F(PluginTest, WorkChannelsKeepTheInternalBusesLast) {
  plugin->setMaxBlockSize(64);
  // The block size call has logged its own "prepare", which would hide whether setWorkChannels
  // adds one.
  log.clear();
  plugin->setWorkChannels(0);  // unchanged: 0 plus the internal pair
  EXPECT_TRUE(log.lines.empty());
  plugin->setWorkChannels(3);
  EXPECT_EQ(log.take(), std::vector<std::string>{"prepare"});
  const auto& work = plugin->processInfo.workBuffer;
  // The argument counts the plug-in's own work channels only: 3 plus the internal pair makes 5.
  EXPECT_EQ(work.channels(), 5);
  // The internal pair moves from work channels 0 and 1 to 3 and 4, so table entries 6 and 7 must
  // be pointed at the new places; left alone they would refer to the former buffer.
  EXPECT_EQ(plugin->channelBuffers()[6], work.channel(3));
  EXPECT_EQ(plugin->channelBuffers()[7], work.channel(4));
  EXPECT_THROW(plugin->setWorkChannels(-1), std::invalid_argument);
}

// Three calls give one "prepare": false is already the initial state, and the second true repeats
// the first.
TEST_F(PluginTest, BypassPreparesOnlyOnChange) {
  plugin->setBypass(false);
  EXPECT_TRUE(log.lines.empty());
  plugin->setBypass(true);
  plugin->setBypass(true);
  EXPECT_TRUE(plugin->bypassed());
  EXPECT_EQ(log.take(), std::vector<std::string>{"prepare"});
}

// Another thread holding the plug-in mutex (a block in progress) holds up the setup services.
TEST_F(PluginTest, SetupWaitsForTheBlock) {
  std::atomic<bool> done{false};
  // Declared outside the locked scope so that the join can come after the unlock. Joining while
  // the mutex is held would deadlock, since the thread waits for that mutex.
  std::thread t;
  {
    std::lock_guard lock(plugin->mutex);
    t = std::thread([&] {
      plugin->setSampleRate(96000);
      done = true;
    });
    // The pause gives the thread time to reach the mutex. If it starts late, done is still false,
    // so the timing cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
  }
  t.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(plugin->processInfo.sampleRate, 96000);
}

TEST_F(PluginTest, HookDefaults) {
  AudioPlugin& p = *plugin;
  EXPECT_EQ(p.numPrograms(), 0);
  EXPECT_EQ(p.program(), 0);
  EXPECT_EQ(p.programName(5), "(empty)");
  EXPECT_EQ(p.currentProgramName(), "(empty)");
  EXPECT_EQ(p.listProgramName(0, 3), "(empty)");
  // Unit indices count from 0, the channel numbers in the names from 1.
  EXPECT_EQ(p.unitName(0), "Midi Ch 1");
  EXPECT_EQ(p.unitName(15), "Midi Ch 16");
  // 16 lies just past the MIDI channels 0 to 15, so by default a unit answers none of them. In the
  // index queries below, -1 stands for "none".
  EXPECT_EQ(p.unitMidiChannel(0), 16);
  EXPECT_EQ(p.numUnits(), 0);
  EXPECT_EQ(p.unitParent(3), -1);
  EXPECT_EQ(p.unitProgramList(3), -1);
  EXPECT_EQ(p.unitProgram(3), -1);
  EXPECT_EQ(p.selectedUnit(), -1);
  EXPECT_FALSE(p.selectUnit(1));
  EXPECT_EQ(p.unitOutputBus(0), -1);
  EXPECT_EQ(p.unitInputBus(0), -1);
  EXPECT_EQ(p.numProgramLists(), 0);
  EXPECT_EQ(p.numListPrograms(0), 0);
  EXPECT_EQ(p.numVoices(), 0);
  // The name is preset so that a hook which returns false but still writes to its output is
  // noticed.
  std::string name = "unchanged";
  EXPECT_FALSE(p.pitchName(0, 0, 60, &name));
  EXPECT_EQ(name, "unchanged");
  std::stringstream s;
  EXPECT_FALSE(p.saveState(s, ""));
  EXPECT_FALSE(p.loadState(s, ""));
  EXPECT_FALSE(p.saveProgramState(s, ""));
  EXPECT_FALSE(p.loadProgramState(s, ""));
  // With numUnits() at 0 there is no unit to search, whatever the channel.
  EXPECT_EQ(p.unitForMidiChannel(0), -1);

  CallLog other;
  Recording<AudioPlugin> counted(other, 1, nullptr, stereoLayout(), 12, nullptr, 0, AudioPlugin::Options{}, 0, 0);
  counted.refAcquire();  // on the stack: never released to 0
  // The default hook returns the program count given to the constructor, here 12.
  EXPECT_EQ(counted.numPrograms(), 12);
}

// Units answer the MIDI channels an override gives; the first match wins.
TEST(PluginUnits, UnitForMidiChannel) {
  struct Units : TestPlugin {
    using TestPlugin::TestPlugin;
    int numUnits() override { return 4; }
    // Units 0 to 3 answer channels 0, 1, 0 and 16. Channel 0 thus matches units 0 and 2 and must
    // give the lower one, and 16 is compared like any other number.
    std::uint8_t unitMidiChannel(int unit) override { return std::uint8_t(unit == 3 ? 16 : unit % 2); }
  };
  CallLog log;
  auto p = KVLib::makeRef<Units>(log);
  EXPECT_EQ(p->unitForMidiChannel(0), 0);
  EXPECT_EQ(p->unitForMidiChannel(1), 1);
  EXPECT_EQ(p->unitForMidiChannel(16), 3);
  EXPECT_EQ(p->unitForMidiChannel(5), -1);
}

TEST_F(PluginTest, ProgramChangeBookkeeping) {
  // The host puts its own dispatcher in place of the null one, which is how the reports below
  // reach the log.
  HeadlessHost host(plugin, log);
  AudioPlugin& p = *plugin;

  p.reportProgramsChanged();
  // The argument says whether asking also clears the flag: false only looks, true returns the flag
  // and resets it, so the third query finds it cleared.
  EXPECT_TRUE(p.programsChangedFlag(false));
  EXPECT_TRUE(p.programsChangedFlag(true));
  EXPECT_FALSE(p.programsChangedFlag(true));

  p.reportUnitProgramChanged(3);
  p.reportUnitProgramListChanged(7);
  // The first entry comes from reportProgramsChanged above, which notifies the host as well as
  // raising the flag.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"programListChanged", "unitProgramChanged 3", "unitProgramListChanged 7"}));
  EXPECT_TRUE(p.unitProgramChangePending(3, false));
  EXPECT_TRUE(p.unitProgramChangePending(3, true));
  EXPECT_FALSE(p.unitProgramChangePending(3, true));
  // Program changes and program-list changes are kept apart: 7 was reported as a list change only.
  // Each is also kept per unit and cleared on its own.
  EXPECT_FALSE(p.unitProgramChangePending(7, false));
  EXPECT_TRUE(p.unitProgramListChangePending(7, true));
  EXPECT_FALSE(p.unitProgramListChangePending(7, true));
}

// Without a wrapper every request towards the host vanishes.
TEST_F(PluginTest, NullDispatcherAnswersHarmlessly) {
  AudioPlugin::Dispatcher& host = *plugin->dispatcher;
  host.beginEdit(0);
  host.performEdit(0, 0.5);
  host.endEdit(0);
  host.parameterUpdated(0);
  host.unitSelected(1);
  MidiEvent e(0x90, 0, 60, 100);
  host.sendMidi(&e, 1);
  EXPECT_FALSE(host.resizeEditor(100, 100));
  // Both sizes are passed by reference; a refusal must leave them as the caller set them.
  int w = 500, h = 400;
  EXPECT_FALSE(host.constrainEditorSize(w, h));
  EXPECT_EQ(w, 500);
  EXPECT_EQ(host.hostName(), "");
  EXPECT_FALSE(host.hostCapability());
  EXPECT_TRUE(host.supportsProgramLists());
  plugin->reportProgramsChanged();
  plugin->reportUnitProgramChanged(1);
  EXPECT_TRUE(log.lines.empty());
  // Lifecycle calls of a dispatcher without a plug-in do nothing.
  host.initialize();
  host.terminate();
  EXPECT_EQ(host.editor(), nullptr);
}

// Built with a parameter count, the plug-in keeps a value for every index; the host's changes
// travel to the listeners and the hooks, the editor's to the host.
TEST(PluginParameters, DefaultHandlerForACount) {
  CallLog log;
  auto plugin = KVLib::makeRef<Recording<AudioPlugin>>(log, 1, 4, stereoLayout(), 0, nullptr, 0, AudioPlugin::Options{}, 0, 0);
  // ASSERT, because the next line dereferences the handler.
  ASSERT_TRUE(plugin->parameterHandler);
  EXPECT_EQ(plugin->parameterHandler->count, 4);
  HeadlessHost host(plugin, log);
  // heard is declared before the handle, so the listener is unbound before the vector it writes to
  // is destroyed.
  std::vector<std::pair<int, double>> heard;
  KVLib::NotificationBinder::Handle h(
      plugin->parameterListeners.bind([&](AudioPlugin&, int i, double x) { heard.emplace_back(i, x); }));

  // A change from the host reaches the listener and the parameterChanged hook but is not sent
  // back: the log has no performEdit.
  plugin->setParameterNormalized(2, 0.25);
  EXPECT_EQ(plugin->parameterNormalized(2), 0.25);
  EXPECT_EQ(plugin->parameterNormalized(1), 0.0);
  EXPECT_EQ(heard, (std::vector<std::pair<int, double>>{{2, 0.25}}));
  EXPECT_EQ(log.take(), std::vector<std::string>{"parameterChanged 2"});
  // The quiet setter stores 0.5 and tells nobody. parameterEdited then reads the stored value and
  // passes it to the hook and the host.
  plugin->setParameterNormalizedQuietly(3, 0.5);
  EXPECT_TRUE(log.take().empty());
  plugin->parameterEdited(3);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"parameterChanged 3", "performEdit 3 0.5"}));
  try {
    // With 4 parameters the last valid index is 3, so 4 is the first one refused.
    plugin->setParameterNormalized(4, 1.0);
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "parameter index: 4");
  }
  // Only the first call reached the listener; the quiet change, the edit and the refused index
  // added nothing.
  EXPECT_EQ(heard.size(), 1u);
}

namespace {
// The reports are kept at namespace scope because the handler is a plain function and can capture
// nothing.
std::vector<std::pair<std::string, std::string>> g_reports;
void collectReport(const std::string& title, const std::string& message) { g_reports.emplace_back(title, message); }
} // namespace

// The hook of the plug-in and of an editor without plug-in report through the host's handler.
TEST_F(PluginTest, ExceptionsAreReportedAsWarnings) {
  ExceptionHandler previous = setExceptionHandler(collectReport);
  g_reports.clear();
  try {
    throw std::runtime_error("sample missing");
  } catch (...) {
    // reportException takes no argument and works on the exception being handled, so it has to be
    // called from inside a catch block.
    plugin->reportException();
  }
  TestEditor lone(nullptr, log);
  lone.refAcquire();
  try {
    throw std::invalid_argument("bad size");
  } catch (...) {
    lone.reportException();
  }
  // Restored before the assertions: a failing ASSERT leaves the function at once, and later tests
  // would then still report into g_reports.
  setExceptionHandler(previous);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].first, "Warning");
  EXPECT_NE(g_reports[0].second.find("sample missing"), std::string::npos);
  EXPECT_NE(g_reports[1].second.find("bad size"), std::string::npos);
}

TEST(CpuMeter, LoadOverWindows) {
  using Clock = AudioPlugin::CpuMeter::Clock;
  using std::chrono::milliseconds;
  AudioPlugin::CpuMeter meter;
  // The first window starts at the clock's zero: near 0.
  const Clock::time_point t0 = Clock::now();
  // 1 ms of work is set against the whole time since the clock's zero, so the load is tiny but not
  // exactly 0. This stop closes that window, and the next one begins at t0.
  meter.start(t0 - milliseconds(1));
  meter.stop(t0);
  EXPECT_LT(meter.value(), 1.0f);

  // Busy half of every 10 ms: the load only moves once 0.3 s have passed.
  auto halfBusy = [&](int i) {
    meter.start(t0 + milliseconds(10 * i - 5));
    meter.stop(t0 + milliseconds(10 * i));
  };
  // The last of these stops comes at 290 ms, before the window is full, so value() still gives the
  // old load.
  for (int i = 1; i < 30; ++i) halfBusy(i);
  EXPECT_LT(meter.value(), 1.0f);
  // This stop comes at exactly 300 ms and closes the window: 30 blocks of 5 ms are 150 ms of work
  // in 300 ms, hence 50.
  halfBusy(30);
  EXPECT_FLOAT_EQ(meter.value(), 50.0f);
  Clock::time_point t = t0 + milliseconds(310);

  // Fully busy windows read 100 and no more.
  for (int i = 0; i < 40; ++i) {
    // Each block claims 20 ms of work while the clock moves on by 10 ms, so a window of 300 ms
    // adds up to 600 ms. The unlimited load would be 200, which must be cut to 100.
    meter.start(t - milliseconds(20));
    meter.stop(t);
    t += milliseconds(10);
  }
  EXPECT_EQ(meter.value(), 100.0f);
}

} // namespace
