// The file dialog under Xvfb over a fixture tree: open (existing files only), several files,
// folder, save with the default extension and the replace question, cancel, the callbacks in
// their order, the type filter and the search. The steps run from timers inside the dialog's
// modal run; buttons are clicked through XTEST.
#include <kvui/components/dialogs.h>
#include <kvui/files/fileselector.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/table.h>
#include <kvui/widgets/textfield.h>

#include "controlx11.h"
#include "tempfolder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace KVUi;
using namespace KVUiTest;
namespace dd = KVUi::Dialogs::detail;

namespace {

// Keeps the callbacks in the order they came, with paths cut to the file name so that expected
// values do not depend on where the fixture tree lies. progress leaves no entry, so however often
// it is asked, the log stays the same.
struct Recorder : FileSelectCallbacks {
  void selected(FileSelector::Options&, const std::string& path) override { log.push_back("selected " + name(path)); }
  std::int32_t play(FileSelector::Options&, const std::string& path) override {
    log.push_back("play " + name(path));
    // An arbitrary handle. It must come back in stop, where it is logged as "stop 7", which ties
    // the end of playback to this start.
    return 7;
  }
  void stop(FileSelector::Options&, std::int32_t h) override { log.push_back("stop " + std::to_string(h)); }
  // Returns at, which a test may change while the dialog runs: 0.5 shows as "--->----", and -1
  // stands for playback that has ended.
  double progress(FileSelector::Options&, std::int32_t) override { return at; }
  void done(FileSelector::Options&, bool accepted) override { log.push_back(accepted ? "done true" : "done false"); }
  // "/tmp/x/a.wav" gives "a.wav". Without a slash find_last_of returns npos, and npos + 1 wraps to
  // 0, so the whole string comes back.
  static std::string name(const std::string& p) { return p.substr(p.find_last_of('/') + 1); }
  std::vector<std::string> log;
  double at = 0.5;
};

// Walks parent first, then the children in their order. nameField counts on that order. The
// pointers are borrowed from the tree and hold only as long as the components live.
void collect(Component& c, std::vector<Component*>& out) {
  out.push_back(&c);
  for (auto& k : c.children()) collect(*k, out);
}

struct FileDialogX11 : ControlWindow {
  void SetUp() override {
    ControlWindow::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be asked for here as
    // well before the tree is made.
    if (IsSkipped()) return;
    folder.emplace("kvui-dialog");
    root = folder->string();
    for (const char* f : {"a.wav", "b.wav", "notes.txt", ".hidden.wav"}) std::ofstream(root + "/" + f) << "x";
    ::mkdir((root + "/sub").c_str(), 0755);
    std::ofstream(root + "/sub/deep.wav") << "x";
    // The tests put references and pointers to wav and txt into their options. As fixture members
    // they outlive every options object in a test body.
    wav = FileTypes{"Wave Files", {"wav"}, "", 0};
    txt = FileTypes{"Text Files", {"t?t"}, "", 0};
  }
  void TearDown() override {
    // The tree goes before the base class takes its window down. After a skipped SetUp the
    // optional is empty and reset does nothing.
    folder.reset();
    ControlWindow::TearDown();
  }
  // Components of the open dialog.
  static std::vector<Component*> parts() {
    // Collected afresh on each call, because the dialog changes and goes away between steps. With
    // no dialog open the list is empty, and the lookups built on it return null.
    std::vector<Component*> all;
    if (Frame* f = FileSelector::openDialog()) collect(*f, all);
    return all;
  }
  // Finds the first button whose content is a label with exactly this text, "Search ..." with its
  // space and dots included. Buttons with other content fail the second cast and are passed over.
  // The text may change while the dialog runs, as the play button's does, so steps can also wait
  // on this lookup.
  static Button* button(const std::string& text) {
    for (Component* c : parts())
      if (auto* b = dynamic_cast<Button*>(c))
        if (auto* l = dynamic_cast<Label*>(b->content()); l && l->text() == text) return b;
    return nullptr;
  }
  static TextField* nameField() {
    std::vector<TextField*> fields;
    for (Component* c : parts())
      if (auto* t = dynamic_cast<TextField*>(c)) fields.push_back(t);
    // The name field is told apart by position alone: it is the second text field in the order of
    // the walk. A field added before it in the dialog would shift this index.
    return fields.size() >= 2 ? fields[1] : nullptr;
  }
  static Table* table() {
    for (Component* c : parts())
      if (auto* t = dynamic_cast<Table*>(c)) return t;
    return nullptr;
  }
  static std::vector<std::string> rows() {
    std::vector<std::string> out;
    Table* t = table();
    // Without a table the condition is false at once and the list stays empty. Each row is
    // represented by its first column.
    for (std::uint64_t r = 0; t && r < t->model()->rows(); ++r) out.push_back(t->model()->value(0, std::int64_t(r)));
    return out;
  }
  void clickButton(const std::string& text) {
    Button* b = button(text);
    // The assertion leaves clickButton but not the step that called it, so a missing button is
    // reported and the script goes on.
    ASSERT_TRUE(b) << text;
    // The button's centre, in its own coordinates, is turned into a screen position, since the
    // press goes through the X server like a user's click.
    moveToScreen(onScreen(*b, Point(b->bounds().width() / 2, b->bounds().height() / 2)));
    press();
    release();
  }
  static bool ready() {
    Frame* f = FileSelector::openDialog();
    return f && f->isOpen() && table() && nameField();
  }
  // Runs the dialog with steps; a dialog left open is cancelled after 5 s.
  bool runWith(FileSelector::Options& o, std::vector<Script::Step> steps, FileSelectCallbacks* cb = nullptr) {
    // The steps dereference nameField() and table() without a check. This first step holds them
    // back until the dialog is open and has both.
    steps.insert(steps.begin(), {[] { return ready(); }, [] {}});
    // The script has to exist before run, which does not return until the dialog ends. If the
    // steps get stuck, the fallback closes the dialog so that run returns, and the bailed check
    // below turns that into a failure.
    Script s(std::move(steps), [] {
      if (Frame* f = FileSelector::openDialog()) f->close();
    });
    const bool r = FileSelector::run(o, cb);
    EXPECT_FALSE(s.bailed());
    return r;
  }
  std::optional<KVTest::TempFolder> folder;
  std::string root;
  FileTypes wav, txt;
};

TEST_F(FileDialogX11, OpenNeedsAnExistingFileAndCancelLeavesTheResults) {
  FileSelector::Options o(FileSelector::Open);
  o.folder = root;
  o.types = {std::cref(wav), std::cref(txt)};
  o.defaultType = &wav;
  Recorder cb;
  std::vector<std::string> seen;
  const bool ok = runWith(o,
                          {{[] { return true; }, [&] { seen = rows(); nameField()->setText("missing.wav"); }},
                           {[] { return true; }, [&] { clickButton("Open"); }},
                           {[] { return true; }, [&] { nameField()->setText("a.wav"); }},
                           {[] { return true; }, [&] { clickButton("Open"); }}},
                          &cb);
  EXPECT_TRUE(ok);
  EXPECT_EQ(o.results, std::vector<std::string>{root + "/a.wav"});
  // Folders first; the default type's files only; no hidden files.
  EXPECT_EQ(seen, (std::vector<std::string>{"sub/", "a.wav", "b.wav"}));
  EXPECT_EQ(cb.log, std::vector<std::string>{"done true"});

  FileSelector::Options c(FileSelector::Open);
  c.folder = root + "/gone/deeper";  // opens at the nearest folder that exists
  // Seeded so that cancelling can be seen to neither clear the results nor add to them.
  c.results = {"kept"};
  Recorder cc;
  std::vector<std::string> top;
  EXPECT_FALSE(runWith(c, {{[] { return true; }, [&] { top = rows(); }}, {[] { return true; }, [&] { clickButton("Cancel"); }}}, &cc));
  EXPECT_EQ(c.results, std::vector<std::string>{"kept"});
  EXPECT_EQ(cc.log, std::vector<std::string>{"done false"});
  EXPECT_EQ(top, (std::vector<std::string>{"sub/", "a.wav", "b.wav", "notes.txt"}));  // no types: all but hidden
}

// A dialog given an owner belongs to the owner's top-level, the host's window (transient for it,
// so a window manager keeps it above); a name typed into the name field is confirmed with Return.
TEST_F(FileDialogX11, AnOwnedDialogBelongsToTheHostsWindowAndReturnConfirmsTheTypedName) {
  // Creates the host window first; its frame is the owner given to the dialog below.
  open({400, 300});
  FileSelector::Options o(FileSelector::Open);
  o.folder = root;
  o.owner = frame.get();
  std::optional<xcb_window_t> transient;
  // Key events arrive some time after they are sent. Return waits until the field holds the whole
  // name, otherwise it could confirm a part of it, such as "b.w".
  auto typed = [] { return nameField()->text() == "b.wav"; };
  const bool ok = runWith(o, {{[] { return true; },
                               [&] {
                                 const auto win = xcb_window_t(FileSelector::openDialog()->nativeHandle());
                                 xcb_get_property_reply_t* r = xcb_get_property_reply(
                                     server->host,
                                     xcb_get_property(server->host, 0, win, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
                                     nullptr);
                                 // One window id takes 4 bytes. If the property is absent the
                                 // length is 0, transient stays empty, and the comparison at the
                                 // end fails instead of reading past the value.
                                 if (r && xcb_get_property_value_length(r) == 4)
                                   transient = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
                                 // XCB hands the reply over to the caller, who frees it; free
                                 // accepts null when there was none.
                                 std::free(r);
                                 TextField* f = nameField();
                                 moveToScreen(onScreen(*f, Point(f->bounds().width() / 2, f->bounds().height() / 2)));
                                 press();
                                 release();
                               }},
                              {[] { return nameField()->hasFocus(); },
                               [&] {
                                 for (const char* k : {"b", "period", "w", "a", "v"}) tap(k);
                               }},
                              {typed, [&] { tap("Return"); }},
                              // Still open a while after Return: not confirmed.
                              {[n = 0]() mutable { return ++n > 50; },
                               [] {
                                 if (Frame* f = FileSelector::openDialog()) f->close();
                               }}});
  EXPECT_TRUE(ok) << "Return in the name field confirms";
  EXPECT_EQ(o.results, std::vector<std::string>{root + "/b.wav"});
  EXPECT_EQ(transient, std::optional<xcb_window_t>(host)) << "transient for the host's window";
}

TEST_F(FileDialogX11, SeveralFilesSelectionCallbacksAndPlay) {
  FileSelector::Options o(FileSelector::Open);
  o.folder = root;
  o.types = {std::cref(wav)};
  o.multipleSelection = true;
  o.extraControls = FileSelector::AutoPlay;
  o.autoPlay = true;
  Recorder cb;
  std::string label;
  // Row 0 is "sub/", so row 1 is a.wav and row 2 is b.wav. Selecting a.wav starts playback by
  // itself because autoPlay is set. The step that sees the progress label sets at to -1, and the
  // next waits for "Play" to return before Add extends the selection, keeping a.wav in it.
  EXPECT_TRUE(runWith(o,
                      {{[] { return true; }, [&] { table()->selectionModel()->select(1, ListSelectionModel::Replace); }},
                       {[&] { return button("--->----") != nullptr; }, [&] { label = "--->----"; cb.at = -1; }},
                       {[&] { return button("Play") != nullptr; }, [&] { table()->selectionModel()->select(2, ListSelectionModel::Add); }},
                       {[] { return true; }, [&] { clickButton("Open"); }}},
                      &cb));
  EXPECT_EQ(o.results, (std::vector<std::string>{root + "/a.wav", root + "/b.wav"}));
  EXPECT_EQ(label, "--->----");
  // Guards the indexing below. The number of entries is left open because adding b.wav may log
  // more; the first three and the last are fixed.
  ASSERT_GE(cb.log.size(), 4u);
  EXPECT_EQ(cb.log[0], "selected a.wav");
  EXPECT_EQ(cb.log[1], "play a.wav");
  EXPECT_EQ(cb.log[2], "stop 7");  // playback ended: the label is "Play" again
  EXPECT_EQ(cb.log.back(), "done true");
}

TEST_F(FileDialogX11, SaveAddsTheExtensionAndAsksBeforeReplacing) {
  FileSelector::Options o(FileSelector::Save);
  o.folder = root;
  o.types = {std::cref(wav)};
  o.defaultType = &wav;
  EXPECT_TRUE(runWith(o, {{[] { return true; }, [&] { nameField()->setText("new"); }},
                          {[] { return true; }, [&] { clickButton("Save"); }}}));
  EXPECT_EQ(o.results, std::vector<std::string>{root + "/new.wav"});

  // "a" becomes a.wav, which exists: the question, answered no, then yes.
  int asked = 0;
  // The decorator reads this through a reference, so a later step can change what the next
  // question gets.
  std::optional<Dialogs::Result> answer = Dialogs::Result::of(Dialogs::Button::no);
  // The lambdas refer to asked and answer on this stack frame, so the decorator is removed below
  // before they go out of scope.
  dd::addDecorator("file-dialog-test", [&](std::unique_ptr<dd::BuilderImpl> inner) {
    return std::make_unique<dd::TestBuilderImpl>([&](dd::TestBuilderImpl&, PlatformFrame*, int*) {
      ++asked;
      return answer;
    }, std::move(inner));
  });
  FileSelector::Options r(FileSelector::Save);
  r.folder = root;
  r.defaultType = &wav;
  r.types = {std::cref(wav)};
  // The first Save asks and gets no, which leaves the dialog open. Once asked is 1 the answer
  // becomes yes, and the second Save asks again and is accepted: two questions, one result.
  EXPECT_TRUE(runWith(r, {{[] { return true; }, [&] { nameField()->setText("a"); }},
                          {[] { return true; }, [&] { clickButton("Save"); }},
                          {[&] { return asked == 1; }, [&] { answer = Dialogs::Result::of(Dialogs::Button::yes); }},
                          {[] { return true; }, [&] { clickButton("Save"); }}}));
  dd::removeDecorator("file-dialog-test");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(r.results, std::vector<std::string>{root + "/a.wav"});
}

TEST_F(FileDialogX11, FolderModeAndSearch) {
  FileSelector::Options f(FileSelector::Folder);
  f.folder = root + "/sub";
  // Nothing is selected, so Choose takes the folder being shown.
  EXPECT_TRUE(runWith(f, {{[] { return true; }, [&] { clickButton("Choose"); }}}));
  EXPECT_EQ(f.results, std::vector<std::string>{root + "/sub"});

  FileSelector::Options s(FileSelector::Open);
  s.folder = root;
  s.fileName = "deep";
  s.extraControls = FileSelector::Search;
  std::vector<std::string> found, again;
  // Row counts tell the states apart: the root lists four rows ("sub/", a.wav, b.wav, notes.txt),
  // the search for "deep" gives one and the search for "*.wav" three. Result rows hold full paths,
  // where listing rows hold names. The run ends with Cancel, hence the false.
  EXPECT_FALSE(runWith(s, {{[] { return true; }, [&] { clickButton("Search ..."); }},
                           {[] { return rows().size() == 1; }, [&] { found = rows(); nameField()->setText("*.wav"); }},
                           // Pressed again while the results show: a new search with the new text.
                           {[] { return true; }, [&] { clickButton("Search ..."); }},
                           {[] { return rows().size() == 3; }, [&] { again = rows(); }},
                           {[] { return true; }, [&] { clickButton("Cancel"); }}}));
  EXPECT_EQ(found, std::vector<std::string>{root + "/sub/deep.wav"});
  // Sorted so that the check does not depend on the order in which the search finds files.
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (std::vector<std::string>{root + "/a.wav", root + "/b.wav", root + "/sub/deep.wav"}));  // no hidden ones
}

} // namespace
