// Interned style names: handles, use counts, slot reuse, class sets and elements. The tables are
// process-wide, so every test uses names of its own.
#include <kvui/skin/skin.h>
#include <kvui/skin/styleselector.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KVUi;
namespace SN = KVUi::StyleNames;

namespace {

// Shared by the whole test program and never reset, so equal stems still give different names: the
// first two calls for "pane" and "fill" end in -1 and -2. Use counts and handles seen by one test
// therefore don't depend on names interned by another.
int fresh = 0;
std::string freshName(const char* stem) { return std::string(stem) + "-" + std::to_string(++fresh); }

// Interns fresh names until one is appended: afterwards the table has no free entry.
std::vector<StyleSelector::IdName> fillFreeSlots() {
  // The caller must keep the returned vector alive. Its names hold their entries, and dropping
  // them would open free entries again.
  std::vector<StyleSelector::IdName> held;
  for (;;) {
    // Read before interning: a name that takes a free entry leaves the size as it was, and only an
    // appended one raises it.
    const auto before = SN::tableSize(SN::IdTable);
    held.emplace_back(freshName("fill"));
    if (SN::tableSize(SN::IdTable) > before) return held;
  }
}

} // namespace

TEST(StyleNames, EqualTextsShareOneCountedEntry) {
  const std::string pane = freshName("pane");
  StyleSelector::TypeName a(pane), b(pane);
  EXPECT_EQ(a.handle(), b.handle());
  // One use each for a and b. The count follows the objects holding the name, not the lookups.
  EXPECT_EQ(SN::useCount(SN::TypeTable, a.handle()), 2u);
  EXPECT_EQ(StyleSelector::nameOf(a), pane);

  StyleSelector::TypeName c = a;                 // copy adds a use
  EXPECT_EQ(SN::useCount(SN::TypeTable, a.handle()), 3u);
  StyleSelector::TypeName d = std::move(c);      // move transfers it
  // The moved-from name falls back to handle 0, the empty name, so its destructor gives back no
  // use that d now holds.
  EXPECT_EQ(c.handle(), 0);
  EXPECT_EQ(SN::useCount(SN::TypeTable, a.handle()), 3u);

  // Empty text maps to handle 0, and reading 0xffff, a handle none of these names received, gives
  // empty text instead of an error.
  StyleSelector::TypeName empty("");
  EXPECT_EQ(empty.handle(), 0);
  EXPECT_EQ(StyleSelector::nameOf(empty), "");
  EXPECT_EQ(SN::text(SN::TypeTable, 0xffff), "");
}

TEST(StyleNames, AFreedEntryIsReusedByTheNextNewName) {
  // With every other entry taken, the one freed below is the only one the next new name can reuse,
  // which makes its handle predictable.
  auto held = fillFreeSlots();
  std::uint16_t slot;
  {
    StyleSelector::IdName a(freshName("pane")), b(a);
    // A plain number holds no use, so the entry is really freed when a and b go out of scope.
    slot = a.handle();
  }
  EXPECT_EQ(SN::useCount(SN::IdTable, slot), 0u);
  EXPECT_EQ(SN::text(SN::IdTable, slot), "");    // a free entry reads as empty
  StyleSelector::IdName button(freshName("button"));
  EXPECT_EQ(button.handle(), slot);
}

TEST(StyleNames, TheLastFreeEntrySeenIsTakenFirst) {
  auto held = fillFreeSlots();
  std::vector<StyleSelector::IdName> eight;
  for (int i = 0; i < 8; ++i) eight.emplace_back(freshName("n"));
  // No entry is free at this point, so the eight names are appended one after another and their
  // handles run without gaps.
  for (int i = 1; i < 8; ++i) ASSERT_EQ(eight[i].handle(), eight[0].handle() + i);
  const auto third = eight[2].handle(), seventh = eight[6].handle();
  eight[2] = StyleSelector::IdName();
  eight[6] = StyleSelector::IdName();
  StyleSelector::IdName first(freshName("x")), second(freshName("y"));
  // The third entry was freed before the seventh, yet the seventh is handed out first and the
  // third follows.
  EXPECT_EQ(first.handle(), seventh);
  EXPECT_EQ(second.handle(), third);
  // A text equal to one in use is found even past a free entry.
  eight[6] = StyleSelector::IdName(first.text());
  EXPECT_EQ(eight[6].handle(), seventh);
}

TEST(StyleNames, ClassListsInAnyOrderShareOneSet) {
  const auto a = freshName("a"), b = freshName("b"), x = freshName("x");
  StyleSelector s1, s2, s3;
  // Order and repeats don't matter: {b, a}, {a, b, a} and two single adds all reach the same set
  // handle.
  s1.addClasses(std::vector<std::string>{b, a});
  s2.addClasses(std::vector<std::string>{a, b, a});
  s3.addClass(a);
  s3.addClass(b);
  EXPECT_NE(s1.classSet().handle(), 0);
  EXPECT_EQ(s1.classSet().handle(), s2.classSet().handle());
  EXPECT_EQ(s1.classSet().handle(), s3.classSet().handle());
  // One use per selector. s3 held the set of a alone for a moment, but now counts only toward the
  // common one.
  EXPECT_EQ(SN::classSetUseCount(s1.classSet().handle()), 3u);

  // Adding what is there changes neither the set nor the class's count.
  StyleSelector::ClassName probe(a);
  // The probe adds a use of its own, which is in both the earlier and the later reading and so
  // cancels out.
  const auto aUses = SN::useCount(SN::ClassTable, probe.handle());
  const auto set = s1.classSet().handle();
  s1.addClass(a);
  EXPECT_EQ(s1.classSet().handle(), set);
  EXPECT_EQ(SN::useCount(SN::ClassTable, probe.handle()), aUses);

  // A list adds to the classes; an empty list clears them.
  StyleSelector s4;
  s4.addClass(a);
  s4.addClasses(std::vector<std::string>{x});
  auto names = s4.classNames();
  // Sorted first because the order in which classNames returns the names is not part of what is
  // tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{a, x}));
  s4.addClasses(std::vector<std::string>{});
  EXPECT_EQ(s4.classSet().handle(), 0);
  EXPECT_TRUE(s4.classNames().empty());
}

TEST(StyleNames, ClassNamesAreFreedWithTheLastSetUsingThem) {
  auto held = fillFreeSlots();
  (void)held;
  std::uint16_t handle;
  {
    StyleSelector s1, s2;
    const auto cls = freshName("gone");
    s1.addClass(cls);
    s2.addClass(cls);
    handle = s1.classSet().classes().at(0);
    // Both selectors share one set and the set holds the class once, so the count is 1 and not 2.
    EXPECT_EQ(SN::useCount(SN::ClassTable, handle), 1u);   // held once, by the set
  }
  // The second selector to go releases the set, and the set in turn releases its class.
  EXPECT_EQ(SN::useCount(SN::ClassTable, handle), 0u);
  EXPECT_EQ(StyleSelector::className(handle), "");
}

TEST(StyleNames, SelectorsReleaseWhatTheyReplace) {
  const auto one = freshName("one"), two = freshName("two");
  StyleSelector s;
  s.setId(one);
  const auto h = s.idName().handle();
  s.setId(one);                                  // the same name again: count unchanged overall
  EXPECT_EQ(SN::useCount(SN::IdTable, h), 1u);
  s.setId(two);
  // The selector was the only holder of the old name, so replacing it frees the entry at once.
  EXPECT_EQ(SN::useCount(SN::IdTable, h), 0u);
  EXPECT_EQ(s.id(), two);
  s.setId("");
  EXPECT_EQ(s.idName().handle(), 0);
  s.setType(one);
  EXPECT_EQ(s.nameOf(), one);
  StyleSelector copy = s;
  // The use count is per table: the same text served as an id before, but here only the type uses
  // of s and its copy count.
  EXPECT_EQ(SN::useCount(SN::TypeTable, s.type().handle()), 2u);
}

TEST(StyleNames, ElementsOwnTheirCopiesAndBorrowFromSelectors) {
  const auto t = freshName("t"), c = freshName("c");
  StyleSelector s;
  s.setType(t);
  s.addClass(c);
  const auto th = s.type().handle();
  {
    // Borrowing takes the selector's handles without adding a use, as the count of 1 below shows,
    // so the selector must outlive the borrowed element.
    auto borrowed = Skin::Element::borrow(s, PsuedoClass::FirstChild);
    EXPECT_EQ(borrowed.type(), th);
    EXPECT_EQ(borrowed.pseudo(), 4);
    EXPECT_EQ(SN::useCount(SN::TypeTable, th), 1u);
    Skin::Element copy = borrowed;               // a copy owns
    EXPECT_EQ(SN::useCount(SN::TypeTable, th), 2u);
    // Equality looks at the content and not at who owns the uses.
    EXPECT_EQ(copy, borrowed);
  }
  // The copy gives back its use and the borrowed element has none to give, so 2 drops to 1.
  EXPECT_EQ(SN::useCount(SN::TypeTable, th), 1u);

  // The repeated class collapses into the set s already has. The element owns its names, which
  // brings the type to two uses.
  auto e = Skin::Element::fromNames(t, "", {c, c}, 0);
  EXPECT_EQ(e.type(), th);
  EXPECT_EQ(e.classes(), s.classSet().handle());
  EXPECT_FALSE(e.anchored());
  EXPECT_EQ(SN::useCount(SN::TypeTable, th), 2u);
  Skin::Element moved = std::move(e);
  EXPECT_EQ(SN::useCount(SN::TypeTable, th), 2u);
  // Assigning an empty element releases what the target held; only the selector's use is left.
  moved = Skin::Element();
  EXPECT_EQ(SN::useCount(SN::TypeTable, th), 1u);
}

TEST(StyleNames, ATableStopsBeforeItsHandlesRunOut) {
  std::vector<StyleSelector::ClassName> held;
  // More names than a 16-bit handle can number, so the limit must be hit before the loop runs out.
  held.reserve(70000);
  bool threw = false;
  for (int i = 0; i < 70000 && !threw; ++i) {
    try {
      held.emplace_back("many-" + std::to_string(i));
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "Too many style names");
      threw = true;
    }
  }
  EXPECT_TRUE(threw);
  EXPECT_EQ(SN::tableSize(SN::ClassTable), 65535u);
  held.clear();
  // Clearing the vector released its names, so interning succeeds again although the table had
  // reached its limit.
  StyleSelector::ClassName again("after-the-limit");   // freed entries are usable again
  EXPECT_NE(again.handle(), 0);
}

TEST(StyleNames, PseudoStateKeys) {
  EXPECT_EQ(PseudoStates::index(0), 0u);
  EXPECT_EQ(PseudoStates::index(64), 7u);
  // The empty state is at 0 and the single bit 64 at 7; 3 combines bits 1 and 2 and comes after
  // it, at 8.
  EXPECT_EQ(PseudoStates::index(3), 8u);
  StateSet set(0, 32);
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.test(32));
  // State 1 is merely absent from the set and gives false, while 5, the bits 4 and 1 together,
  // throws.
  EXPECT_FALSE(set.test(1));
  EXPECT_THROW(set.test(5), std::out_of_range);
  EXPECT_THROW(StateSet(128), std::out_of_range);
}
