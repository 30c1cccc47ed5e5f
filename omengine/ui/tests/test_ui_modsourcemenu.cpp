// The modulation-source menu: its entries and submenus, shared by every menu; the face of a MIDI
// controller source; a build that fails is tried again.
#include <omengine/ui/modsourcemenu.h>

#include <kvui/widgets/label.h>
#include <kvui/widgets/popupmenu.h>

#include "fonttest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

using OMEngine::Modulation::Source;
using OMEngine::Ui::ModSourceMenu;

namespace {

class ModSourceMenuTest : public KVUiTest::FontTest {
protected:
  KVLib::Ref<ModSourceMenu> attached(Source s) {
    // Each call puts a new holder in model, so after several calls it is the one behind the last
    // menu made.
    model = std::make_shared<KVUiTest::Holder>(KVUi::Value(s));
    auto menu = KVLib::makeRef<ModSourceMenu>(model, 12, 0);
    menu->setRootFrame(KVUiTest::fakeFrame());
    return menu;
  }
  // The cast is unchecked and relies on the menu's label being a KVUi::Label.
  static std::string face(ModSourceMenu& m) { return static_cast<KVUi::Label*>(m.label())->text(); }
  std::shared_ptr<KVUiTest::Holder> model;
};

TEST_F(ModSourceMenuTest, EntriesAndSubmenus) {
  auto m = attached(Source::None);
  const auto& items = m->items();
  // 37 plain entries and two submenus. It is an ASSERT because the code below indexes up to 38.
  ASSERT_EQ(items.size(), 39u);
  // For the plain entries position, id and source number are the same, 0 to 36.
  for (std::uint16_t v = 0; v < 37; ++v) {
    ASSERT_EQ(*items[v]->value.get<Source>(), Source(v));
    EXPECT_EQ(items[v]->id, v);
    EXPECT_EQ(items[v]->caption(), OMEngine::Modulation::sourceName(Source(v)));
  }
  struct Sub { std::size_t at; const char* text; std::uint16_t first; };
  // The menu's order is not the numeric one: Midi CC comes last but covers sources 37 to 164, and
  // Auto before it covers 165 to 292. The ranges adjoin, as 37 + 128 = 165.
  for (const Sub& s : {Sub{37, "Auto", 165}, Sub{38, "Midi CC", 37}}) {
    SCOPED_TRACE(s.text);
    const auto& entry = *items[s.at];
    EXPECT_EQ(entry.caption(), s.text);
    // Both parents have id 0, as the plain entry for Source(0) does, so an id alone does not tell
    // entries apart.
    EXPECT_EQ(entry.id, 0);
    ASSERT_TRUE(entry.submenu);
    const auto& sub = entry.submenu->items();
    ASSERT_EQ(sub.size(), 128u);
    for (std::size_t i = 0; i < 128; ++i) {
      ASSERT_EQ(*sub[i]->value.get<Source>(), Source(s.first + i));
      EXPECT_EQ(sub[i]->id, int(s.first + i));
    }
    // Four columns of 32, numbered "000: ".
    auto popup = KVUi::PopupMenu::build(*entry.submenu);
    ASSERT_EQ(popup->entries.size(), 128u);
    int breaks = 0;
    // A flag adds 1 when set. Three breaks split the 128 entries into four columns, the second
    // starting at entry 32.
    for (std::size_t i = 0; i < 128; ++i) breaks += popup->entries[i].columnBreak;
    EXPECT_EQ(breaks, 3);
    EXPECT_TRUE(popup->entries[32].columnBreak);
    // The number in front is the row within the submenu, not the source: Source(165) is row "000:
    // " of Auto.
    EXPECT_EQ(popup->entries[0].caption, "000: " + std::string(OMEngine::Modulation::sourceName(Source(s.first))));
    EXPECT_EQ(popup->entries[127].caption.substr(0, 5), "127: ");
  }
}

TEST_F(ModSourceMenuTest, MenusShareTheEntriesSubmenus) {
  auto a = attached(Source::None), b = attached(Source::None);
  // Compares the pointers, so equal but separate submenus would fail.
  EXPECT_EQ(a->items()[38]->submenu.get(), b->items()[38]->submenu.get());
  EXPECT_EQ(a->items()[37]->submenu.get(), ModSourceMenu::sharedItems()[37]->submenu.get());
}

TEST_F(ModSourceMenuTest, Face) {
  struct Case { Source source; const char* text; };
  // The controller number is the source less 37: 40 gives 3 and 164 gives 127. Source 36 lies just
  // below the range and shows its own name.
  const Case cases[] = {
      {Source(40), "Midi CC 3"},
      {Source(37), "Midi CC 0"},
      {Source(164), "Midi CC 127"},
      {Source::ModWheel, "Mod Wheel"},
      {Source(36), "Ext Ctrl 16"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    auto m = attached(k.source);
    EXPECT_EQ(face(*m), k.text);
  }
  // An automation source keeps its own name, never a controller number past 127.
  auto m = attached(Source(165));
  // Subtracting 37 here would give 128, one past the last controller.
  EXPECT_EQ(face(*m), OMEngine::Modulation::sourceName(Source(165)));
  EXPECT_EQ(face(*m).find("Midi CC"), std::string::npos);
}

TEST_F(ModSourceMenuTest, ChoosingWritesTheSource) {
  auto m = attached(Source::None);
  // The chosen item is inside a submenu, not in the menu's own list. Row 3 of Midi CC is source 37
  // + 3 = 40, and both the model and the face must follow.
  m->select(m->items()[38]->submenu->items()[3].get());
  ASSERT_TRUE(model->held.get<Source>());
  EXPECT_EQ(*model->held.get<Source>(), Source(40));
  EXPECT_EQ(face(*m), "Midi CC 3");
}

TEST_F(ModSourceMenuTest, ASourceMissingFromTheListThrows) {
  // Source 200 would be row 35 of Auto. One unknown source makes the whole build throw instead of
  // giving a shorter list.
  const auto known = [](Source s) { return s != Source(200); };
  EXPECT_THROW(OMEngine::Ui::buildModSourceItems(known), std::out_of_range);
  EXPECT_EQ(OMEngine::Ui::buildModSourceItems([](Source) { return true; }).size(), 39u);
}

} // namespace
