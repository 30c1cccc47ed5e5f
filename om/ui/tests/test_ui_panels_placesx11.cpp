// The places list in a window of a private X server: a folder dragged from another X client (a
// URI list over XDND, as a file manager offers it) and dropped below the last place becomes a
// place in one undo step, which the file panel lists; a dragged file is refused.
#include "xpaneltest.h"

#include <om/ui/panels/filepanel/filepanel.h>
#include <om/ui/panels/setup/placeslist.h>

#include <om/settings/settings.h>

#include <kvlib/url/url.h>
#include <kvlib/vfs/item.h>
#include <kvui/components/frame.h>

#include "controlx11.h"
#include "xdndsource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace EditorTest;
using OM::Ui::SetupPanel::PlacesList;

namespace {

class PlacesX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    for (const char* f : {"a", "c"}) std::filesystem::create_directories(dir / f);
    editor().settings().places = {KVLib::makeRef<OM::Place>(
        KVLib::VFS::Item::forURL(KVLib::URL::fromPath(std::string_view(path("a")))), "")};
    server->setDpi(96);
    host = server->hostWindow(800, 600);
    frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUiTest::FixedLayout>());
    list = KVLib::makeRef<PlacesList>(editor());
    frame->add(KVLib::Ref<KVUi::Component>(list));
    list->setBounds({0, 0, 600, 300});
    frame->open(KVUi::Rect(KVUi::Point(20, 30), KVUi::Size{600, 300}), host, KVUi::PlatformFrame::Child);
    server->sync();
    KVUiTest::pumpFor(120);
    win = xcb_window_t(frame->nativeHandle());
  }
  void TearDown() override {
    if (frame) frame->close();
    frame = nullptr;
    list = nullptr;
    if (server && server->host && host) server->destroy(host);
    KVUiTest::pumpFor(20);
    if (plugin) PanelFixture::TearDown();
  }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  // Drags the URI list in from another client and drops it below the last place; whether the
  // drop was taken. While the drag moves the names are not readable yet: the list offers to take
  // any URI list then.
  bool dropBelowTheLastPlace(const std::string& uris) {
    KVUiTest::XdndSource source(*server);
    source.type = "text/uri-list";
    source.payload = uris;
    source.enter(win);
    source.position(win, 20 + 300, 30 + 260, "XdndActionCopy");
    const auto status = source.await("XdndStatus");
    EXPECT_EQ(status.size(), 5u);
    EXPECT_EQ(status.size() == 5 ? status[1] & 1 : 0u, 1u);
    source.drop(win);
    const auto finished = source.await("XdndFinished");
    KVUiTest::pumpFor(30);
    return finished.size() == 5 && (finished[1] & 1) == 1;
  }

  xcb_window_t host = 0, win = 0;
  KVLib::Ref<KVUi::Frame> frame;
  KVLib::Ref<PlacesList> list;
};

TEST_F(PlacesX11, AFolderDroppedFromAnotherClientBecomesAPlace) {
  auto files = KVLib::makeRef<OM::Ui::FilePanel>(editor());
  const std::size_t listed = files->places()->size();
  const std::size_t before = steps();
  EXPECT_TRUE(dropBelowTheLastPlace(KVLib::URL::fromPath(std::string_view(path("c"))).text() + "\r\n"));
  const auto& places = editor().settings().places;
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1]->path(), path("c"));
  EXPECT_EQ(places[1]->alias(), "");
  EXPECT_EQ(steps(), before + 1) << "one undo step";
  ASSERT_EQ(files->places()->size(), listed + 1) << "the file panel lists the new place";
  const auto last = files->places()->valueAt(listed).as<KVLib::VFS::ItemRef>();
  EXPECT_EQ(last->url().localPath(), path("c"));
  editor().undo();
  EXPECT_EQ(editor().settings().places.size(), 1u);
  EXPECT_EQ(files->places()->size(), listed);
}

TEST_F(PlacesX11, ADroppedFileIsRefused) {
  writeFile("f.wav", "x");
  const std::size_t before = steps();
  EXPECT_FALSE(dropBelowTheLastPlace(KVLib::URL::fromPath(std::string_view(path("f.wav"))).text() + "\r\n"));
  EXPECT_EQ(editor().settings().places.size(), 1u);
  EXPECT_EQ(steps(), before);
}

} // namespace
