// The module as a CLAP host meets it, through a host of our own: the entry and factory, the
// plug-in's lifecycle and extensions, processing with event conversion, queued edits, state and
// the failure guard.
#include "claphost.h"

#include "../../tests/hosttest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include <unistd.h>

using namespace KVTest::Clap;

namespace {

// Loads the module once through module() and talks to it only through CLAP's C structs, as a host
// would. An Instance pairs a plug-in with its own fake host, and ext looks up an extension's table
// of functions. Processing tests activate first, queue Events, and judge the Block that process
// returns by its samples and its echoed MIDI. State tests pass bytes between instances through
// MemoryStreams, whose limits imitate slow or failing hosts. Environment variables set around an
// Instance's construction change how the test instrument behaves. The run helper captures what a
// shell command prints, for the symbol and scanner checks.
std::string run(const std::string& command) { return HostTest::output(command); }

} // namespace

TEST(ClapModule, ExportsOnlyTheEntry) {
  // nm prints address, type and name for a defined symbol, so awk's third column leaves bare
  // names. The comparison is with the whole output, so one more exported symbol fails it.
  const std::string symbols = run("nm -D --defined-only '" + std::string(KV_CLAP_TEST_MODULE) + "' | awk '{print $3}'");
  EXPECT_EQ(symbols, "clap_entry\n");
  const clap_plugin_entry_t& e = module().entry();
  EXPECT_EQ(e.clap_version.major, 1u);
  EXPECT_EQ(e.clap_version.minor, 2u);
  EXPECT_EQ(e.clap_version.revision, 10u);
  EXPECT_TRUE(e.init(""));
  EXPECT_TRUE(e.init("/any/path"));  // idempotent
}

TEST(ClapModule, FactoryAndDescriptors) {
  const clap_plugin_entry_t& e = module().entry();
  const auto* f = static_cast<const clap_plugin_factory_t*>(e.get_factory("clap.plugin-factory"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(e.get_factory("clap.plugin-factory"), f);
  // Near misses of the id: a longer one, another case, a different factory and an empty string.
  // The lookup has to compare the whole string, case included.
  for (const char* other : {"clap.plugin-factory.draft", "CLAP.plugin-factory", "clap.preset-discovery-factory", ""})
    EXPECT_EQ(e.get_factory(other), nullptr) << other;
  EXPECT_EQ(e.get_factory(nullptr), nullptr);
  ASSERT_EQ(f->get_plugin_count(f), 1u);  // the VST3-only descriptor is never listed
  const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
  EXPECT_EQ(d->clap_version.revision, 10u);
  EXPECT_STREQ(d->manual_url, "");
  EXPECT_STREQ(d->support_url, "");
  ASSERT_NE(d->features, nullptr);
  // The features array ends with a null pointer, so a null at index 1 says that there is exactly
  // one feature.
  EXPECT_STREQ(d->features[0], "instrument");
  EXPECT_EQ(d->features[1], nullptr);
  EXPECT_GT(std::strlen(d->id), 0u);
  EXPECT_GT(std::strlen(d->name), 0u);

  Host host;
  // The id without its last character, then the id with one added: a comparison that stops at the
  // shorter of the two strings would accept one of them.
  const std::string prefix(d->id, std::strlen(d->id) - 1);
  EXPECT_EQ(f->create_plugin(f, &host.clap, prefix.c_str()), nullptr);
  EXPECT_EQ(f->create_plugin(f, &host.clap, (std::string(d->id) + "x").c_str()), nullptr);
  EXPECT_EQ(f->create_plugin(f, nullptr, d->id), nullptr);
  const clap_plugin_t* p = f->create_plugin(f, &host.clap, d->id);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->desc, d);
  EXPECT_NE(p->plugin_data, nullptr);
  // This plug-in was created directly and never initialised, so destroy has to work without a
  // preceding init.
  p->destroy(p);
}

TEST(ClapPlugin, ExtensionLookup) {
  Instance in;
  for (const char* id : {"clap.params", "clap.audio-ports", "clap.render", "clap.gui", "clap.latency", "clap.note-name",
                         "clap.note-ports", "clap.state", "clap.tail", "clap.thread-pool", "clap.timer-support",
                         "clap.voice-info", "clap.posix-fd-support"})
    EXPECT_NE(in.plugin->get_extension(in.plugin, id), nullptr) << id;
  // Wrong case, a letter short, a letter long, empty, and last a genuine CLAP extension that this
  // plug-in does not offer.
  for (const char* id : {"CLAP.params", "clap.param", "clap.paramsx", "", "clap.audio-ports-config"})
    EXPECT_EQ(in.plugin->get_extension(in.plugin, id), nullptr) << id;
  EXPECT_EQ(in.plugin->get_extension(in.plugin, nullptr), nullptr);
  EXPECT_EQ(in.plugin->get_extension(nullptr, "clap.params"), nullptr);
}

TEST(ClapPlugin, InitRegistersTheIdleTimer) {
  Instance in;
  ASSERT_EQ(in.host.timers.size(), 1u);
  EXPECT_EQ(in.host.timers.begin()->second, 33u);
  // release hands the plug-in over so that the test can destroy it while in.host is still alive;
  // only then can the timer list be checked for what destroy unregistered.
  const clap_plugin_t* p = in.release();
  p->destroy(p);
  EXPECT_TRUE(in.host.timers.empty());
}

TEST(ClapPlugin, PortsRenderLatencyTailVoices) {
  Instance in;
  const auto* ports = in.ext<clap_plugin_audio_ports_t>("clap.audio-ports");
  EXPECT_EQ(ports->count(in.plugin, true), 0u);
  ASSERT_EQ(ports->count(in.plugin, false), 2u);
  clap_audio_port_info_t info{};
  ASSERT_TRUE(ports->get(in.plugin, 0, false, &info));
  // 9 is 1 + 8: the main port, and the requirement that ports share one sample size. The second
  // port below has only the 8, since a plug-in has one main output.
  EXPECT_EQ(info.flags, 9u);
  EXPECT_EQ(info.channel_count, 2u);
  EXPECT_STREQ(info.port_type, "stereo");
  // CLAP's invalid id: with no inputs there is no port to process in place with.
  EXPECT_EQ(info.in_place_pair, 0xFFFFFFFFu);
  ASSERT_TRUE(ports->get(in.plugin, 1, false, &info));
  EXPECT_EQ(info.flags, 8u);
  // Valid indices are 0 and 1, so 2 is the first one past the end.
  EXPECT_FALSE(ports->get(in.plugin, 2, false, &info));
  EXPECT_FALSE(ports->get(in.plugin, 0, false, nullptr));

  const auto* render = in.ext<clap_plugin_render_t>("clap.render");
  EXPECT_FALSE(render->has_hard_realtime_requirement(in.plugin));
  EXPECT_TRUE(render->set(in.plugin, CLAP_RENDER_OFFLINE));
  // The modes are 0 for realtime and 1 for offline, which makes 2 the first unknown value. It must
  // be refused, and a valid mode must still be accepted afterwards.
  EXPECT_FALSE(render->set(in.plugin, 2));
  EXPECT_TRUE(render->set(in.plugin, CLAP_RENDER_REALTIME));

  EXPECT_EQ(in.ext<clap_plugin_latency_t>("clap.latency")->get(in.plugin), 0u);
  EXPECT_EQ(in.ext<clap_plugin_tail_t>("clap.tail")->get(in.plugin), 0u);

  clap_voice_info_t voices{};
  ASSERT_TRUE(in.ext<clap_plugin_voice_info_t>("clap.voice-info")->get(in.plugin, &voices));
  EXPECT_EQ(voices.voice_count, voices.voice_capacity);
  // No flag set means that overlapping notes on the same key and channel are not announced as
  // supported.
  EXPECT_EQ(voices.flags, 0u);

  const auto* notes = in.ext<clap_plugin_note_ports_t>("clap.note-ports");
  EXPECT_EQ(notes->count(in.plugin, true), 1u);
  EXPECT_EQ(notes->count(in.plugin, false), 1u);  // the test instrument echoes note-ons
  clap_note_port_info_t np{};
  ASSERT_TRUE(notes->get(in.plugin, 0, true, &np));
  EXPECT_STREQ(np.name, "Midi In");
  // Dialects are bits: 1 for CLAP notes and 2 for MIDI, so 3 accepts both, and the preferred 2
  // asks the host for MIDI.
  EXPECT_EQ(np.supported_dialects, 3u);
  EXPECT_EQ(np.preferred_dialect, 2u);
  ASSERT_TRUE(notes->get(in.plugin, 0, false, &np));
  EXPECT_STREQ(np.name, "Midi Out");
  EXPECT_FALSE(notes->get(in.plugin, 1, true, &np));
}

TEST(ClapPlugin, ParametersAndTheirTexts) {
  Instance in;
  const auto* params = in.ext<clap_plugin_params_t>("clap.params");
  ASSERT_EQ(params->count(in.plugin), 2u);
  clap_param_info_t info{};
  ASSERT_TRUE(params->get_info(in.plugin, 1, &info));
  EXPECT_EQ(info.id, 1u);
  EXPECT_EQ(info.flags, CLAP_PARAM_IS_AUTOMATABLE);
  EXPECT_NE(info.cookie, nullptr);
  EXPECT_EQ(info.min_value, 0);
  EXPECT_EQ(info.max_value, 1);
  EXPECT_DOUBLE_EQ(info.default_value, 0.5);  // tuning -12 .. 12 semitones, default 0
  EXPECT_GT(std::strlen(info.name), 0u);
  // get_info takes an index, whereas the calls below take a parameter id; here both happen to be 1
  // for the tuning.
  EXPECT_FALSE(params->get_info(in.plugin, 2, &info));

  double v = -1;
  ASSERT_TRUE(params->get_value(in.plugin, 1, &v));
  EXPECT_DOUBLE_EQ(v, 0.5);
  char text[64];
  // 0.75 on the scale of -12 to 12 is -12 + 0.75 * 24 = 6 semitones. The text is parsed back with
  // a tolerance because it may carry fewer digits than the value.
  ASSERT_TRUE(params->value_to_text(in.plugin, 1, 0.75, text, sizeof text));
  double back = -1;
  ASSERT_TRUE(params->text_to_value(in.plugin, 1, text, &back));
  EXPECT_NEAR(back, 0.75, 1e-3) << text;
  ASSERT_TRUE(params->value_to_text(in.plugin, 1, 0.1, text, sizeof text));
  // The text needs at least two characters, otherwise the two-byte buffer below would hold it
  // whole and nothing would be cut.
  ASSERT_GT(std::strlen(text), 1u) << text;
  // Filled with 'x' so that the terminator found in the last byte must have been written by the
  // call.
  char tiny[2] = {'x', 'x'};
  ASSERT_TRUE(params->value_to_text(in.plugin, 1, 0.1, tiny, sizeof tiny));
  EXPECT_EQ(tiny[0], text[0]) << "cut to fit";
  EXPECT_EQ(tiny[1], 0) << "and terminated";
  EXPECT_FALSE(params->get_value(in.plugin, 1, nullptr));
  EXPECT_FALSE(params->text_to_value(in.plugin, 1, "not a number at all", &back));
}

TEST(ClapProcess, ANoteGivesASineAtItsPitch) {
  Instance in;
  in.activate(48000, 512);
  Events events;
  // Key 69 is A4, 440 Hz.
  events.note(CLAP_EVENT_NOTE_ON, 0, 0, 69, 1.0);
  const Block b = in.process(4800, events);
  // Zero crossings over 0.1 s of A4.
  int crossings = 0;
  // A sine changes sign twice a period. 4800 frames at 48000 Hz last 0.1 s, so 440 Hz gives about
  // 88 crossings, and 88 / 2 / 0.1 = 440. One crossing more or less moves the result by 5 Hz, so
  // the tolerance of 15 allows for three.
  for (std::size_t i = 1; i < b.left.size(); ++i) crossings += (b.left[i - 1] < 0) != (b.left[i] < 0);
  EXPECT_NEAR(crossings / 2.0 / 0.1, 440.0, 15.0);
  // Crossings say nothing about loudness: a nearly silent tone would pass the check above.
  EXPECT_GT(b.peak(), 0.05f);
}

TEST(ClapProcess, EventConversion) {
  // What the instrument echoes to its MIDI output is what it received.
  ::setenv("KV_TESTSYNTH_ECHO_ALL", "1", 1);
  // The echo variable is set only while this instance is built, so instances made later do not
  // inherit it.
  Instance in;
  ::unsetenv("KV_TESTSYNTH_ECHO_ALL");
  in.activate(48000, 256);
  // One conversion: make queues the events, and expected lists the MIDI messages they become, in
  // order. An empty list means that the event is dropped.
  struct Case {
    const char* what;
    std::function<void(Events&)> make;
    std::vector<std::array<int, 3>> expected;
  };
  // Statuses carry the channel in the low four bits: a note-on for channel 3 is 0x90 + 3 = 0x93.
  // Values of 0 to 1 scale to 0 to 127 and lose their fraction, so 0.5 gives 63.5 and then 63. The
  // bend is 14 bits, low seven first: its centre 8192 is {0, 64} and its top 16383 is {127, 127},
  // reached at two semitones. Raw data bytes lose their top bit, so 0xC0 becomes 0x40.
  const Case cases[] = {
      {"note-on, full velocity", [](Events& e) { e.note(CLAP_EVENT_NOTE_ON, 17, 3, 60, 1.0); }, {{0x93, 60, 127}}},
      {"note-on, half velocity", [](Events& e) { e.note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 0.5); }, {{0x90, 60, 63}}},
      {"note-on past full velocity saturates", [](Events& e) { e.note(CLAP_EVENT_NOTE_ON, 0, 0, 61, 3.0); }, {{0x90, 61, 127}}},
      {"note-on on a wildcard channel is skipped", [](Events& e) { e.note(CLAP_EVENT_NOTE_ON, 0, -1, 60, 1.0); }, {}},
      {"note-on key out of range is skipped", [](Events& e) { e.note(CLAP_EVENT_NOTE_ON, 0, 0, 128, 1.0); }, {}},
      {"choke is a note-off", [](Events& e) { e.note(CLAP_EVENT_NOTE_CHOKE, 0, 2, 64, 0.0); }, {{0x82, 64, 0}}},
      {"note end is ignored", [](Events& e) { e.note(CLAP_EVENT_NOTE_END, 0, 2, 64, 0.0); }, {}},
      {"pan expression", [](Events& e) { e.expression(CLAP_NOTE_EXPRESSION_PAN, 0, 1, 60, 0.5); }, {{0xB1, 10, 63}}},
      {"volume above 1 saturates", [](Events& e) { e.expression(CLAP_NOTE_EXPRESSION_VOLUME, 0, 0, 60, 4.0); }, {{0xB0, 7, 127}}},
      {"no detune is the bend's centre", [](Events& e) { e.expression(CLAP_NOTE_EXPRESSION_TUNING, 0, 0, 60, 0.0); }, {{0xE0, 0, 64}}},
      {"two semitones up is the top", [](Events& e) { e.expression(CLAP_NOTE_EXPRESSION_TUNING, 0, 0, 60, 2.0); }, {{0xE0, 127, 127}}},
      {"far down saturates", [](Events& e) { e.expression(CLAP_NOTE_EXPRESSION_TUNING, 0, 0, 60, -24.0); }, {{0xE0, 0, 0}}},
      {"pressure", [](Events& e) { e.expression(CLAP_NOTE_EXPRESSION_PRESSURE, 0, 5, 70, 1.0); }, {{0xA5, 70, 127}}},
      {"expression 4 makes nothing", [](Events& e) { e.expression(CLAP_NOTE_EXPRESSION_EXPRESSION, 0, 0, 60, 1.0); }, {}},
      {"raw MIDI keeps its status, data to 7 bits", [](Events& e) { e.midi(0, 0x91, 0xC0, 0x80); }, {{0x91, 0x40, 0x00}}},
      {"events of another space are not ours", [](Events& e) { e.note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 1.0, 7); }, {}},
  };
  // The cases share one instance, and notes started by earlier ones may still sound. That does not
  // matter, as only the MIDI echoed by a case's own block is compared.
  for (const Case& c : cases) {
    Events events;
    c.make(events);
    const Block b = in.process(256, events);
    std::vector<std::array<int, 3>> got;
    for (const auto& m : b.midi) got.push_back({m[0], m[1], m[2]});
    EXPECT_EQ(got, c.expected) << c.what;
  }

  // A wildcard note-off releases its key on every channel; a wildcard key is controller 123.
  Events off;
  off.note(CLAP_EVENT_NOTE_OFF, 0, -1, 60, 0.0);
  // Channel -1 stands for all 16 channels, hence 16 messages for the one event.
  EXPECT_EQ(in.process(64, off).midi.size(), 16u);
  Events all;
  all.note(CLAP_EVENT_NOTE_OFF, 0, 4, -1, 0.0);
  const Block b = in.process(64, all);
  ASSERT_EQ(b.midi.size(), 1u);
  // 0xB4 is a control change on channel 4, the one the event named, and controller 123 is all
  // notes off. One message covers the keys, rather than 128 note-offs.
  EXPECT_EQ(b.midi[0], (std::array<int, 3>{0xB4, 123, 0}));
}

TEST(ClapProcess, ParameterEventsAndTransport) {
  Instance in;
  in.activate(48000, 256);
  const auto* params = in.ext<clap_plugin_params_t>("clap.params");
  Events e;
  e.param(1, 0.25);
  e.param(1, 0.75);  // the later wins before rendering
  e.paramMod(0, 0.5);  // modulation never moves a parameter
  e.param(99, 0.5);    // no such parameter: skipped, the block still renders
  in.process(64, e);
  // -1 lies outside the range of 0 to 1, so a value still at -1 would show that get_value wrote
  // nothing.
  double level = -1, tune = -1;
  params->get_value(in.plugin, 0, &level);
  params->get_value(in.plugin, 1, &tune);
  EXPECT_DOUBLE_EQ(tune, 0.75);
  EXPECT_NE(level, -1);
  // The level after the first block is the baseline for a second block that carries nothing but
  // modulation.
  const double before = level;
  Events mods;
  mods.paramMod(0, 0.3);
  in.process(64, mods);
  params->get_value(in.plugin, 0, &level);
  EXPECT_DOUBLE_EQ(level, before);

  // Flush converts without rendering.
  Events flushed;
  flushed.param(1, 0.5);
  Output out;
  // The new value must be readable as soon as flush returns, with no process call in between.
  params->flush(in.plugin, &flushed.list, &out.list);
  params->get_value(in.plugin, 1, &tune);
  EXPECT_DOUBLE_EQ(tune, 0.5);

  // An out-list whose pushes fail does not stop the flush.
  Output refusing;
  refusing.refuse = true;
  // flush returns nothing, so the check here is that the call comes back.
  params->flush(in.plugin, &flushed.list, &refusing.list);
}


TEST(ClapState, RestoresIntoANewInstanceWithEqualBytesAndRender) {
  // Declared outside the block below so that the bytes outlive the instance that wrote them: the
  // state must load after its source has been destroyed.
  MemoryStreams saved;
  {
    Instance a;
    a.activate(48000, 256);
    Events e;
    e.param(0, 0.3);
    e.param(1, 0.6);
    // Parameter changes arrive as events, so a block has to be processed before the save can
    // contain them.
    a.process(64, e);
    const auto* state = a.ext<clap_plugin_state_t>("clap.state");
    saved.writeLimit = 7;  // a host taking a few bytes at a time gets them all
    ASSERT_TRUE(state->save(a.plugin, &saved.out));
  }
  // Without this, two empty saves would compare equal and prove nothing.
  ASSERT_FALSE(saved.bytes.empty());
  Instance b;
  b.activate(48000, 256);
  const auto* state = b.ext<clap_plugin_state_t>("clap.state");
  ASSERT_TRUE(state->load(b.plugin, &saved.in));
  MemoryStreams again;
  ASSERT_TRUE(state->save(b.plugin, &again.out));
  // Equal bytes require both that the load restored everything the save holds and that saving the
  // same state twice gives the same output.
  EXPECT_EQ(again.bytes, saved.bytes);
  double tune = 0;
  b.ext<clap_plugin_params_t>("clap.params")->get_value(b.plugin, 1, &tune);
  EXPECT_NEAR(tune, 0.6, 1e-6);

  // A read failing half-way answers false and changes nothing.
  Instance c;
  MemoryStreams broken;
  broken.bytes = saved.bytes;
  // The fresh instance has the tuning's default of 0.5 and the saved state holds 0.6, so a load
  // that applied values before it had read everything would show in the comparison.
  broken.failReadAfter = std::int64_t(saved.bytes.size() / 2);
  double before = 0, after = 0;
  c.ext<clap_plugin_params_t>("clap.params")->get_value(c.plugin, 1, &before);
  EXPECT_FALSE(c.ext<clap_plugin_state_t>("clap.state")->load(c.plugin, &broken.in));
  c.ext<clap_plugin_params_t>("clap.params")->get_value(c.plugin, 1, &after);
  EXPECT_EQ(before, after);

  // A host that takes nothing fails the save instead of hanging it.
  MemoryStreams stuck;
  // Each write takes zero bytes. A save that merely retried until all was written would loop for
  // ever, so no progress has to count as failure.
  stuck.writeLimit = 0;
  EXPECT_FALSE(state->save(b.plugin, &stuck.out));
}

TEST(ClapState, TwoInstancesSavingAtOnceBothRestore) {
  Instance a, b;
  a.activate(48000, 64);
  b.activate(48000, 64);
  // Values far apart, so that state leaking from one save into the other shows up as the wrong
  // tuning.
  Events ea, eb;
  ea.param(1, 0.1);
  eb.param(1, 0.9);
  a.process(16, ea);
  b.process(16, eb);
  MemoryStreams sa, sb;
  bool okA = false, okB = false;
  // Each thread has its own instance, stream and flag; whatever the two saves still share lies
  // within the module.
  std::thread ta([&] { okA = a.ext<clap_plugin_state_t>("clap.state")->save(a.plugin, &sa.out); });
  std::thread tb([&] { okB = b.ext<clap_plugin_state_t>("clap.state")->save(b.plugin, &sb.out); });
  ta.join();
  tb.join();
  // The flags are plain bools, and reading them is sound only after both joins.
  ASSERT_TRUE(okA && okB);
  // Loaded one after the other into fresh instances, so neither result can come from the instance
  // that was saved or from the other load.
  for (auto [streams, expected] : {std::pair{&sa, 0.1}, std::pair{&sb, 0.9}}) {
    Instance c;
    ASSERT_TRUE(c.ext<clap_plugin_state_t>("clap.state")->load(c.plugin, &streams->in));
    double tune = 0;
    c.ext<clap_plugin_params_t>("clap.params")->get_value(c.plugin, 1, &tune);
    EXPECT_NEAR(tune, expected, 1e-6);
  }
}

TEST(ClapGui, ApiAndSizes) {
  Instance in;
  const auto* gui = in.ext<clap_plugin_gui_t>("clap.gui");
  EXPECT_TRUE(gui->is_api_supported(in.plugin, "x11", false));
  EXPECT_FALSE(gui->is_api_supported(in.plugin, "x11", true));
  EXPECT_FALSE(gui->is_api_supported(in.plugin, "win32", false));
  const char* api = nullptr;
  // Starts as true, the opposite of the expected answer, so that the check below proves the call
  // wrote it.
  bool floating = true;
  ASSERT_TRUE(gui->get_preferred_api(in.plugin, &api, &floating));
  EXPECT_STREQ(api, "x11");
  EXPECT_FALSE(floating);
  // create must refuse the same combinations that is_api_supported denies, as a host may call it
  // without asking first.
  EXPECT_FALSE(gui->create(in.plugin, "win32", false));
  EXPECT_FALSE(gui->create(in.plugin, "x11", true));
  EXPECT_FALSE(gui->set_scale(in.plugin, 2.0));
  EXPECT_TRUE(gui->can_resize(in.plugin));
  // Both ways, freely: a host that reads the hints before passing its window's size on must
  // hear it may.
  clap_gui_resize_hints_t hints{};
  ASSERT_TRUE(gui->get_resize_hints(in.plugin, &hints));
  EXPECT_TRUE(hints.can_resize_horizontally);
  EXPECT_TRUE(hints.can_resize_vertically);
  EXPECT_FALSE(hints.preserve_aspect_ratio);
  // Only the api name is filled in and the handle stays zero: a window of another system is
  // refused.
  clap_window_t other{};
  other.api = "cocoa";
  EXPECT_FALSE(gui->set_parent(in.plugin, &other));
  EXPECT_FALSE(gui->set_transient(in.plugin, &other));

  std::uint32_t w = 0, h = 0;
  if (gui->create(in.plugin, "x11", false)) {  // built with the test editor
    ASSERT_TRUE(gui->get_size(in.plugin, &w, &h));
    EXPECT_EQ(w, 400u);
    EXPECT_EQ(h, 300u);
    // Sizes are raised to the editor's least (200 x 150), not to the one it has: a window made
    // smaller is followed down to it.
    const struct {
      // The requested size, then the size expected back. Width and height are raised separately:
      // 300 x 100 keeps its width and becomes 300 x 150. In the last row w and h are the variables
      // above, still 400 x 300, so 600 x 400 must pass unchanged.
      std::uint32_t w, h, adjustedW, adjustedH;
    } sizes[] = {{100, 100, 200, 150}, {300, 100, 300, 150}, {250, 200, 250, 200}, {w + 200, h + 100, w + 200, h + 100}};
    for (const auto& k : sizes) {
      // adjust_size overwrites its arguments, so it works on copies and the request stays
      // available for the failure message.
      std::uint32_t aw = k.w, ah = k.h;
      ASSERT_TRUE(gui->adjust_size(in.plugin, &aw, &ah));
      EXPECT_EQ(aw, k.adjustedW) << k.w << " x " << k.h;
      EXPECT_EQ(ah, k.adjustedH) << k.w << " x " << k.h;
      EXPECT_TRUE(gui->set_size(in.plugin, aw, ah)) << "an adjusted size is taken";
      // Read back from the plug-in, because a true from set_size alone would not show that the
      // size took effect.
      std::uint32_t gw = 0, gh = 0;
      ASSERT_TRUE(gui->get_size(in.plugin, &gw, &gh));
      EXPECT_EQ(gw, aw);
      EXPECT_EQ(gh, ah);
    }
    // set_size does not raise a size below the least one, it refuses it; a host has to go through
    // adjust_size first.
    EXPECT_FALSE(gui->set_size(in.plugin, 100, 100));
    gui->destroy(in.plugin);
  }

  // Without the host's timer and descriptor support there is no editor.
  Instance bare([](Host& h) { h.offerFds = false; });
  EXPECT_FALSE(bare.ext<clap_plugin_gui_t>("clap.gui")->create(bare.plugin, "x11", false));
}

TEST(ClapGuard, EveryCallbackAnswersFalseZeroOrNullWhenTheInstrumentThrows) {
  ::setenv("KV_TESTSYNTH_THROW", "saveState,loadState,keyName,parameterText,prepare", 1);
  // The listed instrument calls throw for this instance only. An exception must not cross the C
  // interface, so each has to come back as a plain failure value.
  Instance in;
  ::unsetenv("KV_TESTSYNTH_THROW");
  EXPECT_FALSE(in.plugin->activate(in.plugin, 48000, 1, 256)) << "prepare throws";
  MemoryStreams s;
  EXPECT_FALSE(in.ext<clap_plugin_state_t>("clap.state")->save(in.plugin, &s.out));
  // Gives the load something to read, so that an empty stream is not the reason it fails.
  s.bytes = "anything";
  EXPECT_FALSE(in.ext<clap_plugin_state_t>("clap.state")->load(in.plugin, &s.in));
  char text[32];
  EXPECT_FALSE(in.ext<clap_plugin_params_t>("clap.params")->value_to_text(in.plugin, 0, 0.5, text, sizeof text));
  // Null arguments and null plug-ins are refused, never followed.
  EXPECT_EQ(in.plugin->process(in.plugin, nullptr), CLAP_PROCESS_ERROR);
  EXPECT_FALSE(in.plugin->init(nullptr));
  EXPECT_EQ(in.ext<clap_plugin_params_t>("clap.params")->count(nullptr), 0u);
  // Not null itself, but its plugin_data is, so checking the plug-in pointer alone would not be
  // enough.
  clap_plugin_t hollow{};
  EXPECT_FALSE(in.ext<clap_plugin_params_t>("clap.params")->get_value(&hollow, 0, nullptr));
}

// A real host's scanner, where the machine has it: Qtractor's lists the class.
TEST(ClapRealHost, QtractorScansTheModule) {
  // Where the scanner sits on 64-bit x86 Debian-style systems; elsewhere the test is skipped
  // rather than failed.
  const char* scanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
  if (::access(scanner, X_OK) != 0) GTEST_SKIP() << "Qtractor's plug-in scanner is not installed";
  // A host built without the sanitizers loads our sanitized module only with their runtimes first.
  const std::string preload = HostTest::sanitizerPreload();
  // The scanner reads the type and path of a module from its input. The timeout ends a scan that
  // hangs, and leak detection is off because its report would land in the captured output, which
  // includes stderr.
  const std::string out = run("echo 'CLAP:" + std::string(KV_CLAP_TEST_MODULE) + "' | LD_PRELOAD='" + preload +
                              "' ASAN_OPTIONS=detect_leaks=0 timeout 60 " + scanner + " 2>&1");
  const clap_plugin_factory_t* f = module().factory();
  const std::string name = f->get_plugin_descriptor(f, 0)->name;
  // rfind with position 0 matches only at the very start, so any warning printed before the class
  // line fails the test, and the output is shown.
  EXPECT_EQ(out.rfind("CLAP|" + name + "|", 0), 0u) << out;
  EXPECT_NE(out.find("GUI"), std::string::npos) << out;
}
