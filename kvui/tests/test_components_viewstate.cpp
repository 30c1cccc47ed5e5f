/*
 * Checks how a component tree saves its view state to bytes and reads it back. saveTreeState
 * writes a chunk for a flagged component with an id: four id bytes, a four-byte size with the low
 * byte first, then a DATA chunk with its own state, followed by the chunks of flagged components
 * below it. restoreTreeState matches chunks to components by id. Saver supplies the state and
 * records each one it is given back, so a missing, wrong or repeated restore shows.
 */
#include <kvui/components/component.h>

#include <gtest/gtest.h>

#include <ios>
#include <string>
#include <vector>

using namespace KVUi;
using KVLib::Ref;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The first letter goes into the highest byte: "PANE" becomes 0x50414E45. The array length of 5
// admits four letters and the ending zero; the casts to uint8_t keep a negative char from
// spreading into the other bytes.
constexpr int id4(const char (&s)[5]) {
  return int((std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
             (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3])));
}

// Saves its text; records what it was given back.
class Saver : public Component {
public:
  Saver(int id, std::string state) : Component(id), state(std::move(state)) { setSavesViewState(true); }
  std::optional<Bytes> saveState() override { return Bytes(state.begin(), state.end()); }
  void restoreState(const Bytes& b) override {
    restored.push_back(std::string(b.begin(), b.end()));
  }
  std::string state;
  std::vector<std::string> restored;
};

// Takes the literal's length, since the chunks hold zero bytes at which a plain C string would
// end.
Bytes operator""_b(const char* s, std::size_t n) { return Bytes(s, s + n); }

TEST(ComponentViewState, ChunkBytes) {
  struct Case { const char* name; std::string state; Bytes expected; };
  // The outer size counts DATA's header, payload and padding: 8 + 0 = 8, then 8 + 3 + 1 = 12
  // (0x0c), then 8 + 2 = 10 (0x0a). DATA's own size leaves the padding out and stays 3 for "abc".
  Case cases[] = {
      {"empty", "", "PANE\x08\0\0\0DATA\0\0\0\0"_b},
      {"odd payload padded, counted by the outer chunk", "abc", "PANE\x0c\0\0\0DATA\x03\0\0\0abc\0"_b},
      {"even payload", "ab", "PANE\x0a\0\0\0DATA\x02\0\0\0ab"_b},
  };
  for (auto& k : cases) {
    Saver s(id4("PANE"), k.state);
    EXPECT_EQ(s.saveTreeState(), k.expected) << k.name;
  }
  // Nothing flagged: nothing saved; an id of 0 saves nothing of its own.
  Component plain(id4("PLAI"));
  EXPECT_TRUE(plain.saveTreeState().empty());
  Saver noId(0, "x");
  noId.add(KVLib::makeRef<Saver>(id4("KID1"), "k"));
  // The child's chunk is written at the top level, with no outer chunk around it.
  EXPECT_EQ(noId.saveTreeState(), "KID1\x0a\0\0\0DATA\x01\0\0\0k\0"_b);
}

struct ViewStateTree : ::testing::Test {
  // root(no flag) ( A ( B ) panel(no flag) ( C ) )
  Ref<Component> root = KVLib::makeRef<Component>(1);
  Saver* a = nullptr;
  Saver* b = nullptr;
  Saver* c = nullptr;
  Component* panel = nullptr;
  void SetUp() override {
    a = static_cast<Saver*>(root->add(KVLib::makeRef<Saver>(id4("AAAA"), "a1")));
    b = static_cast<Saver*>(a->add(KVLib::makeRef<Saver>(id4("BBBB"), "b1")));
    panel = root->add(KVLib::makeRef<Component>(2));
    c = static_cast<Saver*>(panel->add(KVLib::makeRef<Saver>(id4("CCCC"), "c1")));
  }
};

TEST_F(ViewStateTree, RoundTripAndChangedTrees) {
  // AAAA takes 36 bytes: 8 of header, 10 of DATA and 18 for BBBB inside it. CCCC follows with 18,
  // which makes 54. The unflagged root and panel write nothing, so the bytes hold no trace of
  // panel.
  Bytes saved = root->saveTreeState();
  root->restoreTreeState(saved);
  EXPECT_EQ(a->restored, (std::vector<std::string>{"a1"}));
  EXPECT_EQ(b->restored, (std::vector<std::string>{"b1"}));
  EXPECT_EQ(c->restored, (std::vector<std::string>{"c1"}));

  // A panel between flagged components removed: both still restored.
  auto other = KVLib::makeRef<Component>(1);
  auto* a2 = static_cast<Saver*>(other->add(KVLib::makeRef<Saver>(id4("AAAA"), "")));
  auto* b2 = static_cast<Saver*>(a2->add(KVLib::makeRef<Saver>(id4("BBBB"), "")));
  auto* c2 = static_cast<Saver*>(other->add(KVLib::makeRef<Saver>(id4("CCCC"), "")));
  other->restoreTreeState(saved);
  EXPECT_EQ(a2->restored, (std::vector<std::string>{"a1"}));
  EXPECT_EQ(b2->restored, (std::vector<std::string>{"b1"}));
  EXPECT_EQ(c2->restored, (std::vector<std::string>{"c1"}));

  // A chunk for a gone id is skipped; the following ones still apply.
  auto third = KVLib::makeRef<Component>(1);
  auto* c3 = static_cast<Saver*>(third->add(KVLib::makeRef<Saver>(id4("CCCC"), "")));
  // AAAA's size covers BBBB as well, so both are passed over together.
  third->restoreTreeState(saved);
  EXPECT_EQ(c3->restored, (std::vector<std::string>{"c1"}));
}

// Siblings of one id (a map and a table that tell the preview which target they show) each get
// their own chunk back, in the order they were written.
TEST(ComponentViewState, SiblingsOfOneIdGetTheirOwnChunks) {
  auto root = KVLib::makeRef<Component>(1);
  auto* first = static_cast<Saver*>(root->add(KVLib::makeRef<Saver>(2, "map")));
  first->add(KVLib::makeRef<Saver>(id4("REGE"), "view"));
  auto* second = static_cast<Saver*>(root->add(KVLib::makeRef<Saver>(2, "table")));
  // Comes after the twins, to show that reading goes on at the right place.
  root->add(KVLib::makeRef<Saver>(id4("LAST"), "last"));
  const Bytes saved = root->saveTreeState();
  root->restoreTreeState(saved);
  EXPECT_EQ(first->restored, (std::vector<std::string>{"map"}));
  EXPECT_EQ(second->restored, (std::vector<std::string>{"table"}));
  EXPECT_EQ(static_cast<Saver*>(root->children().back().get())->restored, (std::vector<std::string>{"last"}));
}

TEST_F(ViewStateTree, EmptyStatesAreNotRestored) {
  b->state = "";
  Bytes saved = root->saveTreeState();
  root->restoreTreeState(saved);
  // b still has a chunk, with a DATA size of 0, but restoreState is not called for it.
  EXPECT_TRUE(b->restored.empty());
  EXPECT_EQ(c->restored, (std::vector<std::string>{"c1"}));
  root->restoreTreeState({});
  root->restoreTreeState("AAAA\0\0\0"_b);  // under 8 bytes: nothing, no error
  EXPECT_EQ(c->restored.size(), 1u);
}

TEST_F(ViewStateTree, DamagedVectorsFailClearly) {
  Bytes good = root->saveTreeState();
  // Answers a copy of the good bytes with the size at the given offset replaced, low byte first.
  auto withSize = [&](std::size_t at, std::uint32_t v) {
    Bytes d = good;
    for (int i = 0; i < 4; ++i) d[at + i] = std::uint8_t(v >> (8 * i));
    return d;
  };
  // AAAA header at 0, its DATA at 8 (size at 12), BBBB at 18.
  struct Case { const char* name; Bytes bytes; };
  // The first payload is bytes 16 and 17, so a cut at 17 halves it and one at 11 falls into the
  // DATA header. The size 54 - 16 = 38 runs exactly to the end of the data but past AAAA's end at
  // 36, which tests the chunk limit rather than the end of the stream.
  std::vector<Case> cases = {
      {"truncated in a payload", Bytes(good.begin(), good.begin() + 17)},
      {"truncated in a header", Bytes(good.begin(), good.begin() + 11)},
      {"DATA size past the end", withSize(12, 5000)},
      {"DATA size 0xFFFFFFFF", withSize(12, 0xFFFFFFFFu)},
      {"outer size 0xFFFFFFFF", withSize(4, 0xFFFFFFFFu)},
      {"DATA past its chunk", withSize(12, std::uint32_t(good.size() - 16))},
      {"outer size too small", withSize(4, 4)},
  };
  for (auto& k : cases) {
    auto fresh = KVLib::makeRef<Component>(1);
    auto* fa = static_cast<Saver*>(fresh->add(KVLib::makeRef<Saver>(id4("AAAA"), "")));
    fa->add(KVLib::makeRef<Saver>(id4("BBBB"), ""));
    // The handler for std::ios_base::failure has to come first: it derives from
    // std::runtime_error, whose handler would otherwise take both.
    try {
      fresh->restoreTreeState(k.bytes);
      ADD_FAILURE() << k.name << ": no error";
    } catch (const std::ios_base::failure& e) {
      EXPECT_EQ(std::string(e.what()).rfind("eof", 0), 0u) << k.name;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Stream read past end of chunk") << k.name;
    }
  }
}

} // namespace
