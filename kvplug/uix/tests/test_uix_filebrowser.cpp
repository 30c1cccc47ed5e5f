// The file browser over a temporary folder tree and over a virtual file system of the test's
// own: listing, hiding, filtering, sorting, history, saved state and what a drag offers.
#include <kvplug/uix/filebrowser.h>
#include <kvplug/uix/statechunks.h>

#include "fonttest.h"
#include "widgettest.h"

#include <kvlib/core/notifications.h>
#include <kvlib/vfs/local.h>
#include <kvui/models/listmodel.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/transfer/platform.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/rowsorter.h>
#include <kvui/widgets/table.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace KVPlug::Uix;
using KVLib::VFS::ItemRef;
using KVLib::VFS::Type;
namespace fs = std::filesystem;

namespace {

// A tree of items under "fake:" URLs: a folder of its own children, changes announced.
class FakeItem : public KVLib::VFS::AbstractItem {
public:
  FakeItem(std::string path, Type type, std::uint64_t size = 0) : m_path(std::move(path)), m_type(type), m_size(size) {}
  // For "/lib/Pads/warm.wav" this gives "warm.wav". A path without a slash comes back whole,
  // because npos + 1 wraps to 0.
  std::string name() const override { return m_path.substr(m_path.rfind('/') + 1); }
  std::string path() const override { return m_path; }
  KVLib::URL url() const override { return KVLib::URL("fake:" + m_path); }
  std::uint64_t modified() const override { return 0; }
  std::uint64_t size() const override { return m_size; }
  Type type() const override { return m_type; }
  ItemRef parent() const override;
  std::vector<ItemRef> children() const override;
  ItemRef linkTarget() const override;
  // Only folders offer a binder; files, links and other items return null. Nothing in the item
  // fires it: a test that adds a child calls changes.notify() on the folder itself.
  KVLib::NotificationBinder* notifications() const override { return m_type == Type::folder ? &changes : nullptr; }

  // Mutable because notifications() is const and still hands out a pointer through which listeners
  // are added.
  mutable KVLib::Notifications<> changes;
  std::string target;

private:
  std::string m_path;
  Type m_type;
  std::uint64_t m_size;
};

// The one store behind all fake items, keyed by full path. As a function-local static it is built
// on first use, so it does not depend on the order in which globals are constructed. It outlives a
// single test, which is why SetUp and TearDown both clear it.
std::map<std::string, KVLib::Ref<FakeItem>>& fakeTree() {
  static std::map<std::string, KVLib::Ref<FakeItem>> tree;
  return tree;
}

// Cuts the last path segment and looks the rest up: "/lib/Pads" gives "/lib". A top-level item
// such as "/lib" has its only slash at 0 and so has no parent, and neither has an item whose
// parent path is not in the tree.
ItemRef FakeItem::parent() const {
  const auto slash = m_path.rfind('/');
  if (slash == 0 || slash == std::string::npos) return {};
  auto it = fakeTree().find(m_path.substr(0, slash));
  return it == fakeTree().end() ? ItemRef() : ItemRef(it->second.get());
}
// Scans the whole tree for direct children: the path must start with this one, continue with a
// slash and hold no further slash. For "/lib", "/lib/Pads" passes, "/lib/Pads/warm.wav" fails on
// the second slash and "/library" on the missing first one. Reading the tree on each call means an
// item added later shows up in the next listing, in the map's path order.
std::vector<ItemRef> FakeItem::children() const {
  std::vector<ItemRef> out;
  for (auto& [p, item] : fakeTree())
    if (p.size() > m_path.size() && p.compare(0, m_path.size(), m_path) == 0 && p[m_path.size()] == '/' &&
        p.find('/', m_path.size() + 1) == std::string::npos)
      out.emplace_back(item.get());
  return out;
}
// Follows one step only and gives an empty reference when the target is not in the tree. So
// "/lib/dangling" leads nowhere and "/lib/loop" returns itself; ending such a chain is up to the
// caller.
ItemRef FakeItem::linkTarget() const {
  auto it = fakeTree().find(target);
  return it == fakeTree().end() ? ItemRef() : ItemRef(it->second.get());
}

// Resolves "fake:" URLs against the same tree that the items use, so a URL made by FakeItem::url()
// leads back to the item stored under that path.
class FakeProvider final : public KVLib::AutoRegistered<KVLib::VFS::Provider> {
public:
  FakeProvider() : KVLib::AutoRegistered<KVLib::VFS::Provider>(std::vector<std::string>{"fake"}) {}
  ItemRef item(const KVLib::URL& url) const override {
    auto it = fakeTree().find(std::string(url.path()));
    // An unknown path is an exception here, not an empty reference as in parent() and
    // linkTarget().
    if (it == fakeTree().end()) throw std::invalid_argument(url.text());
    return ItemRef(it->second.get());
  }
};
// The provider exists from static initialisation on, before a test runs. Its constructor does not
// touch the tree, which may still be empty or unbuilt then.
const FakeProvider fakeProvider;

// Puts a new item into the tree, replacing one already stored under that path. The returned
// reference lets a caller set target in the same statement; it is good only while the slot keeps
// this item, so do not hold it across clear() or a second fake() for the same path. No change is
// announced.
FakeItem& fake(const std::string& path, Type type, std::uint64_t size = 0) {
  auto& slot = fakeTree()[path];
  slot = KVLib::Ref<FakeItem>(new FakeItem(path, type, size));
  return *slot;
}

class Places : public KVUi::ListModelAdaptor<ItemRef> {
public:
  using ListModelAdaptor::ListModelAdaptor;
};

// The groups below refer to these types through std::cref, so the types must be defined first and
// live as long as the groups.
const KVUi::FileTypes wavType{"Wave", {"wav"}};
const KVUi::FileTypes badType{"Bad", {"*a"}};
const KVUi::FileTypes anyType{"All Files", {"*"}};
const KVUi::FilterGroup wavGroup("Wave files", {std::cref(wavType)});
const KVUi::FilterGroup badGroup("Ending in a", {std::cref(badType)});
const KVUi::FilterGroup allGroup("All Files", {std::cref(anyType)});

// Gives each test a real folder tree on disk and a virtual one in memory. A test calls make() to
// build the browser over places from either tree, acts on it, and then reads names() for the
// listing or events for what was reported.
class FileBrowserTest : public KVUiTest::FontTest {
protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders. What an earlier run may have left under the same name is removed before the tree is
    // built.
    root = fs::temp_directory_path() / ("kvbrowser-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    for (const char* d : {"Drums", "Keys", "Keys/Rhodes", "empty"}) fs::create_directories(root / d);
    // The sizes matter to later tests: 1536 bytes print as "1.5 K", 2000000 as "1.91 M", and the
    // empty file must still show a size. The upper-case extension of snare.WAV checks that filters
    // and icons ignore case.
    write("Drums/kick.wav", 1536);
    write("Drums/snare.WAV", 10);
    write("Drums/notes.txt", 0);
    write("Drums/.hidden.wav", 5);
    write("Drums/Zap.aiff", 2000000);
    write("Keys/piano.wav", 4);
    fakeTree().clear();
    fake("/lib", Type::folder);
    fake("/lib/Pads", Type::folder);
    fake("/lib/Pads/warm.wav", Type::file, 100);
    fake("/lib/strings.wav", Type::file, 200);
    fake("/lib/other", Type::other);
    // Four links for four outcomes: to a folder, to a file, to a path that is not in the tree, and
    // to itself.
    fake("/lib/toPads", Type::link).target = "/lib/Pads";
    fake("/lib/toFile", Type::link).target = "/lib/strings.wav";
    fake("/lib/dangling", Type::link).target = "/nowhere";
    fake("/lib/loop", Type::link).target = "/lib/loop";
  }
  void TearDown() override {
    // The browser goes first, while the folders and items it was showing still exist.
    browser = KVLib::Ref<FileBrowser>();
    fs::remove_all(root);
    fakeTree().clear();
  }
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // when write() returns. The folder must exist already; an existing file is overwritten.
  void write(const std::string& rel, std::size_t size) { std::ofstream(root / rel) << std::string(size, 'x'); }
  // An empty rel has to take root itself: root / "" would append a separator, and the path would
  // no longer equal root.string(), which several tests compare with.
  ItemRef local(const std::string& rel = "") { return KVLib::VFS::ItemImpl::open((rel.empty() ? root : root / rel).string()); }
  ItemRef fakeItem(const std::string& path) { return ItemRef(fakeTree().at(path).get()); }

  using Groups = std::vector<std::reference_wrapper<const KVUi::FilterGroup>>;
  // Replaces the browser and the places. The favourite test reads the favourites set at the time
  // it is asked, so a test can change the answer later. The log listener is added after
  // construction, hence events fired inside the constructor are not recorded. Events from an
  // earlier browser stay in the list until the test clears it.
  void make(std::vector<ItemRef> placeItems, bool history = true, bool forward = true,
            Groups groups = {std::cref(allGroup), std::cref(wavGroup), std::cref(badGroup)}) {
    places = std::make_shared<Places>(std::move(placeItems));
    browser = KVLib::Ref<FileBrowser>(new FileBrowser(
        places, std::move(groups), [this](const ItemRef& i) { return favourites.count(i ? i->path() : ""); },
        [](const ItemRef& i) { return bool(i); }, {}, history, forward));
    log = browser->addListener([this](const FileBrowserEvent& e) {
      std::string tag(8, ' ');
      // The tag packs eight characters into 64 bits, the first in the highest byte: k = 0 shifts
      // by 56, k = 7 by 0. The log keeps the last four, so a list event for the folder lib is
      // written as "LIST:lib"; an event without an item ends in "-".
      for (int k = 0; k < 8; ++k) tag[std::size_t(k)] = char(e.tag >> (8 * (7 - k)));
      events.push_back(tag.substr(4) + ":" + (e.item ? e.item->name() : "-"));
    });
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : browser->entries()) out.push_back(e.name);
    return out;
  }
  // The browser under a root with a frame, in the built-in look, W x H, painted on white into g.
  KVLib::Ref<KVUi::Component> paintInBuiltInLook(KVUi::Graphics& g, double W, double H) {
    // This root is a component and hides the fixture's folder of the same name. The caller must
    // keep the returned reference while it works with the laid-out browser, and take the browser
    // out again at the end.
    auto root = KVLib::makeRef<KVUi::Component>();
    root->add(KVLib::Ref<KVUi::Component>(browser));
    KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
    root->setBounds({0, 0, W, H});
    browser->setBounds({0, 0, W, H});
    root->setRootFrame(KVUiTest::fakeFrame());
    browser->pack();
    // The scope closes on return, before the caller starts counting pixels in g.
    KVUi::Graphics::DrawScope d(g);
    g.clear(KVUi::Color(255, 255, 255, 255));
    KVUi::Component::paintChild(g, browser.get());
    return root;
  }
  KVUi::Table& table() {
    // The id belongs to the scroll pane; the table is the view inside it. Call this only after
    // make().
    auto* pane = dynamic_cast<KVUi::ScrollPane*>(browser->findDescendant(FileBrowser::tableId));
    return dynamic_cast<KVUi::Table&>(*pane->view());
  }

  fs::path root;
  std::shared_ptr<Places> places;
  KVLib::Ref<FileBrowser> browser;
  // Holds the log listener's registration; letting go of a registration ends its listening, as the
  // refusal test does with its own.
  KVUi::Event::Registration log;
  std::vector<std::string> events;
  std::set<std::string> favourites;
};

} // namespace

TEST_F(FileBrowserTest, ListsTheFirstPlaceWithoutHiddenItems) {
  make({local("Drums"), local()});
  EXPECT_EQ(browser->current()->path(), (root / "Drums").string());
  // The listing ignores case, which puts Zap.aiff last; byte by byte the capital Z would come
  // before k. The file .hidden.wav is left out.
  EXPECT_EQ(names(), (std::vector<std::string>{"kick.wav", "notes.txt", "snare.WAV", "Zap.aiff"}));
  EXPECT_EQ(browser->history()->size(), 0u) << "the first listing is no step";
}

// "*.wav" keeps folders and files by extension in any case; "*a" is no pattern we can match,
// so the folder shows unfiltered; "All Files" switches filtering off.
TEST_F(FileBrowserTest, FileTypeFilters) {
  make({local()});
  browser->open(local("Drums"));
  struct Case {
    std::size_t choice;
    std::vector<std::string> shown;
  };
  // The numbers index the default groups of make(): 0 all, 1 wave, 2 the unmatched pattern. 99
  // lies past the end and shows everything. All cases run on one browser, so filter 1 is also
  // checked after each of the unfiltered choices.
  for (Case c : {Case{1, {"kick.wav", "snare.WAV"}}, {2, {"kick.wav", "notes.txt", "snare.WAV", "Zap.aiff"}},
                 {1, {"kick.wav", "snare.WAV"}}, {0, {"kick.wav", "notes.txt", "snare.WAV", "Zap.aiff"}}, {1, {"kick.wav", "snare.WAV"}},
                 {99, {"kick.wav", "notes.txt", "snare.WAV", "Zap.aiff"}}}) {
    browser->chooseFileType(c.choice);
    EXPECT_EQ(names(), c.shown) << c.choice;
  }
  browser->chooseFileType(1);
  browser->up();
  EXPECT_EQ(names(), (std::vector<std::string>{"Drums", "empty", "Keys"})) << "folders pass every filter";
}

// The filter drop-down shows the filter in force from the start: the first one, or the saved one.
TEST_F(FileBrowserTest, TheFirstOrSavedFilterIsInForceFromTheStart) {
  // Looks the drop-down up on each call, because make() replaces the browser and a kept reference
  // would point into the old one.
  auto types = [&]() -> KVUi::Dropdown& { return dynamic_cast<KVUi::Dropdown&>(*browser->findDescendant(FileBrowser::fileTypesId)); };
  const std::vector<std::string> all{"kick.wav", "notes.txt", "snare.WAV", "Zap.aiff"}, waves{"kick.wav", "snare.WAV"};
  struct Case {
    Groups groups;
    std::string shown;
    std::vector<std::string> listed;
  };
  for (const Case& c : {Case{{std::cref(wavGroup), std::cref(allGroup)}, "Wave files", waves},
                        Case{{std::cref(allGroup), std::cref(wavGroup)}, "All Files", all}}) {
    make({local("Drums")}, true, true, c.groups);
    EXPECT_EQ(types().text(), c.shown);
    EXPECT_EQ(names(), c.listed) << c.shown;
  }
  // The saved choice, restored into a new browser, is shown and applied.
  types().select(1);
  // The last case left a browser with "All Files" at 0 and "Wave files" at 1, so selecting row 1
  // filters the listing at once.
  EXPECT_EQ(names(), waves);
  const auto state = browser->saveState();
  ASSERT_TRUE(state);
  // The new browser starts with "All Files" in force; the wave filter seen after restoreState()
  // can therefore come only from the saved state.
  make({local("Drums")}, true, true, {std::cref(allGroup), std::cref(wavGroup)});
  EXPECT_EQ(names(), all);
  browser->restoreState(*state);
  EXPECT_EQ(types().text(), "Wave files");
  EXPECT_EQ(names(), waves);
  // No filters at all: nothing shown, nothing filtered.
  make({local("Drums")}, true, true, {});
  EXPECT_EQ(types().text(), "");
  EXPECT_EQ(names(), all);
}

// In the built-in look every toolbar button shows an icon (black ink inside it) and keeps to its
// width; the rows' icon column is as wide as the icons. A look without row icons leaves that
// column 0 wide, also when the table is laid out again at the same width.
TEST_F(FileBrowserTest, BuiltInLookGivesTheToolbarAndTheRowsIcons) {
  make({local("Drums")});
  KVUi::Graphics g(600, 300, 0);
  auto root = paintInBuiltInLook(g, 600, 300);
  std::set<std::string> seen;
  // The first child is the toolbar. Components in it that are not buttons are skipped, and the set
  // of ids checked afterwards catches a button that is missing or extra.
  for (const auto& c : browser->firstChild()->children()) {
    auto* b = dynamic_cast<KVUi::Button*>(c.get());
    if (!b) continue;
    const std::string id = b->idName().text();
    seen.insert(id);
    const KVUi::Rect r = b->rectToRoot(b->bounds());
    EXPECT_LE(r.width(), 24) << id;
    EXPECT_GT(KVUiTest::darkPixels(g, r), 8) << id;
  }
  EXPECT_EQ(seen, (std::set<std::string>{"back", "forward", "up", "reload", "favourite"}));
  auto& column = table().columnModel()->column(0);
  EXPECT_EQ(column.width, 16);
  // Each row's icon is painted in that row's own cell.
  auto* sized = new KVUiTest::Sized(16, 16);
  // The reference owns the background; the raw pointer is kept beside it to read the recorded
  // paint calls, and is good as long as icon lives.
  const KVLib::Ref<KVUi::Background> icon(sized);
  browser->setIcon(Type::file, icon);
  browser->reload();
  browser->pack();
  {
    KVUi::Graphics::DrawScope d(g);
    KVUi::Component::paintChild(g, browser.get());
  }
  // A set keeps each top edge once. Four files must give four different edges; icons all painted
  // in the same cell would leave just one.
  std::set<double> rows;
  for (const auto& call : sized->painted) rows.insert(call.r.y1);
  EXPECT_EQ(rows.size(), browser->entries().size());
  // This skin styles the browser but defines no icons. Applying it also drops the file icon set
  // above, so the column reference taken earlier must now read 0.
  KVLib::Ref<KVUi::Skin> plain(new KVUi::Skin(std::string("plain.skin")));
  plain->parse(std::string_view(".ui-file-browser { weight: 0; }\n"), false);
  plain->apply(*root, nullptr, true);
  browser->pack();
  EXPECT_EQ(column.width, 0);
  EXPECT_EQ(column.maxWidth, 0);
  // The fixture still holds the browser when this local root goes away, so the frame is detached
  // and the browser taken out of its parent first.
  root->setRootFrame(nullptr);
  root->removeAll();
}

// The table's header is laid out above the rows in the built-in look, with the titles painted
// centred in their columns (none over the icon column), and a click on "Filename" sorts by name.
TEST_F(FileBrowserTest, TheHeaderShowsTheTitlesAndAClickOnATitleSorts) {
  make({local("Drums")});
  KVUi::Graphics g(600, 300, 0);
  auto root = paintInBuiltInLook(g, 600, 300);
  auto& t = table();
  auto* pane = dynamic_cast<KVUi::ScrollPane*>(browser->findDescendant(FileBrowser::tableId));
  ASSERT_TRUE(pane->header());
  auto* header = static_cast<KVUi::Table::Header*>(pane->header().get());
  const KVUi::Rect h = header->rectToRoot(header->bounds());
  EXPECT_GT(h.height(), 10);
  EXPECT_GE(t.rectToRoot(t.bounds()).y1, h.y2) << "the rows start below the header";
  const std::vector<std::string> titles{"", "Filename", "Size"};
  double x = h.x1;
  for (std::uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.columnModel()->column(i).title.toString(), titles[i]);
    const double w = t.columnModel()->column(i).width;
    // Counts dark pixels in the header strip over this column alone. The icon column must have
    // none, and for "Filename" the left quarter must be blank too, which a left-aligned title
    // would fail.
    const int ink = KVUiTest::darkPixels(g, {x, h.y1, x + w, h.y2});
    if (titles[i].empty()) {
      EXPECT_EQ(ink, 0) << "column " << i;
    } else {
      EXPECT_GT(ink, 8) << titles[i];
    }
    if (titles[i] == "Filename") {
      EXPECT_EQ(KVUiTest::darkPixels(g, {x, h.y1, x + w / 4, h.y2}), 0) << "the look centres the titles";
    }
    x += w + t.rowGap();
  }
  auto& sorter = *t.sorter();
  // entries() stays in listing order whatever the sorting; the sorter maps each view row to its
  // model row, and this list is what the user sees from top to bottom.
  auto firstNames = [&] {
    std::vector<std::string> out;
    for (std::uint64_t r = 0; r < browser->entries().size(); ++r) out.push_back(browser->entries()[std::size_t(sorter.toModel(r))].name);
    return out;
  };
  const double nameX = t.columnLeft(1) + 20;
  // A click on the header is a press and a release at the same point, with the left button held
  // during the press and no button held afterwards. The point is 20 into the name column, away
  // from its edge.
  auto click = [&] {
    KVUi::MouseEvent e;
    e.source = header;
    e.tag = KVUi::MouseEvent::Pressed;
    e.point = header->pointToParent({nameX, 5});
    e.button = 1;
    e.state = KVUi::ButtonState::Left;
    header->processMouseEvent(e);
    e.tag = KVUi::MouseEvent::Released;
    e.state = 0;
    header->processMouseEvent(e);
  };
  // Each case is one more click on the same header, so the order of the cases matters: 1 is
  // ascending, 2 descending, 0 unsorted.
  struct Case {
    int order;
    std::vector<std::string> names;
  };
  // Names compare byte by byte; a third click gives the listing's own order back.
  for (const Case& c : {Case{1, {"Zap.aiff", "kick.wav", "notes.txt", "snare.WAV"}},
                        Case{2, {"snare.WAV", "notes.txt", "kick.wav", "Zap.aiff"}},
                        Case{0, {"kick.wav", "notes.txt", "snare.WAV", "Zap.aiff"}}}) {
    click();
    EXPECT_EQ(sorter.sortOrder(1), c.order);
    EXPECT_EQ(firstNames(), c.names) << c.order;
  }
  root->setRootFrame(nullptr);
  root->removeAll();
}

TEST_F(FileBrowserTest, SortColumns) {
  make({local()});
  browser->open(local("Drums"));
  browser->up();
  browser->open(local("Drums"));
  // Written after the folder was listed, so the new file and folder are seen only through the
  // reload() below.
  write("Drums/empty.wav", 0);
  fs::create_directories(root / "Drums/Sub");
  browser->reload();
  auto& t = table();
  auto& sorter = dynamic_cast<KVUi::AbstractRowSorter&>(*t.sorter());
  auto viewNames = [&] {
    std::vector<std::string> out;
    for (std::uint64_t r = 0; r < browser->entries().size(); ++r) out.push_back(browser->entries()[sorter.toModel(r)].name);
    return out;
  };
  // Column 2 is the size: 0, 0, 10, 1536, 2000000, then the folder. The two empty files tie and
  // stay in listing order, empty.wav before notes.txt.
  sorter.toggleSortOrder(2);
  EXPECT_EQ(viewNames(), (std::vector<std::string>{"empty.wav", "notes.txt", "snare.WAV", "kick.wav", "Zap.aiff", "Sub"}))
      << "sizes ascending, the folder (no size) last";
  // Toggling another column makes that one decide. Capitals come before small letters, so Sub and
  // Zap.aiff lead.
  sorter.toggleSortOrder(1);
  EXPECT_EQ(viewNames(), (std::vector<std::string>{"Sub", "Zap.aiff", "empty.wav", "kick.wav", "notes.txt", "snare.WAV"}))
      << "names byte by byte";
  sorter.toggleSortOrder(0);
  EXPECT_EQ(browser->entries()[sorter.toModel(0)].name, "Sub") << "by kind: folders first";
  // A file of 0 bytes shows a size, a folder none.
  for (std::size_t i = 0; i < browser->entries().size(); ++i) {
    const auto& e = browser->entries()[i];
    // The table model takes the column first and then the row, and its rows follow entries(), not
    // the sorted view, so i fits both. 1536 / 1024 gives 1.5 and 2000000 / 1048576 gives 1.907,
    // shown as 1.91.
    const std::string size = t.model()->value(2, std::int64_t(i));
    const std::map<std::string, std::string> want = {{"empty.wav", "0"}, {"Sub", ""}, {"kick.wav", "1.5 K"}, {"Zap.aiff", "1.91 M"}};
    auto it = want.find(e.name);
    if (it != want.end()) {
      EXPECT_EQ(size, it->second) << e.name;
    }
  }
}

TEST_F(FileBrowserTest, UpSelectsTheFolderOneCameFrom) {
  make({local("Keys/Rhodes")});
  events.clear();
  browser->up();
  // The selection is reported between the start and the end of the listing, so a listener that
  // gets LISE can already rely on it.
  EXPECT_EQ(events, (std::vector<std::string>{"LIST:Keys", "SLCT:Rhodes", "LISE:Keys"}));
  ASSERT_TRUE(browser->selectedItem());
  EXPECT_EQ(browser->selectedItem()->name(), "Rhodes");
  // A refresh keeps the selection by item, though its row moves.
  write("Keys/Aardvark.wav", 1);
  browser->reload();
  EXPECT_EQ(browser->selectedItem()->name(), "Rhodes");
  // Before, piano.wav and Rhodes were rows 0 and 1; Aardvark.wav sorts in front of both and moves
  // Rhodes to row 2.
  EXPECT_EQ(browser->selectedRows(), std::vector<std::size_t>({2}));
  // The same folder again without refresh: nothing at all.
  events.clear();
  browser->open(local("Keys"));
  EXPECT_TRUE(events.empty());
}

TEST_F(FileBrowserTest, RefusedListingAndOpeningByKind) {
  make({fakeItem("/lib")});
  // A listener refuses a listing by throwing from the list event. The log still gets LIST:Pads,
  // and the closing LISE names lib, the folder that stays current.
  auto refuse = browser->addListener(FileTags::list, [](const FileBrowserEvent& e) {
    if (e.item->name() == "Pads") throw std::invalid_argument("no");
  });
  events.clear();
  browser->open(fakeItem("/lib/Pads"));
  EXPECT_EQ(events, (std::vector<std::string>{"LIST:Pads", "LISE:lib"}));
  EXPECT_EQ(browser->current()->name(), "lib");
  // Ends the refusal; otherwise the link to Pads below could not be opened either.
  refuse = {};

  struct Case {
    const char* path;
    std::vector<std::string> events;
    const char* current;
  };
  // Links are followed first, so the event names the target and not the link. Items that are
  // neither file nor folder, and links that end nowhere or in themselves, do nothing. The case
  // that changes folder comes last because the others expect lib to stay current.
  for (Case c : {Case{"/lib/strings.wav", {"OPEN:strings.wav"}, "lib"}, Case{"/lib/other", {}, "lib"},
                 Case{"/lib/toFile", {"OPEN:strings.wav"}, "lib"}, Case{"/lib/dangling", {}, "lib"}, Case{"/lib/loop", {}, "lib"},
                 Case{"/lib/toPads", {"LIST:Pads", "LISE:Pads"}, "Pads"}}) {
    events.clear();
    browser->open(fakeItem(c.path));
    EXPECT_EQ(events, c.events) << c.path;
    EXPECT_EQ(browser->current()->name(), c.current) << c.path;
  }
}

// A provider's change notice lists the folder again.
TEST_F(FileBrowserTest, ProviderChangesRelist) {
  make({fakeItem("/lib/Pads")});
  EXPECT_EQ(names(), std::vector<std::string>({"warm.wav"}));
  // Adding the item to the tree tells nobody; the notify() on its folder is what makes the browser
  // read children() again.
  fake("/lib/Pads/cold.wav", Type::file, 1);
  fakeTree().at("/lib/Pads")->changes.notify();
  EXPECT_EQ(names(), (std::vector<std::string>{"cold.wav", "warm.wav"}));
}

TEST_F(FileBrowserTest, TwentyStepsOfHistory) {
  make({local()});
  const std::vector<std::string> folders = {"Drums", "Keys", "empty"};
  // 21 navigations: root → Drums → Keys → empty → Drums ...
  std::vector<std::string> shown = {root.string()};
  // shown[0] is the root and shown[i + 1] the folder after step i. With 21 steps and room for 20,
  // the step from the root to Drums is dropped, and the oldest one kept starts at shown[1].
  for (int i = 0; i < 21; ++i) {
    browser->open(local(folders[std::size_t(i) % 3]));
    shown.push_back((root / folders[std::size_t(i) % 3]).string());
  }
  auto* q = browser->history();
  EXPECT_EQ(q->size(), 20u);
  auto saved = *browser->saveState();
  ChunkReader r(saved);
  std::vector<std::string> ids, texts;
  while (r.next()) {
    // Length 0 makes an empty entry, which the next line fills with the four characters of the
    // chunk id, highest byte first.
    ids.emplace_back(reinterpret_cast<const char*>(saved.data()), 0);
    ids.back() = std::string(1, char(r.id() >> 24)) + char(r.id() >> 16) + char(r.id() >> 8) + char(r.id());
    texts.emplace_back(r.text());
  }
  // One URL, one STRT and twenty UNDO chunks make 22; other chunks may follow them.
  ASSERT_GE(ids.size(), 22u);
  // The length is given because the fourth character of the id is a zero byte, at which a plain
  // literal would end.
  EXPECT_EQ(ids[0], std::string("URL\0", 4));
  EXPECT_EQ(ids[1], "STRT");
  EXPECT_EQ(texts[1], KVLib::URL::fromPath(shown[1]).text()) << "the 2nd navigation's start";
  for (std::size_t i = 2; i < 22; ++i) EXPECT_EQ(ids[i], "UNDO");

  // Back twice, then elsewhere: the forward steps go.
  browser->back();
  browser->back();
  // Two steps back from shown[21] is shown[19]. forward() then uses one of the two redo steps, and
  // opening another folder discards the one left.
  EXPECT_EQ(browser->current()->path(), shown[19]);
  EXPECT_EQ(q->redoActions().size(), 2u);
  browser->forward();
  EXPECT_EQ(browser->current()->path(), shown[20]);
  browser->open(local("Keys/Rhodes"));
  EXPECT_FALSE(q->canRedo());
}

TEST_F(FileBrowserTest, StateRoundTripAndDamage) {
  make({local()});
  browser->open(local("Drums"));
  browser->open(local("Keys"));
  browser->open(local("Keys/Rhodes"));
  browser->back();  // cursor: two done, one to redo
  const auto saved = *browser->saveState();

  // Besides folder, position and size, the restored browser must save to the very same bytes, so a
  // field lost on reading shows up here.
  auto same = [&](FileBrowser& other) {
    EXPECT_EQ(other.current()->path(), browser->current()->path());
    EXPECT_EQ(other.history()->position(), browser->history()->position());
    EXPECT_EQ(other.history()->size(), browser->history()->size());
    EXPECT_EQ(*other.saveState(), saved);
  };
  {
    // With no places to open by itself, this browser can have a current folder only from the saved
    // state.
    KVLib::Ref<FileBrowser> fresh(new FileBrowser(std::make_shared<Places>(std::vector<ItemRef>{}), {}, [](const ItemRef&) { return false; },
                                                  [](const ItemRef&) { return false; }));
    fresh->restoreState(saved);
    same(*fresh);
    fresh->forward();
    EXPECT_EQ(fresh->current()->name(), "Rhodes");
  }
  // A moved folder: its steps are skipped, the rest is read.
  fs::rename(root / "Keys/Rhodes", root / "Keys/Wurli");
  {
    KVLib::Ref<FileBrowser> fresh(new FileBrowser(std::make_shared<Places>(std::vector<ItemRef>{}), {}, [](const ItemRef&) { return false; },
                                                  [](const ItemRef&) { return false; }));
    fresh->restoreState(saved);
    EXPECT_EQ(fresh->current()->name(), "Keys");
    // Three steps were saved; the one to Rhodes can no longer be resolved, which leaves Drums and
    // Keys.
    EXPECT_EQ(fresh->history()->size(), 2u);
  }
  // Truncated anywhere: no throw, what came before stays.
  for (std::size_t cut = 1; cut < saved.size(); cut += 7) {
    KVLib::Ref<FileBrowser> fresh(new FileBrowser(std::make_shared<Places>(std::vector<ItemRef>{}), {}, [](const ItemRef&) { return false; },
                                                  [](const ItemRef&) { return false; }));
    EXPECT_NO_THROW(fresh->restoreState(std::vector<std::uint8_t>(saved.begin(), saved.begin() + std::ptrdiff_t(cut)))) << cut;
  }
  // Without a history the steps are read and ignored.
  KVLib::Ref<FileBrowser> plain(new FileBrowser(std::make_shared<Places>(std::vector<ItemRef>{}), {}, [](const ItemRef&) { return false; },
                                                [](const ItemRef&) { return false; }, {}, false));
  plain->restoreState(saved);
  EXPECT_EQ(plain->current()->name(), "Keys");
  EXPECT_EQ(plain->history(), nullptr);
  auto own = *plain->saveState();
  ChunkReader r(own);
  while (r.next()) EXPECT_FALSE(r.is("STRT") || r.is("UNDO") || r.is("REDO"));
}

TEST_F(FileBrowserTest, SideButtonsWalkTheHistory) {
  make({local()});
  browser->open(local("Drums"));
  browser->open(local("Keys"));
  browser->onAttached(nullptr);
  browser->onAttached(nullptr);  // once only
  auto click = [&](KVUi::Component& c, std::uint8_t button) {
    KVUi::MouseEvent e;
    e.source = &c;
    e.tag = KVUi::MouseEvent::Clicked;
    e.button = button;
    c.processMouseEvent(e);
  };
  // From Keys one click must lead to Drums. Had the second onAttached() added the handlers again,
  // a single click would go two steps back, to the root.
  click(table(), 4);
  EXPECT_EQ(browser->current()->name(), "Drums");
  click(*browser, 4);
  EXPECT_EQ(browser->current()->path(), root.string());
  click(table(), 5);
  EXPECT_EQ(browser->current()->name(), "Drums");
  click(table(), 2);
  EXPECT_EQ(browser->current()->name(), "Drums");
}

// Rows come in the provider's order (local items: names without case).
// Local files go out as a file list, items of other providers as URLs.
TEST_F(FileBrowserTest, WhatADragOffers) {
  make({local("Drums")});
  EXPECT_EQ(browser->createTransferable(), nullptr) << "nothing selected";
  browser->selectRows({0, 2});
  auto t = browser->createTransferable();
  ASSERT_TRUE(t);
  const auto& files = KVUi::PlatformTransferable::FileFlavour::instance();
  ASSERT_TRUE(t->isDataFlavourSupported(files));
  EXPECT_FALSE(t->isDataFlavourSupported(itemURLFlavour()));
  // any_cast throws if the data is of another type, so this checks the type along with the paths.
  // Rows 0 and 2 are kick.wav and snare.WAV; notes.txt lies between them.
  EXPECT_EQ(std::any_cast<std::vector<std::string>>(t->data(files)),
            (std::vector<std::string>{(root / "Drums/kick.wav").string(), (root / "Drums/snare.WAV").string()}));

  // The drag image: the lowest selected row's icon at its own size.
  EXPECT_FALSE(browser->dragImage()) << "no icons set";
  struct Sized : KVUi::SolidColor {
    using SolidColor::SolidColor;
    KVUi::Size size() const override { return {12, 10}; }
  };
  browser->setIcon(Type::file, KVLib::Ref<KVUi::Background>(new Sized(KVUi::Color(200, 0, 0, 255))));
  auto image = browser->dragImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size().w, 12);
  EXPECT_EQ(image->size().h, 10);

  browser->open(fakeItem("/lib/Pads"));
  browser->selectRows({0});
  t = browser->createTransferable();
  ASSERT_TRUE(t && t->isDataFlavourSupported(itemURLFlavour()));
  EXPECT_FALSE(t->isDataFlavourSupported(files));
  EXPECT_EQ(std::any_cast<std::vector<KVLib::URL>>(t->data(itemURLFlavour()))[0].text(), "fake:/lib/Pads/warm.wav");
}

TEST_F(FileBrowserTest, FavouriteAndPlaces) {
  make({local(), local("Drums")});
  events.clear();
  int structure = 0;
  auto reg = places->addListener(KVUi::ListStructureTag, [&](const KVUi::ListModelEvent&) { ++structure; });
  auto* fav = [&]() -> KVUi::Button* {
    // A lambda cannot call itself by name, so the depth-first search goes through std::function,
    // which it captures by reference.
    std::function<KVUi::Button*(KVUi::Component&)> find = [&](KVUi::Component& c) -> KVUi::Button* {
      if (auto* b = dynamic_cast<KVUi::Button*>(&c); b && b->idName().text() == "favourite") return b;
      for (const auto& k : c.children())
        if (auto* b = find(*k)) return b;
      return nullptr;
    };
    return find(*browser);
  }();
  ASSERT_TRUE(fav);
  EXPECT_TRUE(fav->isEnabled());
  // The owner does not change its answer: the event still comes, the places are not told.
  fav->setSelected(true);
  // The event carries the current folder, here the root. The favourite test answers as before, so
  // the places have no reason to be told.
  EXPECT_EQ(events, std::vector<std::string>({"BMRK:" + root.filename().string()}));
  EXPECT_EQ(structure, 0);
  // It does: the places are told.
  auto addFav = browser->addListener(FileTags::bookmark, [&](const FileBrowserEvent& e) { favourites.insert(e.item->path()); });
  // Flips the present state instead of setting true, so it is a change whatever the first attempt
  // left the button at. The listener above adds the path to favourites, and now the answer
  // differs.
  fav->setSelected(!fav->isSelected());
  EXPECT_EQ(structure, 1);
}

TEST_F(FileBrowserTest, IconsByProviderExtensionAndKind) {
  make({local("Drums")});
  // All five icons have the same colour and are told apart by address, so the checks compare
  // pointers.
  auto bg = [] { return KVLib::Ref<KVUi::Background>(new KVUi::SolidColor(KVUi::Color(1, 2, 3, 255))); };
  auto folder = bg(), file = bg(), wav = bg(), caps = bg(), own = bg();
  EXPECT_FALSE(browser->iconFor(local("Drums/kick.wav")));
  browser->setIcon(Type::folder, folder);
  browser->setIcon(Type::file, file);
  EXPECT_EQ(browser->iconFor(local("Drums/notes.txt")).get(), file.get());
  browser->setIcon("WAV", caps);
  EXPECT_EQ(browser->iconFor(local("Drums/snare.WAV")).get(), file.get()) << "keys are lower case: WAV never matches";
  browser->setIcon("wav", wav);
  EXPECT_EQ(browser->iconFor(local("Drums/snare.WAV")).get(), wav.get());
  EXPECT_EQ(browser->iconFor(local("Keys")).get(), folder.get());
  struct Case {
    FileBrowser::Icon answer;
    KVUi::Background* want;
  };
  // The provider's answer is tried first: nothing, or a key without an icon, falls back to the
  // file's own extension; a kind takes that kind's icon even for a file; a background is used as
  // it is.
  for (Case c : {Case{std::monostate{}, wav.get()}, {std::string("wav"), wav.get()}, {std::string("none"), wav.get()},
                 {Type::folder, folder.get()}, {own, own.get()}}) {
    browser->setIconProvider([&](const ItemRef&) { return c.answer; });
    EXPECT_EQ(browser->iconFor(local("Drums/kick.wav")).get(), c.want) << c.answer.index();
  }
}

TEST_F(FileBrowserTest, ActivationRightClickAndLatePlaces) {
  make({local()});
  events.clear();
  browser->selectRows({0, 1});
  events.clear();
  browser->activate();
  EXPECT_TRUE(events.empty()) << "two rows: nothing opens";
  browser->selectRows({0});
  events.clear();
  browser->activate();
  EXPECT_EQ(browser->current()->name(), "Drums");

  // A right press: claimed by a listener, the press is consumed; with nothing selected no event.
  auto claim = browser->addListener(FileTags::rightClick, [](const FileBrowserEvent& e) { e.handled = true; });
  // Opening Drums left no row selected, so the first press reports nothing. The same event object
  // is sent twice, which is why handled is reset before the second press.
  KVUi::MouseEvent press;
  press.source = &table();
  press.tag = KVUi::MouseEvent::Pressed;
  press.button = 3;
  events.clear();
  table().processMouseEvent(press);
  EXPECT_TRUE(events.empty());
  browser->selectRows({0});
  events.clear();
  press.handled = false;
  table().processMouseEvent(press);
  EXPECT_EQ(events, std::vector<std::string>({"RCLK:kick.wav"}));
  EXPECT_TRUE(press.handled);

  // No places at first: nothing shown; the first place, once there, opens without a step.
  places = std::make_shared<Places>(std::vector<ItemRef>{});
  KVLib::Ref<FileBrowser> late(new FileBrowser(places, {}, [](const ItemRef&) { return false; }, [](const ItemRef&) { return true; }));
  EXPECT_FALSE(late->current());
  EXPECT_TRUE(late->entries().empty());
  // Filling the empty model is what makes the browser open its first place; nobody calls open()
  // here.
  places->setRows({local("Keys")});
  ASSERT_TRUE(late->current());
  EXPECT_EQ(late->current()->name(), "Keys");
  EXPECT_EQ(late->history()->size(), 0u);
}

// Icons from the skin's sub-elements: "folder" also stands for volumes and libraries, "file" for
// links and other items; a more special element wins; applying a style drops icons set before.
TEST_F(FileBrowserTest, IconsFromTheSkin) {
  make({fakeItem("/lib")});
  browser->setStyleId("files");
  // An icon by extension would win for strings.wav. That the first skin yields "none" for this
  // file shows that applying the style removed it.
  browser->setIcon("wav", KVLib::Ref<KVUi::Background>(new KVUi::SolidColor(KVUi::Color(9, 9, 9, 255))));
  auto colourOf = [&](const char* path) -> std::string {
    auto icon = browser->iconFor(fakeItem(path));
    auto* solid = dynamic_cast<KVUi::Brush*>(icon.get());
    // "none" stands for no icon at all and also for one that is not a brush.
    return solid ? solid->color().toHexString() : std::string("none");
  };
  struct Case {
    const char* skin;
    std::vector<std::pair<const char*, const char*>> icons;
  };
  fake("/lib/vol", Type::volume);
  // The skin styles the browser itself too (a skin that does not leaves it as it was).
  for (const Case& c : {Case{"#files { weight: 0; }\n#files .folder { background: #ff0000; }\n",
                             {{"/lib/Pads", "#ff0000"}, {"/lib/vol", "#ff0000"}, {"/lib/strings.wav", "none"}}},
                        Case{"#files { weight: 0; }\n#files .folder { background: #ff0000; }\n#files .volume { background: #0000ff; }\n"
                             "#files .file { background: #00ff00; }\n#files .link { background: #ffff00; }\n",
                             {{"/lib/vol", "#0000ff"}, {"/lib/strings.wav", "#00ff00"}, {"/lib/other", "#00ff00"},
                              {"/lib/toPads", "#ffff00"}}},
                        Case{"#files { weight: 1; }\n", {{"/lib/Pads", "none"}, {"/lib/strings.wav", "none"}}}}) {
    // The browser is reused from case to case, so the last skin, which defines no icons, must also
    // clear those of the one before.
    KVLib::Ref<KVUi::Skin> skin(new KVUi::Skin(std::string("browser.skin")));
    skin->parse(std::string_view(c.skin), false);
    skin->apply(*browser, nullptr, true);
    for (auto [path, colour] : c.icons) EXPECT_EQ(colourOf(path), colour) << c.skin << path;
  }
}

// The places drop-down is also the path display: a place shown selects its row (the first of
// two equal ones); another folder shows its own path with no row selected.
TEST_F(FileBrowserTest, PlacesDropDownShowsWhereWeAre) {
  // Rows 1 and 2 are the same folder; showing Drums must pick row 1.
  make({local(), local("Drums"), local("Drums")});
  KVUi::Dropdown* places = nullptr;
  std::function<void(KVUi::Component&)> find = [&](KVUi::Component& c) {
    if (auto* d = dynamic_cast<KVUi::Dropdown*>(&c); d && d->idName().text() == "places") places = d;
    for (const auto& k : c.children()) find(*k);
  };
  find(*browser);
  ASSERT_TRUE(places);
  struct Case {
    const char* folder;
    std::uint64_t row;
    std::string shown;
  };
  for (Case c : {Case{"Drums", 1, (root / "Drums").string()}, Case{"Keys", KVUi::NoRow, (root / "Keys").string()},
                 Case{"", 0, root.string()}}) {
    browser->open(local(c.folder));
    EXPECT_EQ(places->selectionModel()->lead(), c.row) << c.folder;
    EXPECT_EQ(places->text(), c.shown) << c.folder;
  }
  // Choosing a place in the drop-down opens it, as one step of the history.
  const std::size_t steps = browser->history()->size();
  // The last case left the browser at the root, so choosing row 1 is a real move to Drums and adds
  // exactly one step.
  places->select(1);
  EXPECT_EQ(browser->current()->name(), "Drums");
  EXPECT_EQ(browser->history()->size(), steps + 1);
}

// Sizes in memory units keep their digits: no size prints in exponent notation.
TEST(MemoryText, SizesPrintTheirDigits) {
  // Counts up to 1023 stay in bytes, with a space after the number except for 0. Above that two
  // decimals are kept and trailing zeros dropped: 600 / 1024 is 0.586, so 1023 K and 600 bytes
  // print as "1023.59 K", while 3 M has no decimals. The values from 1000 on are those that a
  // short general number format would turn into an exponent.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},           {500, "500 "},           {999, "999 "},
      {1000, "1000 "},    {1023, "1023 "},         {1536, "1.5 K"},
      {1023 * 1024 + 600, "1023.59 K"}, {1000 * 1024, "1000 K"}, {(1ull << 20) * 3, "3 M"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(KVPlug::Uix::memoryText(bytes), text) << bytes;
}
