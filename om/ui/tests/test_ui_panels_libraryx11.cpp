// The library tab in a window of a private X server: a folder of sox-made waves added to the
// library through the editor's scan shows on the samples page, and a word typed through XTEST
// into the page's search field leaves only the entries with that word.
#include "xpaneltest.h"

#include <om/ui/commands/head.h>
#include <om/ui/panels/library/libraryeditor.h>

#include <kvplug/uix/searchfield.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::LibraryEditor;

namespace {

class LibraryX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    if (!editor().library()) GTEST_SKIP() << "no library database here";
    std::filesystem::create_directories(dir / "lib");
    for (const char* w : {"lib/violin_c4.wav", "lib/cello_long.wav", "lib/snare_tight.wav"}) ModelTest::soxSine(path(w), 2000);
    tab = KVLib::makeRef<LibraryEditor>(editor());
    tab->setSelectedIndex(1);  // the samples
    openInWindow(KVLib::Ref<KVUi::Component>(tab), KVUi::Size{850, 450});
  }
  void TearDown() override {
    closeWindow();
    tab = nullptr;
    if (plugin) PanelFixture::TearDown();
  }
  const LibraryEditor::Page& samples() { return *tab->pages().at(1); }
  // The page's search field: beside its table, in the page the table's scroll pane sits in.
  KVPlug::Uix::SearchField* searchField(const LibraryEditor::Page& page) {
    for (KVUi::Component* c = page.table; c; c = c->parent())
      if (auto* f = findIn<KVPlug::Uix::SearchField>(*c)) return f;
    return nullptr;
  }
  std::vector<std::string> names(const LibraryEditor::Page& page) {
    std::vector<std::string> out;
    const auto model = page.table->model();
    for (std::int64_t r = 0; r < model->rowCount(); ++r) out.push_back(model->valueAt(KVUi::TableCell{0, std::uint64_t(r)}).toString());
    return out;
  }
  // Each letter as its key; returns the letters no key was found for.
  std::string type(const std::string& text) {
    std::string missing;
    for (char ch : text)
      if (!tap(std::string(1, ch).c_str(), 10)) missing += ch;
    return missing;
  }

  KVLib::Ref<LibraryEditor> tab;
};

TEST_F(LibraryX11, AnAddedFolderIsFoundByAWordTypedIntoTheSearchField) {
  ASSERT_EQ(tab->pages().size(), 4u);
  EXPECT_TRUE(names(samples()).empty());
  OM::Ui::scanToLibrary(editor(), {KVLib::URL::fromPath(path("lib"))});
  settle();
  EXPECT_EQ(names(samples()).size(), 3u) << "the page lists the added folder's waves";

  KVPlug::Uix::SearchField* field = searchField(samples());
  ASSERT_NE(field, nullptr);
  click(field->textField());
  EXPECT_EQ(type("cello"), "");
  EXPECT_EQ(field->textField().model()->value().toString(), "cello");
  tick(10);  // the field's wait after the first keystroke
  settle();
  EXPECT_EQ(field->activeText(), std::optional<std::string>("cello"));
  const std::vector<std::string> found = names(samples());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find("cello"), std::string::npos) << found[0];

  // A word no entry has lists nothing; clearing the field lists every entry again.
  EXPECT_EQ(type("x"), "");
  tick(10);
  settle();
  EXPECT_TRUE(names(samples()).empty());
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(tap("BackSpace", 10));
  tick(10);
  settle();
  EXPECT_EQ(names(samples()).size(), 3u);
}

} // namespace
