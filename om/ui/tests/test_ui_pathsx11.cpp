// The open editor in a window of a private X server, as a host shows it, driven through XTEST as
// a musician's hands would: a double click on a region of the key map opens the file dialog over
// the host's window, and the file chosen there plays in the region; a wave opened in the file
// panel while the map's region is the preview target plays in it; the map's keyboard sounds a
// key on the slot's channel and marks the region that plays it, at every editor size. Each load
// is one undo step, and the map and the region table show what changed at once.
#include <om/ui/root/ui.h>

#include <om/ui/core/preview.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/panels/filepanel/filepanel.h>
#include <om/ui/panels/regions/mapview.h>
#include <om/ui/panels/regions/regionlist.h>
#include <om/ui/panels/regions/regionpanel.h>
#include <om/ui/panels/slotpanel/slotpanel.h>
#include <om/ui/panels/waveeditor/waveeditor.h>
#include <om/ui/panels/waveeditor/wavepanel.h>
#include <om/ui/panels/wavelist/wavelist.h>

#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/plugin/ombrix.h>

#include <kvplug/uix/skinnedui.h>
#include <kvui/components/frame.h>
#include <kvui/components/messageloop.h>
#include <kvui/skin/styleselector.h>
#include <kvui/files/fileselector.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/table.h>
#include <kvui/widgets/textfield.h>
#include <kvlib/url/url.h>
#include <kvlib/vfs/local.h>

#include "controlx11.h"
#include "xdndsource.h"
#include "fonttest.h"
#include "testhost.h"
#include "testutil.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using OM::Ui::SlotPanel;
using OM::Ui::KeyMap::MapView;

KVLib::Ref<OM::EditorRoot> makeUi(OM::Ombrix& p) { return KVLib::makeRef<OM::Ui::Ui>(p); }

class PathsX11 : public KVTest::TempDir {
protected:
  static void SetUpTestSuite() {
    KVUiTest::pinFonts();
    ::setenv("VST_TEST_HEADLESS", "1", 1);  // no first-opening question
    server = new KVUiTest::XServer();
    why = server->start();
    if (why.empty() && std::system("sox --version >/dev/null 2>&1") != 0) why = "sox is not installed";
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    KVTest::TempDir::SetUp();
    server->setDpi(96);
    sounds = dir / "sounds";
    std::filesystem::create_directories(sounds);
    // Two long sines, so that a held key sounds for as long as the test holds it.
    sine("c4.wav", 261.63);
    sine("g4.wav", 392.0);
    std::ofstream(sounds / "tones.sfz") << "<region> sample=c4.wav lokey=0 hikey=59 pitch_keycenter=60\n"
                                           "<region> sample=g4.wav lokey=60 hikey=127 pitch_keycenter=67\n";
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
    audio = std::make_unique<KVTest::HeadlessHost>(KVLib::Ref<KVPlug::AudioPlugin>(plugin), calls);
    audio->start(48000, 256);
  }
  void TearDown() override {
    if (plugin) {
      root().window().close();
      KVUiTest::pumpFor(20);
      plugin->close();
    }
    if (server && server->host && parent) server->destroy(parent);
    parent = 0;
    audio.reset();
    plugin = nullptr;
    KVUiTest::pumpFor(20);
  }

  void sine(const char* name, double hz) {
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + (sounds / name).string() + "' synth 4 sine " +
                           std::to_string(hz) + " vol 0.5")
                              .c_str()),
              0);
  }
  OM::Ui::Ui& root() { return dynamic_cast<OM::Ui::Ui&>(*plugin->editorUi()); }
  OM::Ui::Editor& editor() { return root(); }
  KVUi::Frame& frame() { return *root().window().frame(); }

  // The editor in a host's window of the screen's size, at the size mode (as the head's size
  // buttons set it).
  void open(OM::Ui::Dimensions mode = OM::Ui::Dimensions::Medium) {
    parent = server->hostWindow(1280, 800);
    root().window().open(KVPlug::ParentWindow::x11(parent), false);
    KVUiTest::pumpFor(100);
    ASSERT_NE(root().window().frame(), nullptr);
    root().sizeMode().value = mode;
    root().notify(OM::Ui::State::Settings, OM::Ui::EditorTags::editChange);
    KVUiTest::pumpFor(100);
    server->sync();
  }
  // The tones as the first slot's program, its Regions tab opened with a click on its button.
  void loadTones() {
    editor().preview().load(KVLib::URL::fromPath((sounds / "tones.sfz").string()));
    editor().undoQueue().clear();
    KVUiTest::pumpFor(100);
    ASSERT_EQ(slots().views().size(), 1u);
    KVUi::Component* strip = view().findChild(SlotPanel::stripId);
    ASSERT_NE(strip, nullptr);
    KVUi::Component* button = strip->find(SlotPanel::foldButtonId(2));
    ASSERT_NE(button, nullptr);
    shot("tones-loaded");
    click(*button, centre(*button));
    KVUiTest::pumpFor(120);
    shot("regions-opened");
    ASSERT_TRUE(regionPanel().isVisible());
  }

  SlotPanel& slots() { return dynamic_cast<SlotPanel&>(*frame().find(SlotPanel::panelId)); }
  SlotPanel::SlotView& view() { return *slots().views().at(0); }
  OM::Ui::RegionPanel& regionPanel() { return dynamic_cast<OM::Ui::RegionPanel&>(*view().programPanel(2)); }
  MapView& map() { return regionPanel().regionEditor().view(); }
  OM::Ui::FilePanel& files() { return dynamic_cast<OM::Ui::FilePanel&>(*frame().find(OM::Ui::browserId)); }
  OM::Group& group() { return *view().slot().program->groups.at(0); }
  OM::Region& region(std::size_t i) { return *group().regions.at(i); }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }

  static KVUi::Point centre(const KVUi::Component& c) {
    const KVUi::Rect b = c.bounds();
    return {b.width() / 2, b.height() / 2};
  }
  // A point of the component's own space (its top left at 0, 0) on the screen.
  KVUi::Point onScreen(KVUi::Component& c, KVUi::Point p) {
    const KVUi::Point r = c.pointToRoot(KVUi::Point(p.x + c.bounds().x1, p.y + c.bounds().y1));
    const KVUi::Point f = c.frame()->position();
    return {f.x + r.x, f.y + r.y};
  }
  void moveTo(KVUi::Component& c, KVUi::Point p) {
    const KVUi::Point s = onScreen(c, p);
    server->moveTo(int(std::lround(s.x)), int(std::lround(s.y)));
    KVUiTest::pumpFor(40);
  }
  void click(KVUi::Component& c, KVUi::Point p, int times = 1) {
    moveTo(c, p);
    for (int i = 0; i < times; ++i) {
      server->button(1, true);
      server->button(1, false);
      KVUiTest::pumpFor(i + 1 < times ? 20 : 80);
    }
  }
  void press(std::initializer_list<const char*> syms) {
    std::vector<std::uint8_t> codes;
    for (const char* s : syms) {
      const std::uint8_t c = KVUiTest::keycodeFor(*server, s);
      ASSERT_NE(c, 0) << s;
      codes.push_back(c);
      server->key(c, true);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) server->key(*it, false);
    KVUiTest::pumpFor(100);
  }
  void type(const std::string& text) {
    for (char ch : text) {
      const std::string sym = ch == '/' ? "slash" : ch == '.' ? "period" : ch == '_' ? "underscore" : std::string(1, ch);
      const bool shift = ch == '_';
      const std::uint8_t shiftCode = KVUiTest::keycodeFor(*server, "Shift_L");
      const std::uint8_t code = KVUiTest::keycodeFor(*server, sym.c_str());
      ASSERT_NE(code, 0) << sym;
      if (shift) server->key(shiftCode, true);
      server->key(code, true);
      server->key(code, false);
      if (shift) server->key(shiftCode, false);
      KVUiTest::pumpFor(5);
    }
  }
  // Blocks through the host's audio entry, as its audio thread calls it.
  void render(int blocks) {
    for (int i = 0; i < blocks; ++i) audio->block(256);
  }
  // Files of the sounds folder dropped from another program's drag at a point of the component:
  // what the XdndFinished said (1 taken).
  std::uint32_t dropFiles(KVUi::Component& on, KVUi::Point p, std::vector<std::string> names) {
    const KVUi::Point at = onScreen(on, p);
    const xcb_window_t win = xcb_window_t(frame().nativeHandle());
    KVUiTest::XdndSource source(*server);
    source.type = "text/uri-list";
    for (const std::string& n : names) source.payload += KVLib::URL::fromPath((sounds / n).string()).text() + "\r\n";
    source.enter(win);
    source.position(win, int(std::lround(at.x)), int(std::lround(at.y)), "XdndActionCopy");
    source.await("XdndStatus");
    source.drop(win);
    const std::vector<std::uint32_t> finished = source.await("XdndFinished");
    KVUiTest::pumpFor(100);
    return finished.size() > 1 ? finished[1] & 1 : 0;
  }
  OM::Ui::WavePanel& wavePanel() { return dynamic_cast<OM::Ui::WavePanel&>(*view().programPanel(3)); }
  OM::Ui::WaveList& waveList() {
    std::function<OM::Ui::WaveList*(KVUi::Component&)> find = [&](KVUi::Component& c) -> OM::Ui::WaveList* {
      if (auto* l = dynamic_cast<OM::Ui::WaveList*>(&c)) return l;
      for (auto& k : c.children())
        if (OM::Ui::WaveList* l = find(*k)) return l;
      return nullptr;
    };
    return *find(wavePanel());
  }
  // The slot editor's lead wave is the named one, the wave view draws it, and the wave list
  // highlights its row, as the screen shows them.
  void expectShown(const std::string& name, const char* after) {
    SCOPED_TRACE(after);
    const auto* list = view().waves().list();
    ASSERT_NE(list, nullptr);
    ASSERT_LT(view().waves().lead(), list->size());
    const OM::Wave& lead = *(*list)[view().waves().lead()];
    EXPECT_EQ(lead.name(), name);
    auto& drawn = wavePanel().waveEditor().waveView();
    ASSERT_EQ(drawn.wave().get(), &lead) << "the wave view shows the lead wave";
    // The middle of the view is drawn over, not the empty view's background of its corner.
    const KVUi::Rect b(0, 0, drawn.bounds().width(), drawn.bounds().height());
    const std::vector<std::uint32_t> middle = pixels(drawn, KVUi::Rect(10, b.height() / 2 - 10, b.width() - 10, b.height() / 2 + 10));
    const std::uint32_t corner = pixels(drawn, KVUi::Rect(b.x2 - 3, b.y2 - 3, b.x2 - 2, b.y2 - 2)).front();
    EXPECT_TRUE(std::any_of(middle.begin(), middle.end(), [&](std::uint32_t v) { return v != corner; })) << "it draws the wave";
    // An empty cell of the lead's row against the same cell of another row.
    KVUi::Table& table = waveList().table();
    const std::uint64_t row = view().waves().lead(), other = row == 0 ? 1 : 0;
    const auto cellAt = [&](std::uint64_t r) {
      const KVUi::Rect c = table.cellBounds(KVUi::TableCell{OM::Ui::WaveList::WaveModel::LoKey, r});
      return pixels(table, KVUi::Rect(c.x1 + 2, c.y1 + 2, c.x2 - 2, c.y2 - 2));
    };
    EXPECT_NE(cellAt(row), cellAt(other)) << "the wave list highlights the lead's row";
  }
  // The head's voice count as it reads.
  std::string voiceCount() {
    std::function<KVUi::Label*(KVUi::Component&)> find = [&](KVUi::Component& c) -> KVUi::Label* {
      if (auto* l = dynamic_cast<KVUi::Label*>(&c); l && static_cast<const KVUi::StyleSelector&>(c).id() == "voice-meter")
        return l;
      for (auto& k : c.children())
        if (KVUi::Label* l = find(*k)) return l;
      return nullptr;
    };
    KVUi::Label* l = find(frame());
    return l ? l->text() : std::string("(none)");
  }
  // Where a region's label is drawn on the map as the server shows it: the pixels of its top
  // strip that differ from the strip's most common colour, the fill.
  std::vector<bool> label(MapView& m, const OM::Region& r) {
    const KVUi::Rect o = m.geometry().regionRect(r.bounds());
    const std::vector<std::uint32_t> px = pixels(m, KVUi::Rect(o.x1 + 1, o.y1 + 1, o.x1 + 61, o.y1 + 17));
    std::map<std::uint32_t, int> counts;
    for (std::uint32_t v : px) ++counts[v];
    std::uint32_t fill = 0;
    int most = 0;
    for (const auto& [v, n] : counts)
      if (n > most) fill = v, most = n;
    std::vector<bool> ink;
    for (std::uint32_t v : px) ink.push_back(v != fill);
    return ink;
  }
  // The window's pixels in a component's rectangle, as the server shows them.
  std::vector<std::uint32_t> pixels(KVUi::Component& c, const KVUi::Rect& r) {
    const KVUi::Point at = onScreen(c, r.topLeft());
    const int w = int(r.width()), h = int(r.height());
    std::vector<std::uint32_t> out;
    const std::vector<std::uint32_t> all = server->image(server->screen->root, 1280, 800);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx = int(at.x) + x, sy = int(at.y) + y;
        out.push_back(sx >= 0 && sy >= 0 && sx < 1280 && sy < 800 ? all[std::size_t(sy) * 1280 + std::size_t(sx)] : 0);
      }
    return out;
  }

  // The screen as a PPM file in the folder KV_SHOTS names, when it names one: what the steps
  // looked like, for a person to review.
  void shot(const std::string& name) {
    const char* folder = std::getenv("KV_SHOTS");
    if (!folder) return;
    const std::vector<std::uint32_t> all = server->image(server->screen->root, 1280, 800);
    std::ofstream out(std::filesystem::path(folder) / (name + ".ppm"), std::ios::binary);
    out << "P6 1280 800 255\n";
    for (std::uint32_t v : all) out.put(char(v >> 16)).put(char(v >> 8)).put(char(v));
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  std::filesystem::path sounds;
  xcb_window_t parent = 0;
  KVTest::CallLog calls;
  KVLib::Ref<OM::Ombrix> plugin;
  std::unique_ptr<KVTest::HeadlessHost> audio;
};

// A wave picked in the file panel with the mouse and opened with Return, while the region that
// a click on the map or on the region table selected is the preview target, becomes that
// region's wave in one undo step, and the map shows it at once; Ctrl+Z gives it its wave back.
// The click gives the map the keys: an arrow moves the region.
TEST_F(PathsX11, AWaveOpenedInTheFilePanelPlaysInTheRegionClickedOnTheMapOrTheTable) {
  open();
  loadTones();
  MapView& m = map();
  OM::Region& target = region(0);
  const KVLib::Ref<OM::Wave> before(target.wave());
  ASSERT_NE(before, nullptr);
  const KVUi::Rect rect = m.geometry().regionRect(target.bounds());
  const std::vector<bool> shown = label(m, target);

  OM::Ui::FilePanel& f = files();
  f.open(KVLib::VFS::ItemImpl::open(sounds.string()));
  f.chooseFileType(2);  // "Wave Files"
  KVUiTest::pumpFor(100);
  std::size_t row = f.entries().size();
  for (std::size_t i = 0; i < f.entries().size(); ++i)
    if (f.entries()[i].name == "g4.wav") row = i;
  ASSERT_LT(row, f.entries().size());
  auto* pane = dynamic_cast<KVUi::ScrollPane*>(f.findDescendant(KVPlug::Uix::FileBrowser::tableId));
  ASSERT_NE(pane, nullptr);
  auto* fileTable = dynamic_cast<KVUi::Table*>(pane->view().get());
  ASSERT_NE(fileTable, nullptr);

  for (const bool onMap : {true, false}) {
    SCOPED_TRACE(onMap ? "clicked on the map" : "clicked on the region table");
    if (onMap) {
      click(m, rect.center());
      EXPECT_EQ(frame().focusOwner(), &m) << "the map takes the keys";
      const Midi::Bounds bounds = target.bounds();
      press({"Right"});
      EXPECT_EQ(target.bounds().low.key, bounds.low.key + 1) << "an arrow moves the region";
      press({"Control_L", "z"});
      EXPECT_EQ(target.bounds(), bounds);
    } else {
      KVUi::Table& regions = regionPanel().regionList().table();
      click(regions, regions.cellBounds(KVUi::TableCell{2, 0}).center());
    }
    ASSERT_TRUE(std::holds_alternative<OM::Mapping*>(editor().preview().target()));
    ASSERT_EQ(std::get<OM::Mapping*>(editor().preview().target()), static_cast<OM::Mapping*>(&target))
        << "the region clicked is the target";

    const std::size_t was = steps();
    click(*fileTable, fileTable->cellBounds(KVUi::TableCell{1, row}).center());
    ASSERT_EQ(f.selectedRows(), (std::vector<std::size_t>{row}));
    press({"Return"});
    KVUiTest::pumpFor(150);
    shot(onMap ? "map-wave-opened" : "table-wave-opened");

    ASSERT_NE(target.wave(), nullptr);
    EXPECT_EQ(target.wave()->urlText(), KVLib::URL::fromPath((sounds / "g4.wav").string()).text());
    EXPECT_EQ(steps(), was + 1) << "one undo step";
    EXPECT_NE(label(m, target), shown) << "the map shows the region's new wave at once";

    press({"Control_L", "z"});
    ASSERT_NE(target.wave(), nullptr);
    EXPECT_EQ(target.wave()->urlText(), before->urlText()) << "Ctrl+Z gives the region its wave back";
    EXPECT_EQ(label(m, target), shown) << "and the map its old one";
  }
}

// A double click on a region of the map opens the file dialog, a window of the host's window
// (transient for it, so it stays above it); the file named there and confirmed with Return plays
// in the region, in one undo step, and the map shows it at once; Ctrl+Z takes it back.
TEST_F(PathsX11, ADoubleClickedRegionPlaysTheFileChosenInTheDialog) {
  sine("a4.wav", 440.0);
  open();
  loadTones();
  MapView& m = map();
  OM::Region& target = region(1);
  const KVLib::Ref<OM::Wave> before(target.wave());
  const KVUi::Rect rect = m.geometry().regionRect(target.bounds());
  const std::vector<bool> shown = label(m, target);
  const std::size_t was = steps();
  std::optional<xcb_window_t> transient;
  auto nameField = [] {
    std::vector<KVUi::TextField*> fields;
    std::function<void(KVUi::Component&)> walk = [&](KVUi::Component& c) {
      if (auto* t = dynamic_cast<KVUi::TextField*>(&c)) fields.push_back(t);
      for (auto& k : c.children()) walk(*k);
    };
    if (KVUi::Frame* f = KVUi::FileSelector::openDialog()) walk(*f);
    return fields.size() >= 2 ? fields[1] : nullptr;  // the folder's field comes first
  };
  std::chrono::steady_clock::time_point clicked;
  auto clickField = [&] {
    KVUi::TextField& field = *nameField();
    const KVUi::Point at = onScreen(field, centre(field));
    server->moveTo(int(std::lround(at.x)), int(std::lround(at.y)));
    server->button(1, true);
    server->button(1, false);
    clicked = std::chrono::steady_clock::now();
  };
  KVUiTest::Script script(
      // The click waits for the server to show the dialog: one sent while the window is still
      // unmapped is lost, and the field would never take the focus.
      {{[&] {
          KVUi::Frame* f = KVUi::FileSelector::openDialog();
          return f && f->isOpen() && nameField() && server->viewable(xcb_window_t(f->nativeHandle()));
        },
        [&] {
          shot("dialog-open");
          const auto win = xcb_window_t(KVUi::FileSelector::openDialog()->nativeHandle());
          xcb_get_property_reply_t* r = xcb_get_property_reply(
              server->host, xcb_get_property(server->host, 0, win, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
              nullptr);
          if (r && xcb_get_property_value_length(r) == 4) transient = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
          std::free(r);
          clickField();
        }},
       // A click the server takes while the dialog still settles on a loaded machine may miss
       // the field: another one goes after a while without the focus.
       {[&] {
          if (nameField() && nameField()->hasFocus()) return true;
          if (std::chrono::steady_clock::now() - clicked > std::chrono::seconds(2) && nameField()) clickField();
          return false;
        },
        [&] { type("a4.wav"); }},
       {[&] { return nameField() && nameField()->text() == "a4.wav"; }, [&] { press({"Return"}); }}},
      [] {
        if (KVUi::Frame* f = KVUi::FileSelector::openDialog()) f->close();
      });
  click(m, rect.center(), 2);
  ASSERT_TRUE(KVUiTest::pumpUntil([&] { return script.done(); }));
  KVUiTest::pumpFor(150);
  EXPECT_FALSE(script.bailed());
  EXPECT_EQ(transient, std::optional<xcb_window_t>(parent)) << "the dialog belongs to the host's window";
  shot("dialog-loaded");

  ASSERT_NE(target.wave(), nullptr);
  EXPECT_EQ(target.wave()->urlText(), KVLib::URL::fromPath((sounds / "a4.wav").string()).text());
  EXPECT_EQ(steps(), was + 1) << "one undo step";
  EXPECT_NE(label(m, target), shown) << "the map shows the region's new wave at once";
  press({"Control_L", "z"});
  EXPECT_EQ(target.wave(), before.get()) << "Ctrl+Z gives the region its wave back";
}

// At every editor size the region tab leaves room for the map and its keyboard; a press on key
// 60 of the keyboard starts a voice on the slot's channel (the head's voice count shows it) and
// marks the region that plays it, and the release ends both.
TEST_F(PathsX11, TheKeyMapsKeyboardPlaysAndMarksTheRegionAtEverySize) {
  using OM::Ui::Dimensions;
  bool loaded = false;
  for (const Dimensions mode : {Dimensions::Minimal, Dimensions::Medium, Dimensions::Large}) {
    SCOPED_TRACE(int(mode));
    if (loaded) {
      root().window().close();
      server->destroy(parent);
      KVUiTest::pumpFor(40);
    }
    open(mode);
    if (!loaded) loadTones();
    loaded = true;
    if (!regionPanel().isVisible()) {
      KVUi::Component* button = view().findChild(SlotPanel::stripId)->find(SlotPanel::foldButtonId(2));
      click(*button, centre(*button));
    }
    ASSERT_TRUE(regionPanel().isVisible());
    MapView& m = map();
    // The keyboard whole and most of the velocities in sight, on the screen.
    const KVUi::Rect seen = m.visibleRect();
    const KVUi::Rect keys = m.geometry().keyboard();
    EXPECT_LE(seen.y1, m.geometry().map().y1 + 1) << "the top of the map";
    EXPECT_GE(seen.y2, keys.y2) << "the whole keyboard";
    EXPECT_GE(m.geometry().map().height(), 100) << "room for the velocities";
    const KVUi::Point top = onScreen(m, m.geometry().map().topLeft()), bottom = onScreen(m, keys.bottomRight());
    EXPECT_GE(top.y, 0);
    EXPECT_LE(bottom.y, 800) << "on the screen";

    const KVUi::Rect c4 = m.geometry().keyRect(60);
    moveTo(m, {c4.center().x, c4.y2 - 4});
    server->button(1, true);
    KVUiTest::pumpFor(60);
    render(8);
    // Until the editor's idle ticks have polled the count and painted the map.
    KVUiTest::pumpUntil([&] { return voiceCount() == "1" && !m.voiceMarkers().empty(); }, 5000);
    KVUiTest::pumpFor(100);
    server->sync();
    shot("key-held-" + std::to_string(int(mode)));
    EXPECT_EQ(m.previewKey(), 60);
    EXPECT_EQ(plugin->activeVoices.load(), 1) << "a voice sounds the key";
    EXPECT_EQ(voiceCount(), "1") << "the head shows it";
    ASSERT_EQ(m.voiceMarkers().size(), 1u) << "its region is marked";
    EXPECT_EQ(m.voiceMarkers().begin()->second.rect, m.geometry().regionRect(region(1).bounds()));
    // Where the eye sees it: a patch inside the region, off its label.
    const KVUi::Rect inside = m.geometry().regionRect(region(1).bounds());
    const KVUi::Rect patch(inside.center().x, inside.center().y, inside.center().x + 8, inside.center().y + 8);
    const std::vector<std::uint32_t> marked = pixels(m, patch);

    server->button(1, false);
    KVUiTest::pumpFor(60);
    render(40);
    KVUiTest::pumpUntil([&] { return voiceCount() == "0" && m.voiceMarkers().empty(); }, 5000);
    KVUiTest::pumpFor(100);  // the repaint that erases the mark
    server->sync();
    shot("key-released-" + std::to_string(int(mode)));
    EXPECT_EQ(plugin->activeVoices.load(), 0) << "the release ends it";
    EXPECT_EQ(voiceCount(), "0");
    EXPECT_TRUE(m.voiceMarkers().empty());
    EXPECT_NE(pixels(m, patch), marked) << "the mark showed on the region";
  }
}

// The wave view and the wave list follow the wave the slot editor selects, at once: after waves
// dropped from another program made a slot and a click on its region selected the region's wave,
// after a wave dropped on the view, and in the saved state reopened in a new instance.
TEST_F(PathsX11, TheWaveViewAndListShowTheSelectedWaveAtOnce) {
  sine("a4.wav", 440.0);
  open(OM::Ui::Dimensions::Large);  // the wave list below the map on the screen
  // The token dialog's defaults confirmed with Return.
  int ticks = 0;
  KVUiTest::Script confirm({{[] { return KVUi::MessageLoop::current() != nullptr; }, [] {}},
                            {[&ticks] { return ++ticks > 5; }, [this] { press({"Return"}); }}},
                           [] {
                             if (KVUi::MessageLoop* l = KVUi::MessageLoop::current()) l->exit(KVUi::MessageLoop::cancel);
                           });
  ASSERT_EQ(dropFiles(slots(), {300, 300}, {"c4.wav", "g4.wav"}), 1u) << "the slot panel takes the files";
  KVUiTest::pumpUntil([&] { return confirm.done(); }, 5000);
  ASSERT_EQ(slots().views().size(), 1u);
  KVUi::Component* strip = view().findChild(SlotPanel::stripId);
  KVUi::Component* waves = strip->find(SlotPanel::foldButtonId(3));
  click(*waves, centre(*waves));
  KVUiTest::pumpFor(150);
  MapView& m = map();
  click(m, m.geometry().regionRect(region(1).bounds()).center());
  KVUiTest::pumpFor(150);
  server->sync();
  shot("wave-of-the-region");
  expectShown("g4", "a click on the region");

  ASSERT_EQ(dropFiles(wavePanel().waveEditor().waveView(), centre(wavePanel().waveEditor().waveView()), {"a4.wav"}), 1u);
  KVUiTest::pumpFor(150);
  server->sync();
  shot("wave-dropped");
  expectShown("a4", "a wave dropped on the view");

  // The session saved and opened again in a new instance, as a host does.
  std::ostringstream saved;
  ASSERT_TRUE(plugin->saveState(saved, dir.string()));
  root().window().close();
  KVUiTest::pumpFor(40);
  plugin->close();
  server->destroy(parent);
  parent = 0;
  audio.reset();
  plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  std::istringstream in(saved.str());
  ASSERT_TRUE(plugin->loadState(in, dir.string()));
  open(OM::Ui::Dimensions::Large);
  KVUiTest::pumpFor(200);
  server->sync();
  shot("wave-reopened");
  ASSERT_TRUE(wavePanel().isVisible()) << "the Waves tab is open again";
  expectShown("a4", "the saved state reopened");
}

} // namespace
