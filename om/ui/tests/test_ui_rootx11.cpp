// The open editor in a window of a private X server: Ctrl+Z and Ctrl+Shift+Z typed through XTEST
// undo and redo one edit of an effect's parameter; a file opened in the file panel shows in the
// slot panel; "Remap by tokens" asks the token dialog, Return confirming and Escape cancelling;
// the editor's questions are dialogs of its window; the tab buttons clicked show one page at a
// time.
#include <om/ui/root/ui.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/plugin/ombrix.h>

#include <om/ui/commands/automap.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <kvui/components/messageloop.h>

#include <om/ui/core/loading.h>
#include <om/ui/core/process.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/windowservices.h>

#include <kvplug/uix/skinnedui.h>

#include <om/model/performance.h>

#include <kvui/components/dialogs.h>
#include <kvui/components/frame.h>
#include <kvui/components/platformframe.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/table.h>
#include <kvlib/vfs/local.h>
#include <om/ui/panels/effects/effects.h>
#include <om/ui/panels/filepanel/filepanel.h>
#include <om/ui/panels/slotpanel/slotpanel.h>

#include "controlx11.h"
#include "fonttest.h"
#include "testutil.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

KVLib::Ref<OM::EditorRoot> makeUi(OM::Ombrix& p) { return KVLib::makeRef<OM::Ui::Ui>(p); }

class RootX11 : public KVTest::TempDir {
protected:
  static void SetUpTestSuite() {
    KVUiTest::pinFonts();
    ::setenv("VST_TEST_HEADLESS", "1", 1);  // no first-opening question
    server = new KVUiTest::XServer();
    why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    KVTest::TempDir::SetUp();
    server->setDpi(96);
    parent = server->hostWindow(1200, 780);
  }
  void TearDown() override {
    if (server && server->host && parent) server->destroy(parent);
    KVUiTest::pumpFor(20);
  }
  // Holds the keys named by their symbols, in order, then lets them go.
  void press(std::initializer_list<const char*> syms) {
    std::vector<std::uint8_t> codes;
    for (const char* s : syms) {
      const std::uint8_t c = KVUiTest::keycodeFor(*server, s);
      ASSERT_NE(c, 0) << s;
      codes.push_back(c);
      server->key(c, true);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) server->key(*it, false);
    KVUiTest::pumpFor(80);
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t parent = 0;
};

TEST_F(RootX11, ControlZUndoesAndControlShiftZRedoesAnEdit) {
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& root = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  OM::Performance* perf = p->currentPerformance();
  ASSERT_NE(perf, nullptr);
  perf->effects[0].setKind(7);  // an effect with parameters
  root.window().open(KVPlug::ParentWindow::x11(parent), false);
  KVUiTest::pumpFor(100);
  server->sync();
  KVUi::Frame* frame = root.window().frame();
  ASSERT_NE(frame, nullptr);

  KVPlug::VParam& param = perf->effects[0].param(0);
  const KVPlug::Value before = param.get();
  sharedState(root).effectSelection().selectAndNotify(0, true);  // the edit's effect
  {
    OM::Ui::Editor::Edit edit(root, OM::Ui::State::EffectParams);
    OM::Ui::ProductLock lock(root);
    param.setNormalized(param.getNormalized() > 0.5 ? 0.0 : 1.0);
  }
  const KVPlug::Value after = param.get();
  ASSERT_NE(after, before);
  ASSERT_TRUE(root.undoQueue().canUndo());

  // A click gives the editor's window the keyboard.
  const KVUi::Point origin = frame->position();
  server->moveTo(int(std::lround(origin.x + 600)), int(std::lround(origin.y + 5)));
  server->button(1, true);
  server->button(1, false);
  KVUiTest::pumpFor(60);

  press({"Control_L", "z"});
  EXPECT_EQ(param.get(), before) << "Ctrl+Z undid the edit";
  press({"Control_L", "Shift_L", "z"});
  EXPECT_EQ(param.get(), after) << "Ctrl+Shift+Z redid it";
  press({"z"});
  EXPECT_EQ(param.get(), after) << "Z alone is no undo";

  root.window().close();
  p->close();
}

// A host state whose view state is damaged (cut anywhere, or claiming more than it holds) opens
// the editor on the first try, with the default view; the good one is restored as it was saved.
TEST_F(RootX11, ADamagedViewStateOpensTheEditorWithItsDefaultView) {
  std::vector<std::uint8_t> good;
  {
    auto a = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
    auto& root = dynamic_cast<OM::Ui::Ui&>(*a->editorUi());
    root.window().open(KVPlug::ParentWindow::x11(parent), false);
    KVUiTest::pumpFor(60);
    root.window().close();
    good = root.window().writeUiState();
    a->close();
  }
  ASSERT_GT(good.size(), 16u);
  std::vector<std::vector<std::uint8_t>> damaged;
  for (std::size_t cut : {good.size() - 2, good.size() / 2, std::size_t(12)})
    damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
  auto grown = good;
  for (int i = 4; i < 8; ++i) grown[std::size_t(i)] = 0xFF;  // the first chunk claims 4 GB
  damaged.push_back(grown);
  for (const auto& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    // Through the host's project, as a host hands it back.
    auto a = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
    dynamic_cast<OM::Ui::Ui&>(*a->editorUi()).readUiState(bytes);
    std::stringstream host;
    ASSERT_TRUE(a->saveState(host, ""));
    a->close();
    auto b = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
    host.seekg(0);
    ASSERT_TRUE(b->loadState(host, ""));
    auto& root = dynamic_cast<OM::Ui::Ui&>(*b->editorUi());
    EXPECT_NO_THROW(root.window().open(KVPlug::ParentWindow::x11(parent), false));
    KVUiTest::pumpFor(60);
    server->sync();
    EXPECT_NE(root.window().frame(), nullptr);
    EXPECT_TRUE(root.window().isOpen());
    EXPECT_EQ(server->children(parent, 1), 1) << "the editor's window is in the host's";
    root.window().close();
    EXPECT_NE(root.window().writeUiState(), bytes) << "the damaged bytes are gone";
    b->close();
  }
}

// On a screen of 1280 x 800, Medium cuts the height of "uiSize" to 5/6 of the screen, Large keeps
// it, Minimal takes the frame's own size.
TEST_F(RootX11, TheEditorSizeFollowsTheModeAndTheScreen) {
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& root = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  p->settings().uiSize = OM::Settings::UiSize::Size1280x1024;
  root.window().open(KVPlug::ParentWindow::x11(parent), false);
  KVUiTest::pumpFor(100);
  server->sync();
  KVUi::Frame* frame = root.window().frame();
  ASSERT_NE(frame, nullptr);
  const double screen = frame->screenSize().h * root.window().contentScale().y;
  ASSERT_GT(screen, 0);
  struct Case {
    OM::Ui::Dimensions mode;
    double height;  // before the frame's own size is taken into account; 0: the frame's own
  };
  const Case cases[] = {
      {OM::Ui::Dimensions::Large, 1024},
      {OM::Ui::Dimensions::Medium, std::ceil(screen * 5 / 6)},
      {OM::Ui::Dimensions::Minimal, 0},
      {OM::Ui::Dimensions::Large, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    root.sizeMode().value = c.mode;
    root.notify(OM::Ui::State::Settings, OM::Ui::EditorTags::editChange);
    KVUiTest::pumpFor(60);
    const KVUi::Size own = root.window().hostSize();
    const KVUi::Size asked = root.editorSize();
    EXPECT_EQ(asked.w, c.height == 0 ? own.w : std::max(own.w, 1280.0));
    EXPECT_EQ(asked.h, c.height == 0 ? own.h : std::max(own.h, c.height));
    int w = 0, h = 0;
    ASSERT_TRUE(root.window().preferredSize(w, h));
    EXPECT_EQ(w, int(asked.w)) << "what the host is told";
    EXPECT_EQ(h, int(asked.h));
  }
  root.window().close();
  p->close();
}

// A program file picked in the file panel with the mouse and opened with Return becomes a slot
// playing it, and the slot panel shows the slot's view; Ctrl+Z takes both back.
TEST_F(RootX11, AFileOpenedInTheFilePanelShowsInTheSlotPanel) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const std::filesystem::path sounds = dir / "sounds";
  std::filesystem::create_directories(sounds);
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + (sounds / "c4.wav").string() + "' synth 0.3 sine 261.6 vol 0.5").c_str()), 0);
  std::ofstream(sounds / "tones.sfz") << "<region> sample=c4.wav lokey=0 hikey=127 pitch_keycenter=60\n";

  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& root = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  OM::Ui::newPerformance(root);  // a performance without slots
  root.undoQueue().clear();
  root.window().open(KVPlug::ParentWindow::x11(parent), false);
  KVUiTest::pumpFor(100);
  server->sync();
  KVUi::Frame* frame = root.window().frame();
  ASSERT_NE(frame, nullptr);
  auto* files = dynamic_cast<OM::Ui::FilePanel*>(frame->find(OM::Ui::browserId));
  auto* slots = dynamic_cast<OM::Ui::SlotPanel*>(frame->find(OM::Ui::SlotPanel::panelId));
  ASSERT_TRUE(files && slots);
  const std::size_t slotsBefore = root.activePerformance().slots.size();
  ASSERT_EQ(slots->views().size(), slotsBefore);
  files->open(KVLib::VFS::ItemImpl::open(sounds.string()));
  files->chooseFileType(4);  // "Program Files": the SFZ alone
  KVUiTest::pumpFor(100);
  ASSERT_EQ(files->entries().size(), 1u);
  ASSERT_EQ(files->entries()[0].name, "tones.sfz");

  auto* pane = dynamic_cast<KVUi::ScrollPane*>(files->findDescendant(KVPlug::Uix::FileBrowser::tableId));
  ASSERT_NE(pane, nullptr);
  auto* table = dynamic_cast<KVUi::Table*>(pane->view().get());
  ASSERT_NE(table, nullptr);
  const KVUi::Rect cell = table->cellBounds(KVUi::TableCell{1, 0});
  const KVUi::Point at = table->pointToRoot({(cell.x1 + cell.x2) / 2, (cell.y1 + cell.y2) / 2});
  const KVUi::Point origin = frame->position();
  server->moveTo(int(std::lround(origin.x + at.x)), int(std::lround(origin.y + at.y)));
  server->button(1, true);
  server->button(1, false);
  KVUiTest::pumpFor(80);
  ASSERT_EQ(files->selectedRows(), (std::vector<std::size_t>{0})) << "the click picked the row";
  press({"Return"});
  KVUiTest::pumpFor(100);

  ASSERT_EQ(root.activePerformance().slots.size(), slotsBefore + 1) << "a new slot";
  ASSERT_EQ(slots->views().size(), slotsBefore + 1) << "its view in the slot panel";
  const OM::ProgramSlot& slot = slots->views().back()->slot();
  EXPECT_EQ(&slot, root.activePerformance().slots.back().get());
  ASSERT_TRUE(slot.program);
  EXPECT_EQ(slot.program->name(), "tones");

  press({"Control_L", "z"});
  EXPECT_EQ(root.activePerformance().slots.size(), slotsBefore) << "Ctrl+Z took the load back";
  EXPECT_EQ(slots->views().size(), slotsBefore);

  root.window().close();
  p->close();
}

// A long load beside the open editor: no screen for the first 800 ms, then a window of its own
// with the step and an Abort button; Abort clicked through XTEST stops the work at its next step,
// and the window goes with the process.
TEST_F(RootX11, TheProgressScreenOpensAfter800msAndAbortStopsTheWork) {
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& root = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  root.window().open(KVPlug::ParentWindow::x11(parent), false);
  KVUiTest::pumpFor(100);
  auto t = std::chrono::steady_clock::now();
  OM::Ui::Process::setClock([&t] { return t; });
  {
    OM::Ui::Process process(root, false);
    process.progress(std::string("first"));
    t += std::chrono::milliseconds(800);
    process.progress(std::string("at 800 ms"));
    EXPECT_FALSE(process.screenShown());
    EXPECT_EQ(root.progressFrame(), nullptr);
    t += std::chrono::milliseconds(1);
    process.progress(std::string("at 801 ms"));
    ASSERT_TRUE(process.screenShown());
    KVUi::Frame* screen = root.progressFrame();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isOpen());
    // The click lands on the button only once the server shows the window.
    ASSERT_TRUE(KVUiTest::pumpUntil([&] { return server->viewable(xcb_window_t(screen->nativeHandle())); }));
    KVUiTest::pumpFor(150);
    server->sync();

    KVUi::Component* abort = screen->find(OM::Ui::Ui::abortId);
    ASSERT_NE(abort, nullptr);
    ASSERT_EQ(abort->parent(), screen);
    auto* button = dynamic_cast<KVUi::Button*>(abort);
    ASSERT_NE(button, nullptr);
    bool clicked = false;
    const KVUi::Event::Registration heard = button->addActionListener([&clicked] { clicked = true; });
    const KVUi::Rect& b = abort->bounds();
    const KVUi::Point at{(b.x1 + b.x2) / 2, (b.y1 + b.y2) / 2};
    const KVUi::Point origin = screen->position();
    server->moveTo(int(std::lround(origin.x + at.x)), int(std::lround(origin.y + at.y)));
    KVUiTest::pumpFor(40);
    server->button(1, true);
    server->button(1, false);
    // Until the loop has delivered the click, not for a fixed time that a busy machine may spend
    // before it has even read the events.
    ASSERT_TRUE(KVUiTest::pumpUntil([&] { return clicked; }));
    t += std::chrono::milliseconds(100);
    EXPECT_THROW(process.progress(std::string("after the click")), OM::AbortProcess);
    EXPECT_TRUE(process.aborted());
  }
  EXPECT_EQ(root.progressFrame(), nullptr) << "the window goes with the process";
  OM::Ui::Process::setClock({});
  root.window().close();
  p->close();
}

// The progress screen wears its title: the style id "progress-screen" that a skin's rule colours,
// the title's classes on its line and button, "Abort <title>" on the button, the editor's skin;
// the editor's window shows the wait cursor while the screen is up, and the arrow after.
TEST_F(RootX11, TheProgressScreenWearsItsTitleAndTheEditorWaits) {
  std::filesystem::create_directories(dir / "skins");
  std::ofstream(dir / "skins" / "default.skin")
      << "@import \"@default\";\n#progress-screen { background: rgb(51, 102, 204); }\n";
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& root = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  root.window().open(KVPlug::ParentWindow::x11(parent), false);
  KVUiTest::pumpFor(100);
  server->sync();
  KVUi::Frame* editor = root.window().frame();
  ASSERT_NE(editor, nullptr);
  // The pointer rests near the editor's corner, away from the screen opened over its middle.
  const KVUi::Point origin = editor->position();
  server->moveTo(int(std::lround(origin.x + 20)), int(std::lround(origin.y + 20)));
  KVUiTest::pumpFor(40);
  const std::vector<std::uint32_t> arrow = server->cursorImage();
  ASSERT_FALSE(arrow.empty()) << "no XFixes";
  {
    OM::Ui::Process process(root, "Batch converting", true);
    KVUi::Frame* screen = root.progressFrame();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(static_cast<KVUi::StyleSelector&>(*screen).id(), "progress-screen");
    EXPECT_EQ(screen->platformFrame()->title(), "Batch converting");
    EXPECT_EQ(screen->skin().get(), editor->skin().get()) << "the editor's skin";
    ASSERT_EQ(screen->children().size(), 2u);
    auto* line = dynamic_cast<KVUi::Label*>(screen->children()[0].get());
    auto* abort = dynamic_cast<KVUi::Button*>(screen->children()[1].get());
    ASSERT_NE(line, nullptr);
    ASSERT_NE(abort, nullptr);
    auto hasClass = [](KVUi::Component& c, const std::string& name) {
      const std::vector<std::string> classes = static_cast<KVUi::StyleSelector&>(c).classNames();
      return std::find(classes.begin(), classes.end(), name) != classes.end();
    };
    EXPECT_TRUE(hasClass(*line, "batch-converting-label"));
    EXPECT_TRUE(hasClass(*abort, "batch-converting-button"));
    auto* caption = dynamic_cast<KVUi::Label*>(abort->content());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Abort batch converting");
    EXPECT_TRUE(KVUiTest::pumpUntil([&] { return server->cursorImage() != arrow; })) << "the editor waits";

    // A step after the interval shows in the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    process.progress(std::make_pair(std::string("Wave"), std::string("kick")));
    EXPECT_EQ(line->text(), "Wave: kick");

    // What the user sees: the skin's colour behind the line and the button.
    const xcb_window_t shown = xcb_window_t(screen->nativeHandle());
    ASSERT_TRUE(KVUiTest::pumpUntil([&] { return server->viewable(shown); }));
    KVUiTest::pumpFor(150);
    server->sync();
    const KVUi::Rect& b = screen->bounds();
    const std::vector<std::uint32_t> pixels = server->image(shown, int(b.width()), int(b.height()));
    ASSERT_FALSE(pixels.empty());
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), 0x3366ccu), std::ptrdiff_t(pixels.size() / 4));

    process.setTitle("Saving");
    EXPECT_EQ(screen->platformFrame()->title(), "Saving");
    EXPECT_EQ(caption->text(), "Abort batch converting") << "the button keeps the title it was made with";
  }
  EXPECT_EQ(root.progressFrame(), nullptr);
  EXPECT_TRUE(KVUiTest::pumpUntil([&] { return server->cursorImage() == arrow; })) << "the arrow is back";
  root.window().close();
  p->close();
}

// The installed window services open the token dialog over the editor's window: Return maps with
// the confirmed options, Escape maps nothing and leaves the options as they were.
TEST_F(RootX11, TheTokenDialogConfirmsOnReturnAndCancelsOnEscape) {
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& root = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  root.window().open(KVPlug::ParentWindow::x11(parent), false);
  KVUiTest::pumpFor(100);
  server->sync();
  const std::vector<KVLib::Ref<OM::Region>> regions{KVLib::makeRef<OM::Region>(
      OM::Mapping::Source(KVLib::Ref<OM::Wave>(OM::Wave::builtinAt(1))), OM::Mapping::Mode::Auto, std::nullopt,
      OM::Region::fullBounds)};
  struct Case {
    const char* key;
    std::size_t mapped;
  } cases[] = {{"Return", 1}, {"Escape", 0}};
  for (const Case& c : cases) {
    OM::AutoMapperOptions options;
    options.tokenActions = {OM::AutoMapperOptions::TokenAction::SetName};
    options.removeOverlaps = false;
    const OM::AutoMapperOptions before = options;
    // The key once the dialog's loop has run a few ticks, so that its window is mapped.
    int ticks = 0;
    KVUiTest::Script script({{[] { return KVUi::MessageLoop::current() != nullptr; }, [] {}},
                             {[&ticks] { return ++ticks > 3; },
                              [key = c.key] {
                                const std::uint8_t code = KVUiTest::keycodeFor(*server, key);
                                server->key(code, true);
                                server->key(code, false);
                              }}},
                            [] {
                              if (KVUi::MessageLoop* l = KVUi::MessageLoop::current()) l->exit(KVUi::MessageLoop::cancel);
                            });
    const OM::AutoMapResult result = OM::Ui::runAutoMapper(root, regions, options);
    EXPECT_FALSE(script.bailed()) << c.key;
    EXPECT_EQ(result.regions.size(), c.mapped) << c.key;
    if (c.mapped == 0) {
      EXPECT_EQ(options, before) << "Escape keeps the options";
    }
  }
  root.window().close();
  p->close();
}

// The editor's questions are task dialogs of its window: Yes and No when asked for, then the
// custom buttons without their mnemonic marks, a check box; the pressed button is the answer,
// and a dialog closed without one answers nothing.
TEST_F(RootX11, TheEditorsQuestionsAreDialogsOfItsWindow) {
  namespace dd = KVUi::Dialogs::detail;
  using OM::Ui::WindowServices;
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& root = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  WindowServices::Question q;
  q.title = "Item already loaded";
  q.text = "Really load new version?";
  q.yesNo = true;
  q.buttons = {"Yes to &All", "N&o to All"};
  q.checkBox = "Do not ask this again";
  EXPECT_FALSE(sharedState(root).windowServices().ask(q).button) << "no window, no question";
  root.window().open(KVPlug::ParentWindow::x11(parent), false);
  KVUiTest::pumpFor(100);
  ASSERT_NE(root.window().frame(), nullptr);
  struct Case {
    std::optional<KVUi::Dialogs::Result> pressed;
    std::optional<int> answer;
  } cases[] = {{KVUi::Dialogs::Result::of(KVUi::Dialogs::Button::yes), WindowServices::Answer::yes},
               {KVUi::Dialogs::Result::of(KVUi::Dialogs::Button::no), WindowServices::Answer::no},
               {KVUi::Dialogs::Result::of(1), 1},
               {KVUi::Dialogs::Result::of(KVUi::Dialogs::Button::cancel), std::nullopt}};
  for (const Case& c : cases) {
    std::string buttons;
    KVUi::PlatformFrame* owner = nullptr;
    dd::addDecorator("editor-question", [&](std::unique_ptr<dd::BuilderImpl> inner) {
      return std::make_unique<dd::TestBuilderImpl>(
          [&](dd::TestBuilderImpl& t, KVUi::PlatformFrame* parentFrame, int*) {
            owner = parentFrame;
            for (const auto& b : t.buttons()) buttons += (buttons.empty() ? "" : ",") + (b.standard ? std::to_string(int(*b.standard)) : b.text);
            return c.pressed;
          },
          std::move(inner));
    });
    const WindowServices::Answer a = sharedState(root).windowServices().ask(q);
    dd::removeDecorator("editor-question");
    EXPECT_EQ(a.button, c.answer);
    EXPECT_EQ(buttons, "0,1,Yes to All,No to All");
    EXPECT_EQ(owner, root.window().frame()->platformFrame().get()) << "a dialog of the editor's window";
  }
  root.window().close();
  p->close();
}

} // namespace

// The tab buttons clicked through XTEST: "Main", "FX" and "Settings" each show their page alone
// and light alone, also when the lit one is clicked again or "FX" while the setup page shows; the
// effects page shows its six units with room for their controls (the window is captured to
// root-fx.png in the test's folder when ROOTX11_SHOTS names a folder).
TEST_F(RootX11, TheTabButtonsShowOnePageAtATime) {
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& root = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  OM::Performance* perf = p->currentPerformance();
  ASSERT_NE(perf, nullptr);
  for (std::size_t i = 0; i < OM::Performance::effectCount; ++i) perf->effects[i].setKind(7);
  root.window().open(KVPlug::ParentWindow::x11(parent), false);
  KVUiTest::pumpFor(150);
  server->sync();
  KVUi::Frame* frame = root.window().frame();
  ASSERT_NE(frame, nullptr);
  // The head row is wider than this 1280-pixel screen: the host's window takes the editor's
  // width and moves left until the row's end, where the tab buttons sit, is on the screen.
  const double width = std::ceil(frame->bounds().width());
  const std::uint32_t place[] = {std::uint32_t(std::int32_t(std::min(0.0, 1270 - width))), std::uint32_t(width + 10)};
  xcb_configure_window(server->host, parent, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH, place);
  server->sync();
  KVUiTest::pumpFor(100);
  KVUi::Component* pages[3] = {frame->find(OM::Ui::Ui::contentId), frame->find(OM::Ui::effectsId), frame->find(OM::Ui::setupId)};
  KVUi::Component* tabs[3] = {frame->find(OM::Ui::mainTabId), frame->find(OM::Ui::effectsTabId), frame->find(OM::Ui::setupTabId)};
  for (auto* c : pages) ASSERT_NE(c, nullptr);
  for (auto* c : tabs) ASSERT_NE(dynamic_cast<KVUi::Button*>(c), nullptr);
  const auto click = [&](int tab) {
    const KVUi::Rect b = tabs[tab]->rectToRoot(tabs[tab]->bounds());
    const KVUi::Point origin = frame->position();
    server->moveTo(int(std::lround(origin.x + (b.x1 + b.x2) / 2)), int(std::lround(origin.y + (b.y1 + b.y2) / 2)));
    server->button(1, true);
    server->button(1, false);
    KVUiTest::pumpFor(120);
  };
  const char* names[3] = {"Main", "FX", "Settings"};
  for (int tab : {1, 2, 1, 1, 0, 0, 2, 0}) {
    SCOPED_TRACE(std::string("clicked ") + names[tab]);
    click(tab);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(pages[k]->isVisible(), k == tab) << names[k] << "'s page";
      EXPECT_EQ(static_cast<KVUi::Button*>(tabs[k])->isSelected(), k == tab) << names[k] << "'s button";
    }
  }
  click(1);
  // The six units, each laid out at its own least size at least, inside the page shown: nothing
  // is squeezed or cut off.
  OM::Ui::FXPanel* fx = nullptr;
  std::function<void(KVUi::Component&)> find = [&](KVUi::Component& c) {
    if (auto* f = dynamic_cast<OM::Ui::FXPanel*>(&c)) fx = f;
    for (const auto& child : c.children()) find(*child);
  };
  find(*pages[1]);
  ASSERT_NE(fx, nullptr);
  ASSERT_EQ(fx->children().size(), OM::Performance::effectCount);
  for (std::size_t i = 0; i < OM::Performance::effectCount; ++i) {
    KVUi::Component& unit = fx->editor(i);
    const KVUi::Size least = unit.minimalSize();
    EXPECT_TRUE(unit.isVisible()) << "unit " << i + 1;
    EXPECT_GE(unit.bounds().width() + 0.5, least.w) << "unit " << i + 1;
    EXPECT_GE(unit.bounds().height() + 0.5, least.h) << "unit " << i + 1;
  }
  EXPECT_GE(pages[1]->bounds().height() + 0.5, fx->minimumViewportSize().h) << "the page holds the units' half at least";
  if (const char* shots = std::getenv("ROOTX11_SHOTS"))
    std::system(("xwd -root -display " + server->display() + " | python3 " KV_TEST_DATA_DIR "/../../../../kvplug/tests/qtractor/xwd2png.py > " +
                 std::string(shots) + "/root-fx.png").c_str());
  root.window().close();
  p->close();
}
