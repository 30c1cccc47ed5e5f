/*
 * Tests function objects that turn text into a typed value and store it in a target fixed when
 * they are made. The target is either a variable or a member of the object that a reference points
 * to at the time of the call.
 */
#include <kvlib/bind/lexical.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The counting base lets KVLib::Ref hold a Group, and level gives the tests a member that Group
// only inherits.
struct Base : KVLib::RefCountedT<int, int> {
  int level = 0;
};
struct Group : Base {
  double amp = 0;
  std::string name;
};

} // namespace

TEST(LexicalBinder, ConvertsIntoATarget) {
  int n = 0;
  auto toInt = KVLib::make_lexical_binder(n);
  toInt("0x1F");
  EXPECT_EQ(n, 31);
  toInt(" 7");
  EXPECT_EQ(n, 7);
  EXPECT_THROW(toInt("abc"), KVLib::bad_lexical_cast);
  EXPECT_EQ(n, 7) << "a failed conversion leaves the target alone";

  bool flag = false;
  KVLib::make_lexical_binder(flag)("true");
  EXPECT_TRUE(flag);
  // Case matters: "True" is refused although "true" is accepted.
  EXPECT_THROW(KVLib::make_lexical_binder(flag)("True"), KVLib::bad_lexical_cast);

  std::string text;
  KVLib::make_lexical_binder(text)("  as it is ");
  EXPECT_EQ(text, "  as it is ");

  std::optional<double> maybe;
  KVLib::make_lexical_binder(maybe)("1.5");
  EXPECT_EQ(maybe, 1.5);
  std::optional<std::string> maybeText;
  KVLib::make_lexical_binder(maybeText)("");
  // Empty text still fills the optional, with an empty string, and does not leave it unset.
  EXPECT_EQ(maybeText, std::string());
}

TEST(LexicalBinder, WritesIntoWhateverTheReferenceDesignatesWhenCalled) {
  KVLib::Ref<Group> current;
  // The binders follow the variable current, not the object it holds now, so later assignments
  // redirect them. The variable therefore has to outlive them.
  auto amp = KVLib::make_lexical_binder(current, &Group::amp);
  auto level = KVLib::make_lexical_binder(current, &Base::level); // a member of a base class
  auto name = KVLib::make_lexical_binder(current, &Group::name);

  EXPECT_NO_THROW(amp("1")) << "nothing to write into yet";

  KVLib::Ref<Group> first(new Group), second(new Group);
  current = first;
  amp("0.5");
  level("3");
  current = second;
  amp("-2");
  name("two");
  EXPECT_EQ(first->amp, 0.5);
  EXPECT_EQ(first->level, 3);
  EXPECT_EQ(second->amp, -2);
  // level was called only while current was first, so second keeps its initial 0.
  EXPECT_EQ(second->level, 0);
  EXPECT_EQ(second->name, "two");
}
