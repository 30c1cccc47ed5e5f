// The editor host under a private Xvfb, driven as a wrapper drives it: sizes before and after
// opening, a frame that cannot be made, knob modes, the size protocol, the content scale, the
// DPI change, the view state across closing and loading, and edit gestures reaching the host.
#include <kvplug/uix/editorui.h>

#include <kvplug/param/parameter.h>
#include <kvplug/param/typed/adaptors.h>
#include <kvplug/param/typed/catalogue.h>

#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/dial.h>

#include "controltest.h"
#include "hostwindow.h"
#include "testhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ios>
#include <optional>
#include <stdexcept>

namespace {

using Lines = std::vector<std::string>;

// A pane that keeps one byte of view state.
class StatePane : public KVUi::Panel {
public:
  StatePane() : Panel(nullptr, 3, 0x50414e45) { setSavesViewState(true); }
  std::optional<std::vector<std::uint8_t>> saveState() override { return std::vector<std::uint8_t>{value}; }
  void restoreState(const std::vector<std::uint8_t>& s) override {
    // An empty state leaves the value alone, and bytes after the first are ignored.
    if (!s.empty()) value = s[0];
  }
  std::uint8_t value = 0;
};

// A frame whose preferred size the test sets, whatever the look adds around its children.
class SizedFrame : public KVUi::Frame {
public:
  explicit SizedFrame(const KVUi::Size& preferred)
      : Frame(KVLib::makeRef<KVUi::FillLayout>(0, 0, KVUi::Size())), m_preferred(preferred) {}
  KVUi::Size computeMinimalSize() override { return m_preferred; }
  KVUi::Size computePreferredSize() override { return m_preferred; }

private:
  // A reference to the editor's own field, so a test can change the preferred size of a frame that
  // already exists. The editor must therefore outlive the frame.
  const KVUi::Size& m_preferred;
};

// An editor whose frame the test shapes through public fields. createFrame reads dials and fail
// when it runs, so they must be set before the first size query or opening; preferred is also read
// later, through the frame's reference.
class HostedEditor : public KVPlug::PluginEditorUi {
public:
  HostedEditor(KVPlug::AudioPlugin* plugin, std::int32_t defaultMode) : PluginEditorUi(plugin, defaultMode) {}
  // Drops the frame before the fields go, since the frame refers to preferred and closing calls
  // the frameClosed override.
  ~HostedEditor() override { closeFrame(); }

  KVLib::Ref<KVUi::Frame> createFrame() override {
    // Counted before the possible throw, so failed attempts count too.
    ++made;
    if (fail) throw std::runtime_error("no frame");
    auto frame = KVLib::makeRef<SizedFrame>(preferred);
    auto pane = KVLib::makeRef<StatePane>();
    // Taken before the move below empties the local reference; afterwards the frame keeps the pane
    // alive, until frameClosed clears this pointer.
    this->pane = pane.get();
    frame->add(std::move(pane));
    for (int i = 0; i < dials; ++i) frame->add(KVLib::makeRef<KVUi::Dial>(KVUiTest::testModel(0, 127, 64)));
    return frame;
  }
  void frameClosed() override {
    ++closed;
    pane = nullptr;
  }

  // Finds direct children of the frame only, in their order; without a frame the list is empty.
  std::vector<KVUi::Dial*> dialsOf() const {
    std::vector<KVUi::Dial*> out;
    if (frame())
      for (const auto& c : frame()->children())
        if (auto* d = dynamic_cast<KVUi::Dial*>(c.get())) out.push_back(d);
    return out;
  }

  using PluginEditorUi::invokeCreateFrame;
  KVUi::Size preferred{300, 200};
  StatePane* pane = nullptr;
  int dials = 0, made = 0, closed = 0;
  bool fail = false;
};

class EditorHost : public KVPlugTest::HostWindowTest {
protected:
  void SetUp() override {
    if (!openHostWindow(1200, 900)) GTEST_SKIP() << "X tests skipped: " << why;
    // Four slots, 0 to 3, of which only slot 2 gets a parameter. The gesture test uses 2 as its
    // good index and -1 and 4 as the bad ones.
    plugin->parameterHandler = std::make_shared<KVPlug::AbstractParameterHandler>(plugin.get(), 4, 0);
    plugin->setParameter(2, KVPlug::ParameterPtr(new KVPlug::WrapParamAsParameter<KVPlug::ParamTypes::Level_0_1>(level, "Cutoff")));
  }
  // Runs after a skipped SetUp as well, when no editor was made. The editor closes while its
  // parent window still exists, and the parameter handler goes last.
  void TearDown() override {
    if (editor) editor->close();
    editor = nullptr;
    closeHostWindow();
    if (plugin) plugin->parameterHandler.reset();
  }
  // Replaces the fixture's editor, so a test closes the previous one first and no longer uses the
  // reference it got for it.
  HostedEditor& make(std::int32_t defaultMode = 0) {
    editor = KVLib::makeRef<HostedEditor>(plugin.get(), defaultMode);
    plugin->setEditor(editor);
    return *editor;
  }
  void open() {
    editor->open(KVPlug::ParentWindow::x11(parent), false);
    KVUiTest::pumpFor(30);
  }
  std::pair<int, int> hostSize() const {
    int w = 0, h = 0;
    // (-1, -1) stands for "no size known" and cannot be mistaken for a real size.
    return editor->size(w, h) ? std::pair(w, h) : std::pair(-1, -1);
  }

  KVTest::CallLog log;
  // The order of these members matters: the log is built before the plug-in that takes it, and
  // both before the host.
  KVLib::Ref<KVTest::TestPlugin> plugin = KVLib::makeRef<KVTest::TestPlugin>(log);
  KVTest::HeadlessHost host{plugin, log};
  KVLib::Ref<HostedEditor> editor;
  KVPlug::ParamTypes::Level_0_1 level;
};

TEST_F(EditorHost, ASizeQueryBuildsTheFrameThatOpeningUses) {
  HostedEditor& e = make();
  int w = 0, h = 0;
  ASSERT_TRUE(e.preferredSize(w, h));
  EXPECT_EQ(std::pair(w, h), std::pair(300, 200));
  ASSERT_NE(e.frame(), nullptr);
  // Kept to compare identity after opening: an equal size alone would not show that the same frame
  // is in use.
  KVUi::Frame* built = e.frame();
  open();
  EXPECT_EQ(e.made, 1) << "opening reuses the frame";
  EXPECT_EQ(e.frame(), built);
  EXPECT_EQ(server->children(parent, 1), 1);
  EXPECT_NE(e.window(), nullptr);
  EXPECT_TRUE(e.idleRunning());
  e.close();
  EXPECT_EQ(server->children(parent, 0), 0);
  EXPECT_EQ(e.frame(), nullptr);
  EXPECT_EQ(e.closed, 1);
  EXPECT_FALSE(e.idleRunning());
}

TEST_F(EditorHost, AFrameThatCannotBeMadeOpensNothing) {
  HostedEditor& e = make();
  e.fail = true;
  // Starts at 7 so that the zeros below prove the failed query wrote its outputs.
  int w = 7, h = 7;
  EXPECT_FALSE(e.preferredSize(w, h));
  EXPECT_EQ(std::pair(w, h), std::pair(0, 0));
  try {
    e.open(KVPlug::ParentWindow::x11(parent), false);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& x) {
    // The caller sees the editor's own message, not the "no frame" thrown by createFrame.
    EXPECT_STREQ(x.what(), "Could not create UI frame");
  }
  EXPECT_EQ(e.frame(), nullptr);
  EXPECT_FALSE(e.isOpen());
  EXPECT_EQ(server->children(parent, 0), 0);
}

TEST_F(EditorHost, KnobModesDecideTheDialsDragging) {
  using Mode = KVUi::Dial::Mode;
  // The mode set on the editor wins when it is 1 or 2: default 2 with mode 1 gives Circular. Mode
  // 0 falls back to the default, so 2/0 gives Linear, and 0/0 ends as Circular. The 5 also gives
  // Linear.
  const struct {
    std::int32_t defaultMode, mode;
    Mode expected;
  } cases[] = {
      {0, 1, Mode::Circular}, {0, 2, Mode::Linear}, {0, 5, Mode::Linear}, {0, 0, Mode::Circular},
      {2, 0, Mode::Linear},   {2, 1, Mode::Circular}, {1, 0, Mode::Circular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.defaultMode) + "/" + std::to_string(c.mode));
    HostedEditor& e = make(c.defaultMode);
    e.dials = 2;
    e.setKnobMode(c.mode);
    open();
    for (KVUi::Dial* d : e.dialsOf()) EXPECT_EQ(d->mode(), c.expected);
    // A dial added while open gets the mode at once.
    auto* late = static_cast<KVUi::Dial*>(e.frame()->add(KVLib::makeRef<KVUi::Dial>(KVUiTest::testModel(0, 127, 0))));
    EXPECT_EQ(late->mode(), c.expected);
    e.close();
  }
  // The host's mode arrives after construction: applyKnobMode makes it count under mode 0.
  HostedEditor& e = make(0);
  e.dials = 1;
  open();
  // Writing the field alone is not enough for dials that already exist; applyKnobMode carries it
  // to them. The dial opened as Circular, as in the 0/0 case above.
  e.knobMode = KVPlug::PluginEditor::KnobLinear;
  e.applyKnobMode();
  EXPECT_EQ(e.dialsOf().at(0)->mode(), Mode::Linear);
}

TEST_F(EditorHost, TheHostCannotMakeTheWindowSmallerThanTheEditor) {
  HostedEditor& e = make();
  int w = 100, h = 500;
  // With no frame there is no minimum to compare with: the answer is false and the outputs stay
  // untouched.
  EXPECT_FALSE(e.checkSizeConstraint(w, h)) << "no frame yet";
  EXPECT_EQ(std::pair(w, h), std::pair(100, 500));
  open();
  const auto before = hostSize();
  // Each side is raised on its own to the minimum of 300 x 200: 100 x 500 becomes 300 x 500,
  // keeping the larger height. A size equal to the minimum is accepted.
  const struct {
    int w, h;
    bool ok;
    std::pair<int, int> raised;
  } cases[] = {{100, 500, false, {300, 500}}, {400, 150, false, {400, 200}}, {300, 200, true, {300, 200}},
               {640, 480, true, {640, 480}}};
  for (const auto& c : cases) {
    // Copies, because the call writes the raised size back into its arguments.
    int cw = c.w, ch = c.h;
    EXPECT_EQ(e.checkSizeConstraint(cw, ch), c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(std::pair(cw, ch), c.raised) << c.w << "x" << c.h;
  }
  EXPECT_FALSE(e.onSize(299, 400));
  EXPECT_EQ(hostSize(), before) << "a refused size is not kept";
  ASSERT_TRUE(e.onSize(640, 480));
  EXPECT_EQ(hostSize(), std::pair(640, 480));
  // At scale 1 the frame's units and the host's pixels are the same numbers.
  const KVUi::Rect b = e.frame()->bounds();
  EXPECT_EQ(std::pair(b.width(), b.height()), std::pair(640.0, 480.0));
}

TEST_F(EditorHost, TheContentScaleDividesTheHostsPixels) {
  // 144 DPI over the base of 96 gives the scale 1.5 used throughout this test.
  server->setDpi(144);
  HostedEditor& e = make();
  e.preferred = {600.2, 400};
  open();
  // 600.2 x 1.5 = 900.3, and rounding down would cut off part of the content; the height is
  // exactly 400 x 1.5 = 600.
  EXPECT_EQ(e.hostSize().w, 901) << "rounded up";
  EXPECT_EQ(e.hostSize().h, 600);
  EXPECT_DOUBLE_EQ(e.scale(), 1.5) << "the frame's, once measured";
  ASSERT_TRUE(e.onSize(900 + 60, 600 + 30));
  e.close();
  // A cached host size of 900 x 600 opens a frame of 600 x 400.
  HostedEditor& f = make();
  // At 1.5 this needs 750 x 450 host pixels, so the 900 x 600 given below is accepted before the
  // window opens.
  f.preferred = {500, 300};
  int w = 0, h = 0;
  ASSERT_TRUE(f.sizeOrPreferred(w, h));
  ASSERT_TRUE(f.onSize(900, 600));
  open();
  const KVUi::Rect b = f.frame()->bounds();
  EXPECT_NEAR(b.width(), 600, 1e-9);
  EXPECT_NEAR(b.height(), 400, 1e-9);
  EXPECT_NEAR(f.contentSize().w, 600, 1e-9);
}

TEST_F(EditorHost, ADpiChangeResizesTheHost) {
  HostedEditor& e = make();
  open();
  log.clear();
  // The frame sees the new size through its reference, but only asks for it again once
  // forceRecompute is called. The server's DPI is unchanged, so the host is asked for 320 x 240
  // unscaled.
  e.preferred = {320, 240};
  e.frame()->forceRecompute();
  e.frame()->dpiChanged();
  KVUiTest::pumpFor(30);
  const Lines lines = log.take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "resizeEditor 320x240"), lines.end())
      << (lines.empty() ? "" : lines.back());
}

TEST_F(EditorHost, TheViewStateOutlivesTheWindowAndTravelsInTheProject) {
  HostedEditor& e = make();
  open();
  e.pane->value = 7;
  e.close();
  // Written with no window open, so these bytes are what closing kept: the pane's 7.
  const std::vector<std::uint8_t> saved = e.writeUiState();
  ASSERT_FALSE(saved.empty());
  open();
  EXPECT_EQ(e.pane->value, 7) << "replayed at the next opening";

  // Loaded while open: the window keeps its state, and closing replaces what was loaded.
  e.pane->value = 9;
  HostedEditor other(plugin.get(), 0);
  other.readUiState(saved);
  e.readUiState(std::vector<std::uint8_t>(saved));
  EXPECT_EQ(e.pane->value, 9);
  EXPECT_NE(e.writeUiState(), saved) << "the project gets the open window's state";
  // Closing stores the open window's 9 over the loaded bytes, which is why they are loaded once
  // more below.
  e.close();
  // Loaded between closing and opening: shown at the next opening.
  e.readUiState(saved);
  open();
  EXPECT_EQ(e.pane->value, 7);
  e.close();

  // Closed while an exception passes: the kept bytes stay as they were.
  open();
  e.pane->value = 3;
  // Its destructor runs during stack unwinding, so closeFrame is called while the exception is
  // still in flight. The pane's 3 must then not replace the kept 7.
  struct CloseOnUnwind {
    HostedEditor& e;
    ~CloseOnUnwind() { e.closeFrame(); }
  };
  try {
    CloseOnUnwind closer{e};
    throw std::runtime_error("host failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(e.frame(), nullptr);
  EXPECT_EQ(e.uiState(), saved) << "not overwritten by the failing moment's state";
  e.close();

  // A damaged state never keeps the editor shut: the first opening shows a new window with the
  // default view (not one restored halfway), and the damaged bytes are gone.
  const auto le32 = [](std::uint32_t v) {
    // Low byte first: 12 becomes 0c 00 00 00.
    return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
  };
  // Takes its first argument by value, so appending never changes the saved bytes used by several
  // cases.
  const auto plus = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The id StatePane passes to its base, low byte first: 0x50414e45 is stored as 45 4e 41 50.
  const std::vector<std::uint8_t> paneId{0x45, 0x4e, 0x41, 0x50};  // the pane's id as stored
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } damaged[] = {
      {"cut inside a chunk", std::vector<std::uint8_t>(saved.begin(), saved.end() - 2)},
      {"a chunk claiming more than there is", plus(plus(paneId, le32(0xFFFFFFF0)), saved)},
      {"a nested chunk claiming more than its parent", plus(plus(paneId, le32(12)), plus({'D', 'A', 'T', 'A'}, le32(4000)))},
      {"garbage", std::vector<std::uint8_t>(64, 0xA5)},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    e.readUiState(d.bytes);
    EXPECT_NO_THROW(e.open(KVPlug::ParentWindow::x11(parent), false));
    ASSERT_NE(e.frame(), nullptr);
    EXPECT_TRUE(e.isOpen());
    EXPECT_TRUE(e.idleRunning());
    // createFrame makes a fresh pane at each opening, so 0 means that nothing of the damaged state
    // was applied.
    EXPECT_EQ(e.pane->value, 0) << "the default view";
    EXPECT_EQ(server->children(parent, 1), 1);
    e.close();
    EXPECT_NE(e.uiState(), d.bytes);
  }
}

TEST_F(EditorHost, EditGesturesReachTheHostInOrder) {
  HostedEditor& e = make();
  std::vector<int> told;
  // Declared after the vector its callback fills, so it is destroyed first.
  KVLib::NotificationBinder::Handle h(e.parameterListeners.bind([&](int i) { told.push_back(i); }));
  log.clear();
  e.beginEdit(2);
  e.setParameter(2, 0.25);
  e.performEdit(2);
  e.endEdit(2);
  Lines lines = log.take();
  // rfind(prefix, 0) is 0 for a match and non-zero otherwise, so a line is erased only if it
  // starts with none of the three names.
  std::erase_if(lines, [](const std::string& l) { return l.rfind("beginEdit", 0) && l.rfind("performEdit", 0) && l.rfind("endEdit", 0); });
  // Two performs: setParameter inside the gesture already reports 0.25, and the explicit
  // performEdit reports the current value again.
  EXPECT_EQ(lines, (Lines{"beginEdit 2", "performEdit 2 0.25", "performEdit 2 0.25", "endEdit 2"}));
  // Told when the plug-in reports the change and when the edit is done: only the edited index.
  EXPECT_GE(told.size(), 2u);
  EXPECT_EQ(std::count(told.begin(), told.end(), 2), std::ptrdiff_t(told.size()));
  // One below the first slot and one past the last of the four.
  for (int bad : {-1, 4}) {
    try {
      e.beginEdit(bad);
      ADD_FAILURE() << bad;
    } catch (const std::out_of_range& x) {
      EXPECT_EQ(std::string(x.what()), "index : " + std::to_string(bad));
    }
    EXPECT_THROW(e.performEdit(bad), std::out_of_range);
    EXPECT_THROW(e.endEdit(bad), std::out_of_range);
  }
}

} // namespace

namespace {

TEST_F(EditorHost, TheOpenEditorPaintsInsideTheHostWindow) {
  HostedEditor& e = make();
  open();
  KVUiTest::pumpFor(100);
  server->sync();
  // window() carries the X window id in a pointer, hence the cast through an integer of pointer
  // size.
  const auto pixels = server->image(xcb_window_t(reinterpret_cast<std::uintptr_t>(e.window())), 300, 200);
  ASSERT_EQ(pixels.size(), 300u * 200u);
  // Rows of 300 pixels: 100 * 300 + 150 is the middle, (150, 100). The mask drops the top byte,
  // which holds no colour.
  EXPECT_NE(pixels[100 * 300 + 150] & 0xffffff, 0u) << "painted, not left black";
  const auto screen = server->image(server->screen->root, 300, 200);
  ASSERT_EQ(screen.size(), 300u * 200u);
  // The same index is read in both images, so the comparison relies on the editor lying at the top
  // left corner of the screen.
  EXPECT_EQ(screen[100 * 300 + 150], pixels[100 * 300 + 150]) << "and on the screen";
}

} // namespace
