// The editor's root as the deliverables make it: its window editor is what the plug-in serves to
// hosts, a size query builds the skinned frame around the content pane, and the view state goes
// through the window editor into the host's project and back ("uist").
#include <om/ui/root/ui.h>

#include <kvplug/uix/filebrowser.h>
#include <kvplug/uix/skinnedui.h>

#include <om/model/performance.h>

#include <kvlib/vfs/local.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/foldingpane.h>
#include <om/ui/panels/head/headpanel.h>
#include <om/ui/panels/slotpanel/slotpanel.h>

#include <kvui/components/dialogs.h>
#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/skin/skin.h>

#include "fonttest.h"
#include "rendertest.h"
#include "testhost.h"
#include "testutil.h"

#include <kvplug/core/exceptions.h>
#include <om/ui/core/loading.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

KVLib::Ref<OM::EditorRoot> makeUi(OM::Ombrix& p) { return KVLib::makeRef<OM::Ui::Ui>(p); }

class UiRoot : public KVTest::TempDir {
protected:
  static void SetUpTestSuite() { KVUiTest::pinFonts(); }
  void SetUp() override {
    KVTest::TempDir::SetUp();
    folder = KVLib::FS::Filename(dir.string());
  }
  KVLib::Ref<OM::Ombrix> make() { return KVLib::makeRef<OM::Ombrix>(folder, 0, nullptr, &makeUi); }
  static OM::Ui::Ui& ui(OM::Ombrix& p) { return dynamic_cast<OM::Ui::Ui&>(*p.editorUi()); }
  KVLib::FS::Filename folder;
};

TEST_F(UiRoot, TheRootsWindowEditorIsWhatHostsOpen) {
  auto p = make();
  OM::Ui::Ui& root = ui(*p);
  EXPECT_EQ(p->editor(), &root.window());
  EXPECT_EQ(root.window().skinName(), p->settings().skin);
  EXPECT_EQ(root.window().defaultSkinName(), "default.skin");
  const KVLib::FS::Paths folders = OM::Ui::Ui::skinFolders(*p);
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders[folders.size() - 1], (folder / "skins").str()) << "the settings folder's last";

  // A size query builds the frame: the content pane inside, skinned, kept for the opening.
  int w = 0, h = 0;
  ASSERT_TRUE(root.window().preferredSize(w, h));
  EXPECT_GE(w, 900);
  EXPECT_GE(h, 600);
  KVUi::Frame* frame = root.window().frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(frame->find(OM::Ui::Ui::contentId), nullptr);
  EXPECT_NE(frame->skin(), nullptr);
  EXPECT_EQ(frame->hasTooltips(), p->settings().enableTooltips);
  EXPECT_EQ(OM::Ui::Ui::fromComponent(*frame->find(OM::Ui::Ui::contentId)), &root) << "a component finds its root";
  const auto loose = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FillLayout>(0, 0, KVUi::Size()), 3);
  EXPECT_EQ(OM::Ui::Ui::fromComponent(*loose), nullptr) << "outside any frame";
  p->close();
  EXPECT_EQ(root.window().frame(), nullptr) << "the plug-in's close drops a frame no window shows";
}

TEST_F(UiRoot, TheViewStateTravelsInTheProject) {
  auto a = make();
  const std::vector<std::uint8_t> bytes{'v', 'i', 'e', 'w'};
  ui(*a).readUiState(bytes);
  EXPECT_EQ(ui(*a).window().uiState(), bytes);
  std::stringstream host;
  ASSERT_TRUE(a->saveState(host, ""));
  auto b = make();
  host.seekg(0);
  ASSERT_TRUE(b->loadState(host, ""));
  EXPECT_EQ(ui(*b).window().uiState(), bytes) << "kept for the next opening";
  EXPECT_EQ(ui(*b).writeUiState(), bytes);
  // Off the UI thread the kept bytes answer.
  std::vector<std::uint8_t> seen;
  std::thread([&] { seen = ui(*b).writeUiState(); }).join();
  EXPECT_EQ(seen, bytes);
}

// The least frame: the file browser, and the current performance's effects with their mix dials
// in the head placeholders; a dial edits the performance's effect.
TEST_F(UiRoot, TheFrameShowsTheBrowserAndTheEffects) {
  auto p = make();
  ASSERT_NE(p->currentPerformance(), nullptr);
  p->currentPerformance()->effects[0].setKind(7);  // nothing renders yet
  int w = 0, h = 0;
  ASSERT_TRUE(ui(*p).window().preferredSize(w, h));
  KVUi::Frame* frame = ui(*p).window().frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(dynamic_cast<KVPlug::Uix::FileBrowser*>(frame->find(OM::Ui::browserId)));
  auto* wet = dynamic_cast<KVUi::Dial*>(frame->find(OM::Ui::wetId));
  ASSERT_NE(wet, nullptr) << "the first effect's wet dial took its placeholder";
  OM::Performance* current = p->currentPerformance();
  ASSERT_NE(current, nullptr);
  KVPlug::VParam& param = current->effects[0].param(0);
  const KVPlug::Value before = param.get();
  auto& m = *wet->model();
  m.setNumber(m.number() == m.maximum() ? m.minimum() : m.maximum());
  EXPECT_NE(param.get(), before);
}

// The main layout: the head row with the tab buttons, the folding file panel beside the edit
// area; "Main", "Settings" and "FX" each show their page alone (the slots, the setup page, the
// effects), the lit button being the page shown; the
// folding pane's title shows only while it is folded.
TEST_F(UiRoot, TheMainLayoutAndItsTabs) {
  auto p = make();
  int w = 0, h = 0;
  ASSERT_TRUE(ui(*p).window().preferredSize(w, h));
  KVUi::Frame* frame = ui(*p).window().frame();
  ASSERT_NE(frame, nullptr);
  for (std::int32_t id : {OM::Ui::headId, OM::Ui::foldId, OM::Ui::browserId, OM::Ui::effectsId, OM::Ui::slotsId,
                          OM::Ui::setupId, OM::Ui::mainTabId, OM::Ui::setupTabId, OM::Ui::effectsTabId, OM::Ui::Ui::contentId}) {
    SCOPED_TRACE(id);
    ASSERT_NE(frame->find(id), nullptr);
    if (id != OM::Ui::headId) {
      EXPECT_TRUE(frame->find(id)->flags() & KVUi::Component::SavesViewState) << "state saved";
    }
  }
  ASSERT_EQ(frame->children().size(), 2u);
  EXPECT_EQ(frame->children()[0]->id(), OM::Ui::headId);
  EXPECT_NE(dynamic_cast<OM::Ui::SlotPanel*>(frame->find(OM::Ui::SlotPanel::panelId)), nullptr);
  ASSERT_FALSE(frame->children()[0]->children().empty());
  auto* headPanel = dynamic_cast<OM::Ui::HeadPanel*>(frame->children()[0]->children()[0].get());
  ASSERT_NE(headPanel, nullptr) << "the head row starts with the head panel";
  EXPECT_NE(headPanel->button("undo"), nullptr);
  KVUi::Component* edit = frame->find(OM::Ui::Ui::contentId);
  KVUi::Component* setup = frame->find(OM::Ui::setupId);
  KVUi::Component* fx = frame->find(OM::Ui::effectsId);
  auto* mainTab = dynamic_cast<KVUi::Button*>(frame->find(OM::Ui::mainTabId));
  auto* setupTab = dynamic_cast<KVUi::Button*>(frame->find(OM::Ui::setupTabId));
  auto* fxTab = dynamic_cast<KVUi::Button*>(frame->find(OM::Ui::effectsTabId));
  ASSERT_TRUE(mainTab && setupTab && fxTab);
  struct Step {
    KVUi::Button* press;
    bool edit, setup, fx;
  };
  EXPECT_TRUE(edit->isVisible());
  EXPECT_FALSE(setup->isVisible());
  EXPECT_FALSE(fx->isVisible()) << "the effects start hidden";
  EXPECT_EQ(fx->parent(), edit->parent()) << "the effects are a page beside the slots";
  for (const Step& s : {Step{setupTab, false, true, false}, Step{mainTab, true, false, false}, Step{fxTab, false, false, true},
                        Step{setupTab, false, true, false}, Step{fxTab, false, false, true}, Step{fxTab, false, false, true},
                        Step{mainTab, true, false, false}, Step{mainTab, true, false, false}}) {
    s.press->setSelected(true);
    EXPECT_EQ(edit->isVisible(), s.edit);
    EXPECT_EQ(setup->isVisible(), s.setup);
    EXPECT_EQ(fx->isVisible(), s.fx);
    EXPECT_EQ(mainTab->isSelected(), s.edit);
    EXPECT_EQ(setupTab->isSelected(), s.setup);
    EXPECT_EQ(fxTab->isSelected(), s.fx);
  }
  auto* fold = dynamic_cast<KVUi::FoldingPane*>(frame->find(OM::Ui::foldId));
  ASSERT_NE(fold, nullptr);
  ASSERT_NE(fold->header(), nullptr);
  EXPECT_TRUE(fold->isExpanded());
  EXPECT_FALSE(fold->header()->isVisible()) << "no title while open";
  KVUi::Component* files = frame->find(OM::Ui::browserId);
  auto* foldSwitch = dynamic_cast<KVUi::Button*>(files->firstChild()->firstChild());
  ASSERT_NE(foldSwitch, nullptr) << "the switch leads the file panel's toolbar";
  EXPECT_EQ(foldSwitch->model(), fold->model());
  foldSwitch->setSelected(false);
  EXPECT_FALSE(fold->isExpanded());
  EXPECT_TRUE(fold->header()->isVisible()) << "the title while folded";
  foldSwitch->setSelected(true);
  EXPECT_TRUE(fold->isExpanded());
  EXPECT_FALSE(fold->header()->isVisible());
}

// The browser's folder is part of the view state: saved with the editor's frame up, it comes
// back in another instance when its editor opens.
TEST_F(UiRoot, AReopenedSessionShowsTheBrowsersFolder) {
  const std::filesystem::path samples = dir / "samples" / "Drums";
  std::filesystem::create_directories(samples);
  auto a = make();
  int w = 0, h = 0;
  ASSERT_TRUE(ui(*a).window().preferredSize(w, h));
  auto* browser = dynamic_cast<KVPlug::Uix::FileBrowser*>(ui(*a).window().frame()->find(OM::Ui::browserId));
  ASSERT_NE(browser, nullptr);
  browser->open(KVLib::VFS::ItemImpl::open((dir / "samples").string()));
  browser->open(KVLib::VFS::ItemImpl::open(samples.string()));
  std::stringstream host;
  ASSERT_TRUE(a->saveState(host, ""));

  auto b = make();
  host.seekg(0);
  ASSERT_TRUE(b->loadState(host, ""));
  ASSERT_TRUE(ui(*b).window().preferredSize(w, h));
  ui(*b).window().restoreUiState();  // what the opening does
  auto* shown = dynamic_cast<KVPlug::Uix::FileBrowser*>(ui(*b).window().frame()->find(OM::Ui::browserId));
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(shown->current());
  EXPECT_EQ(shown->current()->path(), samples.string());
  ASSERT_NE(shown->history(), nullptr);
  shown->back();
  ASSERT_TRUE(shown->current());
  EXPECT_EQ(shown->current()->path(), (dir / "samples").string()) << "the history came back too";
}

// Ctrl+Z and Ctrl+Shift+Z anywhere in the frame undo and redo the editor's steps; other
// modifiers leave the queue alone.
TEST_F(UiRoot, ControlZUndoesAndControlShiftZRedoes) {
  auto p = make();
  int w = 0, h = 0;
  ASSERT_TRUE(ui(*p).window().preferredSize(w, h));
  KVUi::Frame* frame = ui(*p).window().frame();
  ASSERT_NE(frame, nullptr);
  KVUi::Component* focus = frame->find(OM::Ui::browserId);
  ASSERT_NE(focus, nullptr);
  int value = 0;
  ui(*p).undoQueue().push("step", [&] { value = 1; }, [&] { value = 0; });
  value = 1;
  struct Case {
    std::uint16_t modifiers;
    int after;
    bool handled;
  };
  constexpr std::uint16_t ctrl = KVUi::ButtonState::Control, shift = KVUi::ButtonState::Shift, alt = KVUi::ButtonState::Alt;
  for (Case c : {Case{ctrl, 0, true}, {ctrl, 0, true}, {ctrl | shift, 1, true}, {ctrl | alt, 1, false}, {0, 1, false}, {ctrl, 0, true}}) {
    SCOPED_TRACE(c.modifiers);
    KVUi::KeyEvent e;
    e.tag = KVUi::KeyEvent::Down;
    e.key = KVUi::KeyCode{'Z', 0, KVUi::ButtonState(c.modifiers)};
    KVUi::Component::dispatchShortcut(focus, e);
    EXPECT_EQ(e.handled, c.handled);
    EXPECT_EQ(value, c.after);
  }
}

// A file opened in the browser loads for good, as one undo step: an SFZ of sox-made sines plays
// at the pitch its mapping gives; a file that cannot load is reported and changes nothing.
class BrowserOpen : public UiRoot {
protected:
  void SetUp() override {
    UiRoot::SetUp();
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    sounds = dir / "sounds";
    std::filesystem::create_directories(sounds);
    // A sine at middle C (261.63 Hz), mapped across the keyboard from key 60.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + (sounds / "c4.wav").string() +
                           "' synth 1.2 sine 261.625565 vol 0.5").c_str()),
              0);
    std::ofstream(sounds / "tones.sfz") << "<region> sample=c4.wav lokey=0 hikey=127 pitch_keycenter=60\n";
    std::ofstream(sounds / "broken.wav") << "RIFF, but no wave";
    p = make();
    host = std::make_unique<KVTest::HeadlessHost>(KVLib::Ref<KVPlug::AudioPlugin>(p), calls);
    host->start(48000, 256);
    int w = 0, h = 0;
    ASSERT_TRUE(ui(*p).window().preferredSize(w, h));
    browser = dynamic_cast<KVPlug::Uix::FileBrowser*>(ui(*p).window().frame()->find(OM::Ui::browserId));
    ASSERT_NE(browser, nullptr);
    browser->open(KVLib::VFS::ItemImpl::open(sounds.string()));
    reports().clear();
    old = KVPlug::setExceptionHandler([](const std::string& title, const std::string& message) {
      reports().push_back(title + ": " + message);
    });
  }
  void TearDown() override {
    KVPlug::setExceptionHandler(old);
    host.reset();
    p.reset();
    UiRoot::TearDown();
  }
  static std::vector<std::string>& reports() {
    static std::vector<std::string> r;
    return r;
  }
  // Half a second of the key held, from the first output.
  std::vector<float> play(int key) {
    std::vector<float> out;
    for (int block = 0; block < 48000 / 2 / 256; ++block) {
      if (block == 0) host->block(256, {KVTest::midi(0x90, 0, std::uint8_t(key), 100, 0)});
      else host->block(256);
      const auto& o = host->outputs().at(0);
      out.insert(out.end(), o.begin(), o.end());
    }
    host->block(256, {KVTest::midi(0x80, 0, std::uint8_t(key), 0, 0)});
    p->killAllVoices();
    return out;
  }
  static float peak(const std::vector<float>& x) {
    float m = 0;
    for (float v : x) m = std::max(m, std::abs(v));
    return m;
  }
  std::filesystem::path sounds;
  KVTest::CallLog calls;
  KVLib::Ref<OM::Ombrix> p;
  std::unique_ptr<KVTest::HeadlessHost> host;
  KVPlug::Uix::FileBrowser* browser = nullptr;
  KVPlug::ExceptionHandler old = nullptr;
};

TEST_F(BrowserOpen, AnSfzOpenedInTheBrowserPlaysAndUndoTakesItBack) {
  // A performance with an empty slot, then a frame that edits it.
  OM::Ui::newSlot(ui(*p), {});
  ASSERT_NE(p->currentPerformance(), nullptr);
  ASSERT_EQ(p->currentPerformance()->slots.size(), 1u);
  ui(*p).dropCachedFrame();
  int w = 0, h = 0;
  ASSERT_TRUE(ui(*p).window().preferredSize(w, h));
  browser = dynamic_cast<KVPlug::Uix::FileBrowser*>(ui(*p).window().frame()->find(OM::Ui::browserId));
  ASSERT_NE(browser, nullptr);
  OM::ProgramSlot& slot = *p->currentPerformance()->slots.front();
  const OM::Program* before = slot.program.get();
  EXPECT_EQ(peak(play(72)), 0.0f) << "nothing plays before";
  const bool couldUndo = ui(*p).undoQueue().canUndo();
  browser->open(KVLib::VFS::ItemImpl::open((sounds / "tones.sfz").string()));
  EXPECT_TRUE(reports().empty()) << (reports().empty() ? "" : reports().front());
  ASSERT_EQ(p->currentPerformance()->slots.size(), 1u) << "the slot's program, no new slot";
  EXPECT_NE(slot.program.get(), before);
  for (int key : {60, 72}) {
    SCOPED_TRACE(key);
    const std::vector<float> out = play(key);
    EXPECT_GT(peak(out), 0.05f);
    const double hz = RenderTest::frequencyOf(out, 0.1, 0.45);
    EXPECT_LT(std::abs(1200 * std::log2(hz / (440.0 * std::pow(2.0, (key - 69) / 12.0)))), 3.0) << hz << " Hz";
  }
  ASSERT_TRUE(ui(*p).undoQueue().canUndo());
  ui(*p).undoQueue().undo();
  EXPECT_EQ(ui(*p).undoQueue().canUndo(), couldUndo) << "one step";
  EXPECT_EQ(slot.program.get(), before);
  EXPECT_EQ(peak(play(72)), 0.0f) << "the load is taken back";
}

TEST_F(BrowserOpen, AFileThatCannotLoadIsReportedAndChangesNothing) {
  const bool couldUndo = ui(*p).undoQueue().canUndo();
  browser->open(KVLib::VFS::ItemImpl::open((sounds / "broken.wav").string()));
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(ui(*p).undoQueue().canUndo(), couldUndo);
  EXPECT_EQ(peak(play(60)), 0.0f);
  ASSERT_TRUE(browser->current());
  EXPECT_EQ(browser->current()->path(), sounds.string()) << "the browser stays";
}

// The question whether to look for updates by itself waits for the first opening of the window
// (a tick of the timer asks nothing), comes once per settings file and never under
// VST_TEST_HEADLESS, nor in a build without a feed; its answer is the setting, kept in the file,
// and every listener hears.
TEST_F(UiRoot, TheFirstOpeningAsksOnceWhetherToCheckForUpdates) {
  namespace dd = KVUi::Dialogs::detail;
  using KVUi::Dialogs::Button;
  std::vector<std::string> asked;
  std::optional<KVUi::Dialogs::Result> answer;
  dd::addDecorator("root-test", [&](std::unique_ptr<dd::BuilderImpl> inner) {
    return std::make_unique<dd::TestBuilderImpl>(
        [&](dd::TestBuilderImpl& t, KVUi::PlatformFrame*, int*) {
          asked.push_back(t.title() + ": " + t.text());
          return answer;
        },
        std::move(inner));
  });
  struct Case {
    const char* what;
    const char* headless;  // VST_TEST_HEADLESS, null: unset
    std::uint32_t flags;
    std::optional<Button> answer;
    bool asks, checks;
    bool feed = true;
  } cases[] = {
      {"yes", nullptr, 0, Button::yes, true, true},
      {"no", nullptr, 0, Button::no, true, false},
      {"an empty variable is unset", "", 0, Button::yes, true, true},
      {"asked before", nullptr, 1, Button::yes, false, false},
      {"a variable that is not a switch's on", "0", 0, Button::yes, true, true},
      {"headless", "1", 0, Button::yes, false, false},
      {"headless, in words", "True", 0, Button::yes, false, false},
      {"no feed: nothing to ask about", nullptr, 0, Button::yes, false, false, false},
  };
  // A feed nobody serves: the question alone is under test, and "checks" is only the setting.
  const OM::Ui::UpdateSettings feed{"https://feed.invalid/ombrix.xml", "https://ombrix.invalid", {"x64"}};
  const char* before = std::getenv("VST_TEST_HEADLESS");
  const std::string saved = before ? before : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.headless) ::setenv("VST_TEST_HEADLESS", c.headless, 1);
    else ::unsetenv("VST_TEST_HEADLESS");
    std::filesystem::remove(dir / "settings.ini");
    asked.clear();
    answer = c.answer ? std::optional(KVUi::Dialogs::Result::of(*c.answer)) : std::nullopt;
    {
      auto p = make();
      OM::Ui::Ui& root = ui(*p);
      root.setUpdateFeed(c.feed ? feed : OM::Ui::UpdateSettings{});
      p->settings().flags = c.flags;
      p->settings().checkForUpdates = false;
      std::vector<int> heard;
      auto h = static_cast<OM::Ui::Editor&>(root).events().addListener(OM::Ui::EditorTags::editChange,
                                         [&](const OM::Ui::Editor::Event& e) { heard.push_back(int(e.state)); });
      root.updateTick(OM::Ui::Ui::clockNow());
      EXPECT_TRUE(asked.empty()) << "no window, no question";
      root.window().opened();
      root.window().opened();
      ASSERT_EQ(asked.size(), c.asks ? 1u : 0u);
      if (c.asks) {
        EXPECT_EQ(asked[0], "Check for updates automatically: Would you like to automatically check for updates to the plugin?");
      }
      EXPECT_EQ(p->settings().checkForUpdates, c.checks);
      EXPECT_EQ(p->settings().flags, c.asks ? 1u : c.flags);
      EXPECT_EQ(heard, c.asks ? std::vector<int>{int(OM::EditorState::Settings)} : std::vector<int>{});
      p->close();
    }
    if (!c.asks) continue;
    // The next instance of the same settings does not ask again.
    auto again = make();
    ui(*again).setUpdateFeed(feed);
    ui(*again).window().opened();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(again->settings().checkForUpdates, c.checks);
  }
  if (before) ::setenv("VST_TEST_HEADLESS", saved.c_str(), 1);
  else ::unsetenv("VST_TEST_HEADLESS");
  dd::removeDecorator("root-test");
}

// The frame's least size follows the size mode: Medium and Large measure it with the file
// browser open whatever its fold, which they leave as it was; Minimal takes the fold as it is.
TEST_F(UiRoot, TheLeastSizeFollowsTheSizeModeAndLeavesTheFold) {
  auto p = make();
  OM::Ui::Ui& root = ui(*p);
  int w = 0, h = 0;
  ASSERT_TRUE(root.window().preferredSize(w, h));
  KVUi::Frame* frame = root.window().frame();
  auto* fold = dynamic_cast<KVUi::FoldingPane*>(frame->find(OM::Ui::foldId));
  ASSERT_NE(fold, nullptr);
  // The browser made wider than the rest of the frame, so that its fold shows in the width.
  struct Wide : KVUi::Component {
    Wide() : Component(0) {}
    KVUi::Size computeMinimalSize() override { return {3000, 10}; }
  };
  fold->content()->add(KVLib::makeRef<Wide>());
  auto least = [&](OM::Ui::Dimensions mode, bool open) {
    root.sizeMode().value = mode;
    fold->toggle()->setSelected(open);
    frame->forceRecomputeTree(true);
    const KVUi::Size s = frame->minimalSize();
    EXPECT_EQ(fold->isExpanded(), open) << "the fold stays";
    EXPECT_EQ(fold->header()->isVisible(), !open) << "and so does its title";
    EXPECT_FALSE(fold->model()->isArmed());
    return s;
  };
  const KVUi::Size minimalOpen = least(OM::Ui::Dimensions::Minimal, true);
  const KVUi::Size minimalFolded = least(OM::Ui::Dimensions::Minimal, false);
  EXPECT_LT(minimalFolded.w, 3000) << "a folded browser takes less room";
  EXPECT_GE(minimalOpen.w, 3000);
  for (OM::Ui::Dimensions mode : {OM::Ui::Dimensions::Medium, OM::Ui::Dimensions::Large}) {
    SCOPED_TRACE(int(mode));
    const KVUi::Size open = least(mode, true);
    const KVUi::Size folded = least(mode, false);
    EXPECT_EQ(open.w, minimalOpen.w);
    EXPECT_EQ(folded.w, open.w);
    EXPECT_EQ(folded.h, open.h);
    const KVUi::Size preferred = frame->preferredSize();
    EXPECT_GE(preferred.w, std::max(900.0, open.w));
    EXPECT_GE(preferred.h, std::max(600.0, open.h));
  }
}

// The size asked of the host: without a screen, "uiSize" as it stands outside Minimal, never
// below the frame's own; no frame outside Minimal is an error.
TEST_F(UiRoot, TheEditorSizeComesFromUiSizeWithoutAScreen) {
  auto p = make();
  OM::Ui::Ui& root = ui(*p);
  try {
    (void)root.editorSize();
    ADD_FAILURE() << "no frame yet";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Frame not initialized");
  }
  root.sizeMode().value = OM::Ui::Dimensions::Minimal;
  EXPECT_EQ(root.editorSize().w, 0) << "Minimal asks the frame, and there is none";

  int w = 0, h = 0;
  ASSERT_TRUE(root.window().preferredSize(w, h));
  const KVUi::Size own = root.window().hostSize();
  EXPECT_EQ(w, int(own.w));
  EXPECT_EQ(h, int(own.h));
  using U = OM::Settings::UiSize;
  for (U size : {U::Size1920x1080, U::Size1024x768}) {
    SCOPED_TRACE(int(size));
    p->settings().uiSize = size;
    for (OM::Ui::Dimensions mode : {OM::Ui::Dimensions::Medium, OM::Ui::Dimensions::Large}) {
      root.sizeMode().value = mode;
      ASSERT_TRUE(root.window().preferredSize(w, h));
      const KVUi::Point s = root.window().contentScale();
      EXPECT_EQ(w, int(std::max(own.w, std::ceil(OM::Settings::uiWidth(size) * s.x))));
      EXPECT_EQ(h, int(std::max(own.h, std::ceil(OM::Settings::uiHeight(size) * s.y))));
    }
  }
}

// "cacheUi": the frame of a closed window comes back at the next opening; off, each opening
// builds anew, and switching it off drops a kept frame at the next settings change.
TEST_F(UiRoot, CacheUiGivesTheSameFrameBack) {
  auto p = make();
  OM::Ui::Ui& root = ui(*p);
  int w = 0, h = 0;
  p->settings().cacheUi = true;
  ASSERT_TRUE(root.window().preferredSize(w, h));
  const KVLib::Ref<KVUi::Frame> first(root.window().frame());
  root.window().closeFrame();
  EXPECT_EQ(root.cachedFrame(), first.get());
  ASSERT_TRUE(root.window().preferredSize(w, h));
  EXPECT_EQ(root.window().frame(), first.get()) << "built once";
  root.window().closeFrame();

  p->settings().cacheUi = false;
  root.notify(OM::Ui::State::Settings, OM::Ui::EditorTags::editChange);
  EXPECT_EQ(root.cachedFrame(), nullptr);
  ASSERT_TRUE(root.window().preferredSize(w, h));
  EXPECT_NE(root.window().frame(), first.get());
  root.window().closeFrame();
  EXPECT_EQ(root.cachedFrame(), nullptr) << "off: nothing kept";

  // Closing the plug-in drops a kept frame.
  p->settings().cacheUi = true;
  ASSERT_TRUE(root.window().preferredSize(w, h));
  root.window().closeFrame();
  ASSERT_NE(root.cachedFrame(), nullptr);
  root.dropCachedFrame();
  EXPECT_EQ(root.cachedFrame(), nullptr);
}

} // namespace
