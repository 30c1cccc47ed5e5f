// The user guide's walk-through, run in the open editor in a window of a private X server, with
// a screenshot at each step: three piano tones made with sox and named by their notes are
// dropped on the slot panel from another X client, as a file manager drags them; the token
// dialog confirms with Return; the new slot's program must play each tone on its own key. The
// pictures go to $OM_GUIDE_SHOTS (scripts/guide-shots points it at docs/images), else to
// "guide" in the build folder, so that every test run remakes them.
#include <om/ui/root/ui.h>

#include <om/plugin/ombrix.h>

#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/tokens/automapper.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/filepanel/filepanel.h>
#include <om/ui/panels/regions/regionlist.h>
#include <om/ui/panels/slotpanel/slotpanel.h>

#include <kvlib/url/url.h>
#include <kvlib/version/fullversion.h>
#include <kvlib/vfs/local.h>
#include <kvplug/core/registry.h>
#include <kvplug/uix/skinnedui.h>
#include <kvui/components/frame.h>
#include <kvui/components/messageloop.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/table.h>

#include "controlx11.h"
#include "fonttest.h"
#include "testutil.h"
#include "xdndsource.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <cairo/cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

KVLib::Ref<OM::EditorRoot> makeUi(OM::Ombrix& p) { return KVLib::makeRef<OM::Ui::Ui>(p); }

std::filesystem::path shotsFolder() {
  const char* env = std::getenv("OM_GUIDE_SHOTS");
  return env && *env ? std::filesystem::path(env) : std::filesystem::path(KV_TEST_BINARY_DIR) / "guide";
}

class GuideShots : public KVTest::TempDir {
protected:
  // Room for the whole window: its least width is wider than a 1280 pixel screen. The shots
  // are cut to the editor's window once it is open, so the guide shows the editor alone.
  static constexpr int screenW = 1600, screenH = 1000;

  static void SetUpTestSuite() {
    KVUiTest::pinFonts();
    ::setenv("VST_TEST_HEADLESS", "1", 1); // no first-opening question
    server = new KVUiTest::XServer();
    why = server->start(screenW, screenH);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    KVTest::TempDir::SetUp();
    server->setDpi(96);
    parent = server->hostWindow(screenW, screenH);
  }
  void TearDown() override {
    if (server && server->host && parent) server->destroy(parent);
    KVUiTest::pumpFor(20);
  }

  void settle(int ms = 150) {
    server->sync();
    KVUiTest::pumpFor(ms);
  }
  // The centre of the component, in root coordinates.
  KVUi::Point centre(KVUi::Component& c) {
    const KVUi::Rect b = c.bounds();
    const KVUi::Point r = c.pointToRoot(KVUi::Point((b.x2 - b.x1) / 2, (b.y2 - b.y1) / 2));
    const KVUi::Point f = c.frame()->position();
    return {f.x + r.x, f.y + r.y};
  }
  void press(const char* sym) {
    const std::uint8_t code = KVUiTest::keycodeFor(*server, sym);
    server->key(code, true);
    server->key(code, false);
  }

  // The screen (every window on it) over the editor's window written as a PNG; the share of
  // pixels that differ from the most common colour, so that a blank or unpainted window fails.
  double shoot(const std::string& name) {
    const int shotW = std::clamp(shotSize.first, 1, screenW), shotH = std::clamp(shotSize.second, 1, screenH);
    const std::vector<std::uint32_t> px = server->image(server->screen->root, shotW, shotH);
    EXPECT_EQ(px.size(), std::size_t(shotW) * shotH) << name;
    if (px.empty()) return 0;
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t p : px) ++counts[p];
    std::size_t most = 0;
    for (const auto& [colour, n] : counts) most = std::max(most, n);
    std::filesystem::create_directories(shotsFolder());
    const std::filesystem::path file = shotsFolder() / (name + ".png");
    std::vector<std::uint32_t> data(px);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, shotW);
    EXPECT_EQ(stride, shotW * 4);
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(data.data()), CAIRO_FORMAT_RGB24, shotW,
                                            shotH, stride),
        cairo_surface_destroy);
    EXPECT_EQ(cairo_surface_write_to_png(surface.get(), file.c_str()), CAIRO_STATUS_SUCCESS) << file;
    return 1.0 - double(most) / double(px.size());
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t parent = 0;
  std::pair<int, int> shotSize{screenW, screenH};
};

// From a folder of WAV files to an instrument, the way the guide tells it, with the window, the
// token dialog, the key map, the wave page, the sound editor, the effects and the settings shot.
TEST_F(GuideShots, ThreeTonesDroppedOnTheSlotPanelPlayOnTheirKeys) {
  const std::filesystem::path samples = dir / "Piano samples";
  std::filesystem::create_directories(samples);
  const std::vector<std::pair<std::string, double>> tones = {
      {"piano_C3", 130.81}, {"piano_C4", 261.63}, {"piano_C5", 523.25}};
  std::string uris;
  for (const auto& [name, hz] : tones) {
    const std::filesystem::path wav = samples / (name + ".wav");
    // A plucked tone: a sine with its overtone, dying away over two seconds.
    const std::string cmd = "sox -n -r 44100 -c 1 -b 16 '" + wav.string() + "' synth 2 sine " + std::to_string(hz) +
                            " sine " + std::to_string(2 * hz) + " remix - fade 0.005 2 1.9 vol 0.6";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    uris += KVLib::URL::fromPath(wav.string()).text() + "\r\n";
  }

  // The module's names and version, as a host's descriptor carries them to the head row.
  static const KVPlug::PluginInfo info = [] {
    KVPlug::PluginInfo i;
    i.kind = 1;
    i.description = &KVLib::moduleVersion();
    i.flags = KVPlug::PluginInfo::HasEditor;
    return i;
  }();
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, &info, &makeUi);
  auto& root = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  ASSERT_TRUE(p->settings().autoRemapOnDrop) << "the guide describes the default";
  p->settings().uiSize = OM::Settings::UiSize::Size1280x768; // the whole window on the screen
  root.window().open(KVPlug::ParentWindow::x11(parent), false);
  settle(300);
  KVUi::Frame* frame = root.window().frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(root.window().size(shotSize.first, shotSize.second));
  EXPECT_LE(shotSize.first, screenW) << "the whole window is on the screen";
  EXPECT_LE(shotSize.second, screenH) << "the whole window is on the screen";
  auto* files = dynamic_cast<OM::Ui::FilePanel*>(frame->find(OM::Ui::browserId));
  auto* slots = dynamic_cast<OM::Ui::SlotPanel*>(frame->find(OM::Ui::SlotPanel::panelId));
  ASSERT_TRUE(files && slots);
  files->open(KVLib::VFS::ItemImpl::open(samples.string()));
  settle(300);
  EXPECT_GT(shoot("empty"), 0.02) << "the window is painted";

  // The drop, as a file manager makes it; the token dialog that the drop opens gets shot, then
  // Return, once its loop has run a few ticks.
  const std::size_t before = root.activePerformance().slots.size();
  int ticks = 0;
  double dialogInk = 0;
  KVUiTest::Script script({{[] { return KVUi::MessageLoop::current() != nullptr; }, [] {}},
                           {[&ticks] { return ++ticks > 10; },
                            [&] {
                              server->sync();
                              dialogInk = shoot("tokens");
                              press("Return");
                            }}},
                          [] {
                            if (KVUi::MessageLoop* l = KVUi::MessageLoop::current()) l->exit(KVUi::MessageLoop::cancel);
                          });
  {
    const KVUi::Point at = centre(*slots);
    const xcb_window_t win = xcb_window_t(frame->nativeHandle());
    KVUiTest::XdndSource source(*server);
    source.type = "text/uri-list";
    source.payload = uris;
    source.enter(win);
    source.position(win, int(std::lround(at.x)), int(std::lround(at.y)), "XdndActionCopy");
    const std::vector<std::uint32_t> status = source.await("XdndStatus");
    ASSERT_EQ(status.size(), 5u);
    EXPECT_EQ(status[1] & 1, 1u) << "the slot panel takes the samples";
    source.drop(win);
    source.await("XdndFinished");
  }
  settle(300);
  EXPECT_FALSE(script.bailed()) << "the token dialog opened and closed";
  EXPECT_GT(dialogInk, 0.02);

  ASSERT_EQ(root.activePerformance().slots.size(), before + 1) << "a new slot";
  const OM::ProgramSlot& slot = *root.activePerformance().slots.back();
  ASSERT_TRUE(slot.program);
  ASSERT_FALSE(slot.program->groups.empty());
  const auto& regions = slot.program->groups.front()->regions;
  ASSERT_EQ(regions.size(), tones.size());
  // Each tone on the key its name gives, under the user's octave setting.
  for (const auto& [name, hz] : tones) {
    const int key = OM::AutoMapper::readNote(name.substr(name.size() - 2), p->settings().octaveOffset);
    const OM::Region* found = nullptr;
    for (const auto& r : regions)
      if (r->wave() && r->wave()->name() == name) found = r.get();
    ASSERT_NE(found, nullptr) << name;
    EXPECT_LE(found->bounds().low.key, key) << name;
    EXPECT_GE(found->bounds().high.key, key) << name;
  }
  settle(300);
  EXPECT_GT(shoot("editor"), 0.05) << "the new slot with its key map";

  // The slot's program panels, by the buttons of its view's toolbar: the waves, then the
  // sounds; then the pages behind the head row's buttons. The buttons are pressed in code: the
  // X tests of each panel click them.
  ASSERT_FALSE(slots->views().empty());
  KVUi::Component& view = *slots->views().back();
  // Each region has its row in sight below the key map, none scrolled out of the list.
  {
    auto* table = dynamic_cast<KVUi::Table*>(view.find(OM::Ui::RegionList::componentId));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count(), tones.size());
    OM::Ui::RegionList* list = nullptr;
    for (KVUi::Component* c = table->parent(); c && !list; c = c->parent()) list = dynamic_cast<OM::Ui::RegionList*>(c);
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->viewportSize().h, table->cellBounds(KVUi::TableCell{0, table->count() - 1}).y2)
        << "the last region's row is in sight";
  }
  auto button = [&](const char* label) -> KVUi::Button* {
    for (int n = 0; n < 8; ++n)
      if (auto* b = dynamic_cast<KVUi::Button*>(view.find(OM::Ui::SlotPanel::foldButtonId(n))))
        if (auto* text = dynamic_cast<KVUi::Label*>(b->content()); text && text->text() == label) return b;
    return nullptr;
  };
  auto show = [&](KVUi::Button* b, bool on) {
    ASSERT_NE(b, nullptr);
    if (b->isSelected() != on) b->setSelected(on);
    settle(200);
    EXPECT_EQ(b->isSelected(), on);
  };
  show(button("Regions"), false);
  show(button("Waves"), true);
  // The first wave shown in the wave view, as a click on its row in the wave list does.
  auto& slotEditor = dynamic_cast<OM::Ui::SlotEditor&>(view);
  slotEditor.waves().selectAndNotify(0, true);
  settle(300);
  EXPECT_GT(shoot("waves"), 0.05);
  show(button("Waves"), false);
  show(button("Sounds"), true);
  EXPECT_GT(shoot("sound"), 0.05);
  show(button("Sounds"), false);
  show(button("Regions"), true);
  for (auto [id, name] : {std::pair{OM::Ui::effectsTabId, "fx"}, std::pair{OM::Ui::setupTabId, "settings"}}) {
    auto* tab = dynamic_cast<KVUi::Button*>(frame->find(id));
    show(tab, true);
    EXPECT_GT(shoot(name), 0.05) << name;
  }
  show(dynamic_cast<KVUi::Button*>(frame->find(OM::Ui::mainTabId)), true);

  root.window().close();
  p->close();
}

} // namespace
