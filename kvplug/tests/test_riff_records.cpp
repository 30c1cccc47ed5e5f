// Stored records of wave metadata, loops and bounds, written and read byte for byte.
#include "rifftest.h"

#include <kvplug/riff/records.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace RiffTest;
using KVPlug::Wave::Bounds;
using KVPlug::Wave::Info;
using KVPlug::Wave::Segment;
using Mode = KVPlug::Wave::SegmentBase::Mode;

namespace {
// The chunks of one segment in stored order, without a crossfade. The mode is a plain number so
// that tests can pass values outside the enumeration.
Bytes segmentBytes(std::string_view name, std::uint32_t mode, std::uint32_t start, std::uint32_t end) {
  return chunk("NAME", Bytes(name)) + chunk("MODE", le32(mode)) + chunk("STRT", le32(start)) + chunk("END", le32(end));
}
} // namespace

TEST(RiffRecords, BareInfoIsEndAndAnEmptyLoopList) {
  Info info;  // root key 255, fine 0, start 0, tempo 0, no loops
  info.end = 1000;
  const Bytes bytes = save(info);
  // Fields at their defaults are left out. The LOOP chunk is written even with no loops, and its
  // zero size is what empties the target's list below.
  EXPECT_EQ(bytes, Bytes("END\0", 4) + le32(4) + le32(1000) + Bytes("LOOP", 4) + le32(0));

  // Loading it into an info with a root key keeps the key and empties the loops.
  Info target(60, 0, 44100, 0, 10);
  target.loops.emplace_back("x", 1, 2, Mode::Forward);
  loadInto(target, bytes);
  EXPECT_EQ(target.rootKey, 60);
  EXPECT_EQ(target.end, 1000u);
  EXPECT_TRUE(target.loops.empty());
  EXPECT_EQ(target.sampleRate, 44100u);
}

TEST(RiffRecords, InfoRoundTripWithEveryField) {
  Info info(64, -12, 48000, 16, 9000, 133.5f);
  Segment loop("Sustain", 100, 8000, Mode::Bidirectional);
  loop.xfade = 250;
  loop.repeats = 3;   // not stored
  info.loops.push_back(loop);
  info.loops.emplace_back("Hit 1", 0, 1, Mode::Slice);
  info.loops.emplace_back("", 5, 6, Mode::PinnedSlice);

  const Bytes bytes = save(info);
  // Field order: FINE ROOT STRT END TMPO LOOP.
  const Bytes head = chunk("FINE", "\xf4") + chunk("ROOT", "\x40") + chunk("STRT", le32(16)) + chunk("END", le32(9000)) +
                     chunk("TMPO", f32(133.5f));
  // The fine tune -12 is stored as the signed byte 0xF4 (256 - 12 = 244) and root key 64 as 0x40.
  // Just the start is compared here; the loops are checked by reading them back.
  EXPECT_EQ(bytes.substr(0, head.size()), head);

  Info back;
  back.sampleRate = 22050;
  loadInto(back, bytes);
  EXPECT_EQ(back.rootKey, 64);
  EXPECT_EQ(back.fineTune, -12);
  EXPECT_EQ(back.start, 16u);
  EXPECT_EQ(back.end, 9000u);
  EXPECT_EQ(back.tempo, 133.5f);
  EXPECT_EQ(back.sampleRate, 22050u) << "the sample rate is not stored";
  ASSERT_EQ(back.loops.size(), 3u);
  // The loaded loop has the default count, so the original is reset before the two are compared.
  loop.repeats = 0;
  EXPECT_EQ(back.loops[0], loop);
  EXPECT_EQ(back.loops[1], info.loops[1]);
  EXPECT_EQ(back.loops[2], info.loops[2]);

  // A tempo that is not a number is not written.
  Info odd;
  odd.tempo = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(save(odd).find("TMPO"), Bytes::npos);
}

TEST(RiffRecords, InfoReadRules) {
  struct Case {
    Bytes data;
    int root;
    int fine;
    float tempo;
  };
  // Root and fine tune are read as signed bytes and then limited. 0x80 is -128, which is raised to
  // -1 and shows as 255. 0xB0 is -80, which is raised to -50. Tempo is held to 0..300.
  const Case cases[] = {
      {chunk("ROOT", "\x7f"), 127, 0, 0},
      {chunk("ROOT", "\xff"), 255, 0, 0},
      {chunk("ROOT", "\x80"), 255, 0, 0},   // below -1 as a signed byte
      {chunk("ROOT", "\xfe"), 255, 0, 0},
      {chunk("FINE", "\x5a"), 255, 50, 0},  // 90 cents
      {chunk("FINE", "\xb0"), 255, -50, 0},
      {chunk("TMPO", f32(450)), 255, 0, 300},
      {chunk("TMPO", f32(-3)), 255, 0, 0},
  };
  for (const Case& c : cases) {
    const Info info = load<Info>(c.data);
    EXPECT_EQ(info.rootKey, c.root);
    EXPECT_EQ(info.fineTune, c.fine);
    EXPECT_EQ(info.tempo, c.tempo);
  }
}

TEST(RiffRecords, SegmentChunksAndPadding) {
  Segment six("Loop 1", 10, 20, Mode::Forward);
  const Bytes a = save(six);
  EXPECT_EQ(a, segmentBytes("Loop 1", 1, 10, 20)) << "no XFAD chunk for a zero crossfade";
  // Four bytes of id, four of size and six letters make 14. The five-letter name below also fills
  // 14 bytes, but its size field says 5, as the pad byte is not counted.
  EXPECT_EQ(a.substr(0, 14), Bytes("NAME\x06\x00\x00\x00" "Loop 1", 14)) << "six letters, no pad byte";
  Segment five("Loop2", 10, 20, Mode::Forward);
  five.xfade = 7;
  const Bytes b = save(five);
  EXPECT_EQ(b.substr(0, 14), Bytes("NAME\x05\x00\x00\x00" "Loop2\x00", 14)) << "five letters and a pad byte";
  // The crossfade comes last: id, size and a 32-bit value, 12 bytes together.
  EXPECT_EQ(b.substr(b.size() - 12), chunk("XFAD", le32(7)));

  Segment fresh = load<Segment>(a);
  EXPECT_EQ(fresh.xfade, 0u);
  EXPECT_EQ(fresh, six);
}

TEST(RiffRecords, SegmentListModes) {
  using List = std::vector<Segment>;
  // Mode 4 (Slice) loads; the list may be any chunks.
  const List ok = load<List>(chunk("ELEM", segmentBytes("a", 4, 1, 2)) + chunk("ELEM", segmentBytes("b", 5, 3, 4)));
  ASSERT_EQ(ok.size(), 2u);
  EXPECT_EQ(ok[0].mode, Mode::Slice);
  EXPECT_EQ(ok[1].mode, Mode::PinnedSlice);

  // Mode 6 makes the list load fail; the segment being read is not appended.
  List list;
  // The first element is complete before the second fails, so it stays in the list.
  EXPECT_THROW(loadInto(list, chunk("ELEM", segmentBytes("a", 1, 1, 2)) + chunk("ELEM", segmentBytes("b", 6, 3, 4))),
               std::out_of_range);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "a");

  // The clipboard payload: a bare list without an enclosing chunk.
  const List loops{Segment("x", 0, 10, Mode::Forward), Segment("yy", 5, 9, Mode::Backward)};
  const Bytes bytes = save(loops);
  EXPECT_EQ(bytes.substr(0, 4), "ELEM");
  EXPECT_EQ(load<List>(bytes), loops);
}

TEST(RiffRecords, BoundsAreFourBareBytes) {
  Bounds b{{36, 1}, {72, 127}};
  // The order is low key, low velocity, high key, high velocity: 36, 1, 72 and 127 are 0x24, 0x01,
  // 0x48 and 0x7F.
  EXPECT_EQ(save(b), Bytes("\x24\x01\x48\x7f", 4));
  const Bounds back = load<Bounds>(Bytes("\x80\x10\x7f\x7f", 4));
  EXPECT_EQ(back.low.key, 0) << "the top bit of 0x80 is set";
  EXPECT_EQ(back.low.velocity, 16);
  EXPECT_EQ(back.high.key, 127);
  EXPECT_EQ(back.high.velocity, 127);
  Bounds kept{{1, 2}, {3, 4}};
  // One byte short, and the target keeps all its old values, unlike an Info, which keeps the
  // fields read before the end.
  EXPECT_EOF(loadInto(kept, Bytes("\x10\x10\x10", 3)));
  EXPECT_EQ(kept, (Bounds{{1, 2}, {3, 4}}));
}

TEST(RiffRecords, TruncatedInfoKeepsWhatWasRead) {
  Info info(60, 0, 44100, 0, 10);
  const Bytes full = save(Info(61, 5, 44100, 0, 500, 90));
  // The last chunk is an empty LOOP, eight bytes of id and size. Cutting three bytes ends the data
  // inside its size field, after the other fields have been read.
  EXPECT_EOF(loadInto(info, full.substr(0, full.size() - 3)));
  EXPECT_EQ(info.rootKey, 61);
  EXPECT_EQ(info.fineTune, 5);
  EXPECT_EQ(info.end, 500u);
}
