// The product's deliverables as hosts load them: the editor opened in a host window of ours
// under Xvfb through each format's view (a VST3 view, the CLAP gui, the VST 2.4 editor opcodes),
// sized, served by the host's loop, closed, and opened again a hundred times. Then what every
// host reads of the parameters (each one's default is what a fresh instance reports; the
// automation slots' texts), the VST3 root unit's name, a state saved through host streams that
// cannot seek, and the VST3 state over a host stream that takes fewer bytes than it is given.
#include "claphost.h"
#include "vst2host.h"
#include "vst3host.h"

#include "datahome.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using OMTest::dataHome;

using KVUiTest::sharedServer;

// The editor measures its text with the pinned test fonts, as the toolkit's own tests do.
[[maybe_unused]] const bool fontsPinned = (::setenv("FONTCONFIG_FILE", KVUI_TEST_FONTS "/fonts.conf", 1), true);
// Nobody answers the first opening's questions here.
[[maybe_unused]] const bool headless = (::setenv("VST_TEST_HEADLESS", "1", 1), true);

void* asPointer(xcb_window_t w) { return reinterpret_cast<void*>(std::uintptr_t(w)); }

// The editor's design size at 96 dpi, in host pixels; the frame's skin may add a border.
constexpr int editorWidth = 900, editorHeight = 600;
constexpr int openings = 100;

// Every test's X server at 96 dpi, or a skip.
bool xServer() {
  if (!sharedServer().connection()) return false;
  sharedServer().setDpi(96);
  return true;
}

// The product's first VST3 class, made and initialised.
struct ProductVst3 : ::testing::Test {
  static KVTest::Vst3::PClassInfo firstClass() {
    using namespace KVTest::Vst3;
    Ptr<IPluginFactory> factory(testModule().factory());
    PClassInfo info{};
    if (!factory || factory->getClassInfo(0, &info) != kResultOk) throw std::runtime_error("no class");
    return info;
  }
  void SetUp() override { ASSERT_EQ(in.component->initialize(host.unknown()), KVTest::Vst3::kResultOk); }
  KVTest::Vst3::PClassInfo info = firstClass();
  KVTest::Vst3::HostApplication host;
  KVTest::Vst3::Instance in{nullptr, info.cid};
};

// The view opens in the host's window at the editor's size, keeps its minimum, is served through
// the frame's run loop, and opens again after each removal.
TEST(ProductVst3View, OpensInTheHostWindowAndAgain) {
  using namespace KVTest::Vst3;
  if (!xServer()) GTEST_SKIP() << "no X server and no Xvfb";
  const xcb_window_t parent = sharedServer().hostWindow(1200, 800);
  // The frame outlives the instance, whose dispatcher reaches its run loop to the end.
  HostApplication host;
  PlugFrame frame;
  Instance in{nullptr, ProductVst3::firstClass().cid};
  ASSERT_EQ(in.component->initialize(host.unknown()), kResultOk);
  IPlugView* view = in.controller->createView("editor");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->setFrame(&frame), kResultOk);
  ViewRect r{};
  ASSERT_EQ(view->getSize(&r), kResultOk);
  const int width = r.right - r.left, height = r.bottom - r.top;
  EXPECT_GE(width, editorWidth);
  EXPECT_GE(height, editorHeight);
  for (int i = 0; i < openings; ++i) {
    SCOPED_TRACE("opening " + std::to_string(i));
    ASSERT_EQ(view->attached(asPointer(parent), "X11EmbedWindowID"), kResultOk);
    ASSERT_EQ(sharedServer().children(parent, 1), 1);
    ASSERT_EQ(frame.loop.handlers.size(), 1u);
    frame.loop.handlers[0].first->onFDIsSet(frame.loop.handlers[0].second);
    frame.loop.tick();
    if (i == 0) {
      // The least size, at most the opening's; a width below it is raised to it, the height kept.
      ViewRect least{0, 0, 1, 1};
      EXPECT_EQ(view->checkSizeConstraint(&least), kResultFalse);
      EXPECT_LE(least.right, width);
      EXPECT_LE(least.bottom, height);
      ViewRect small{0, 0, 300, height + 100};
      EXPECT_EQ(view->checkSizeConstraint(&small), kResultFalse);
      EXPECT_EQ(small.right, least.right) << "only the part too small is raised";
      EXPECT_EQ(small.bottom, height + 100);
      // The host's size is taken, and reported back; one below the least is refused.
      ViewRect bigger{0, 0, width + 100, height + 100};
      EXPECT_EQ(view->onSize(&bigger), kResultOk);
      ViewRect tiny{0, 0, 50, 50};
      EXPECT_EQ(view->onSize(&tiny), kResultFalse);
      ViewRect now{};
      ASSERT_EQ(view->getSize(&now), kResultOk);
      EXPECT_EQ(now.right - now.left, width + 100);
      EXPECT_EQ(now.bottom - now.top, height + 100);
      ViewRect back{0, 0, width, height};
      EXPECT_EQ(view->onSize(&back), kResultOk);
    }
    ASSERT_EQ(view->removed(), kResultOk);
    ASSERT_EQ(sharedServer().children(parent, 0), 0);
    EXPECT_TRUE(frame.loop.handlers.empty());
  }
  EXPECT_EQ(view->setFrame(nullptr), kResultOk);
  view->release();
  EXPECT_GE(in.controller->getParameterCount(), 128) << "the controller answers on: the 128 slots and more";
  EXPECT_EQ(in.component->terminate(), kResultOk);
}

// Whichever write the stream refuses, the last one included (the wrapper's final flush: the
// product does not flush its stream itself), getState fails instead of answering success over
// a cut state.
TEST_F(ProductVst3, StateOnAStreamThatWritesLessFails) {
  using namespace KVTest::Vst3;
  MemoryStream whole;
  ASSERT_EQ(in.component->getState(&whole), kResultOk);
  const auto size = std::int64_t(whole.data.size());
  ASSERT_GT(size, 2);
  for (std::int64_t limit : {std::int64_t(0), std::int64_t(1), size / 2, size - 1}) {
    SCOPED_TRACE(std::to_string(limit) + " of " + std::to_string(size) + " bytes");
    MemoryStream cut;
    cut.writeLimit = limit;
    const tresult r = in.component->getState(&cut);
    EXPECT_NE(r, kResultOk);
    EXPECT_EQ(cut.count, 0) << "the stream's reference went back";
  }
  MemoryStream again;
  again.writeLimit = size;
  EXPECT_EQ(in.component->getState(&again), kResultOk);
  EXPECT_EQ(again.data.size(), whole.data.size());
  EXPECT_EQ(in.component->terminate(), kResultOk);
}

// The gui from create to destroy, a hundred times: embedded in an X11 window, shown, resized,
// hidden; the module's descriptor and timer registered while it lives.
TEST(ProductModules, ClapGuiOpensInTheHostWindowAndAgain) {
  using namespace KVTest::Clap;
  if (!xServer()) GTEST_SKIP() << "no X server and no Xvfb";
  const xcb_window_t parent = sharedServer().hostWindow(1200, 800);
  Instance in;
  const auto* gui = in.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
  ASSERT_NE(gui, nullptr);
  EXPECT_TRUE(gui->is_api_supported(in.plugin, "x11", false));
  EXPECT_NE(in.plugin->get_extension(in.plugin, CLAP_EXT_PARAMS), nullptr) << "the others stay";
  clap_window_t window{};
  window.api = "x11";
  window.x11 = parent;
  for (int i = 0; i < openings; ++i) {
    SCOPED_TRACE("opening " + std::to_string(i));
    ASSERT_TRUE(gui->create(in.plugin, "x11", false));
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(in.plugin, &w, &h));
    EXPECT_GE(w, std::uint32_t(editorWidth));
    EXPECT_GE(h, std::uint32_t(editorHeight));
    ASSERT_TRUE(gui->set_parent(in.plugin, &window));
    EXPECT_TRUE(gui->show(in.plugin));
    ASSERT_EQ(sharedServer().children(parent, 1), 1);
    if (i == 0) {
      // A host's window made small: the editor's least size, no larger than it opened, which
      // the editor then takes; made larger, that size.
      std::uint32_t small = 100, smallH = 100;
      ASSERT_TRUE(gui->adjust_size(in.plugin, &small, &smallH));
      EXPECT_GE(small, std::uint32_t(editorWidth));
      EXPECT_GE(smallH, std::uint32_t(editorHeight));
      EXPECT_LE(small, w);
      EXPECT_LE(smallH, h);
      EXPECT_TRUE(gui->set_size(in.plugin, small, smallH));
      EXPECT_FALSE(gui->set_size(in.plugin, small - 1, smallH)) << "below its least size";
      EXPECT_TRUE(gui->set_size(in.plugin, w + 100, h + 100));
      std::uint32_t gw = 0, gh = 0;
      ASSERT_TRUE(gui->get_size(in.plugin, &gw, &gh));
      EXPECT_EQ(gw, w + 100);
      EXPECT_EQ(gh, h + 100);
      EXPECT_FALSE(gui->set_size(in.plugin, 50, 50));
      EXPECT_TRUE(gui->set_size(in.plugin, w, h));
    }
    EXPECT_FALSE(in.host.fds.empty()) << "the editor's descriptor is watched";
    const auto* fds = in.ext<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
    ASSERT_NE(fds, nullptr);
    for (const auto& [fd, flags] : std::map(in.host.fds)) fds->on_fd(in.plugin, fd, flags);
    EXPECT_TRUE(gui->hide(in.plugin));
    gui->destroy(in.plugin);
    ASSERT_EQ(sharedServer().children(parent, 0), 0);
    EXPECT_TRUE(in.host.fds.empty());
  }
  in.activate(48000, 256);
}

// The editor flag, the rectangle before opening, then open, idle and close a hundred times.
TEST(ProductModules, Vst2EditorOpensInTheHostWindowAndAgain) {
  using namespace KVTest::Vst2;
  if (!xServer()) GTEST_SKIP() << "no X server and no Xvfb";
  const xcb_window_t parent = sharedServer().hostWindow(1200, 800);
  {
    Instance in;
    EXPECT_NE(in.effect->flags & effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    ASSERT_EQ(in.call(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_GE(rect->right - rect->left, editorWidth);
    EXPECT_GE(rect->bottom - rect->top, editorHeight);
    for (int i = 0; i < openings; ++i) {
      SCOPED_TRACE("opening " + std::to_string(i));
      ASSERT_EQ(in.call(effEditOpen, 0, 0, asPointer(parent)), 1);
      ASSERT_EQ(sharedServer().children(parent, 1), 1);
      for (int k = 0; k < 2; ++k) EXPECT_EQ(in.call(effEditIdle), 0);
      in.call(effEditClose);
      ASSERT_EQ(sharedServer().children(parent, 0), 0);
    }
    in.resume();
    EXPECT_EQ(in.process(64).size(), std::size_t(in.effect->numOutputs));
    // Left open: closing the effect takes the window away.
    ASSERT_EQ(in.call(effEditOpen, 0, 0, asPointer(parent)), 1);
  }
  EXPECT_EQ(sharedServer().children(parent, 0), 0);
}

// A state of the product's own layout holding one embedded wave (8,000 frames of 16-bit mono):
// larger than the state writer's buffer, so writing it again must patch sizes behind it.
struct ToneState {
  std::string pcm;
  std::string bytes;
  ToneState() {
    for (int i = 0; i < 8000; ++i) {
      const auto v = std::int16_t(std::lround(12000 * std::sin(2 * 3.14159265358979 * 440 * i / 48000.0)));
      pcm.push_back(char(v & 0xFF));
      pcm.push_back(char((v >> 8) & 0xFF));
    }
    const std::string wav = riff("RIFF", "WAVE" + riff("fmt ", fmt()) + riff("data", pcm));
    const std::string file = riff("file", riff(std::string("url\0", 4), "") + riff("time", std::string(8, '\0')) +
                                              riff("size", std::string(8, '\0')));
    bytes = riff("vers", le32(30800)) + riff("wave", file + riff("data", wav) + riff("name", "tone"));
  }
  static std::string le32(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  }
  static std::string riff(const std::string& id, const std::string& payload) {
    std::string c = id + le32(std::uint32_t(payload.size())) + payload;
    if (payload.size() % 2) c.push_back('\0');
    return c;
  }
  static std::string fmt() {
    return std::string("\x01\x00\x01\x00", 4) + le32(48000) + le32(96000) + std::string("\x02\x00\x10\x00", 4);
  }
};

// ---- VST3

// Run by the next test under strace: loads the product's module the way a scanning host does.
TEST(ProductLoad, DISABLED_LoadOnly) {
  void* h = dlopen(KV_VST3_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(h, "ModuleEntry"));
  ASSERT_TRUE(entry && entry(h));
}

// With the editor linked in, loading still reaches no X server and reads no file but system
// libraries and locale data: no display, no fonts. (The loading run's own data folder, which
// its test environment removes at the end, is its own.)
TEST(ProductLoad, LoadingTouchesNoWindowSystemAndNoUserFile) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  const auto touched =
      KVTest::Vst3::touchedWhileLoading("ProductLoad.DISABLED_LoadOnly", KV_VST3_TEST_MODULE, {(dataHome().parent_path() / "omdata-").string()});
  ASSERT_TRUE(touched) << "the load under strace failed or never loaded the module";
  EXPECT_EQ(*touched, std::vector<std::string>{});
}

struct Vst3Product {
  KVTest::Vst3::HostApplication host;
  std::unique_ptr<KVTest::Vst3::Instance> in;
  Vst3Product() {
    using namespace KVTest::Vst3;
    Ptr<IPluginFactory> factory(testModule().factory());
    PClassInfo info{};
    if (factory->getClassInfo(0, &info) != kResultOk) throw std::runtime_error("no class");
    in = std::make_unique<Instance>(nullptr, info.cid);
    if (in->component->initialize(host.unknown()) != kResultOk) throw std::runtime_error("initialize");
  }
  ~Vst3Product() { in->component->terminate(); }
};

TEST(ProductModules, Vst3DefaultsAreWhatAFreshInstanceReports) {
  using namespace KVTest::Vst3;
  Vst3Product p;
  IEditController& c = *p.in->controller;
  const int32 count = c.getParameterCount();
  ASSERT_GT(count, 128 + 16 * 130);
  int bends = 0;
  for (int32 i = 0; i < count; ++i) {
    ParameterInfo info{};
    ASSERT_EQ(c.getParameterInfo(i, info), kResultOk) << i;
    SCOPED_TRACE(text(info.title));
    EXPECT_GE(info.stepCount, 0);
    EXPECT_NEAR(info.defaultNormalizedValue, c.getParamNormalized(info.id), 1e-12);
    if (text(info.shortTitle).rfind("Pitch bend", 0) == 0) {
      ++bends;
      EXPECT_EQ(info.defaultNormalizedValue, 0.5) << "at its centre, not bent down";
    }
  }
  EXPECT_EQ(bends, 16);
}

TEST(ProductModules, Vst3SlotsReadAsTheirValuesAndTheRootUnitAsTheProduct) {
  using namespace KVTest::Vst3;
  Vst3Product p;
  IEditController& c = *p.in->controller;
  for (const auto& [normalized, shown] : {std::pair{0.0, "0"}, std::pair{0.25, "0.25"}, std::pair{1.0, "1"}}) {
    String128 t{};
    ASSERT_EQ(c.getParamStringByValue(0, normalized, t), kResultOk);
    EXPECT_EQ(text(t), shown);
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(0, normalized), normalized) << "what a host stores";
    ParamValue back = -1;
    ASSERT_EQ(c.getParamValueByString(0, t, back), kResultOk);
    EXPECT_DOUBLE_EQ(back, normalized);
  }
  UnitInfo root{};
  ASSERT_EQ(p.in->units->getUnitInfo(0, root), kResultOk);
  EXPECT_EQ(text(root.name), "Ombrix");
}

TEST(ProductModules, Vst3StateGoesThroughHostStreamsThatCannotSeek) {
  using namespace KVTest::Vst3;
  const ToneState tone;
  Vst3Product a;
  MemoryStream given(std::vector<char>(tone.bytes.begin(), tone.bytes.end()));
  ASSERT_EQ(a.in->component->setState(&given), kResultOk);
  MemoryStream saved;
  saved.seekable = false;
  ASSERT_EQ(a.in->component->getState(&saved), kResultOk);
  EXPECT_EQ(saved.seeks, 0);
  const std::string bytes(saved.data.begin(), saved.data.end());
  EXPECT_NE(bytes.find(tone.pcm), std::string::npos) << "the wave's samples are in the saved state";

  // Read back from the same stream, which still cannot seek.
  Vst3Product b;
  saved.pos = 0;
  ASSERT_EQ(b.in->controller->setState(&saved), kResultOk);
  EXPECT_EQ(saved.seeks, 0);
  MemoryStream again;
  ASSERT_EQ(b.in->component->getState(&again), kResultOk);
  EXPECT_NE(std::string(again.data.begin(), again.data.end()).find(tone.pcm), std::string::npos);
}

// ---- CLAP

TEST(ProductModules, ClapDefaultsTextsAndAStateSaved) {
  using namespace KVTest::Clap;
  Instance in;
  const auto* params = in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  const std::uint32_t count = params->count(in.plugin);
  ASSERT_GE(count, 128u);
  for (std::uint32_t i = 0; i < count; ++i) {
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(in.plugin, i, &info)) << i;
    double value = -1;
    ASSERT_TRUE(params->get_value(in.plugin, info.id, &value));
    EXPECT_NEAR(info.default_value, value, 1e-7) << info.name;
  }
  char shown[64];
  ASSERT_TRUE(params->value_to_text(in.plugin, 0, 0.25, shown, sizeof shown));
  EXPECT_STREQ(shown, "0.25");
  double back = -1;
  ASSERT_TRUE(params->text_to_value(in.plugin, 0, "0.25", &back));
  EXPECT_DOUBLE_EQ(back, 0.25);

  // A CLAP stream cannot seek at all: the saved state must come out whole all the same.
  const ToneState tone;
  const auto* state = in.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
  MemoryStreams given;
  given.bytes = tone.bytes;
  ASSERT_TRUE(state->load(in.plugin, &given.in));
  MemoryStreams saved;
  saved.writeLimit = 1000;  // a host that takes part of each block
  ASSERT_TRUE(state->save(in.plugin, &saved.out));
  EXPECT_NE(saved.bytes.find(tone.pcm), std::string::npos);
  Instance other;
  const auto* otherState = other.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
  ASSERT_TRUE(otherState->load(other.plugin, &saved.in));
  MemoryStreams again;
  ASSERT_TRUE(otherState->save(other.plugin, &again.out));
  EXPECT_NE(again.bytes.find(tone.pcm), std::string::npos);
}

// A state whose wave file is gone still loads, and the host's own log hears which file it was.
TEST(ProductModules, ClapMissingWavesGoToTheHostsLog) {
  using namespace KVTest::Clap;
  const std::string gone = (dataHome() / "gone" / "kick.wav").string();
  const std::string file = ToneState::riff(
      "file", ToneState::riff(std::string("url\0", 4), "file://" + gone) + ToneState::riff("time", std::string(8, '\0')) +
                  ToneState::riff("size", std::string(8, '\0')));
  MemoryStreams given;
  given.bytes = ToneState::riff("vers", ToneState::le32(30800)) + ToneState::riff("wave", file + ToneState::riff("name", "kick"));
  Instance in;
  ASSERT_TRUE(in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(in.plugin, &given.in));
  ASSERT_EQ(in.host.logged.size(), 1u);
  EXPECT_EQ(in.host.logged[0].first, CLAP_LOG_WARNING);
  EXPECT_NE(in.host.logged[0].second.find("1 sample file(s) of the state are missing"), std::string::npos)
      << in.host.logged[0].second;
  EXPECT_NE(in.host.logged[0].second.find(gone), std::string::npos) << in.host.logged[0].second;
}

// ---- VST 2.4

TEST(ProductModules, Vst2SlotsStartAtTheirDefaultAndReadAsTheirValues) {
  using namespace KVTest::Vst2;
  Instance in;
  ASSERT_GE(in.effect->numParams, 128);
  for (VstInt32 i = 0; i < in.effect->numParams; ++i) EXPECT_EQ(in.effect->getParameter(in.effect, i), 0.0f) << i;
  char shown[65] = {};
  in.call(effGetParamDisplay, 0, 0, shown);
  EXPECT_STREQ(shown, "0");
  in.effect->setParameter(in.effect, 0, 0.25f);
  in.call(effGetParamDisplay, 0, 0, shown);
  EXPECT_STREQ(shown, "0.25");
}

} // namespace
