// The file dialog itself: a modal frame of ours over the listing and search of folders.h.
#include <kvui/files/fileselector.h>
#include <kvui/files/folders.h>

#include <kvui/components/dialogs.h>
#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/loop/timer.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/table.h>
#include <kvui/widgets/tablemodels.h>
#include <kvui/widgets/textfield.h>

#include <kvlib/fs/filename.h>
#include <kvlib/log/logger.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace KVUi {

namespace {

// The share of work one timer tick gives the search. A larger slice ends the search in fewer ticks
// but holds up the run loop longer.
constexpr std::size_t searchSlice = 200;

std::string sizeText(const FolderEntry& e) { return e.folder ? std::string() : std::to_string(e.size); }

// Local time, or an empty string when the time cannot be converted, so the table cell stays blank.
std::string dateText(std::int64_t t) {
  std::time_t tt = std::time_t(t);
  std::tm tm{};
  if (!::localtime_r(&tt, &tm)) return {};
  char buf[32];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) ? std::string(buf) : std::string();
}

// One run of the dialog. build makes the widgets and listeners, show fills in a folder, and
// confirm checks the choice and writes the results. Row n of the table is m_shown[n], so the two
// must change together, which fill sees to. The options are held by reference and changed as the
// user works, so they must outlive the dialog.
class FileDialog {
public:
  FileDialog(FileSelector::Options& o, FileSelectCallbacks* cb) : m_o(o), m_cb(cb) {}

  ~FileDialog() {
    // The listeners capture this and go first. Playback is stopped here as well, for when an
    // exception has left run before its own stop.
    m_registrations.clear();
    stopPlayback();
  }

  bool run() {
    // Must come first, as show writes to the widgets made here.
    build();
    // Tries the wanted folder, then HOME, then "/", so that show is given a folder name in any
    // case.
    std::string folder = FileSelector::startFolder(m_o.folder);
    if (folder.empty()) {
      const char* home = std::getenv("HOME");
      folder = FileSelector::startFolder(home ? home : "/");
      if (folder.empty()) folder = "/";
    }
    show(folder);
    m_frame->setTitle(m_o.title.empty() ? defaultTitle() : m_o.title);
    // The modal open comes back once the frame has been closed; only then does m_accepted hold the
    // outcome.
    m_frame->open(Rect(0, 0, 640, 420), 0, PlatformFrame::Caption | PlatformFrame::Resizable | Frame::Modal, 1);
    stopPlayback();
    return m_accepted;
  }

  // Needs build to have run, since the frame is made there.
  Frame& frame() { return *m_frame; }

private:
  std::string defaultTitle() const {
    return m_o.mode == FileSelector::Save ? "Save" : m_o.mode == FileSelector::Folder ? "Choose Folder" : "Open";
  }

  // The raw pointer is taken before the move and stays good as long as the parent keeps the
  // component.
  template <class C> C* add(Component& parent, KVLib::Ref<C> c) {
    C* raw = c.get();
    parent.add(std::move(c));
    return raw;
  }

  void build() {
    m_frame = KVLib::makeRef<Frame>(KVLib::makeRef<FillLayout>(Align::Left | Align::Top, 0, Size(0, 0)), m_o.owner);
    m_frame->addStyleClass("ui-dialog");
    m_frame->addStyleClass("ui-file-selector");
    auto content = KVLib::makeRef<Panel>(KVLib::makeRef<StackLayout>(Align::Left | Align::Top, 4, Size(6, 6)), 3);

    auto bar = add(*content, KVLib::makeRef<Panel>(KVLib::makeRef<FlowLayout>(Align::Left | Align::Middle, 4, Size(0, 0)), 1));
    m_up = add(*bar, KVLib::makeRef<Button>("Up", 0, StyleFlags::Standard));
    m_folderField = add(*bar, KVLib::makeRef<TextField>(std::uint64_t(48), 0));

    m_table = KVLib::makeRef<Table>(std::vector<Value>{Value(std::string("Name")), Value(std::string("Size")), Value(std::string("Date"))},
                                    std::vector<std::vector<Value>>{}, 0x1 | ListFlags::NotEditable);
    m_table->columnSelectionAllowed = false;
    auto scroll = add(*content, KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(m_table), ScrollPane::VerticalBar | ScrollPane::BarsAsNeeded));
    (void)scroll;

    auto nameRow = add(*content, KVLib::makeRef<Panel>(KVLib::makeRef<FlowLayout>(Align::Left | Align::Middle, 4, Size(0, 0)), 1));
    add(*nameRow, KVLib::makeRef<Label>(m_o.mode == FileSelector::Folder ? "Folder:" : "File name:", 0, 0));
    m_nameField = add(*nameRow, KVLib::makeRef<TextField>(m_o.fileName, 0));
    m_nameField->setText(m_o.fileName);
    std::vector<Value> entries;
    m_entries = FileSelector::typeEntries(m_o);
    for (const auto& e : m_entries) entries.emplace_back(e.first + " (" + e.second + ")");
    // Without types, or when choosing a folder, m_types stays null, and refresh has to test for
    // that.
    if (!entries.empty() && m_o.mode != FileSelector::Folder) {
      m_types = add(*nameRow, KVLib::makeRef<Dropdown>(std::move(entries), 24, StyleFlags{Dropdown::ReadOnly}));
      // Entries count from 1 and rows from 0, so entry 3 selects row 2; with no default the first
      // row is taken.
      const std::size_t first = FileSelector::defaultEntry(m_o).value_or(1) - 1;
      // Selected before the listener is added, or refresh would run while no folder is set yet.
      m_types->selectionModel()->select(first, ListSelectionModel::Replace);
      m_registrations.push_back(m_types->selectionModel()->addListener([this](const ListSelectionEvent&) { refresh(); }));
    }

    auto controls = add(*content, KVLib::makeRef<Panel>(KVLib::makeRef<FlowLayout>(Align::Left | Align::Middle, 4, Size(0, 0)), 1));
    const std::uint32_t extra = m_o.extraControls;
    // The box starts with the option's value, and each change is written straight back to the
    // caller's options, so it remains there even when the dialog is cancelled.
    auto check = [&](int id, const char* text, bool& state) {
      auto model = std::make_shared<SimpleModel<bool>>(state);
      auto* c = add(*controls, KVLib::makeRef<Checkbox>(model, text, 0, StyleFlags{}));
      c->setStyleId(std::to_string(id));
      m_registrations.push_back(model->addListener([&state, model](const ValueModelEvent&) { state = model->value().as<bool>(); }));
      return c;
    };
    if (m_o.mode == FileSelector::Open) {
      // Search is offered only when the caller gave a file name, which search falls back on when
      // the name field is empty.
      if ((extra & FileSelector::Search) && !m_o.fileName.empty()) {
        m_search = add(*controls, KVLib::makeRef<Button>("Search ...", 0, StyleFlags::Standard));
        m_registrations.push_back(m_search->addActionListener([this] { search(); }));
      }
      if (extra & FileSelector::Preview) check(FileSelector::previewId, "Preview", m_o.preview);
      if (extra & FileSelector::AutoPlay) {
        check(FileSelector::autoPlayId, "Auto Play", m_o.autoPlay);
        m_play = add(*controls, KVLib::makeRef<Button>("Play", 8, StyleFlags::Standard));
        m_registrations.push_back(m_play->addActionListener([this] { playClicked(); }));
      }
    } else if (m_o.mode == FileSelector::Save && (extra & FileSelector::CopyContent)) {
      check(FileSelector::copyContentId, "Copy Content", m_o.copyContent);
    }
    add(*controls, KVLib::makeRef<HSpacer>(1));
    m_status = add(*controls, KVLib::makeRef<Label>("", 0, 0));
    m_ok = add(*controls, KVLib::makeRef<Button>(m_o.mode == FileSelector::Save ? "Save" : m_o.mode == FileSelector::Folder ? "Choose" : "Open", 0,
                                                 StyleFlags::Standard));
    m_cancel = add(*controls, KVLib::makeRef<Button>("Cancel", 0, StyleFlags::Standard));
    m_frame->add(std::move(content));

    m_registrations.push_back(m_up->addActionListener([this] {
      const std::string up = parentPath(m_folder);
      // At the top there is no parent to go to, so an empty or unchanged path does nothing.
      if (!up.empty() && up != m_folder) show(up);
    }));
    m_registrations.push_back(m_ok->addActionListener([this] { confirm(); }));
    m_registrations.push_back(m_cancel->addActionListener([this] { m_frame->close(); }));
    m_registrations.push_back(static_cast<Event::Source<Event::Object<Component>>&>(*m_folderField)
                                  .addListener(Tags::editEnd, [this](const Event::Object<Component>&) {
                                    const std::string f = m_folderField->text();
                                    // Text that names no folder is left standing in the field, and
                                    // the listing stays on the old one.
                                    if (f != m_folder && isFolder(f)) show(f);
                                  }));
    m_registrations.push_back(m_table->selectionModel()->addListener([this](const ListSelectionEvent&) { selectionChanged(); }));
    m_registrations.push_back(m_table->mouseEvents().addListener([this](const MouseEvent& e) {
      if (e.tag == MouseEvent::Pressed && e.button == 1 && e.state.test(ButtonState::DoubleClick)) open(currentRow());
    }));
    m_frame->addKeyedListener(KeyCode{0, 4, 0}, [this](Component*) { confirm(); }, 1);
    // Return in the name field confirms the name typed there, as in every file dialog; the
    // field would otherwise take it as the end of its edit.
    m_registrations.push_back(m_nameField->keyEvents().addListener(KeyEvent::Down, [this](const KeyEvent& e) {
      if (e.key.special != 4 && e.key.special != 19) return;
      e.handled = true;
      confirm();
    }));
    m_frame->addKeyedListener(KeyCode{0, 6, 0}, [this](Component*) { m_frame->close(); }, 1);
  }

  // The folder's entries that the chosen type lets through; hidden ones are left out.
  void refresh() {
    std::vector<FolderEntry> all;
    std::string error;
    m_shown.clear();
    // A folder that cannot be listed is no exception here: the reason goes to the status label,
    // and a success clears an older message.
    m_status->setText(listFolder(m_folder, all, error) ? std::string() : error);
    const FileTypes* only = nullptr;
    std::size_t entry = m_types ? std::size_t(m_types->selectionModel()->lead()) : 0;
    // With two or more types the list begins with an entry for all of them together, which shifts
    // the others by one: for types A and B, entry 2 gives t = 1, which is B. A single type has no
    // such entry, so entry 0 is that type.
    const bool combined = m_o.types.size() >= 2;
    if (m_types && !(combined && entry == 0)) {
      const std::size_t t = entry - (combined ? 1 : 0);
      if (t < m_o.types.size()) only = &m_o.types[t].get();
    }
    for (auto& e : all) {
      if (e.hidden) continue;
      // The type filter is for files alone; folders pass it, so the user can still go into them.
      if (!e.folder) {
        if (m_o.mode == FileSelector::Folder) continue;
        if (only && !only->matches(e.name)) continue;
        // No single type is chosen: a file must then match at least one of the types. Without
        // types, files of any name pass.
        if (!only && !m_o.types.empty() &&
            std::none_of(m_o.types.begin(), m_o.types.end(), [&](const FileTypes& t) { return t.matches(e.name); }))
          continue;
      }
      m_shown.push_back(std::move(e));
    }
    fill();
  }

  void fill() {
    auto* model = dynamic_cast<ValueTableModel*>(m_table->model().get());
    if (!model) return;
    // The cells must keep the order of the headings set in build: name, size, date.
    auto& rows = model->data();
    rows.clear();
    for (const auto& e : m_shown)
      rows.push_back({Value(e.name + (e.folder ? "/" : "")), Value(sizeText(e)), Value(dateText(e.modified))});
    // The selection is a row number, and row 3 of the old list would name another entry in the new
    // one.
    m_table->selectionModel()->clear();
    model->fireStructureChanged();
  }

  // Also ends a search: with m_searching gone, the next tick in searchSliceDone finds nothing to
  // do and drops the timer. The folder is set before refresh, which lists it.
  void show(const std::string& folder) {
    m_folder = folder;
    m_searchState = FileSelector::SearchIdle;
    m_searching.reset();
    m_folderField->setText(folder);
    refresh();
  }

  // May lie outside the rows when nothing is selected, so callers compare it with m_shown.size()
  // first.
  std::uint64_t currentRow() const { return m_table->selectionModel()->lead(); }

  std::string pathOf(std::uint64_t row) const {
    if (row >= m_shown.size()) return {};
    const FolderEntry& e = m_shown[std::size_t(row)];
    // Search results carry their full path as the name and are used as they are; a listed
    // "song.wav" in "/music" becomes "/music/song.wav".
    return e.name.front() == '/' ? e.name : joinPath(m_folder, e.name);
  }

  void selectionChanged() {
    const std::uint64_t row = currentRow();
    if (row >= m_shown.size()) return;
    const FolderEntry& e = m_shown[std::size_t(row)];
    // Passing over a folder keeps the name typed so far, unless a folder is what is being chosen.
    if (!e.folder || m_o.mode == FileSelector::Folder) m_nameField->setText(e.name);
    if (!m_cb || e.folder) return;
    // Must come before a new start, which overwrites m_handle; the old sound could then no longer
    // be stopped.
    stopPlayback();
    const std::string path = pathOf(row);
    m_cb->selected(m_o, path);
    if (m_o.autoPlay && m_play) startPlayback(path);
  }

  void open(std::uint64_t row) {
    if (row >= m_shown.size()) return;
    // A double click goes into a folder, except when choosing folders, where it confirms like a
    // file does.
    if (m_shown[std::size_t(row)].folder && m_o.mode != FileSelector::Folder) show(pathOf(row));
    else confirm();
  }

  void startPlayback(const std::string& path) {
    if (!m_cb) return;
    m_handle = m_cb->play(m_o, path);
    // The handle -1 means that nothing plays, so the button keeps its text and no timer starts.
    if (m_handle == -1 || !m_play) return;
    static_cast<Label&>(*m_play->content()).setText("--------");
    m_progress = std::make_unique<Timer>([this] { tick(); }, 500);
    m_progress->start();
  }

  void tick() {
    const double x = m_cb ? m_cb->progress(m_o, m_handle) : -1.0;
    // Written with a negation so that a progress that is not a number ends playback too, just as a
    // negative one does.
    if (!(x >= 0)) {
      stopPlayback();
      return;
    }
    static_cast<Label&>(*m_play->content()).setText(FileSelector::progressLabel(x));
  }

  void stopPlayback() {
    // Makes a second call harmless, which lets the run, the destructor and a change of selection
    // all call this without asking first.
    if (m_handle == -1) return;
    if (m_cb) m_cb->stop(m_o, m_handle);
    m_handle = -1;
    m_progress.reset();
    if (m_play) static_cast<Label&>(*m_play->content()).setText("Play");
  }

  void playClicked() {
    // The button is a switch: it stops what plays, and only when nothing plays does it start the
    // current file.
    if (m_handle != -1) {
      stopPlayback();
      return;
    }
    const std::uint64_t row = currentRow();
    if (row < m_shown.size() && !m_shown[std::size_t(row)].folder) startPlayback(pathOf(row));
  }

  // Names that hold the file-name text, in the folders below the current one, in slices from the
  // run loop so the dialog keeps answering.
  void search() {
    // Results are on screen, so the dialog first goes back to the folder they were searched from.
    if (m_searchState == FileSelector::SearchShowing) {
      m_searchState = FileSelector::SearchAgain;
      show(m_searchRoot);
      // show has just set the state to idle, so it is set once more; the test below then keeps the
      // old search root.
      m_searchState = FileSelector::SearchAgain;
    }
    std::string text = m_nameField->text();
    if (text.empty()) {
      text = m_o.fileName;
      m_nameField->setText(text);
    }
    if (m_searchState != FileSelector::SearchAgain) m_searchRoot = m_folder;
    // Replaces a search still under way, which starts again from the beginning with the present
    // text.
    m_searching = std::make_unique<FolderSearch>(m_searchRoot, text);
    m_searchState = FileSelector::SearchEntering;
    m_status->setText("Searching ...");
    m_searchTimer = std::make_unique<Timer>([this] { searchSliceDone(); }, 10);
    m_searchTimer->start();
  }

  void searchSliceDone() {
    if (!m_searching) {
      m_searchTimer.reset();
      return;
    }
    // True means that there is more to search. The table keeps its rows until the last slice is
    // done.
    if (m_searching->step(searchSlice)) return;
    m_shown.clear();
    for (const auto& path : m_searching->results()) {
      // Hidden files stay hidden, as in the folder listing.
      if (KVLib::FS::nameView(path).substr(0, 1) == ".") continue;
      FolderEntry e;
      // The whole path serves as the name, so the table shows where the file lies and pathOf can
      // return it unchanged.
      e.name = path;
      e.folder = isFolder(path);
      m_shown.push_back(std::move(e));
    }
    m_searching.reset();
    fill();
    m_searchState = FileSelector::SearchShowing;
    m_status->setText(std::to_string(m_shown.size()) + " found");
    m_folderField->setText(m_searchRoot);
    KVLib::Ref<Frame> keep(m_frame);
    m_frame->invokeLater([this, keep] { m_searchTimer.reset(); });
  }

  bool hasDefaultExtension(const std::string& name) const {
    // True for an extension of any kind, not just the default one: "notes.txt" keeps its ending
    // whatever the default type is.
    return !KVLib::FS::extensionView(name).empty();
  }

  // Gathers the chosen paths, checks them for the mode, and only then stores them and closes. Each
  // early return leaves the dialog open and the results untouched.
  void confirm() {
    std::vector<std::string> paths;
    const std::vector<std::uint64_t> rows = m_table->selectionModel()->selectedIndices();
    // Only a choice of several rows is read from the table. A single row has already put its name
    // in the name field, where the user may have changed it, so the field counts.
    if (m_o.mode == FileSelector::Open && m_o.multipleSelection && rows.size() > 1) {
      for (auto r : rows)
        if (r < m_shown.size() && !m_shown[std::size_t(r)].folder) paths.push_back(pathOf(r));
    } else {
      const std::string text = m_nameField->text();
      if (text.empty()) {
        // An empty name means the folder being shown when choosing folders; in the other modes
        // nothing is confirmed.
        if (m_o.mode == FileSelector::Folder) paths.push_back(m_folder);
      } else {
        // A full path, typed or taken from a search result, is used as it is; "a.txt" in "/tmp"
        // becomes "/tmp/a.txt".
        paths.push_back(text.front() == '/' ? text : joinPath(m_folder, text));
      }
    }
    if (paths.empty()) return;
    if (m_o.mode == FileSelector::Open) {
      // Naming a folder goes into it instead of opening it. The field is cleared, or its text
      // would be looked for again inside that folder.
      if (paths.size() == 1 && isFolder(paths[0])) {
        m_nameField->setText("");
        show(paths[0]);
        return;
      }
      // One missing file refuses the whole choice, so the caller gets all of the chosen files or
      // none.
      for (const auto& p : paths)
        if (!exists(p)) {
          m_status->setText("Not found: " + std::string(KVLib::FS::nameView(p)));
          return;
        }
    } else if (m_o.mode == FileSelector::Save) {
      std::string& p = paths[0];
      if (isFolder(p)) {
        m_nameField->setText("");
        show(p);
        return;
      }
      // With "txt" as first extension, "report" becomes "report.txt". An extension with a wildcard
      // is a pattern and cannot end a real name, so nothing is added then.
      if (m_o.defaultType && !m_o.defaultType->extensions.empty() && !hasDefaultExtension(p) &&
          m_o.defaultType->extensions.front().find_first_of("*?") == std::string::npos)
        p += "." + m_o.defaultType->extensions.front();
      // Asked after the extension is added, so the question is about the file that will be
      // written. A no returns to the dialog.
      if (exists(p) &&
          !Dialogs::confirmYesNo(defaultTitle(), std::string(KVLib::FS::nameView(p)) + " already exists.\nDo you want to replace it?",
                                 nullptr))
        return;
    } else if (!isFolder(paths[0])) {
      m_status->setText("Not a folder");
      return;
    }
    // Adds to what the results already hold and does not clear them.
    m_o.results.insert(m_o.results.end(), paths.begin(), paths.end());
    // Set before the close, as run returns this value once the frame is gone; closing by Cancel
    // leaves it false.
    m_accepted = true;
    m_frame->close();
  }

  FileSelector::Options& m_o;
  FileSelectCallbacks* m_cb;
  KVLib::Ref<Frame> m_frame;
  KVLib::Ref<Table> m_table;
  // The widget pointers do not own: the component tree under m_frame does. Those for types, search
  // and play stay null when build leaves the widget out.
  Button* m_up = nullptr;
  TextField* m_folderField = nullptr;
  TextField* m_nameField = nullptr;
  Dropdown* m_types = nullptr;
  Button* m_search = nullptr;
  Button* m_play = nullptr;
  Button* m_ok = nullptr;
  Button* m_cancel = nullptr;
  Label* m_status = nullptr;
  std::vector<std::pair<std::string, std::string>> m_entries;
  // What the table shows, in row order, either a folder's entries or search results.
  std::vector<FolderEntry> m_shown;
  std::string m_folder;
  std::string m_searchRoot;
  int m_searchState = FileSelector::SearchIdle;
  // Set only while a search runs; a tick that finds it null ends the timer.
  std::unique_ptr<FolderSearch> m_searching;
  std::unique_ptr<Timer> m_searchTimer;
  std::unique_ptr<Timer> m_progress;
  // The playback under way, or -1 for none.
  std::int32_t m_handle = -1;
  bool m_accepted = false;
  std::vector<Event::Registration> m_registrations;
};

// The innermost dialog now running, or null. A dialog opened from another one takes its place
// until it ends.
FileDialog*& currentDialog() {
  static FileDialog* d = nullptr;
  return d;
}

} // namespace

namespace {
FileSelector::Answer& scriptedAnswer() {
  static FileSelector::Answer answer;
  return answer;
}
} // namespace

void FileSelector::setScriptedAnswer(Answer answer) { scriptedAnswer() = std::move(answer); }

bool FileSelector::run(Options& options, FileSelectCallbacks* callbacks) {
  bool accepted = false;
  // A script stands in for the window: no frame is opened, its paths are added to the results, and
  // an answer without a value counts as cancelled. Without a script the real dialog runs.
  if (const Answer& script = scriptedAnswer()) {
    if (std::optional<std::vector<std::string>> paths = script(options, callbacks)) {
      options.results.insert(options.results.end(), paths->begin(), paths->end());
      accepted = true;
    }
    if (callbacks) callbacks->done(options, accepted);
    return accepted;
  }
  try {
    FileDialog dialog(options, callbacks);
    // The outer dialog is remembered for nested runs. Restore is declared after the dialog and so
    // destroyed before it, also on an exception, which keeps currentDialog from pointing to a
    // dialog that is gone.
    FileDialog* outer = std::exchange(currentDialog(), &dialog);
    struct Restore {
      FileDialog* outer;
      ~Restore() { currentDialog() = outer; }
    } restore{outer};
    accepted = dialog.run();
  } catch (const std::exception& e) {
    // A dialog that cannot be shown counts as cancelled.
    KVLib::Logger::root().log(KVLib::Logger::ERROR, "File dialog: {}", std::string(e.what()));
    accepted = false;
  }
  // Told in every outcome, a failed dialog included, so the callbacks can count on it to tidy up.
  // It stands outside the try, so what it throws reaches the caller.
  if (callbacks) callbacks->done(options, accepted);
  return accepted;
}

Frame* FileSelector::openDialog() noexcept { return currentDialog() ? &currentDialog()->frame() : nullptr; }

} // namespace KVUi
