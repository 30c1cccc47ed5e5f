// The skinned editor base over skin folders in a temporary tree: the folder list, the scan, the
// lookup, the fall-backs with one report each, reloading a changed file, and the authors'
// shortcuts that KVUI_SKINS_DEBUG switches on.
#include <kvplug/uix/skinnedui.h>

#include <kvplug/core/exceptions.h>

#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "fonttest.h"
#include "testhost.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace {

// The handler is a plain function with no object to write to, so the count and last message are
// globals. SetUp zeroes the count but not the message, which keeps older text until the next
// report.
int reports = 0;
std::string lastReport;
void countReport(const std::string&, const std::string& message) {
  ++reports;
  lastReport = message;
}

// Holds a variable for one scope. An empty optional removes the variable, so a value inherited
// from the shell can't reach the test; the destructor unsets it and does not bring back an earlier
// value.
struct Env {
  Env(const char* name, std::optional<std::string> value) : name(name) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~Env() { ::unsetenv(name); }
  const char* name;
};

class Skinned : public KVPlug::Uix::SkinnedUi {
public:
  Skinned(KVPlug::AudioPlugin* plugin, KVLib::FS::Paths folders, const std::string& name, bool search)
      : SkinnedUi(plugin, 0, std::move(folders), name, search) {}
  // Closed here, while the object is still a Skinned: virtual calls made from the base destructor
  // would no longer reach the overrides below.
  ~Skinned() override { closeFrame(); }
  KVLib::Ref<KVUi::Frame> createFrame() override {
    return KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUi::FillLayout>(0, 0, KVUi::Size()));
  }
  void frameClosed() override {}
  using SkinnedUi::invokeCreateFrame;
};

const char* const goodSkin = "panel { style: shift; }\n";
// None of the tests writes other.skin, so the import names a file absent from the temporary
// folders.
const char* const brokenSkin = "x { style: shift; }\n@import \"other.skin\";\n";

class SkinFolders : public KVTest::TempDir {
protected:
  static void SetUpTestSuite() { KVUiTest::pinFonts(); }
  void SetUp() override {
    TempDir::SetUp();
    // From here on a reported failure raises the count. The replaced handler is kept because it
    // belongs to the whole process and TearDown must put it back.
    previous = KVPlug::setExceptionHandler(&countReport);
    reports = 0;
    std::filesystem::create_directories(dir / "f1");
    std::filesystem::create_directories(dir / "f2" / "sub");
  }
  void TearDown() override {
    KVPlug::setExceptionHandler(previous);
    TempDir::TearDown();
  }
  std::string folder(const char* name) const { return (dir / name).string(); }
  KVLib::FS::Paths both() const {
    KVLib::FS::Paths p;
    p.add(folder("f1"));
    p.add(folder("f2"));
    return p;
  }
  // The constructor is given the default name; another name goes through setSkinName. The frame is
  // made before returning, so callers can pass e->frame() to applySkin straight away.
  std::unique_ptr<Skinned> make(const std::string& name, bool search = true) {
    auto e = std::make_unique<Skinned>(plugin.get(), both(), "default.skin", search);
    if (name != "default.skin") e->setSkinName(name);
    e->invokeCreateFrame();
    return e;
  }

  KVPlug::ExceptionHandler previous = nullptr;
  // Must stay above plugin, which is constructed with it: members are built in this order and
  // destroyed in reverse.
  KVTest::CallLog log;
  KVLib::Ref<KVTest::TestPlugin> plugin = KVLib::makeRef<KVTest::TestPlugin>(log);
};

TEST_F(SkinFolders, TheEnvironmentAddsFoldersAfterTheGivenOnes) {
  // f1 is in both lists and is expected once, at its earlier place: f1, f2 plus a, f1, b gives f1,
  // f2, a, b. Folders a and b are not created on disk, so the list does not depend on their
  // existence.
  const Env env("KVUI_SKINS_PATHS", folder("a") + ";" + folder("f1") + ";" + folder("b"));
  Skinned e(plugin.get(), both(), "default.skin", true);
  const std::vector<std::string> expected{folder("f1"), folder("f2"), folder("a"), folder("b")};
  EXPECT_EQ(std::vector<std::string>(e.skinFolders().begin(), e.skinFolders().end()), expected);
}

TEST_F(SkinFolders, TheScanListsSkinFilesFolderByFolder) {
  // The extension matches in any case, and the listed name keeps the file's own spelling.
  writeFile("f2/Dark.SKIN", goodSkin);
  writeFile("f2/notes.txt", "");
  writeFile("f2/sub/x.skin", goodSkin);
  writeFile("f1/first.skin", goodSkin);
  // default.skin heads the expected list although neither folder holds such a file.
  Skinned e(plugin.get(), both(), "default.skin", true);
  // The last folder first; a folder's own files before its sub-folders'.
  EXPECT_EQ(e.skins, (std::vector<std::string>{"default.skin", "Dark.SKIN", "x.skin", "first.skin"}));
  Skinned none(plugin.get(), KVLib::FS::Paths(folder("missing")), "default.skin", true);
  EXPECT_EQ(none.skins, (std::vector<std::string>{"default.skin"}));
}

TEST_F(SkinFolders, ANameIsAFileThenAFolderEntryThenAResource) {
  writeFile("f2/Dark.skin", goodSkin);
  Skinned e(plugin.get(), both(), "default.skin", true);
  EXPECT_EQ(e.resolveSkin("Dark.skin").text(), KVLib::URL::fromPath(folder("f2") + "/Dark.skin").text());
  EXPECT_EQ(e.resolveSkin(path("f2/Dark.skin")).text(), KVLib::URL::fromPath(folder("f2") + "/Dark.skin").text());
  // A name found in neither folder still gets a URL, one with the res scheme.
  EXPECT_EQ(e.resolveSkin("Nowhere.skin").scheme(), "res");
  Skinned blind(plugin.get(), both(), "default.skin", false);
  EXPECT_EQ(blind.resolveSkin("Dark.skin").scheme(), "res") << "without the folder search";
}

TEST_F(SkinFolders, BrokenSkinsFallBackWithOneReportEach) {
  writeFile("f1/custom.skin", brokenSkin);
  writeFile("f1/default.skin", brokenSkin);
  // Both files are broken, so starting from custom.skin fails twice, once for it and once for
  // default.skin. Starting from default.skin leaves one file to fail, hence 1.
  const struct {
    const char* what;
    const char* name;
    bool force;
    int reports;
  } cases[] = {
      {"a broken custom skin, then the broken default in the folder", "custom.skin", false, 2},
      {"the broken default in the folder", "default.skin", false, 1},
      {"forced on the broken default: the look's own", "default.skin", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroed before make, so reports raised while the editor is being set up count towards the
    // case too.
    reports = 0;
    auto e = make(c.name);
    e->applySkin(e->frame(), c.force);
    EXPECT_EQ(reports, c.reports) << lastReport;
    EXPECT_EQ(e->skinName(), "default.skin") << "a fall-back keeps the default's name";
    ASSERT_NE(e->frame()->skin(), nullptr) << "the editor always ends with a skin";
    if (c.force) {
      EXPECT_EQ(e->frame()->skin(), KVUi::LookAndFeel::skin());
    }
  }
}

TEST_F(SkinFolders, AChangedFileIsReadAgain) {
  writeFile("f1/custom.skin", goodSkin);
  auto e = make("custom.skin");
  e->applySkin(e->frame(), false);
  ASSERT_EQ(reports, 0) << lastReport;
  // A bare address, holding no reference. It serves for identity alone: the same address means the
  // skin object was kept, another means the file was read again.
  const KVUi::Skin* first = e->loadedSkin().get();
  ASSERT_NE(first, nullptr);
  e->reloadSkin(false);
  EXPECT_EQ(e->loadedSkin().get(), first) << "unchanged: applied again, not read";
  // The added rule makes the file longer, so the change shows even if both writes fall within one
  // tick of the file system's clock.
  writeFile("f1/custom.skin", std::string(goodSkin) + "label { style: shift; }\n");
  e->reloadSkin(false);
  EXPECT_NE(e->loadedSkin().get(), first) << "a new size: read again";
  const KVUi::Skin* second = e->loadedSkin().get();
  // The file has not changed since the last reload, so the flag alone accounts for a new object.
  e->reloadSkin(true);
  EXPECT_NE(e->loadedSkin().get(), second) << "forced";
  EXPECT_EQ(e->frame()->skin(), e->loadedSkin());
}

TEST_F(SkinFolders, TheShortcutsExistOnlyWhenTheSwitchIsOn) {
  writeFile("f1/custom.skin", goodSkin);
  const struct {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{std::nullopt, false}, {"1", true}, {"TRUE", true}, {"true", true}, {"0", false},
               {"false", false}, {"yes", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    // Set before the editor exists and, being declared first, destroyed after it, so opened, the
    // key press and closing all run under the same value.
    const Env env("KVUI_SKINS_DEBUG", c.value);
    auto e = make("custom.skin");
    e->applySkin(e->frame(), false);
    // Taken before opened and the key press. The file stays as it is, so a different address
    // afterwards means the shortcut forced a read.
    const KVUi::Skin* loaded = e->loadedSkin().get();
    e->opened();
    KVUi::KeyCode reload;
    reload.character = 'R';
    reload.modifiers = std::uint16_t(KVUi::ButtonState::Control | KVUi::ButtonState::Shift);
    e->frame()->keyDown(reload);
    EXPECT_EQ(e->loadedSkin().get() != loaded, c.on) << "Control+Shift+R reads the skin again";
    e->closing();
  }
}

} // namespace

namespace {

TEST_F(SkinFolders, ADumpIsANewXmlFileNamedByThePlugin) {
  writeFile("f1/custom.skin", goodSkin);
  auto e = make("custom.skin");
  e->applySkin(e->frame(), false);
  // Taken back to back with the first one still on disk, so the second name has to avoid it.
  const std::string first = e->dumpSkin(false), second = e->dumpSkin(true);
  EXPECT_NE(first, second) << "each dump a file of its own";
  for (const std::string& name : {first, second}) {
    ASSERT_TRUE(std::filesystem::is_regular_file(name)) << name;
    const std::string file = std::filesystem::path(name).filename().string();
    // Searching backwards from position 0 can match nowhere but at the start, which makes this a
    // prefix test.
    EXPECT_EQ(file.rfind("plugin", 0), 0u) << file;
    EXPECT_EQ(std::filesystem::path(name).extension(), ".xml");
    std::ifstream in(name);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find('<'), std::string::npos) << "the tree as XML";
    std::filesystem::remove(name);
  }
  // invokeCreateFrame is not called on this editor, so it has no frame to dump.
  Skinned closed(plugin.get(), both(), "default.skin", true);
  EXPECT_EQ(closed.dumpSkin(false), "") << "no frame, no dump";
}

} // namespace
