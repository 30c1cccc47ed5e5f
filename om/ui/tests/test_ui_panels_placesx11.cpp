// The places list in a window of a private X server: a folder dragged from another X client (a
// URI list over XDND, as a file manager offers it) and dropped below the last place becomes a
// place in one undo step, which the file panel lists; a dragged file is refused.
#include "xpaneltest.h"

#include <om/ui/panels/filepanel/filepanel.h>
#include <om/ui/panels/setup/placeslist.h>

#include <om/settings/settings.h>

#include <kvlib/url/url.h>
#include <kvlib/vfs/item.h>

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
    list = KVLib::makeRef<PlacesList>(editor());
    openInWindow(KVLib::Ref<KVUi::Component>(list), {600, 300});
  }
  void TearDown() override {
    closeWindow();
    list = nullptr;
    if (plugin) PanelFixture::TearDown();
  }
  // Drags the URI list in from another client and drops it below the last place. While the drag
  // moves the names are not readable yet: the list offers to take any URI list then.
  Drop dropBelowTheLastPlace(const std::string& uris) { return dropUris(uris, 20 + 300, 30 + 260); }
  static bool taken(const Drop& d) { return d.finished.size() == 5 && (d.finished[1] & 1) == 1; }

  KVLib::Ref<PlacesList> list;
};

TEST_F(PlacesX11, AFolderDroppedFromAnotherClientBecomesAPlace) {
  auto files = KVLib::makeRef<OM::Ui::FilePanel>(editor());
  const std::size_t listed = files->places()->size();
  const std::size_t before = steps();
  const Drop drop = dropBelowTheLastPlace(KVLib::URL::fromPath(std::string_view(path("c"))).text() + "\r\n");
  EXPECT_EQ(drop.status.size(), 5u);
  EXPECT_EQ(drop.status.size() == 5 ? drop.status[1] & 1 : 0u, 1u);
  EXPECT_TRUE(taken(drop));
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
  const Drop drop = dropBelowTheLastPlace(KVLib::URL::fromPath(std::string_view(path("f.wav"))).text() + "\r\n");
  EXPECT_EQ(drop.status.size(), 5u);
  EXPECT_EQ(drop.status.size() == 5 ? drop.status[1] & 1 : 0u, 1u);
  EXPECT_FALSE(taken(drop));
  EXPECT_EQ(editor().settings().places.size(), 1u);
  EXPECT_EQ(steps(), before);
}

} // namespace
