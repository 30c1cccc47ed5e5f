// Dragging files out of the browser under a private Xvfb: the XDND target of kvui's drag tests
// asks for "text/uri-list" and gets the selected local files as file URLs.
#include <kvplug/uix/filebrowser.h>

#include <kvlib/url/url.h>
#include <kvlib/vfs/local.h>
#include <kvui/components/transferhandler.h>
#include <kvui/models/listmodel.h>

#include "fonttest.h"
#include "platform/xcb/dragsource.h"
#include "xdndtarget.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace KVPlug::Uix;
using KVLib::VFS::ItemRef;
namespace fs = std::filesystem;

namespace {

// One X server and one drag source serve the whole suite, while each test builds and removes its
// own tree of files under root.
class BrowserDrag : public KVUiTest::FontTest {
protected:
  static void SetUpTestSuite() {
    KVUiTest::FontTest::SetUpTestSuite();
    server = new KVUiTest::XServerCore();
    // An empty string means the server runs; anything else is the reason SetUp gives when it skips
    // a test.
    why = server->start();
    KVUi::X11::installDragSource();
  }
  static void TearDownTestSuite() {
    // Null takes the drag source out while the server still runs, undoing the set-up in reverse
    // order.
    KVUi::DragSupport::install(nullptr);
    server->stop();
    delete server;
    KVUiTest::FontTest::TearDownTestSuite();
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << why;
    // The process id keeps parallel runs from sharing, and deleting, each other's files.
    root = fs::temp_directory_path() / ("kvbrowserdrag-" + std::to_string(::getpid()));
    fs::create_directories(root / "with space");
    for (const char* f : {"a.wav", "with space/b c.wav"}) std::ofstream(root / f) << "x";
  }
  // GoogleTest calls this after a skip too; root is then an empty path and there is nothing to
  // delete.
  void TearDown() override { fs::remove_all(root); }

  static KVUiTest::XServerCore* server;
  static std::string why;
  fs::path root;
};
KVUiTest::XServerCore* BrowserDrag::server = nullptr;
std::string BrowserDrag::why;

} // namespace

TEST_F(BrowserDrag, LocalFilesArriveAsFileURLs) {
  struct Case {
    const char* folder;
    std::vector<std::size_t> rows;
    std::vector<std::string> files;
  };
  // In the root, the folder "with space" takes row 0, so the scan below stops at row 1 on a.wav.
  // In the subfolder the file itself is row 0.
  for (Case c : {Case{"", {0}, {"a.wav"}}, Case{"with space", {0}, {"with space/b c.wav"}}}) {
    auto places = std::make_shared<KVUi::ListModelAdaptor<ItemRef>>(
        std::vector<ItemRef>{KVLib::VFS::ItemImpl::open((root / c.folder).string())});
    KVLib::Ref<FileBrowser> browser(new FileBrowser(places, {}, [](const ItemRef&) { return false; }, [](const ItemRef&) { return true; }));
    // The folder lists first; the file comes after it.
    std::size_t row = 0;
    while (row < browser->entries().size() && browser->entries()[row].kind != KVLib::VFS::Type::file) ++row;
    browser->selectRows({row});
    KVUiTest::Xdnd::Script s;
    s.dataType = "text/uri-list";
    KVUiTest::Xdnd::Target t(s);
    KVUi::TransferHandler handler;
    KVUi::TransferSupport support;
    support.sourceActions = KVUi::transferBit(KVUi::Transfer::Copy);
    EXPECT_EQ(KVUi::DragSupport::drag(handler, support, browser->createTransferable()), KVUi::Transfer::Copy);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(t.seen.dropped);
    std::string want;
    // Each URL ends in CR LF, the last one included. The expected text is built with KVLib::URL as
    // well, so this checks which files arrive and how they are separated, not how a space is
    // escaped.
    for (const auto& f : c.files) want += KVLib::URL::fromPath((root / f).string()).text() + "\r\n";
    EXPECT_EQ(t.seen.data, want) << c.folder;
  }
}
