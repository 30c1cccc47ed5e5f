// The URL-list and loop flavours: their exact bytes, the file-list conversions, round trips, and
// damaged blocks (as another process could offer them) refused without harm.
#include <kvplug/uix/flavours.h>

#include <kvui/transfer/platform.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using KVPlug::Uix::LoopFlavour;
using KVPlug::Uix::URLListFlavour;
using KVPlug::Wave::Segment;
using Mode = KVPlug::Wave::SegmentBase::Mode;
using Bytes = KVUi::DataFlavour::Bytes;

using namespace std::string_literals;

namespace {

// Copies by the string's length, so embedded zeros survive as long as the literal carries the s
// suffix; a plain literal would stop at its first zero.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Casting to a const reference reads the list inside the any without copying it, and throws
// std::bad_any_cast if it holds another type.
std::vector<std::string> texts(const std::any& v) {
  std::vector<std::string> out;
  for (const auto& u : std::any_cast<const std::vector<KVLib::URL>&>(v)) out.push_back(u.text());
  return out;
}

const KVUi::DataFlavour& files() { return KVUi::PlatformTransferable::FileFlavour::instance(); }

// Appends the low byte first: 0x1234 becomes 34 12 00 00.
void le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
// Writes id, length, data and a pad byte to an even size. The length leaves the pad out: 3 data
// bytes give length 3 but take 12 bytes in all. The id must have four readable bytes.
void chunk(Bytes& b, const char* id, const Bytes& data) {
  b.insert(b.end(), id, id + 4);
  le32(b, std::uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
}
Bytes u32(std::uint32_t v) {
  Bytes b;
  le32(b, v);
  return b;
}
// One loop's chunk by hand, so the tests fix the layout independently of the store.
Bytes loopChunk(const std::string& name, std::uint32_t mode, std::uint32_t start, std::uint32_t end) {
  // For name "x" the fields take 10 + 12 + 12 + 12 = 46 bytes, the first including a pad, so the
  // whole ELEM chunk is 54 bytes long.
  Bytes inner;
  chunk(inner, "NAME", bytesOf(name));
  chunk(inner, "MODE", u32(mode));
  chunk(inner, "STRT", u32(start));
  chunk(inner, "END", u32(end));  // the id's fourth byte is zero
  Bytes out;
  chunk(out, "ELEM", inner);
  return out;
}

} // namespace

TEST(URLListFlavour, UnpacksZeroSeparatedPieces) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> urls;
  };
  // A zero ends a piece rather than separating two, so text after the last zero is dropped, and a
  // zero with nothing before it yields an empty URL.
  const Case cases[] = {
      {"empty block", "", {}},
      {"one URL", "file:///a.wav\0"s, {"file:///a.wav"}},
      {"missing final zero", "http://x/a\0http://x/b"s, {"http://x/a"}},
      {"two zeros", "http://x/a\0\0http://x/b\0"s, {"http://x/a", "", "http://x/b"}},
      {"mixed schemes", "file:///a\0lib:///db?c=A\0http://x/\0"s, {"file:///a", "lib:///db?c=A", "http://x/"}},
      {"no zero at all", "file:///a", {}},
      {"escaped UTF-8 path", "file:///caf%c3%a9.wav\0"s, {"file:///caf%c3%a9.wav"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(texts(URLListFlavour::instance().unpackBytes(bytesOf(c.bytes))), c.urls) << c.what;
}

TEST(URLListFlavour, PacksEachURLWithItsZeroAndRoundTrips) {
  const auto& f = URLListFlavour::instance();
  EXPECT_TRUE(f.pack(std::vector<KVLib::URL>{}).empty());
  const std::vector<KVLib::URL> urls{KVLib::URL("file:///tmp/a%20b.wav"), KVLib::URL(""), KVLib::URL("http://h/x")};
  const Bytes b = f.pack(urls);
  // The empty URL is packed as a lone zero, hence two zeros in a row, and it must come back as an
  // entry of its own.
  EXPECT_EQ(std::string(b.begin(), b.end()), "file:///tmp/a%20b.wav\0\0http://h/x\0"s);
  EXPECT_EQ(texts(f.unpackBytes(b)), (std::vector<std::string>{"file:///tmp/a%20b.wav", "", "http://h/x"}));
  EXPECT_EQ(f.name(), "application/x-url-list");
  // The kvui list of the same kind keeps its own name; both stand in the registry.
  ASSERT_NE(KVUi::DataFlavour::registry().find("application/x-url-list"), nullptr);
  // Compares addresses: the registry has to hold this very instance, not just a flavour of the
  // same name.
  EXPECT_EQ(KVUi::DataFlavour::registry().find("application/x-url-list")->flavour, &f);
}

TEST(URLListFlavour, ConvertsWithTheFileListOnly) {
  const auto& f = URLListFlavour::instance();
  const KVUi::FlavourSet set = f.conversions();
  // Must stop the test on failure, since the next line dereferences begin().
  ASSERT_EQ(set.size(), 1u);
  EXPECT_TRUE((*set.begin())->is("application/x-files"));

  const std::any urls = std::vector<KVLib::URL>{KVLib::URL::fromPath("/tmp/one.wav"), KVLib::URL("http://h/two.wav"),
                                                KVLib::URL::fromPath("/tmp/three four.wav")};
  // The http URL has no local path and is left out, so three URLs give two paths in their old
  // order. Going to the file list and back can therefore lose entries.
  EXPECT_EQ(std::any_cast<std::vector<std::string>>(f.convertTo(files(), urls)),
            (std::vector<std::string>{"/tmp/one.wav", "/tmp/three four.wav"}));
  EXPECT_TRUE(std::any_cast<std::vector<std::string>>(f.convertTo(files(), std::vector<KVLib::URL>{})).empty());

  const std::any back = f.convertFrom(files(), std::vector<std::string>{"/tmp/one.wav", "/tmp/three four.wav"});
  const auto& list = std::any_cast<const std::vector<KVLib::URL>&>(back);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], KVLib::URL::fromPath("/tmp/one.wav"));
  EXPECT_EQ(list[1].localPath(), "/tmp/three four.wav");
}

TEST(URLListFlavour, RefusesWrongFlavoursTypesAndText) {
  const auto& f = URLListFlavour::instance();
  const auto& text = KVUi::PlatformTransferable::TextFlavour::instance();
  // The list is empty, so a refusal below comes from the flavour or the payload type, not from a
  // bad URL.
  const std::any urls = std::vector<KVLib::URL>{};
  // Written out because EXPECT_THROW checks the exception's type but not its message.
  try {
    f.convertTo(text, urls);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unsupported format");
  }
  EXPECT_THROW(f.convertFrom(text, std::vector<std::string>{}), std::invalid_argument);
  EXPECT_THROW(f.convertFrom(f, urls), std::invalid_argument);
  // The exception types tell the causes apart: a payload of the wrong type gives
  // std::bad_any_cast, an unsupported flavour or malformed text std::invalid_argument.
  EXPECT_THROW(f.pack(std::string("file:///a")), std::bad_any_cast);
  EXPECT_THROW(f.convertTo(files(), std::vector<std::string>{}), std::bad_any_cast);
  EXPECT_THROW(f.convertFrom(files(), urls), std::bad_any_cast);
  // C3 opens a two-byte UTF-8 sequence, but "(" cannot continue one.
  EXPECT_THROW(f.unpackBytes(bytesOf("file:///\xC3(\0"s)), std::invalid_argument);
  // The first URL is good, yet one bad piece refuses the whole block.
  EXPECT_THROW(f.unpackBytes(bytesOf("file:///a\0\xFF\xFE\0"s)), std::invalid_argument);
}

TEST(LoopFlavour, PacksOneElemChunkPerLoopWithPadding) {
  const auto& f = LoopFlavour::instance();
  EXPECT_EQ(f.name(), "application-x/kvplug-x-looplist");
  EXPECT_TRUE(f.conversions().empty());
  EXPECT_TRUE(f.pack(std::vector<Segment>{}).empty());

  // The store pads every field, so its chunks are even; the pad byte after an odd chunk comes
  // from other writers (below).
  const std::vector<Segment> loops{Segment("odd", 10, 20, Mode::Forward), Segment("even", 30, 40, Mode::Slice)};
  const Bytes b = f.pack(loops);
  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ(std::memcmp(b.data(), "ELEM", 4), 0);
  // Reads the little-endian length back. The top byte is widened to unsigned first, because
  // shifting it as an int could reach the sign bit.
  const std::uint32_t first = b[4] | b[5] << 8 | b[6] << 16 | std::uint32_t(b[7]) << 24;
  // Guards the four-byte comparison at the second chunk's start. No pad is added to the offset, as
  // the first chunk's length is even.
  ASSERT_LT(8 + first + 4, b.size());
  EXPECT_EQ(std::memcmp(b.data() + 8 + first, "ELEM", 4), 0);
  EXPECT_EQ(std::any_cast<std::vector<Segment>>(f.unpackBytes(b)), loops);

  // An odd chunk: its last field without a pad byte, then the chunk's own pad before the next.
  Bytes inner;
  // Three 12-byte fields and an 11-byte NAME make 47 bytes, so ELEM carries an odd length and
  // takes 8 + 47 + 1 = 56 bytes. NAME stands last here but first in loopChunk, and the reader must
  // accept both.
  chunk(inner, "MODE", u32(1));
  chunk(inner, "STRT", u32(10));
  chunk(inner, "END", u32(20));
  inner.insert(inner.end(), {'N', 'A', 'M', 'E', 3, 0, 0, 0, 'o', 'd', 'd'});
  Bytes odd;
  chunk(odd, "ELEM", inner);
  ASSERT_EQ(odd.size() % 2, 0u);
  ASSERT_EQ(odd[4] % 2, 1);
  const Bytes second = loopChunk("even", 4, 30, 40);
  odd.insert(odd.end(), second.begin(), second.end());
  EXPECT_EQ(std::any_cast<std::vector<Segment>>(f.unpackBytes(odd)), loops);
  EXPECT_THROW(f.pack(loops[0]), std::bad_any_cast);
  EXPECT_THROW(f.convertTo(files(), std::any(loops)), std::invalid_argument);
  EXPECT_THROW(f.convertFrom(files(), std::any(loops)), std::invalid_argument);
}

TEST(LoopFlavour, RoundTripsWithAndWithoutCrossfade) {
  Segment faded("faded \xE2\x99\xAA", 100, 44100, Mode::Bidirectional);
  faded.xfade = 512;
  // Covers the ends of the range: an empty name with both positions zero, and the largest 32-bit
  // end position.
  const std::vector<Segment> loops{Segment("", 0, 0, Mode::None), faded, Segment("p", 7, 9, Mode::PinnedSlice),
                                   Segment("b", 0, 0xFFFFFFFFu, Mode::Backward)};
  const auto& f = LoopFlavour::instance();
  EXPECT_EQ(std::any_cast<std::vector<Segment>>(f.unpackBytes(f.pack(loops))), loops);
  // Our layout read by the store, and the store's read of a hand-made one.
  Bytes hand = loopChunk("x", 1, 5, 6);
  const Bytes more = loopChunk("yz", 4, 7, 8);
  hand.insert(hand.end(), more.begin(), more.end());
  EXPECT_EQ(std::any_cast<std::vector<Segment>>(f.unpackBytes(hand)),
            (std::vector<Segment>{Segment("x", 5, 6, Mode::Forward), Segment("yz", 7, 8, Mode::Slice)}));
  // Compares whole blocks, so it fixes the field order NAME, MODE, STRT, END and shows that a loop
  // without a crossfade gets no further field.
  EXPECT_EQ(f.pack(std::vector<Segment>{Segment("x", 5, 6, Mode::Forward), Segment("yz", 7, 8, Mode::Slice)}), hand);
}

TEST(LoopFlavour, RefusesDamagedBlocks) {
  // NAME takes 12 bytes and the other fields 36, so ELEM's length is 48 and the block 56 bytes.
  // The first three cases damage copies of it.
  const Bytes good = loopChunk("loop", 1, 0, 100);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"truncated header", Bytes(good.begin(), good.begin() + 6)});
  // The header still says 48, but only 45 bytes follow it.
  cases.push_back({"truncated chunk", Bytes(good.begin(), good.end() - 3)});
  {
    Bytes b = good;
    b[4] = 0xF0, b[5] = 0xFF, b[6] = 0xFF, b[7] = 0x7F;  // length past the end
    cases.push_back({"length past the end", b});
  }
  {
    // 2^31 chunks claimed: a megabyte of empty chunks is far more than any list holds.
    Bytes b;
    // At 8 bytes per empty chunk, one megabyte holds 131,072 chunks. Each is well formed, so only
    // their number can cause the refusal.
    b.reserve(1 << 20);
    while (b.size() + 8 <= (1u << 20)) chunk(b, "ELEM", {});
    cases.push_back({"too many tiny chunks", b});
  }
  cases.push_back({"mode 9", loopChunk("m", 9, 0, 1)});
  cases.push_back({"1 MB name", loopChunk(std::string(1 << 20, 'n'), 1, 0, 1)});
  cases.push_back({"name not UTF-8", loopChunk("bad\xC0\xAF", 1, 0, 1)});
  {
    Bytes inner;
    // The chunk is consistent in itself, with length 2 and two bytes; it is the 32-bit start
    // position that cannot be read from it.
    chunk(inner, "STRT", {1, 2});  // shorter than its value
    Bytes b;
    chunk(b, "ELEM", inner);
    cases.push_back({"short value", b});
  }
  {
    Bytes inner;
    chunk(inner, "NAME", bytesOf("n"));
    // Raises the low byte of NAME's length from 1 to 200 while inner holds 10 bytes. ELEM's own
    // length stays right, so checking the outer chunk alone would not catch this.
    inner[4] = 200;  // inner length past its chunk
    Bytes b;
    chunk(b, "ELEM", inner);
    cases.push_back({"inner length past its chunk", b});
  }
  for (const Case& c : cases) {
    // Stays empty only if unpackBytes throws. A call that returns, even with an empty list, sets
    // it and fails the case.
    std::optional<std::any> got;
    try {
      got = LoopFlavour::instance().unpackBytes(c.bytes);
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(got) << c.what;
  }
  // The same empty chunks up to the cap are a list of default loops.
  Bytes capped;
  // Fields may be absent: each ELEM without any still counts as one loop, unlike the damaged
  // fields above.
  for (int i = 0; i < 3; ++i) chunk(capped, "ELEM", {});
  EXPECT_EQ(std::any_cast<std::vector<Segment>>(LoopFlavour::instance().unpackBytes(capped)).size(), 3u);
}
