/*
 * Extends FileBrowser with a list of places, filters by kind of content, a context menu and a
 * preview strip. The constructor builds the strip first and then registers listeners that route
 * each browser event to a method. Selecting an item runs selected(), which shows cached peaks or
 * starts a load whose result comes back through waveLoaded(); opening one runs openFile(), which
 * enters a container or loads the file through the preview. Results that arrive later are checked
 * against the current selection before they reach the overview. Failures in handling a selection,
 * an opened file or a menu action are reported as warnings.
 */
#include <om/ui/panels/filepanel/filepanel.h>

#include <om/import/format.h>
#include <om/library/library.h>
#include <om/loader/loader.h>
#include <om/settings/settings.h>
#include <om/ui/commands/batch.h>
#include <om/ui/commands/filegroups.h>
#include <om/ui/commands/head.h>
#include <om/ui/commands/places.h>
#include <om/ui/core/backgroundloader.h>
#include <om/ui/core/preview.h>
#include <om/ui/dialogs/modal.h>
#include <om/ui/dialogs/picker.h>
#include <om/ui/widgets/wavedrawer.h>

#include <kvplug/core/exceptions.h>
#include <kvplug/uix/polling.h>

#include <kvlib/vfs/local.h>
#include <kvui/components/frame.h>
#include <kvui/skin/style.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <stdexcept>

namespace OM::Ui {

namespace {

using KVLib::VFS::ItemRef;
using KVLib::VFS::Type;

// The shared group objects are returned by reference because accepts() compares their addresses.
// Wave, and any kind without a case, gets the wave filter.
const KVUi::FilterGroup& kindFilter(Bank::Item kind) {
  switch (kind) {
    case Bank::Item::Bank: return bankFileFilter();
    case Bank::Item::Performance: return performanceFileFilter();
    case Bank::Item::Program: return programFileFilter();
    case Bank::Item::WaveMatrix: return waveMatrixFileFilter();
    case Bank::Item::Wave: break;
  }
  return waveFileFilter();
}

// A location whose kind cannot be detected gives an empty result, which callers treat as not
// loadable instead of as an error.
std::optional<Bank::Item> kindOf(const KVLib::URL& url) {
  try {
    return Loader::detectKind(url);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A null item and a container outside the file system both give false, so neither can be
// bookmarked.
bool isFolderLike(const ItemRef& item) {
  return item && item->isFileSystem() && KVLib::VFS::isContainerType(item->type());
}

// An empty path, one that cannot be opened and one that throws all give null, which homePlaces()
// skips, so a missing folder does not stop the rest of the list.
ItemRef openOrNull(const std::string& path) {
  if (path.empty() || !KVLib::VFS::ItemImpl::canOpen(path)) return nullptr;
  try {
    return KVLib::VFS::ItemImpl::open(path);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A value of user-dirs.dirs: "$HOME/Music" or an absolute path, in double quotes, with \" and
// \\ escaped; anything else is not a folder.
std::string userDirValue(std::string_view v, const std::string& home) {
  if (v.size() < 2 || v.front() != '"') return {};
  std::string out;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] == '"') {
      // $HOME counts only as a whole path component. With home /home/u, "$HOME/Music" becomes
      // /home/u/Music, while "$HOMER/x" is left alone and then fails the test for a leading slash.
      // Text after the closing quote is ignored.
      if (out.rfind("$HOME", 0) == 0 && (out.size() == 5 || out[5] == '/')) out = home + out.substr(5);
      return out.empty() || out.front() != '/' ? std::string() : out;
    }
    // Skipping the backslash takes the next character literally, so an escaped quote does not end
    // the value.
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  // Reached when the closing quote is missing; the partial value is dropped.
  return {};
}

// The overview of the selected wave: stretches across only, small enough for the strip; marks
// the preview's play position while it plays.
class WavePreview final : public WaveDrawer {
public:
  explicit WavePreview(Editor& editor)
      : WaveDrawer([e = Editor(editor)]() -> std::vector<std::uint32_t> {
          // An empty list draws no mark while nothing plays.
          if (!e.preview().isPlaying()) return {};
          const std::int64_t at = e.previewPosition();
          // The 64-bit position is clamped before narrowing, so a negative one marks frame 0
          // instead of wrapping to a huge frame.
          return {std::uint32_t(std::clamp<std::int64_t>(at, 0, std::int64_t(UINT32_MAX)))};
        }) {}
  KVUi::Size computeMinimalSize() override { return {64, 24}; }
  std::uint8_t stretch() override { return 1; }
};

} // namespace

// Lists the root, the home folder and then the user folders in the order of the file, each place
// once: a line that points at the home folder itself adds nothing. Both paths come in as
// arguments, so the result does not depend on the environment directly.
FilePanel::Items FilePanel::homePlaces(const std::string& home, const std::string& configHome) {
  Items out;
  auto add = [&out](const ItemRef& item) {
    if (!item) return;
    for (const ItemRef& known : out)
      if (isSamePlace(*known, *item)) return;
    out.push_back(item);
  };
  add(openOrNull("/"));
  add(openOrNull(home));
  std::string config = configHome;
  // Without a configuration folder the usual one below home is used; with neither, the list ends
  // after the root.
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (config.empty()) return out;
  std::ifstream dirs(config + "/user-dirs.dirs");
  std::string line;
  // If the file cannot be opened, the first read fails and the loop adds nothing.
  while (std::getline(dirs, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const auto eq = line.find('=', start);
    if (eq == std::string::npos || line.compare(start, 4, "XDG_") != 0) continue;
    // The value starts right after the equals sign, so XDG_MUSIC_DIR="$HOME/Music" is read, while
    // a space before the quote gives an empty path and the line is skipped.
    const std::string path = userDirValue(std::string_view(line).substr(eq + 1), home);
    if (path.empty()) continue;
    add(openOrNull(path));
  }
  return out;
}

// One shared object, since accepts() recognises this filter by its address. The group holds a
// reference to the file types, so both are static.
const KVUi::FilterGroup& FilePanel::allFilesFilter() {
  static const KVUi::FileTypes all{"All Files", {"*"}};
  static const KVUi::FilterGroup group("All Files", {std::cref(all)});
  return group;
}

// --- the places ---

FilePanel::Model::Model(Editor& editor) : m_editor(editor) {
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An unset variable is a null pointer, which must not reach std::string, so it is passed as
  // empty text.
  m_roots = homePlaces(home ? home : "", config ? config : "");
  // The library is optional: without one, or when its root cannot be read, the list simply lacks
  // that entry.
  if (std::shared_ptr<Library> library = m_editor.library()) {
    try {
      if (ItemRef root = library->rootItem()) m_roots.push_back(root);
    } catch (const std::exception&) {
    }
  }
  refresh();
}

// Starts again from the fixed roots each time, so repeated refreshes add no duplicates and places
// removed from the settings disappear.
void FilePanel::Model::refresh() {
  Items items = m_roots;
  for (const auto& place : m_editor.settings().places) items.push_back(ItemRef(place.get()));
  setRows(std::move(items));
}

// --- the panel ---

FilePanel::FilePanel(Editor& editor) : FilePanel(editor, std::make_shared<Model>(editor)) {}

// The model is made before delegation so that the base and m_places share one object. The base is
// initialised first and gets a copy of the pointer; only then is the parameter moved into the
// member.
FilePanel::FilePanel(Editor& editor, std::shared_ptr<Model> places)
    : FileBrowser(places,
                  {std::cref(allFilesFilter()), std::cref(allLoadableFileFilter()), std::cref(waveFileFilter()),
                   std::cref(waveMatrixFileFilter()), std::cref(programFileFilter()),
                   std::cref(performanceFileFilter()), std::cref(bankFileFilter())},
                  [e = Editor(editor)](const ItemRef& item) { return isPlace(e, item); }, &isFolderLike,
                  [this](const ItemRef& item, const KVUi::FilterGroup& filter) { return accepts(item, filter); },
                  true, false),
      m_editor(editor), m_places(std::move(places)) {
  setComponentId(panelId);
  setStyleId("file-panel");
  // A panel with no saved folder starts in the home folder, the place after the computer's root.
  if (const char* home = std::getenv("HOME"); home && *home)
    if (ItemRef start = openOrNull(home)) FileBrowser::open(start, false);
  // Must come before the select and load listeners below, which lead to methods that write to
  // m_overview.
  buildPreviewStrip();
  m_registrations.push_back(m_editor.events().addListener([this](const Editor::Event& e) {
    if (e.tag == EditorTags::editChange && (e.state == State::Places || e.state == State::All)) m_places->refresh();
  }));
  m_registrations.push_back(addListener(KVPlug::Uix::FileTags::bookmark, [this](const KVPlug::Uix::FileBrowserEvent& e) {
    if (isFolderLike(e.item)) togglePlace(m_editor, e.item);
  }));
  m_registrations.push_back(addListener(KVPlug::Uix::FileTags::select, [this](const KVPlug::Uix::FileBrowserEvent& e) {
    try {
      selected(e.item);
    } catch (...) {
      KVPlug::reportWarning();
    }
  }));
  // Limited to waves, since waveLoaded() has no use for other results.
  m_handles.emplace_back(m_editor.backgroundLoader().addListener(
      [this](const LoadResult& loaded, const KVLib::URL& url) { waveLoaded(loaded, url); }, {Bank::Item::Wave}));
  m_registrations.push_back(addListener(KVPlug::Uix::FileTags::open, [this](const KVPlug::Uix::FileBrowserEvent& e) { openFile(e.item); }));
  m_registrations.push_back(addListener(KVPlug::Uix::FileTags::rightClick, [this](const KVPlug::Uix::FileBrowserEvent& e) {
    const Items selected = selectedItems();
    // contextItems() takes the first URL without a check, so an empty selection must stop here;
    // the event then stays unhandled.
    if (selected.empty()) return;
    e.handled = true;
    auto menu = KVLib::makeRef<KVUi::Menu>(contextItems(selected), nullptr, 0);
    if (KVUi::Frame* f = frame()) menu->popup(f, f->mousePosition());
  }));
  setIconProvider([](const ItemRef& item) -> Icon {
    if (std::optional<std::string> ext = iconExtension(item)) return *ext;
    return {};
  });
  m_handles.emplace_back(m_editor.urlNotifications().bind([this](const KVLib::URL& url) {
    try {
      reveal(KVLib::VFS::Item::forURL(url));
    } catch (const std::exception&) {
      // A location nobody can open shows nothing.
    }
  }));
}

// Listeners and handles capture this, so they are dropped before any other member or the base goes
// away.
FilePanel::~FilePanel() {
  m_handles.clear();
  m_registrations.clear();
}

// Local files are judged by name alone, without opening them. Elsewhere the name may say nothing,
// so the kind is detected and its filter compared by address: an item detected as a program passes
// the program filter and no other kind's. The two broad filters are answered before that detection
// is needed.
bool FilePanel::accepts(const ItemRef& item, const KVUi::FilterGroup& filter) const {
  if (!item) return false;
  const KVLib::URL url = item->url();
  if (&filter == &allFilesFilter()) return true;
  if (url.scheme() == "file") {
    try {
      // Matching may refuse a path with invalid_argument; such a file is filtered out instead of
      // breaking the listing.
      return filter.matches(url.path());
    } catch (const std::invalid_argument&) {
      return false;
    }
  }
  if (&filter == &allLoadableFileFilter()) return true;
  const std::optional<Bank::Item> kind = kindOf(url);
  return kind && &kindFilter(*kind) == &filter;
}

// Gives items outside the local file system the first extension of their kind's filter, so they
// find the icons that applyStyle() registers by extension. Local files and containers give no
// value here.
std::optional<std::string> FilePanel::iconExtension(const ItemRef& item) {
  if (!item || KVLib::VFS::isContainerType(item->type())) return std::nullopt;
  const KVLib::URL url = item->url();
  if (url.scheme() == "file") return std::nullopt;
  const std::optional<Bank::Item> kind = kindOf(url);
  if (!kind) return std::nullopt;
  const KVUi::FilterGroup& group = kindFilter(*kind);
  if (group.types.empty() || group.types.front().get().extensions.empty()) return std::nullopt;
  return group.types.front().get().extensions.front();
}

// Widens the base panel by half: 200 becomes 300, with the height unchanged.
KVUi::Size FilePanel::computePreferredSize() {
  KVUi::Size s = FileBrowser::computePreferredSize();
  s.w *= 1.5;
  return s;
}

void FilePanel::applyStyle(const KVUi::Style& style) {
  FileBrowser::applyStyle(style);
  auto icon = [&](const char* type, const char* cls, const std::vector<const KVUi::FilterGroup*>& groups,
                  std::vector<std::string> extensions) {
    KVLib::Ref<KVUi::Background> found;
    style.element([&](const KVUi::Style& s) { s.background(found, {}); }, type, "", cls);
    // A style without this element registers nothing and leaves icons set earlier as they are.
    if (!found) return;
    for (const KVUi::FilterGroup* g : groups)
      for (const KVUi::FileTypes& t : g->types) extensions.insert(extensions.end(), t.extensions.begin(), t.extensions.end());
    // One background serves every extension of the groups, so programs, performances and banks
    // share the same icon.
    for (const std::string& ext : extensions) setIcon(ext, found);
  };
  icon("file", "wave", {&waveFileFilter()}, {});
  icon("file", "prog", {&programFileFilter(), &performanceFileFilter(), &bankFileFilter()}, {});
  icon("folder", "zip", {}, {"zip"});
}

// A container a format reads as a folder is entered; any other file loads for good through the
// preview (one undo step). A format's refusal is reported only when no other format took it.
void FilePanel::openFile(const ItemRef& item) {
  // Only files and links are opened here; a container or a null item is ignored.
  if (!item || (item->type() != Type::file && item->type() != Type::link)) return;
  const KVLib::URL url = item->url();
  if (url.scheme() == "file") {
    const std::string path = item->path();
    std::exception_ptr refused;
    // Formats are asked in order and the first to return an item wins. A null result means the
    // format does not read this file as a folder, so the search goes on.
    for (const Import::Format* format : Import::Format::formats()) {
      for (const KVUi::FileTypes& types : format->fileTypes()) {
        bool matches = false;
        try {
          matches = types.matches(path);
        } catch (const std::invalid_argument&) {
        }
        if (!matches) continue;
        try {
          ItemRef inside;
          {
            // The inner block ends the wait cursor before the browser enters the folder.
            Editor::WaitCursor wait(m_editor);
            inside = format->vfsItem(url);
          }
          if (inside) {
            FileBrowser::open(inside);
            return;
          }
        } catch (const std::invalid_argument&) {
          // Kept instead of reported, as a later format may still accept the file; with several
          // refusals the last one remains.
          refused = std::current_exception();
        }
      }
    }
    if (refused) {
      try {
        // reportWarning() takes no argument, so the stored exception is thrown again to be the
        // current one while it runs.
        std::rethrow_exception(refused);
      } catch (...) {
        KVPlug::reportWarning();
      }
      // A refused file is not handed to the preview afterwards.
      return;
    }
  }
  try {
    m_editor.preview().load(url);
  } catch (...) {
    KVPlug::reportWarning();
  }
}

// Needs at least one selected item. What each entry allows is worked out once, when the menu is
// built, and stays fixed while it is open.
KVUi::Menu::Items FilePanel::contextItems(const Items& selected) {
  std::vector<KVLib::URL> urls;
  for (const ItemRef& i : selected) urls.push_back(i->url());
  bool allLoadable = !urls.empty();
  for (const KVLib::URL& u : urls)
    if (!kindOf(u)) {
      allLoadable = false;
      break;
    }
  const ItemRef folder = current();
  const bool inLibrary = folder && folder->url().scheme() == "lib";
  // Loadable items seen in a library folder count as catalogued without a lookup; in other cases
  // the library is asked, and a failed lookup counts as no.
  bool inCatalogue = allLoadable && inLibrary;
  std::shared_ptr<Library> library = m_editor.library();
  if (!inCatalogue && library) {
    try {
      inCatalogue = library->contains(selected);
    } catch (const std::exception&) {
      inCatalogue = false;
    }
  }
  const bool container = inLibrary && inCatalogue;
  KVUi::Menu::Items items;
  auto item = [&items](const char* text, bool enabled, std::function<void()> action) {
    auto i = KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(std::string(text)));
    i->setEnabledTest([enabled] { return enabled; });
    if (!enabled) i->set(KVUi::Menu::Item::Disabled);
    i->setAction(std::move(action));
    items.push_back(i);
  };
  // The actions run after this method has returned, so they hold their own copies of the editor,
  // the URLs, the selection and the library pointer. Only "Open container" refers to the panel
  // itself.
  Editor editor = m_editor;
  // Wraps each action so that an exception ends as a warning instead of leaving the menu's
  // callback.
  auto guarded = [](std::function<void()> f) {
    return [f = std::move(f)] {
      try {
        f();
      } catch (...) {
        KVPlug::reportWarning();
      }
    };
  };
  item("Batch convert", allLoadable, guarded([editor, urls]() mutable { batchConvert(editor, urls); }));
  item("Scan to library", !inLibrary, guarded([editor, urls]() mutable { scanToLibrary(editor, urls); }));
  // Both edits dereference the library, so being catalogued is not enough without one.
  const bool editable = inCatalogue && library;
  item("Tag/untag categories", editable, guarded([editor, library, selected]() mutable {
         tagItems<KVLib::VFS::ItemRef>(editor, *library, library->operations(), editorFrame(editor), selected);
       }));
  // One undo step, as every library edit of a gesture.
  item("Remove from library", editable, guarded([editor, library, selected]() mutable {
         Library::UndoState scope(*library, editor.undoQueue());
         library->operations().remove(selected);
       }));
  const KVLib::URL first = urls.front();
  item("Open container", container, guarded([this, first] { reveal(KVLib::VFS::Item::forURL(first)); }));
  return items;
}

// --- the preview strip ---

// A wave shows its cached peaks at once, else it is loaded in the background (unless the preview
// loads it itself) and shows once its peaks are built; anything else clears the overview.
void FilePanel::selected(const ItemRef& item) {
  if (!item) return;
  const KVLib::URL url = item->url();
  bool needsLoading = false;
  // An undetected kind compares unequal to Wave, so it clears the overview like any other item
  // that is not a wave.
  if (kindOf(url) == Bank::Item::Wave) {
    std::shared_ptr<KVPlug::Wave::ReaPeaks> peaks;
    try {
      // The modification time goes with the URL into the lookup. A failed lookup counts as having
      // no cached peaks.
      peaks = m_editor.loadPeaks(url, std::int64_t(item->modified()));
    } catch (const std::exception&) {
    }
    if (peaks) m_overview->setPeaks(std::move(peaks));
    else needsLoading = true;
  } else {
    m_overview->setWave(nullptr);
  }
  const bool taken = m_editor.preview().select(item);
  if (!taken && needsLoading) m_editor.backgroundLoader().process(url);
}

void FilePanel::waveLoaded(const LoadResult& loaded, const KVLib::URL& url) {
  const ItemRef item = selectedItem();
  // Loads finish in their own time, so a result for an item that is no longer selected is dropped
  // here.
  if (!item || item->url() != url) return;
  const auto* wave = std::get_if<KVLib::Ref<Wave>>(&loaded);
  // Covers both a result that holds something else and a wave reference that is null.
  if (!wave || !*wave) return;
  if ((*wave)->peaks()) {
    m_overview->setPeaks((*wave)->peaks());
    return;
  }
  // Built on the editor's workers and kept in the wave; shown only while it is still selected.
  std::weak_ptr<bool> alive = m_alive;
  m_editor.build_peaks(*wave, [this, alive, url](const KVLib::Ref<Wave>& built) {
    // The weak pointer is tested before any member is touched, because the panel may be gone by
    // the time the peaks are built.
    if (alive.expired() || !built || !built->peaks()) return;
    // Checked a second time, since the selection can move on during the build.
    const ItemRef now = selectedItem();
    if (now && now->url() == url) m_overview->setPeaks(built->peaks());
  });
}

void FilePanel::buildPreviewStrip() {
  Preview& preview = m_editor.preview();
  KVPlug::BasicPollSource* polls = &preview.pollSource();
  using Number = KVUi::NumberModelImpl<KVUi::get_set_wrapper<std::function<std::int64_t()>, std::function<void(std::int64_t)>>>;
  using Polled = KVPlug::PollingValueModel<Number>;
  using Wrapper = KVUi::get_set_wrapper<std::function<std::int64_t()>, std::function<void(std::int64_t)>>;
  Preview* p = &preview;
  Settings* settings = &m_editor.settings();
  // Switches are number models with a range of 0 to 1, where any value but 0 means on; switching
  // play on starts from frame 0.
  auto play = std::make_shared<Polled>(polls, Wrapper{[p] { return std::int64_t(p->isPlaying()); },
                                                      [p](std::int64_t v) {
                                                        if (v) p->play(0);
                                                        else p->stopPlaying();
                                                      }},
                                       0, 1);
  auto autoPlay = std::make_shared<Polled>(polls, Wrapper{[settings] { return std::int64_t(settings->autoplayWavesInBrowser); },
                                                          [settings](std::int64_t v) { settings->autoplayWavesInBrowser = v != 0; }},
                                           0, 1);
  // Not polled, unlike the other two switches.
  auto load = std::make_shared<Number>(Wrapper{[p] { return std::int64_t(p->enabled()); },
                                               [p](std::int64_t v) { p->setEnabled(v != 0); }},
                                       0, 1);
  KVUi::Component* toolbar = firstChild();
  struct Toggle {
    std::shared_ptr<KVUi::ValueModel> model;
    const char* styleId;
    const char* tip;
  };
  for (const Toggle& t : {Toggle{play, "play", "Play selected wave"}, Toggle{autoPlay, "auto", "Auto play selected wave"},
                          Toggle{load, "preview", "Preview load selected"}}) {
    // An empty face the skin gives an icon (its "icon" sub-element); the flags keep it textless.
    auto b = KVLib::makeRef<KVUi::Button>(t.model, KVLib::Ref<KVUi::Component>(), 0x1400);
    b->setStyleId(t.styleId);
    b->setTooltip(std::string(t.tip));
    // Without a toolbar child the buttons are simply not added.
    if (toolbar) toolbar->add(std::move(b));
  }
  // The preview volume: linear gain 0 to 2 as 0 to 100000, the default (gain 1) in the middle.
  auto volume = std::make_shared<Polled>(polls, Wrapper{[p] { return std::int64_t(std::trunc(p->volume() * 50000.0)); },
                                                        [p](std::int64_t v) { p->volume() = std::clamp(float(double(v) * 2e-5), 0.0f, 2.0f); }},
                                         0, 100000);
  auto strip = KVLib::makeRef<KVUi::Panel>(nullptr, 1);
  auto wave = KVLib::makeRef<KVUi::Panel>(nullptr, 1);
  wave->setStyleId("wave");
  auto overview = KVLib::makeRef<WavePreview>(m_editor);
  // Taken before the overview is moved into its panel; the mouse listener and the peak methods
  // reach it through this pointer.
  m_overview = overview.get();
  // A press plays from the frame under the pointer; the release stops.
  m_registrations.push_back(overview->mouseEvents().addListener([this, p](const KVUi::MouseEvent& e) {
    if (e.button != 1) return;
    if (e.tag == KVUi::MouseEvent::Pressed) {
      const KVUi::Rect& b = m_overview->bounds();
      // Clamped to the width, so the start frame is never negative. With bounds from 10 to 210, a
      // press at 60 gives x = 50, which at 100 frames per pixel plays from frame 5000.
      const double x = std::clamp(e.point.x - b.x1, 0.0, b.x2 - b.x1);
      p->play(std::uint32_t(std::max(0.0, std::trunc(x * m_overview->framesPerPixel()))));
    } else if (e.tag == KVUi::MouseEvent::Released) {
      p->stopPlaying();
    }
  }));
  wave->add(std::move(overview));
  strip->add(std::move(wave));
  auto dial = KVLib::makeRef<KVUi::Dial>(volume);
  dial->setStyleId("volume");
  strip->add(std::move(dial));
  // The qualified call uses the plain component's add, which makes the strip a direct child of the
  // panel.
  KVUi::Component::add(std::move(strip));
}

} // namespace OM::Ui
