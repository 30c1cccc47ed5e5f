// Bus modes and descriptions, the bus and channel tables, binding the host's buffers, and the
// block render: clearing, transport, long blocks, the thread's current plug-in, MIDI output.
#include "testhost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace KVPlug;
using namespace KVTest;

namespace {

using Bus = AudioPlugin::Bus;
using BusInfo = AudioPlugin::BusInfo;

// Runs f and returns the message of the E it throws, so that one comparison checks type and text.
// An exception of another type passes through and fails the test; without an exception the marker
// text is returned, which matches none of the expected messages.
template <typename E, typename F>
std::string failure(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(BusModes, Table) {
  const struct {
    BusMode mode;
    int position, channels;
    const char* name;
  } table[] = {
      {BusMode::Mono, 0, 1, "Mono"},
      {BusMode::Stereo, 1, 2, "Stereo"},
      {BusMode::Quad, 2, 4, ""},
      {BusMode::Surround50, 3, 5, "Surround 5.0"},
      {BusMode::Surround51, 4, 6, "Surround 5.1"},
      {BusMode::Surround70Cinema, 5, 7, "Surround 7.0 Cinema"},
      {BusMode::Surround71Cinema, 6, 8, "Surround 7.1 Cinema"},
      {BusMode::Surround70Music, 7, 7, "Surround 7.0 Music"},
      {BusMode::Surround71Music, 8, 8, "Surround 7.1 Music"},
  };
  for (const auto& row : table) {
    // The two lookups must be inverses of each other: a mode gives its position, and the position
    // gives the mode back.
    EXPECT_EQ(busModePosition(row.mode), row.position);
    EXPECT_EQ(busModeAt(row.position), row.mode);
    EXPECT_EQ(busModeChannels(row.mode), row.channels);
    EXPECT_EQ(busModeName(row.mode), row.name);
  }
  // 0x03 is the value of no mode. Asking for its position throws, while asking for its name gives
  // the empty string, which is also what the valid mode Quad returns.
  EXPECT_EQ(failure<std::out_of_range>([] { busModePosition(BusMode(0x03)); }), "invalid bitset position");
  EXPECT_EQ(busModeName(BusMode(0x03)), "");

  // The index is the channel count. Seven and eight channels each fit two modes, and the Cinema
  // one, which stands at the lower position, is chosen. Four gives nothing although Quad has four
  // channels, so Quad has to be named explicitly.
  const std::optional<BusMode> byCount[] = {std::nullopt,
                                            BusMode::Mono,
                                            BusMode::Stereo,
                                            std::nullopt,
                                            std::nullopt,
                                            BusMode::Surround50,
                                            BusMode::Surround51,
                                            BusMode::Surround70Cinema,
                                            BusMode::Surround71Cinema,
                                            std::nullopt};
  for (int n = 0; n < 10; ++n) EXPECT_EQ(busModeForChannels(n), byCount[n]) << n;
}

TEST(BusModes, Descriptions) {
  // The short form takes a channel count, looks up its mode and makes the bus a Main one.
  BusInfo a("Out", 2);
  EXPECT_EQ(a.type, AudioPlugin::BusType::Main);
  EXPECT_EQ(a.mode, BusMode::Stereo);
  EXPECT_EQ(a.supportedModes, busModes({BusMode::Stereo}));  // the initial mode is always added

  BusInfo b("Side", AudioPlugin::BusType::Aux, BusMode::Mono, busModes({BusMode::Stereo}));
  EXPECT_EQ(b.supportedModes, busModes({BusMode::Mono, BusMode::Stereo}));

  // A count is refused when busModeForChannels knows no mode for it. That covers 4 as well as 0,
  // and the message carries the count.
  EXPECT_EQ(failure<std::invalid_argument>([] { BusInfo("x", 4); }), "Illegal channel count: 4");
  EXPECT_EQ(failure<std::invalid_argument>([] { BusInfo("x", AudioPlugin::BusType::Aux, 0); }),
            "Illegal channel count: 0");
  // An unknown mode value fails in the position lookup instead, so the type is out_of_range and
  // not invalid_argument.
  EXPECT_EQ(failure<std::out_of_range>([] { BusInfo("x", BusMode(0x33)); }), "invalid bitset position");
}

// In: stereo. Out: a stereo bus that may become 7.1 Music, a mono bus. Internal: one stereo bus.
struct TableTest : ::testing::Test {
  // Static, so that the initializer of the plugin member can call it. The resulting table has 13
  // entries: 0 and 1 for the input, 2 to 9 for Main, 10 for Mono, 11 and 12 for the internal bus.
  static AudioPlugin::BusLayout layout() {
    AudioPlugin::BusLayout l;
    l.inputs.emplace_back("In 1", AudioPlugin::BusType::Aux, BusMode::Stereo);
    l.outputs.emplace_back("Main", BusMode::Stereo, busModes({BusMode::Surround71Music}));
    l.outputs.emplace_back("Mono", 1);
    l.internal.emplace_back("FX 1", 2);
    return l;
  }
  CallLog log;
  KVLib::Ref<TestPlugin> plugin = KVLib::makeRef<TestPlugin>(log, layout());
};

TEST_F(TableTest, TablesFollowTheLayout) {
  AudioPlugin& p = *plugin;
  EXPECT_EQ(p.busCount(AudioPlugin::Input), 1);
  EXPECT_EQ(p.busCount(AudioPlugin::Output), 2);
  EXPECT_EQ(p.busCount(AudioPlugin::Internal), 1);
  EXPECT_EQ(p.numInputChannels(), 2);
  EXPECT_EQ(p.numOutputChannels(), 9);  // 8 reserved by the widest mode, plus 1
  EXPECT_EQ(p.numInternalChannels(), 2);
  // Every bus takes its reserved channels, not those of its present mode: 2 + 9 + 2 = 13. A later
  // change of mode therefore needs no new table.
  EXPECT_EQ(p.channelBuffers().size(), 13u);

  Bus& main = p.buses(AudioPlugin::Output)[0];
  Bus& mono = p.buses(AudioPlugin::Output)[1];
  // reservedChannels follows the widest supported mode, channelCount the present one.
  EXPECT_EQ(main.reservedChannels(), 8);
  EXPECT_EQ(main.channelCount(), 2);
  // firstChannel counts within the bus's own direction, whereas Channel::index below counts
  // through the whole table.
  EXPECT_EQ(main.firstChannel, 0);
  EXPECT_EQ(mono.firstChannel, 8);
  EXPECT_EQ(main.direction, AudioPlugin::Output);
  EXPECT_EQ(main.plugin, &p);
  EXPECT_EQ(main.buffers(), p.channelBuffers().data() + 2);
  EXPECT_EQ(mono.buffers(), p.channelBuffers().data() + 10);
  // The index is the inputs, plus firstChannel, plus the channel within the bus: 2 + 0 + 7 = 9.
  // For the mono bus it is 2 + 8 + 0 = 10, and the internal channels follow at 11.
  EXPECT_EQ(main.channel(7).index, 9);
  EXPECT_EQ(main.channel(7).bus, &main);
  EXPECT_EQ(mono.channel(0).index, 10);
  EXPECT_EQ(p.channelRange(AudioPlugin::Internal, 0)[0].index, 11);
  // The limit is the reserved 8 and not the 2 channels of the current stereo mode, which is why
  // channel(7) above is valid.
  EXPECT_EQ(failure<std::out_of_range>([&] { main.channel(8); }), "Invalid pin 8");

  // Fresh records are neither in mode nor connected.
  for (const AudioPlugin::Channel& c : p.channelRange(AudioPlugin::Output, 0)) EXPECT_FALSE(c.inMode || c.connected);
}

// Two 8-channel modes at positions 6 and 7, where the higher position has only 7 channels:
// the bus reserves the widest.
TEST(BusTables, ReservesTheWidestMode) {
  AudioPlugin::BusLayout l;
  l.outputs.emplace_back("Out", BusMode::Surround71Cinema, busModes({BusMode::Surround70Music}));
  CallLog log;
  auto p = KVLib::makeRef<TestPlugin>(log, l);
  EXPECT_EQ(p->buses(AudioPlugin::Output)[0].reservedChannels(), 8);
}

// The widest of any set, wherever it stands in the mode table: first, last or between.
TEST(BusTables, ReservesTheWidestOfAnySet) {
  const struct {
    BusMode mode;
    // The further modes are added to the initial one, so the initial mode counts too: in the third
    // row it is the widest itself. The order within the list must not matter.
    std::initializer_list<BusMode> more;
    int reserved;
  } cases[] = {
      {BusMode::Mono, {}, 1},
      {BusMode::Mono, {BusMode::Stereo}, 2},
      {BusMode::Stereo, {BusMode::Mono}, 2},
      {BusMode::Mono, {BusMode::Surround51, BusMode::Stereo}, 6},
      {BusMode::Surround50, {BusMode::Quad, BusMode::Surround71Music, BusMode::Mono}, 8},
  };
  for (const auto& c : cases) {
    AudioPlugin::BusLayout l;
    // For the first row the list is empty, and the set then holds just the initial mode that the
    // constructor adds, which gives 1 channel.
    l.outputs.emplace_back("Out", c.mode, busModes(c.more));
    CallLog log;
    auto p = KVLib::makeRef<TestPlugin>(log, l);
    EXPECT_EQ(p->buses(AudioPlugin::Output)[0].reservedChannels(), c.reserved) << int(c.mode);
  }
}

TEST_F(TableTest, RangeQueries) {
  AudioPlugin& p = *plugin;
  // The directions are numbered 0 to 2, so 3 and -1 are the nearest values outside on either side.
  EXPECT_EQ(failure<std::out_of_range>([&] { p.buses(3); }), "invalid index");
  EXPECT_EQ(failure<std::out_of_range>([&] { p.busCount(-1); }), "invalid index");
  // A range may begin one past the last element and is then empty; only a start beyond that
  // throws. With 2 output buses, 2 is accepted and 3 refused; with 9 output channels, 9 is
  // accepted and 10 refused.
  EXPECT_EQ(failure<std::out_of_range>([&] { p.busRange(AudioPlugin::Output, 3); }), "Invalid index: 3");
  EXPECT_EQ(failure<std::out_of_range>([&] { p.channelRange(AudioPlugin::Output, 10); }), "Invalid index: 10");
  EXPECT_EQ(p.busRange(AudioPlugin::Output, 2).size(), 0u);
  EXPECT_EQ(p.busRange(AudioPlugin::Output, 1).size(), 1u);
  EXPECT_EQ(p.busRange(AudioPlugin::Output, 0, 1)[0].name, "Main");
  // A count that reaches past the end is cut: 5 buses from index 1 leave the one that exists.
  EXPECT_EQ(p.busRange(AudioPlugin::Output, 1, 5).size(), 1u);
  EXPECT_EQ(p.channelRange(AudioPlugin::Output, 7, 1).size(), 1u);
  EXPECT_EQ(p.channelRange(AudioPlugin::Output, 9).size(), 0u);
}

TEST_F(TableTest, ActiveChannels) {
  Bus& main = plugin->buses(AudioPlugin::Output)[0];
  // nullopt connects the channels of the present mode, here 2 of the 8 reserved.
  main.setActiveChannels(std::nullopt);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(main.channel(std::uint8_t(c)).inMode, c < 2) << c;
    EXPECT_EQ(main.channel(std::uint8_t(c)).connected, c < 2) << c;
  }
  // inMode follows the bus's mode and connected follows the active count. With one active channel
  // the stereo mode stays, so channel 1 is still in the mode but no longer connected.
  main.setActiveChannels(1);
  EXPECT_TRUE(main.channel(0).connected);
  EXPECT_TRUE(main.channel(1).inMode);
  EXPECT_FALSE(main.channel(1).connected);
  EXPECT_EQ(main.connectedChannels(), 1);
  // Support is a matter of the mode set, not of how many channels are connected: one active
  // channel does not make Mono supported.
  EXPECT_FALSE(main.supports(BusMode::Mono));
  EXPECT_TRUE(main.supports(BusMode::Surround71Music));
  // A value that is no mode throws rather than counting as unsupported.
  EXPECT_THROW(main.supports(BusMode(0x09)), std::out_of_range);
}

TEST_F(TableTest, BindingTakesOnlyConnectedChannelsAndNoMoreThanTheHostGave) {
  AudioPlugin& p = *plugin;
  // The block size is set first so that silence and scratch have memory behind them; the silence
  // check at the end reads 16 samples.
  p.setMaxBlockSize(16);
  Bus& main = p.buses(AudioPlugin::Output)[0];
  Bus& mono = p.buses(AudioPlugin::Output)[1];
  main.setActiveChannels(1);  // channel 0 of main only
  mono.setActiveChannels(std::nullopt);
  float a[16], b[16], c[16];
  float* host[] = {a, b, c};
  // Skips the two input entries: out[0] to out[7] belong to main and out[8] to mono. The pointer
  // is kept across the calls below, which rewrite the entries in place.
  float** out = p.channelBuffers().data() + 2;

  const struct {
    float* const* pointers;
    int hostCount;
    float* main0;
    float* mono0;
  } cases[] = {
      {host, 2, a, b},          // one pointer per connected channel, bus after bus
      {host, 3, a, b},          // a surplus pointer is left alone
      {host, 1, a, p.scratch()},  // too few: the rest write into scratch, nothing is read past the end
      {host, 0, p.scratch(), p.scratch()},
      {nullptr, 2, p.scratch(), p.scratch()},
  };
  for (const auto& row : cases) {
    p.bindBusBuffers(AudioPlugin::Output, row.pointers, row.hostCount);
    EXPECT_EQ(out[0], row.main0);
    // Channels that are not connected take no host pointer. That is why the second pointer goes to
    // mono at out[8] and not to out[1].
    for (int i = 1; i < 8; ++i) EXPECT_EQ(out[i], p.scratch()) << i;  // not connected
    EXPECT_EQ(out[8], row.mono0);
  }

  // A null host pointer gives the shared buffer and still counts as the channel's.
  float* withNull[] = {nullptr, c};
  // Main's channel takes the null entry and mono takes the next one. Skipping nulls would shift c
  // to main and put one bus's sound on another.
  p.bindBusBuffers(AudioPlugin::Output, withNull, 2);
  EXPECT_EQ(out[0], p.scratch());
  EXPECT_EQ(out[8], c);

  // A sub-range: only the mono bus.
  float* one[] = {a};
  // The last two arguments select one channel starting at output channel 8, and the host's list is
  // counted from that start: its first pointer goes to mono. Main keeps what it had.
  p.bindBusBuffers(AudioPlugin::Output, one, 1, 8, 1);
  EXPECT_EQ(out[8], a);
  EXPECT_EQ(out[0], p.scratch());

  // Inputs without host pointers read silence.
  p.buses(AudioPlugin::Input)[0].setActiveChannels(std::nullopt);
  p.bindBusBuffers(AudioPlugin::Input, nullptr, 0);
  EXPECT_EQ(p.channelBuffers()[0], p.silence());
  EXPECT_EQ(p.channelBuffers()[1], p.silence());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p.channelBuffers()[0][i], 0.0f);
}

TEST_F(TableTest, ArrangementsThroughTheNullDispatcher) {
  Bus& main = plugin->buses(AudioPlugin::Output)[0];
  main.setActiveChannels(std::nullopt);
  // The null dispatcher applies the request at once, so the new mode is in place on return and the
  // answer is true.
  EXPECT_TRUE(main.setArrangement(BusMode::Surround71Music));
  EXPECT_EQ(main.mode, BusMode::Surround71Music);
  // The active count handed on is the connected count before the change.
  EXPECT_EQ(main.connectedChannels(), 2);
  // The mode now covers eight channels, but the two connected before stay the only connected ones
  // until the host activates more.
  EXPECT_TRUE(main.channel(7).inMode);
  EXPECT_FALSE(main.channel(7).connected);

  // An unsupported mode is refused before anything changes; the next line finds the former mode
  // still set.
  EXPECT_EQ(failure<std::invalid_argument>([&] { main.setArrangement(BusMode::Mono); }), "Unsupported bus mode");
  EXPECT_EQ(main.mode, BusMode::Surround71Music);
  // A new name is taken over even when the mode stays the same.
  EXPECT_TRUE(main.setArrangement(BusMode::Surround71Music, std::string("Main 7.1")));
  EXPECT_EQ(main.name, "Main 7.1");

  // applyArrangement sets mode, active count and name directly, without asking the host. It
  // refuses unsupported modes just as the requesting calls do.
  main.applyArrangement(BusMode::Stereo, 2, std::string("Main"));
  EXPECT_EQ(main.mode, BusMode::Stereo);
  EXPECT_EQ(main.connectedChannels(), 2);
  EXPECT_THROW(main.requestArrangement(BusMode::Mono), std::invalid_argument);
  EXPECT_THROW(main.applyArrangement(BusMode::Mono), std::invalid_argument);
}

TEST_F(TableTest, ArrangementsWaitForAHostThatConfirmsLater) {
  HeadlessHost host(plugin, log);
  // The dispatcher now only logs requests, like a host that answers later.
  host.dispatcher().applyBusRequests = false;
  Bus& main = plugin->buses(AudioPlugin::Output)[0];
  EXPECT_TRUE(main.setArrangement(BusMode::Stereo));  // unchanged: nothing asked
  // False means that the mode is not in place yet. The request has gone out, and the bus keeps its
  // old mode until the host applies the new one.
  EXPECT_FALSE(main.setArrangement(BusMode::Surround71Music));
  EXPECT_EQ(main.mode, BusMode::Stereo);
  main.requestArrangement(BusMode::Surround71Music, 8);
  // Two entries for three calls: the request for the mode already set sent none, while
  // setArrangement and requestArrangement sent one each.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"requestBusArrangement Main 120", "requestBusArrangement Main 120"}));
}

// --- rendering ---

struct RenderTest : ::testing::Test {
  // The order matters: host uses plugin and plugin writes to log, so on destruction the host goes
  // first and the log last.
  CallLog log;
  KVLib::Ref<TestPlugin> plugin = KVLib::makeRef<TestPlugin>(log);
  HeadlessHost host{plugin, log};

  void SetUp() override {
    // start sets rate and block size and leaves the buses connected with buffers allocated. The
    // log is cleared afterwards so that a test sees only the calls of its own blocks.
    host.start(48000, 256);
    log.clear();
  }
  static void fill(std::vector<std::vector<float>>& bufs, float v) {
    for (auto& b : bufs) std::fill(b.begin(), b.end(), v);
  }
};

TEST_F(RenderTest, OutputsAndInternalBusesAreClearedForTheBlock) {
  AudioPlugin& p = *plugin;
  // The second output bus is not connected: it writes into scratch, which is never cleared.
  p.buses(AudioPlugin::Output)[1].setActiveChannels(0);
  // Allocated again after the bus was disconnected, so that the host holds buffers for connected
  // channels only. The loop over the outputs below expects each one to be cleared.
  host.allocate(256);
  // Every kind of buffer gets its own value, 7, 3, 5 or 9, so a failed check shows whose content
  // was found.
  fill(host.outputs(), 7.0f);
  fill(host.inputs(), 3.0f);
  std::fill_n(p.scratch(), 256, 5.0f);
  float* internal = p.channelBuffers()[6];
  std::fill_n(internal, 256, 9.0f);

  std::vector<float> seenInput;
  plugin->onProcess = [&](TestPlugin& t, int frames) {
    seenInput.assign(t.channelBuffers()[0], t.channelBuffers()[0] + frames);
    for (int i = 2; i < 8; ++i) {
      float* b = t.channelBuffers()[std::size_t(i)];
      // The disconnected bus points at scratch, which still holds the 5 written above, so it is
      // left out of the check for zero.
      if (b != t.scratch()) {
        EXPECT_EQ(b[0], 0.0f) << i;
      }
    }
  };
  // 100 frames in buffers of 256 leave a tail that shows how far the clearing went.
  host.block(100);
  EXPECT_EQ(seenInput, std::vector<float>(100, 3.0f));
  for (auto& out : host.outputs()) {
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[99], 0.0f);
    EXPECT_EQ(out[100], 7.0f);  // exactly frames samples
  }
  EXPECT_EQ(internal[99], 0.0f);
  // The internal bus is also cleared for exactly the frames of the block.
  EXPECT_EQ(internal[100], 9.0f);
  EXPECT_EQ(p.scratch()[0], 5.0f);
  EXPECT_EQ(host.inputs()[0][0], 3.0f);

  // An accumulating host keeps its buffers.
  plugin->onProcess = nullptr;
  fill(host.outputs(), 7.0f);
  host.block(100, nullptr, 0, true);
  EXPECT_EQ(host.outputs()[0][0], 7.0f);
}

TEST(Render, KeepOutputsOptionKeepsEverything) {
  CallLog log;
  auto plugin = KVLib::makeRef<TestPlugin>(log, stereoLayout(), AudioPlugin::Options{AudioPlugin::Option::KeepOutputs});
  HeadlessHost host(plugin, log);
  host.start(48000, 64);
  for (auto& b : host.outputs()) std::fill(b.begin(), b.end(), 2.0f);
  // The call does not ask for accumulation, so the option alone has to preserve the outputs.
  host.block(64);
  EXPECT_EQ(host.outputs()[0][0], 2.0f);
}

TEST_F(RenderTest, TransportAdvancesFromTheBlockStart) {
  // 480 frames must fit into one piece. With the fixture's 256 the block would be split, and the
  // block start would be that of the second piece.
  plugin->setMaxBlockSize(512);
  AudioPlugin::ProcessInfo& pi = plugin->processInfo;
  // At 48000 Hz, 480 frames last 0.01 s. Tempo 120 is 2 beats a second and adds 0.02 beats, tempo
  // 60 adds 0.01. While playing, the count goes on from the host's position, as in 48000 + 480 =
  // 48480; while stopped it goes on from the plug-in's own, as in 1000 + 480 = 1480.
  const struct {
    double tempo;
    bool playing;
    double hostSamples, hostBeats;
    double startSamples, startBeats;
    double samples, beats;
  } cases[] = {
      {120, false, 0, 0, 1000, 2, 1480, 2.02},
      {120, true, 48000, 8, 0, 0, 48480, 8.02},
      {60, true, 0, 0, 0, 0, 480, 0.01},
      // No tempo from the host: the beat position stands still.
      {-1, false, 0, 0, 1000, 2, 1480, 2},
      {0, false, 0, 0, 1000, 2, 1480, 2},
      {0, true, 100, -1, 0, 0, 580, -1},
      {std::numeric_limits<double>::quiet_NaN(), false, 0, 0, 1000, 2, 1480, 2},
  };
  for (const auto& c : cases) {
    pi.samplePosition = c.startSamples;
    pi.beatPosition = c.startBeats;
    host.transport = {c.tempo, c.playing, c.hostSamples, c.hostBeats};
    host.block(480);
    EXPECT_DOUBLE_EQ(pi.samplePosition, c.samples) << c.tempo << " " << c.playing;
    EXPECT_DOUBLE_EQ(pi.beatPosition, c.beats) << c.tempo << " " << c.playing;
    // The block start is the plug-in's position before the host's is taken over: in the second row
    // it stays 0 although the block ends at 48480.
    EXPECT_EQ(plugin->blockStartSamplePosition, c.startSamples);
    EXPECT_EQ(plugin->blockStartBeatPosition, c.startBeats);
  }
}

// A host block longer than maxBlockSize is rendered in pieces that each fit the buffers.
TEST_F(RenderTest, LongBlocksAreRenderedInPieces) {
  AudioPlugin& p = *plugin;
  // Lowered after start, so 150 frames need three pieces: 64 + 64 + 22.
  p.setMaxBlockSize(64);
  host.allocate(150);
  log.clear();
  fill(host.inputs(), 0.0f);
  // A ramp, so that a piece reading from the wrong offset shows up as a wrong value and not just
  // as silence.
  for (int i = 0; i < 150; ++i) host.inputs()[0][std::size_t(i)] = float(i);
  std::vector<float> internalFill;
  plugin->onProcess = [&](TestPlugin& t, int frames) {
    // Each piece copies its input through and stamps the block start on the second output bus.
    const float* in = t.channelBuffers()[0];
    // Entry 2 is the first output bus and 4 the second, so copied input and stamp land in
    // host.outputs()[0] and [2].
    float* out = t.channelBuffers()[2];
    float* stamp = t.channelBuffers()[4];
    float* internal = t.channelBuffers()[6];
    for (int i = 0; i < frames; ++i) {
      out[i] = in[i];
      // The block start is that of the piece, not of the host's block: the stamps read 0, 64 and
      // 128.
      stamp[i] = float(t.blockStartSamplePosition);
      internal[i] = 1.0f;
    }
  };
  host.block(150);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"process 64", "process 64", "process 22"}));
  for (int i = 0; i < 150; ++i) {
    // Each piece must find its input and output pointers moved on by the frames already done.
    // Without that, the second piece would write over the first.
    ASSERT_EQ(host.outputs()[0][std::size_t(i)], float(i)) << i;
    ASSERT_EQ(host.outputs()[2][std::size_t(i)], float(i < 64 ? 0 : i < 128 ? 64 : 128)) << i;
  }
  EXPECT_EQ(p.processInfo.samplePosition, 150);
  // At the default tempo of 120, 150 frames at 48000 Hz make 150 * 2 / 48000 = 0.00625 beats.
  EXPECT_DOUBLE_EQ(p.processInfo.beatPosition, 150 * 2.0 / 48000);
  // The host's pointers are back as bound.
  EXPECT_EQ(p.channelBuffers()[0], host.inputs()[0].data());
  // The pointers are moved on from piece to piece, so they have to be put back; otherwise the next
  // block would begin 128 samples into the host's buffers.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.channelBuffers()[std::size_t(2 + i)], host.outputs()[std::size_t(i)].data()) << i;
  EXPECT_EQ(p.channelBuffers()[6], p.processInfo.workBuffer.channel(0));

  // While playing, each piece starts where the host's block start plus the pieces before it is.
  host.transport = {120, true, 96000, 10};
  std::vector<double> starts;
  // Records the host position as each piece sees it; 96064 is the host's 96000 plus the 64 frames
  // of the first piece.
  plugin->onProcess = [&](TestPlugin& t, int) { starts.push_back(t.processInfo.hostSamplePosition); };
  host.block(150);
  EXPECT_EQ(starts, (std::vector<double>{96000, 96064, 96128}));
  EXPECT_EQ(p.processInfo.samplePosition, 96150);
  EXPECT_DOUBLE_EQ(p.processInfo.beatPosition, 10 + 150 * 2.0 / 48000);
  // The host's own value is put back after the last piece, so the moved position does not outlast
  // the block.
  EXPECT_EQ(p.processInfo.hostSamplePosition, 96000);
}

TEST(Render, NothingRendersBeforeTheBlockSizeIsSet) {
  CallLog log;
  auto plugin = KVLib::makeRef<TestPlugin>(log);
  HeadlessHost host(plugin, log);
  // Only the rate is set, so maxBlockSize is still 0 and no piece could hold a single frame. The
  // host's start would set the size too, which is why connecting and allocating are done by hand
  // here.
  plugin->setSampleRate(48000);
  host.connectAll();
  host.allocate(32);
  for (auto& b : host.outputs()) std::fill(b.begin(), b.end(), 4.0f);
  int listened = 0;
  KVLib::NotificationBinder::Handle h(plugin->sampleListeners.bind([&](AudioPlugin&, int, AudioPlugin::SampleListenerPhase) { ++listened; }));
  log.clear();
  host.block(32);
  // Neither the process hook nor a listener is called, and the position stands still; only the
  // outputs are cleared.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(listened, 0);
  EXPECT_EQ(plugin->processInfo.samplePosition, 0);
  // The host hears silence, not its own stale buffers.
  for (auto& b : host.outputs()) EXPECT_EQ(b[31], 0.0f);
}

TEST_F(RenderTest, ListenersCurrentPluginAndChangedFlag) {
  AudioPlugin& p = *plugin;
  // Declared before the handles whose listeners write to it, so they are unbound before it is
  // destroyed.
  std::vector<std::string> seen;
  KVLib::NotificationBinder::Handle samples(p.sampleListeners.bind([&](AudioPlugin& q, int frames, AudioPlugin::SampleListenerPhase ph) {
    EXPECT_EQ(&q, &p);
    EXPECT_EQ(AudioPlugin::current(), &p);
    seen.push_back((ph == AudioPlugin::SampleListenerPhase::Before ? "before " : "after ") + std::to_string(frames));
  }));
  KVLib::NotificationBinder::Handle midiIn(p.midiListeners.bind([&](AudioPlugin&, const MidiEvent* e, int n) {
    seen.push_back("midi " + std::to_string(n) + " " + std::to_string(e[0].data1));
  }));
  plugin->onProcess = [&](TestPlugin& t, int) {
    EXPECT_EQ(AudioPlugin::current(), &t);
    seen.push_back("process");
  };
  // Raised by hand; the block is expected to lower it again.
  p.parametersChanged = true;
  const MidiEvent events[] = {midi(0x90, 0, 60, 100, 0), midi(0x80, 0, 60, 0, 10)};
  EXPECT_EQ(AudioPlugin::current(), nullptr);
  // Both events lie at different offsets within the block, 0 and 10, yet reach the listener
  // together in one call.
  host.block(32, events, 2);
  EXPECT_EQ(AudioPlugin::current(), nullptr);
  EXPECT_FALSE(p.parametersChanged);
  // The order within a block: MIDI first, then the Before listeners, the processing and the After
  // listeners. The plug-in is the current one from the Before listeners to the After listeners and
  // no longer once the block returns.
  EXPECT_EQ(seen, (std::vector<std::string>{"midi 2 60", "before 32", "process", "after 32"}));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"midiEvents 2", "process 32"}));

  // A failing block still restores the thread's current plug-in.
  plugin->onProcess = [](TestPlugin&, int) { throw std::runtime_error("boom"); };
  // The exception reaches the host's call, so the current plug-in has to be reset while the stack
  // unwinds. Otherwise the thread would go on naming this plug-in outside any block.
  EXPECT_THROW(host.block(32), std::runtime_error);
  EXPECT_EQ(AudioPlugin::current(), nullptr);
}

// A listener removed from another thread waits until the block that delivers it has ended.
TEST_F(RenderTest, ListenerRemovalWaitsForTheBlock) {
  std::atomic<bool> inBlock{false}, removed{false};
  std::thread remover;
  // Held by pointer so that the other thread can end the binding at a chosen moment with reset().
  auto handle = std::make_unique<KVLib::NotificationBinder::Handle>(
      plugin->sampleListeners.bind([](AudioPlugin&, int, AudioPlugin::SampleListenerPhase) {}));
  plugin->onProcess = [&](TestPlugin&, int) {
    inBlock = true;
    // Started from inside the hook, so the block is certainly in progress when the removal begins.
    remover = std::thread([&] {
      handle.reset();
      removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed);
  };
  // 16 frames fit into one piece, so the hook runs once. A second run would assign to a
  // std::thread that is still joinable, which terminates the program.
  host.block(16);
  // Joined only after the block has returned. Inside the hook the join would wait for a removal
  // that itself waits for the block.
  remover.join();
  EXPECT_TRUE(removed);
  EXPECT_TRUE(plugin->sampleListeners.empty());
}

TEST_F(RenderTest, MidiOutputOnlyFromInsideTheBlock) {
  const MidiEvent e(0x90, 1, 64, 90);
  // The plug-in has a host and the right options, yet no block is running, so sending is refused.
  EXPECT_EQ(failure<std::runtime_error>([&] { plugin->sendMidi(&e, 1); }), "Cannot send MIDI");
  plugin->onProcess = [&](TestPlugin& t, int) { t.sendMidi(&e, 1); };
  host.block(16);
  ASSERT_EQ(host.dispatcher().midiOut.size(), 1u);
  // The constructor takes status and channel apart and joins them: 0x90 with channel 1 gives 0x91.
  EXPECT_EQ(host.dispatcher().midiOut[0].status, 0x91);

  // Another plug-in's block is not this plug-in's.
  CallLog otherLog;
  auto other = KVLib::makeRef<TestPlugin>(otherLog);
  HeadlessHost otherHost(other, otherLog);
  otherHost.start(48000, 64);
  std::string error;
  // This runs in other's block on the same thread, so a plug-in is current, but not the one asked
  // to send. The exception is caught inside the hook so that the block can finish.
  other->onProcess = [&](TestPlugin&, int) { error = failure<std::runtime_error>([&] { plugin->sendMidi(&e, 1); }); };
  otherHost.block(16);
  EXPECT_EQ(error, "Cannot send MIDI");
}

TEST(Render, MidiOutputNeedsTheOption) {
  CallLog log;
  // With MidiInput as the only option, sending is refused even from inside the plug-in's own
  // block.
  auto plugin = KVLib::makeRef<TestPlugin>(log, stereoLayout(), AudioPlugin::Options{AudioPlugin::Option::MidiInput});
  HeadlessHost host(plugin, log);
  host.start(48000, 64);
  std::string error;
  plugin->onProcess = [&](TestPlugin& t, int) {
    const MidiEvent e(0x90, 0, 60, 1);
    error = failure<std::runtime_error>([&] { t.sendMidi(&e, 1); });
  };
  host.block(16);
  EXPECT_EQ(error, "Cannot send MIDI");
}

// The render thread flushes denormals: the smallest float times one reads as 0 afterwards.
TEST(Render, RenderThreadFlushesDenormals) {
  bool flushed = false;
  // Flushing is a setting of the CPU that each thread has for itself. A thread of its own keeps it
  // away from the other tests and starts without what an earlier block may have set.
  std::thread t([&] {
    CallLog log;
    auto plugin = KVLib::makeRef<TestPlugin>(log);
    HeadlessHost host(plugin, log);
    host.start(48000, 64);
    host.block(16);
    // volatile makes the multiplication happen at run time. Folded by the compiler, it would not
    // depend on the thread's setting; without flushing, the product is the same tiny value, about
    // 1.4e-45, and not 0.
    volatile float tiny = std::numeric_limits<float>::denorm_min();
    volatile float one = 1.0f;
    flushed = tiny * one == 0.0f;
  });
  t.join();
  // flushed is a plain bool; reading it is in order because join() comes first.
  EXPECT_TRUE(flushed);
}

} // namespace
