// The file panel: which items a filter shows (local files by name in any case, virtual items by
// the kind they stand for), the places under a home folder with and without XDG user folders, the
// right-click commands' enabled states, bookmarks as one undo step, the preview volume's scale.
#include <om/ui/panels/filepanel/filepanel.h>

#include <om/ui/commands/filegroups.h>
#include <om/ui/commands/places.h>
#include <om/ui/core/preview.h>
#include <om/settings/settings.h>
#include <om/library/productloader.h>

#include <kvlib/vfs/local.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/styleselector.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>

#include "paneltest.h"
#include "widgettest.h"

#include <filesystem>
#include <fstream>

namespace {

using KVLib::VFS::ItemRef;
using OM::Ui::FilePanel;

// An item of a virtual file system at a URL of its own, standing on a local file.
class Virtual final : public KVLib::VFS::ProxyItem {
public:
  Virtual(ItemRef on, std::string url, KVLib::VFS::Type type = KVLib::VFS::Type::file)
      : ProxyItem(std::move(on)), m_url(std::move(url)), m_type(type) {}
  KVLib::URL url() const override { return KVLib::URL(m_url); }
  KVLib::VFS::Type type() const override { return m_type; }
  bool isFileSystem() const override { return false; }

private:
  std::string m_url;
  KVLib::VFS::Type m_type;
};

class FilePanelTest : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    std::filesystem::create_directories(dir / "files");
    for (const char* name : {"a.wav", "B.WAV", "c.omprog", "d.txt", "e.sfz"}) std::ofstream(dir / "files" / name) << "x";
  }
  ItemRef local(const std::string& name) { return KVLib::VFS::ItemImpl::open((dir / "files" / name).string()); }
  ItemRef virtualItem(const std::string& url) { return KVLib::makeRef<Virtual>(local("d.txt"), url); }
};

TEST_F(FilePanelTest, FiltersShowLocalFilesByNameAndVirtualItemsByKind) {
  auto panel = KVLib::makeRef<FilePanel>(editor());
  EXPECT_EQ(panel->id(), FilePanel::panelId);
  const KVUi::FilterGroup& all = FilePanel::allFilesFilter();
  const KVUi::FilterGroup& loadable = OM::Ui::allLoadableFileFilter();
  const KVUi::FilterGroup& waves = OM::Ui::waveFileFilter();
  const KVUi::FilterGroup& programs = OM::Ui::programFileFilter();
  const KVUi::FilterGroup& banks = OM::Ui::bankFileFilter();
  const std::string sf = "sf2:" + (dir / "files" / "x.sf2").string() + "/0";
  struct Case {
    ItemRef item;
    const KVUi::FilterGroup* filter;
    bool shown;
    const char* what;
  };
  const Case cases[] = {
      {local("a.wav"), &waves, true, "a wave"},
      {local("B.WAV"), &waves, true, "upper case"},
      {local("B.WAV"), &programs, false, "a wave under programs"},
      {local("c.omprog"), &programs, true, "a program"},
      {local("e.sfz"), &programs, true, "an imported program type"},
      {local("d.txt"), &loadable, false, "no loadable type"},
      {local("d.txt"), &all, true, "all files"},
      {virtualItem(sf + "?samples"), &waves, true, "a virtual wave"},
      {virtualItem(sf + "?samples"), &programs, false, "a virtual wave under programs"},
      {virtualItem(sf + "?presets"), &programs, true, "a virtual program"},
      {virtualItem(sf + "?presets"), &banks, false, "a virtual program under banks"},
      {virtualItem(sf + "?other"), &waves, false, "a virtual item of no kind"},
      {virtualItem(sf + "?other"), &loadable, true, "every virtual item under all loadable"},
      {virtualItem(sf + "?other"), &all, true, "every virtual item under all files"},
  };
  for (const Case& c : cases) EXPECT_EQ(panel->accepts(c.item, *c.filter), c.shown) << c.what;
  EXPECT_EQ(FilePanel::iconExtension(virtualItem(sf + "?samples")), std::optional<std::string>("wav"));
  EXPECT_EQ(FilePanel::iconExtension(virtualItem(sf + "?presets")), std::optional<std::string>("omprog"));
  EXPECT_EQ(FilePanel::iconExtension(virtualItem(sf + "?other")), std::nullopt);
  EXPECT_EQ(FilePanel::iconExtension(local("a.wav")), std::nullopt) << "local files keep the browser's icons";
}

// Places: "/", the home folder, then the XDG user folders that exist, in the file's order; the
// home folder itself, missing folders, comments and other lines are left out.
TEST_F(FilePanelTest, PlacesUnderAHomeFolderWithAndWithoutUserDirs) {
  const std::filesystem::path home = dir / "home";
  for (const char* d : {"Music", "Samples dir", "config"}) std::filesystem::create_directories(home / d);
  auto paths = [](const FilePanel::Items& items) {
    std::vector<std::string> out;
    for (const ItemRef& i : items) out.push_back(i->path());
    return out;
  };
  EXPECT_EQ(paths(FilePanel::homePlaces(home.string(), (home / "config").string())),
            (std::vector<std::string>{"/", home.string()}))
      << "no user-dirs.dirs";
  std::ofstream(home / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    << "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                                                    << "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                                    << "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
                                                    << "XDG_TEMPLATES_DIR=\"" << (home / "Samples dir").string() << "\"\n"
                                                    << "XDG_BROKEN_DIR=$HOME/Music\n"
                                                    << "XDG_DOWNLOAD_DIR=\"$HOMEX/Music\"\n";
  EXPECT_EQ(paths(FilePanel::homePlaces(home.string(), (home / "config").string())),
            (std::vector<std::string>{"/", home.string(), (home / "Music").string(), (home / "Samples dir").string()}));
  // The panel's places: the roots, then the settings' places in order.
  auto panel = KVLib::makeRef<FilePanel>(editor());
  const std::size_t roots = panel->places()->roots().size();
  EXPECT_EQ(panel->places()->size(), roots + editor().settings().places.size());
}

// Bookmarking a folder through the browser's favourite toggle adds a place and bookmarking it
// again removes it, each one undo step; the places list follows, also after undo.
TEST_F(FilePanelTest, BookmarksAreUndoableAndThePlacesFollow) {
  auto panel = KVLib::makeRef<FilePanel>(editor());
  const std::size_t before = panel->places()->size();
  const ItemRef folder = KVLib::VFS::ItemImpl::open((dir / "files").string());
  panel->open(folder);
  KVUi::Button* favourite = nullptr;
  for (const auto& c : panel->firstChild()->children())
    if (static_cast<KVUi::StyleSelector&>(*c).id() == "favourite") favourite = dynamic_cast<KVUi::Button*>(c.get());
  ASSERT_NE(favourite, nullptr);
  EXPECT_TRUE(favourite->isEnabled()) << "a local folder may be bookmarked";
  auto bookmark = [&] { favourite->model()->setValue(KVUi::Value(std::int64_t(favourite->model()->value().cast<bool>() ? 0 : 1))); };
  bookmark();
  ASSERT_EQ(panel->places()->size(), before + 1);
  EXPECT_TRUE(OM::Ui::isPlace(editor(), folder));
  bookmark();
  EXPECT_EQ(panel->places()->size(), before) << "again: removed";
  EXPECT_FALSE(OM::Ui::isPlace(editor(), folder));
  editor().undoQueue().undo();
  EXPECT_EQ(panel->places()->size(), before + 1) << "undo brings the place back";
  editor().undoQueue().undo();
  EXPECT_EQ(panel->places()->size(), before);
}

// The right-click commands: "Batch convert" needs every item loadable; outside the library
// "Scan to library" is on and "Open container" off.
TEST_F(FilePanelTest, ContextCommandsAreEnabledAsTheyApply) {
  auto panel = KVLib::makeRef<FilePanel>(editor());
  panel->open(KVLib::VFS::ItemImpl::open((dir / "files").string()));
  struct Case {
    std::vector<std::string> names;
    std::vector<bool> enabled;  // batch, scan, tag, remove, open container
  };
  for (const Case& c : {Case{{"a.wav", "c.omprog"}, {true, true, false, false, false}},
                        Case{{"a.wav", "d.txt"}, {false, true, false, false, false}}}) {
    FilePanel::Items items;
    for (const std::string& n : c.names) items.push_back(local(n));
    const KVUi::Menu::Items menu = panel->contextItems(items);
    ASSERT_EQ(menu.size(), 5u);
    std::vector<std::string> texts;
    std::vector<bool> enabled;
    for (const auto& i : menu) {
      texts.push_back(i->caption());
      enabled.push_back(i->enabledTest());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Batch convert", "Scan to library", "Tag/untag categories", "Remove from library",
                                               "Open container"}));
    EXPECT_EQ(enabled, c.enabled) << c.names[1];
  }
}

// Library entries picked in the browser: tagging and removal are offered, and a removal is one
// undo step.
TEST_F(FilePanelTest, LibraryEntriesCanBeRemovedInOneStep) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  std::filesystem::create_directories(dir / "indexed");
  const std::string wave = (dir / "indexed" / "harp_pluck.wav").string();
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + wave + "' synth 0.05 sine 440").c_str()), 0);
  std::shared_ptr<OM::Library> library = editor().library();
  ASSERT_TRUE(library);
  struct Quiet : OM::ProcessCallbacks {
    void progress(const Message&) override {}
  } quiet;
  OM::LibraryLoader loader;
  library->add(loader, {KVLib::URL::fromPath((dir / "indexed").string())}, quiet);
  const FilePanel::Items items{KVLib::VFS::ItemImpl::open(wave)};
  ASSERT_TRUE(library->contains(items));

  auto panel = KVLib::makeRef<FilePanel>(editor());
  panel->open(KVLib::VFS::ItemImpl::open((dir / "indexed").string()));
  const KVUi::Menu::Items menu = panel->contextItems(items);
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_TRUE(menu[2]->enabledTest()) << "Tag/untag categories";
  ASSERT_TRUE(menu[3]->enabledTest()) << "Remove from library";
  editor().undoQueue().clear();
  menu[3]->action();
  EXPECT_FALSE(library->contains(items));
  EXPECT_EQ(editor().undoQueue().undoActions().size(), 1u);
  editor().undoQueue().undo();
  EXPECT_TRUE(library->contains(items));
}

// Selecting a wave shows its overview once the background load and the peak building are done;
// selecting something else clears it. The peaks stay in the loaded wave.
TEST_F(FilePanelTest, TheOverviewShowsTheSelectedWave) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + (dir / "files" / "tone.wav").string() + "' synth 0.5 sine 440 vol 0.5").c_str()), 0);
  auto panel = KVLib::makeRef<FilePanel>(editor());
  panel->open(KVLib::VFS::ItemImpl::open((dir / "files").string()));
  auto row = [&](const std::string& name) {
    for (std::size_t i = 0; i < panel->entries().size(); ++i)
      if (panel->entries()[i].name == name) return i;
    ADD_FAILURE() << name;
    return std::size_t(0);
  };
  panel->selectRows({row("tone.wav")});
  KVTest::Watchdog watchdog;
  watchdog.arm("the overview's peaks");
  while (panel->overview().data().index() != 2) {
    tick();
    editor().asyncTasks().idle();
    std::this_thread::yield();
  }
  const auto& peaks = std::get<2>(panel->overview().data());
  ASSERT_NE(peaks, nullptr);
  panel->selectRows({row("c.omprog")});
  EXPECT_EQ(panel->overview().data().index(), 0u) << "a program clears the overview";
}

// The preview volume: the dial's middle is gain 1, its top gain 2; the "preview" toggle is the
// preview's load switch.
TEST_F(FilePanelTest, ThePreviewStripsVolumeAndLoadSwitch) {
  auto panel = KVLib::makeRef<FilePanel>(editor());
  KVUi::Dial* dial = nullptr;
  KVUi::Button* load = nullptr;
  std::function<void(KVUi::Component&)> walk = [&](KVUi::Component& c) {
    if (auto* d = dynamic_cast<KVUi::Dial*>(&c)) dial = d;
    if (auto* b = dynamic_cast<KVUi::Button*>(&c); b && b->tooltipValue().index() == 1 &&
                                                   std::get<1>(b->tooltipValue()) == "Preview load selected")
      load = b;
    for (const auto& k : c.children()) walk(*k);
  };
  walk(*panel);
  ASSERT_NE(dial, nullptr);
  ASSERT_NE(load, nullptr);
  auto& volume = *dial->model();
  EXPECT_EQ(volume.defaultNumber(), 50000);
  float& gain = editor().preview().volume();
  volume.setNumber(volume.defaultNumber());
  EXPECT_FLOAT_EQ(gain, 1.0f);
  volume.setNumber(100000);
  EXPECT_FLOAT_EQ(gain, 2.0f);
  volume.setNumber(0);
  EXPECT_FLOAT_EQ(gain, 0.0f);
  const bool was = editor().preview().enabled();
  load->model()->setValue(KVUi::Value(std::int64_t(was ? 0 : 1)));
  EXPECT_EQ(editor().preview().enabled(), !was);
}

// In the built-in look every button of the toolbar, the preview toggles too, shows its icon:
// black ink inside the button, which keeps to about the icon's width.
TEST_F(FilePanelTest, TheToolbarsButtonsShowTheirIconsInTheBuiltInLook) {
  const double W = 700, H = 400;
  auto root = KVLib::makeRef<KVUi::Component>();
  auto made = KVLib::makeRef<FilePanel>(editor());
  FilePanel* panel = made.get();
  root->add(KVLib::Ref<KVUi::Component>(std::move(made)));
  KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
  root->setBounds({0, 0, W, H});
  panel->setBounds({0, 0, W, H});
  root->setRootFrame(KVUiTest::fakeFrame());
  panel->pack();
  KVUi::Graphics g(W, H, 0);
  {
    KVUi::Graphics::DrawScope d(g);
    g.clear(KVUi::Color(255, 255, 255, 255));
    KVUi::Component::paintChild(g, panel);
  }
  std::vector<std::string> seen;
  for (const auto& c : panel->firstChild()->children()) {
    auto* b = dynamic_cast<KVUi::Button*>(c.get());
    if (!b) continue;
    const std::string id = b->idName().text();
    seen.push_back(id);
    const KVUi::Rect r = b->rectToRoot(b->bounds());
    EXPECT_LE(r.width(), 24) << id;
    EXPECT_GT(KVUiTest::darkPixels(g, r), 8) << id;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"back", "up", "reload", "favourite", "play", "auto", "preview"}));
  root->setRootFrame(nullptr);
  root->removeAll();
}

} // namespace
