// Message dialogs: what builders and the convenience functions put in a dialog, through the
// scripted implementation; and the drawn dialog under a private Xvfb, driven by keys and clicks
// sent from timers inside its own modal run.
#include <kvui/components/dialogs.h>
#include <kvui/components/platformframe.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/timer.h>

#include "xvfb.h"

#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace KVUi;
using namespace KVUi::Dialogs;
using KVUiTest::XServer;
namespace dd = KVUi::Dialogs::detail;

namespace {

// Registers a scripted decorator for its lifetime; keeps the last dialog's record.
struct Scripted {
  std::optional<Result> answer;
  std::string title, heading, text;
  Icon icon = Icon::none;
  std::vector<dd::TestBuilderImpl::ButtonEntry> buttons;
  dd::TestBuilderImpl::ButtonEntry defaultButton;
  int runs = 0;
  explicit Scripted(std::optional<Result> a, const std::string& name = "test") : answer(a), m_name(name) {
    // The decorator holds this, so the object must stay where it is until the destructor removes
    // the registration. The inner lambda runs when a dialog is run, not when it is built, and so
    // copies the finished state of the builder.
    dd::addDecorator(name, [this](std::unique_ptr<dd::BuilderImpl> inner) {
      return std::make_unique<dd::TestBuilderImpl>(
          [this](dd::TestBuilderImpl& t, PlatformFrame*, int*) {
            ++runs;
            title = t.title(), heading = t.heading(), text = t.text(), icon = t.icon();
            buttons = t.buttons();
            defaultButton = t.defaultButton();
            return answer;
          },
          std::move(inner));
    });
  }
  ~Scripted() { dd::removeDecorator(m_name); }
  // Standard buttons appear as their enum number and custom ones by their text: ok and cancel give
  // "4,2", and two custom buttons with cancel give "WAV,FLAC,2".
  std::string buttonList() const {
    std::string s;
    for (auto& b : buttons) s += (s.empty() ? "" : ",") + (b.standard ? std::to_string(int(*b.standard)) : b.text);
    return s;
  }
  std::string m_name;
};

} // namespace

TEST(Dialogs, ResultsCompareByKind) {
  // Button::ok has the number 4 and Button::cancel the number 2, so these pairs share a value and
  // differ in kind alone. A custom button numbered 4 must not pass for ok.
  EXPECT_EQ(Result::of(4), 4);
  EXPECT_FALSE(Result::of(4) == Button::ok);
  EXPECT_EQ(Result::of(Button::ok), Button::ok);
  EXPECT_FALSE(Result::of(Button::ok) == 4);
  EXPECT_NE(Result::of(2), Result::of(Button::cancel));
}

TEST(Dialogs, ConvenienceFunctionsBuildTheirDialogs) {
  struct Case {
    const char* what;
    // Lets one table hold functions with and without a result: for info, warning and error the
    // comma operator supplies true after the call.
    std::function<bool()> show;
    Result answer;
    const char* title;
    Icon icon;
    const char* buttons;
    std::optional<Button> defaultButton;
    bool result;
  };
  const Case cases[] = {
      {"ok/cancel accepted", [] { return confirmOkCancel("Delete", "Delete the zone?", nullptr); },
       Result::of(Button::ok), "Delete", Icon::shield, "4,2", Button::ok, true},
      {"ok/cancel cancelled", [] { return confirmOkCancel("Delete", "Delete the zone?", nullptr); },
       Result::of(Button::cancel), "Delete", Icon::shield, "4,2", Button::ok, false},
      {"yes/no", [] { return confirmYesNo("Save", "Save changes?", nullptr); }, Result::of(Button::yes), "Save",
       Icon::shield, "0,1", Button::yes, true},
      {"info without title", [] { return info("Loaded"), true; }, Result::of(Button::ok), "Info", Icon::none, "4",
       std::nullopt, true},
      {"info with title", [] { return info("Loaded", "Library"), true; }, Result::of(Button::ok), "Library", Icon::none,
       "4", std::nullopt, true},
      {"warning", [] { return warning("Low memory"), true; }, Result::of(Button::ok), "Warning", Icon::warning, "4",
       std::nullopt, true},
      {"error", [] { return error("Disk full"), true; }, Result::of(Button::ok), "Error", Icon::error, "4",
       std::nullopt, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Made anew for each case, so runs starts at 0. The previous one is destroyed at the end of
    // its round, which frees the name "test"; a name still registered would keep its first
    // decorator.
    Scripted s(k.answer);
    EXPECT_EQ(k.show(), k.result);
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ(s.title, k.title);
    EXPECT_EQ(s.icon, k.icon);
    EXPECT_EQ(s.buttonList(), k.buttons);
    EXPECT_EQ(s.defaultButton.standard, k.defaultButton);
  }
}

TEST(Dialogs, ExceptionsWithPrefixAndNestedCauses) {
  Scripted s(Result::of(Button::ok));
  try {
    try {
      throw std::runtime_error("bad header");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("Could not load sample"));
    }
  } catch (...) {
    // Must be called inside the handler, as current_exception returns null once no exception is
    // being handled. The text has to carry the prefix, the outer message and the nested cause.
    error(std::current_exception(), "Import failed");
  }
  EXPECT_EQ(s.title, "Error");
  EXPECT_EQ(s.text.rfind("Import failed. ", 0), 0u) << s.text;
  EXPECT_NE(s.text.find("Could not load sample"), std::string::npos) << s.text;
  EXPECT_NE(s.text.find("bad header"), std::string::npos) << s.text;
  warning(std::make_exception_ptr(std::invalid_argument("x")));
  EXPECT_EQ(s.title, "Warning");
  EXPECT_NE(s.text.find(": x"), std::string::npos) << s.text;
  // rfind with position 0 looks at the start of the text alone, so any other result means that it
  // does not begin with the separator.
  EXPECT_NE(s.text.rfind(". ", 0), 0u) << s.text; // no prefix, no separator
}

TEST(Dialogs, BuilderRecordsAndDecoratorsRegisterOnce) {
  Scripted first(Result::of(7), "a");
  Scripted ignored(Result::of(8), "a"); // same name: the first stays
  int clicked = 0;
  Builder b;
  b.setTitle("Export").setHeading("Export the program").setText("Choose a format", Icon::information);
  b.addButton("WAV", 7, [&] { ++clicked; }).addButton("FLAC", 9, {}, true).addButton(Button::cancel);
  // The rejected button must leave no trace: the recorded list below still has just the three
  // added before it.
  EXPECT_THROW(b.addButton("bad", -1), std::invalid_argument);
  // The answer comes from the script, 7, although FLAC with 9 is the default button.
  EXPECT_EQ(b.run(), 7);
  EXPECT_EQ(clicked, 0); // a scripted answer presses nothing
  EXPECT_EQ(first.runs, 1);
  EXPECT_EQ(ignored.runs, 0);
  EXPECT_EQ(first.heading, "Export the program");
  EXPECT_EQ(first.icon, Icon::information);
  EXPECT_EQ(first.buttonList(), "WAV,FLAC,2");
  EXPECT_EQ(first.defaultButton.text, "FLAC");
  EXPECT_EQ(first.defaultButton.value, 9);
}

class DrawnDialog : public ::testing::Test {
protected:
  // One X server serves the whole suite. If it cannot start, why keeps the reason and SetUp skips
  // each test with it.
  static void SetUpTestSuite() {
    server = new XServer();
    why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
  }
  // Whether a window that shows has the input focus: a dialog is up and keys reach it.
  bool dialogUp() {
    xcb_get_input_focus_reply_t* f =
        xcb_get_input_focus_reply(server->host, xcb_get_input_focus(server->host), nullptr);
    // No reply counts as no focus. None, pointer root and the root window are ruled out before
    // viewable is asked, so that it gets the id of an actual window.
    const xcb_window_t w = f ? f->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(f);
    return w != XCB_WINDOW_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != server->screen->root &&
           server->viewable(w);
  }
  // Runs act inside the dialog's modal run: ms after it starts, and not before the dialog is up
  // nor before the actions queued earlier, so that a busy machine, slow to show the dialog,
  // loses no key (a dialog that never hears its closing key runs for ever).
  void later(std::uint64_t ms, std::function<void()> act) {
    // The turn fixes the place in the queue. Times can tie or slip on a busy machine, but an
    // action waits until done has reached its turn.
    const std::size_t turn = queued++;
    // The callback needs the address of its own timer, so a placeholder is created first and then
    // assigned over. Holding it by unique_ptr keeps that address valid when the vector grows.
    timers.push_back(std::make_unique<Timer>(nullptr, ms));
    Timer* t = timers.back().get();
    *t = Timer(
        [this, t, turn, act] {
          if (done != turn || !dialogUp()) return; // again at the next tick
          t->stop();
          act();
          // Counted after act returns, so the next action cannot begin before this one is
          // finished.
          ++done;
        },
        ms);
    t->start();
  }
  // Presses and releases the key typing sym, ms after the dialog starts running.
  void keyLater(std::uint64_t ms, xkb_keysym_t sym) {
    later(ms, [this, sym] {
      std::uint8_t code = keycode(sym);
      server->key(code, true);
      server->key(code, false);
    });
  }
  std::uint8_t keycode(xkb_keysym_t sym) {
    // Keycodes of the default (us) layout under Xvfb.
    switch (sym) {
    case XKB_KEY_Return: return 36;
    case XKB_KEY_Escape: return 9;
    case XKB_KEY_space: return 65;
    case XKB_KEY_1: return 10;
    case XKB_KEY_2: return 11;
    case XKB_KEY_3: return 12;
    case XKB_KEY_a: return 38;
    case XKB_KEY_b: return 56;
    case XKB_KEY_c: return 54;
    // 0 is not a valid X keycode, so a key that a new test wants to send must first be added
    // above.
    default: return 0;
    }
  }
  static XServer* server;
  static std::string why;
  std::vector<std::unique_ptr<Timer>> timers;
  std::size_t queued = 0, done = 0; // actions given to later, and those that ran
  UiResourceAchor anchor;
};

XServer* DrawnDialog::server = nullptr;
std::string DrawnDialog::why;

TEST_F(DrawnDialog, EnterPressesTheDefaultEscapeCancelsIfItCan) {
  {
    int clicked = 0;
    Builder b;
    b.setTitle("Save").setText("Save the changes?", Icon::warning);
    b.addButton(
         "Save", 1, [&] { ++clicked; }, true)
        .addButton("Discard", 2)
        .addButton(Button::cancel);
    keyLater(80, XKB_KEY_Return);
    EXPECT_EQ(b.run(), 1);
    EXPECT_EQ(clicked, 1); // after the dialog closed
  }
  {
    Builder b;
    // No button is marked as the default here; Escape must still find cancel, the last of the
    // three.
    b.setText("Overwrite?").addButton(Button::yes).addButton(Button::no).addButton(Button::cancel);
    keyLater(80, XKB_KEY_Escape);
    EXPECT_EQ(b.run(), Button::cancel);
  }
  {
    // Without a cancel button Escape does nothing; Enter then presses the first button.
    Builder b;
    b.setText("Done").addButton(Button::retry).addButton(Button::ok);
    // If Escape closed the dialog, run would return before Return is sent and the result would not
    // be retry. The order of the two keys is thus part of the check.
    keyLater(60, XKB_KEY_Escape);
    keyLater(160, XKB_KEY_Return);
    EXPECT_EQ(b.run(), Button::retry);
  }
}

// The dialog's text breaks at words, never inside one, and its box holds all its lines.
TEST_F(DrawnDialog, TextBreaksAtWordsAndShowsWhole) {
  const std::string question = "Would you like to automatically check for updates to the plugin?";
  struct Heard final : Graphics::TextWatch {
    const std::string* text = nullptr;
    std::vector<std::tuple<Rect, Size, Wrap>> draws;
    void drawn(const std::string& t, const Rect& box, Size needed, Wrap wrap, bool) override {
      // The watch hears other drawn text too, such as the button labels, so draws are kept by
      // comparing the text.
      if (t == *text) draws.emplace_back(box, needed, wrap);
    }
  } heard;
  heard.text = &question;
  // Returns the watch that was set before. It is put back after the run, since heard lives on this
  // stack frame and must not be called later.
  Graphics::TextWatch* before = Graphics::watchText(&heard);
  Builder b;
  b.setTitle("Check for updates automatically").setText(question).addButton(Button::yes).addButton(Button::no);
  keyLater(80, XKB_KEY_Return);
  EXPECT_EQ(b.run(), Button::yes);
  Graphics::watchText(before);
  // Without this the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(heard.draws.empty()) << "the question was drawn";
  for (const auto& [box, needed, wrap] : heard.draws) {
    EXPECT_EQ(wrap, Graphics::TextWatch::AtWords);
    // Half a unit of slack allows for rounding in the measured text.
    EXPECT_LE(needed.h, box.height() + 0.5) << "its last line inside the box";
    EXPECT_LE(needed.w, box.width() + 0.5);
  }
}

TEST_F(DrawnDialog, CheckBoxAndRadioResults) {
  bool dontShow = false;
  int radio = -1;
  Builder b;
  b.setTitle("Import").setHeading("Import samples").setText("How should loops be kept?");
  b.addRadioButton("As they are", 10).addRadioButton("Trimmed", 11, true);
  b.setCheckBox("Don't ask again", &dontShow).setFooter("Loops can be edited later", Icon::information);
  b.addButton(Button::ok, {}, true).addButton(Button::cancel);
  // Space toggles the check box, so it has to hold the focus when the dialog opens. Return, sent
  // later, then presses ok.
  keyLater(60, XKB_KEY_space);
  keyLater(160, XKB_KEY_Return);
  EXPECT_EQ(b.run(nullptr, &radio), Button::ok);
  EXPECT_TRUE(dontShow);
  // No key touches the radio buttons: 11 is the one added as chosen. Starting from -1 shows that
  // run wrote the value.
  EXPECT_EQ(radio, 11);
}

TEST_F(DrawnDialog, ColourChooser) {
  struct Case {
    const char* what;
    std::vector<xkb_keysym_t> keys;
    bool clickFirstBasic;
    std::optional<Color> expected;
  };
  const Case cases[] = {
      {"confirmed as given, opaque", {XKB_KEY_Return}, false, Color(255, 0, 0)},
      {"cancelled", {XKB_KEY_Escape}, false, std::nullopt},
      {"typed hex",
       {XKB_KEY_1, XKB_KEY_a, XKB_KEY_2, XKB_KEY_b, XKB_KEY_3, XKB_KEY_c, XKB_KEY_Return},
       false,
       Color(0x1a, 0x2b, 0x3c)},
      {"a basic colour", {XKB_KEY_Return}, true, Hsl(0, 1, 0.75).toColor()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Drops the timers of the case before. queued and done are not reset: they are equal here
    // because each run used up its actions, so the turns simply go on. An action left unrun would
    // hold up all later ones.
    timers.clear();
    std::uint64_t at = 80;
    if (k.clickFirstBasic) {
      // The dialog is centred on the 1280 x 800 screen: its client area starts at (410, 250).
      later(at, [] {
        // A centred client area starting at (410, 250) measures 460 x 300, since (1280 - 460) / 2
        // = 410 and (800 - 300) / 2 = 250. The click lands 22 across and 20 down inside it; a new
        // dialog size moves the origin and needs new numbers here.
        server->moveTo(410 + 22, 250 + 20);
        server->button(1, true);
        server->button(1, false);
      });
      at += 80;
    }
    // at grows before each call, so the keys come 30 ms apart: 110, 140 and so on, or from 190
    // after a click. The typed digits replace the colour the dialog started with, giving 0x1a,
    // 0x2b, 0x3c.
    for (xkb_keysym_t sym : k.keys) keyLater(at += 30, sym);
    // The given colour has alpha 0x40, but the expected one is opaque: confirming drops the
    // transparency. Escape gives an empty optional and not the colour passed in.
    EXPECT_EQ(chooseColor(nullptr, Color(255, 0, 0, 0x40)), k.expected);
  }
  std::vector<Color> many;
  // Twenty colours are offered and the table keeps the first 16, so its last entry is the one with
  // red 15. The table is filled even though Escape cancels the dialog.
  for (int i = 0; i < 20; ++i) many.push_back(Color(std::uint8_t(i), 0, 0));
  keyLater(80, XKB_KEY_Escape);
  chooseColor(nullptr, std::nullopt, many);
  auto table = customColors();
  ASSERT_EQ(table.size(), 16u);
  EXPECT_EQ(table[15], Color(15, 0, 0));
}
