/*
 * Pins down how Value holds one content of some type: when two values are equal, how a content is
 * printed through its own operator<<, how it is reached by type, and what copies, moves, swaps and
 * boolean casts do. The small printable types at the top deliberately leave their stream changed,
 * so the printing tests can show that one print does not leak into the next. Allocation counts
 * from g_allocs separate contents kept inline from those on the heap.
 */
#include <kvui/models/value.h>

// Counts heap allocations, to show which values stay in their own words.
#include "alloccount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iomanip>
#include <locale>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using KVUi::Value;

namespace {

// A user type with its own equality and operator<<, which are what Value compares and prints it
// with.
struct Big {
  std::int64_t a = 0, b = 0;
  friend bool operator==(const Big&, const Big&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Big& v) { return o << v.a << ':' << v.b; }
};

// Prints that leave their stream changed: formatting flags, a failed state, a throw, a value
// printed inside another's print.
struct Hex {
  int v = 0;
  friend bool operator==(const Hex&, const Hex&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Hex& h) {
    // setw holds for the next output only, while hex, showbase, uppercase and the fill stay on the
    // stream. 255 becomes 0XFF, four characters, padded on the left to "****0XFF".
    return o << std::hex << std::showbase << std::uppercase << std::setw(8) << std::setfill('*') << h.v;
  }
};
struct Precise {
  double v = 0;
  friend bool operator==(const Precise&, const Precise&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Precise& p) {
    // These settings stay on the stream: carried into the next print, they would turn 1.0 / 3 from
    // "0.333333" into "0.33".
    return o << std::fixed << std::setprecision(2) << std::left << p.v;
  }
};
struct Failing {
  friend bool operator==(const Failing&, const Failing&) = default;
  // The text goes out before the failure is set and is still expected in the result. A stream that
  // stayed failed would drop whatever is written next.
  friend std::ostream& operator<<(std::ostream& o, const Failing&) {
    o << "lost";
    o.setstate(std::ios_base::failbit);
    return o;
  }
};
struct Throwing {
  friend bool operator==(const Throwing&, const Throwing&) = default;
  // The exception leaves operator<< with half a text already written, which the next print must
  // not pick up.
  friend std::ostream& operator<<(std::ostream& o, const Throwing&) {
    o << "half";
    throw std::runtime_error("print");
  }
};
struct Nested {
  double v = 0;
  friend bool operator==(const Nested&, const Nested&) = default;
  // Two values are printed while this stream is set to hex. The inner prints must not see that
  // flag and must not clear it either: 1.5 still reads "1.5", and the closing 10 comes out as "a",
  // giving "[1.5|****0XFF]a" for 1.5.
  friend std::ostream& operator<<(std::ostream& o, const Nested& n) {
    o << std::hex << "[";
    o << Value(n.v).toString() << "|" << Value(Hex{n.v > 0 ? 255 : 0}).toString();
    return o << "]" << 10;
  }
};
// A locale whose numbers group thousands with '.'.
struct Dotted : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  // A group size of 3, which repeats for the digits further left: 1234567 becomes 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(Value, EmptyState) {
  Value e;
  EXPECT_TRUE(e.empty());
  // An empty value reports the type void, so it shares its type with no content.
  EXPECT_EQ(e.type(), typeid(void));
  EXPECT_EQ(e.toString(), "");
  EXPECT_EQ(e, Value());
  EXPECT_NE(e, Value(0));
  EXPECT_NE(Value(0), e);
  // On a wrong type get returns null where as throws, and an empty value counts as the wrong type
  // for int.
  EXPECT_EQ(e.get<int>(), nullptr);
  EXPECT_THROW(e.as<int>(), std::bad_cast);
}

TEST(Value, EqualityAndPrintingTable) {
  std::int64_t five = 5;
  const std::int64_t cfive = 5;
  std::string text = "abc";
  // equal is the result of ==, which needs the same type as well as the same content. matches goes
  // by the printed text: a 64-bit 5 and a 32-bit 5 match without being equal, while 1 and true do
  // not match, as they print differently.
  struct Row {
    Value a, b;
    bool equal, matches;
  };
  std::vector<Row> rows = {
      {Value(five), Value(std::int64_t(5)), true, true},
      {Value(cfive), Value(five), true, true},
      {Value(five), Value(std::int32_t(5)), false, true},
      {Value(std::int32_t(1)), Value(true), false, false},  // "1" against "true"
      {Value(std::int32_t(5)), Value(std::int32_t(6)), false, false},
      {Value(text), Value(std::string("abc")), true, true},
      {Value("abc"), Value("abc"), true, true},
      {Value("abc"), Value(text), false, true},
      {Value(), Value(std::string()), false, true},
      {Value(Big{1, 2}), Value(Big{1, 2}), true, true},
      {Value(Big{1, 2}), Value(Big{1, 3}), false, false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].a == rows[i].b, rows[i].equal) << i;
    EXPECT_EQ(rows[i].a != rows[i].b, !rows[i].equal) << i;
    EXPECT_EQ(rows[i].a.matches(rows[i].b), rows[i].matches) << i;
  }

  EXPECT_EQ(Value(true).toString(), "true");
  EXPECT_EQ(Value(false).toString(), "false");
  EXPECT_EQ(Value(std::int64_t(-42)).toString(), "-42");
  EXPECT_EQ(Value("lit").toString(), "lit");
  EXPECT_EQ(Value(Big{3, 4}).toString(), "3:4");
  std::string out = "old";
  // formatInto replaces what the string held instead of appending to it.
  Value().formatInto(out);
  EXPECT_EQ(out, "");
  Value(std::int32_t(7)).formatInto(out);
  EXPECT_EQ(out, "7");
  EXPECT_EQ(Value(std::int32_t(7)).content()->toString(), "7");
}

// Every print starts from a new stream's state, whatever the one before left behind.
TEST(Value, EachPrintStartsFromAFreshStream) {
  struct Step {
    Value v;
    const char* text;
  };
  const std::vector<Step> steps = {
      {Value(true), "true"},
      {Value(std::int32_t(1)), "1"},
      {Value(Hex{255}), "****0XFF"},
      {Value(std::int32_t(255)), "255"},
      {Value(Precise{0.5}), "0.50"},
      {Value(1.0 / 3), "0.333333"},
      {Value(1e20), "1e+20"},
      {Value(Failing{}), "lost"},
      {Value(std::int32_t(-3)), "-3"},
      {Value(Nested{1.5}), "[1.5|****0XFF]a"},
      {Value(12.25), "12.25"},
      {Value(Big{5, 6}), "5:6"},
  };
  // The second round makes the early steps run again after the ones that change their stream, so a
  // leak from any step to a later print shows up there too.
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].v.toString(), steps[i].text) << i;

  EXPECT_THROW(Value(Throwing{}).toString(), std::runtime_error);
  EXPECT_EQ(Value(std::int32_t(42)).toString(), "42");  // nothing of the half print is left

  // The global locale as it is at each print, as a new stream would take it.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new Dotted));
  // Printed while the dotted locale is global. The old one goes back before the checks, so later
  // prints see the usual locale. The locale object owns the Dotted facet, so nothing here deletes
  // it.
  const std::string grouped = Value(std::int32_t(1234567)).toString();
  std::locale::global(before);
  EXPECT_EQ(grouped, "1.234.567");
  EXPECT_EQ(Value(std::int32_t(1234567)).toString(), "1234567");
}

TEST(Value, TypedAccess) {
  Value v(std::int64_t(9));
  EXPECT_EQ(v.type(), typeid(std::int64_t));
  ASSERT_NE(v.get<std::int64_t>(), nullptr);
  EXPECT_EQ(*v.get<std::int64_t>(), 9);
  EXPECT_EQ(v.get<std::int32_t>(), nullptr);
  EXPECT_THROW(v.as<std::int32_t>(), std::bad_cast);

  // Five letters and the terminator make the type const char[6]. Value keeps the address of the
  // literal, so the array has to outlive every Value made from it; static storage gives it that.
  static const char lit[] = "hello";
  Value l(lit);
  EXPECT_EQ(l.type(), typeid(const char[6]));
  EXPECT_NE(l.type(), Value("hi").type());  // literals of other lengths are other types
  // For a literal, get<char> gives the address of its first character.
  EXPECT_EQ(l.get<char>(), lit);
  Value copy(l);
  EXPECT_EQ(copy.get<char>(), lit);  // the literal itself, not a copy
}

TEST(Value, InlineAndHeapForms) {
  // Read before the block and compared after it, so construction, copies, moves, assignments,
  // comparisons, the swap and the destructors all fall within the count.
  long before = g_allocs.load();
  {
    Value a(std::int64_t(1)), b(true), c(static_cast<void*>(nullptr)), d("x");
    Value e(a), f(std::move(b));
    e = c;
    f = std::move(d);
    // After e = c, a holds the number 1 and e a null pointer, so the first comparison is false and
    // the second true; both kinds of result run inside the counted block.
    bool same = (a == e) || (e == c);
    EXPECT_TRUE(same);
    a.swap(e);
  }
  EXPECT_EQ(g_allocs.load(), before) << "small values touched the heap";

  Value s(std::string("long enough to leave any small-string buffer behind"));
  // Read again after s is built, so that only the copy is counted.
  before = g_allocs.load();
  Value copy(s);
  EXPECT_GT(g_allocs.load(), before) << "a heap content is cloned, not shared";
  EXPECT_EQ(copy, s);
  EXPECT_NE(copy.get<std::string>(), s.get<std::string>());
}

TEST(Value, MovesAndSwaps) {
  Value s(std::string("text"));
  Value t(std::move(s));
  // A std::string content is handed over whole and leaves its source empty, unlike the inline
  // number below.
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(t.as<std::string>(), "text");

  Value i(std::int32_t(3));
  Value j(std::move(i));
  EXPECT_EQ(i.as<std::int32_t>(), 3);  // an inline source keeps its moved-from content
  EXPECT_EQ(j.as<std::int32_t>(), 3);

  // Swapping an inline content with a heap one has to move each side into the other form.
  Value a(std::int32_t(1)), b(std::string("two"));
  a.swap(b);
  EXPECT_EQ(a.as<std::string>(), "two");
  EXPECT_EQ(b.as<std::int32_t>(), 1);
  // Swapping a value with itself must keep the content, in the heap form here and in the inline
  // form below.
  a.swap(a);
  EXPECT_EQ(a.as<std::string>(), "two");
  b.swap(b);
  EXPECT_EQ(b.as<std::int32_t>(), 1);

  Value e;
  e.swap(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(e.as<std::string>(), "two");

  a = e;
  // A second name for a, so that the copy and move assignments below have the same object on both
  // sides. Neither may lose the content.
  Value& same = a;
  a = same;
  EXPECT_EQ(a, e);
  a = std::move(same);
  EXPECT_EQ(a.as<std::string>(), "two");
}

TEST(Value, BooleanCasts) {
  // The columns part where text has more than the bare word: " true" and "true more words" throw
  // from cast, while lexicalCast skips the leading blank and stops after the first word. Both are
  // case-sensitive and take no number but 0 and 1.
  struct Row {
    Value v;
    int cast;     // -1 throws, else the result
    int lexical;  // the same for lexicalCast<bool>
  };
  std::vector<Row> rows = {
      {Value(true), 1, 1},
      {Value(false), 0, 0},
      {Value(std::int32_t(1)), 1, 1},
      {Value(std::int64_t(0)), 0, 0},
      {Value(std::int32_t(2)), -1, -1},
      {Value(std::string("TRUE")), -1, -1},
      {Value(), -1, -1},
      {Value(std::string(" true")), -1, 1},
      {Value(std::string("true more words")), -1, 1},
      {Value("false"), 0, 0},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].cast < 0) EXPECT_THROW(rows[i].v.cast<bool>(), KVLib::bad_lexical_cast) << i;
    else EXPECT_EQ(rows[i].v.cast<bool>(), rows[i].cast == 1) << i;
    if (rows[i].lexical < 0) EXPECT_THROW(KVUi::lexicalCast<bool>(rows[i].v), KVLib::bad_lexical_cast) << i;
    else EXPECT_EQ(KVUi::lexicalCast<bool>(rows[i].v), rows[i].lexical == 1) << i;
  }
  try {
    Value(std::string("maybe")).cast<bool>();
    FAIL();
  } catch (const KVLib::bad_lexical_cast& e) {
    // The exception carries the text that could not be read.
    EXPECT_STREQ(e.what(), "maybe");
  }
}
