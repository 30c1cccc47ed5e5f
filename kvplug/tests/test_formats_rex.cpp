/*
 * Tests the REX2 handler without the real decoder, through a table of functions that read a simple
 * binary layout. A test builds the bytes with rexFile, the handler parses them through the table,
 * and static counters show which calls were made, with which values, and whether handles were
 * released. Failures are injected by step number, and impossible field values go in through the
 * file bytes. Because the counters are shared by all tests here, they have to be reset before a
 * test relies on them.
 */
#include <kvplug/wave/formats/rex.h>

#include "formats_testutil.h"
#include "wavetest.h"

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ios>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVPlug::Wave;
using FormatsTest::Bytes;
using Mode = SegmentBase::Mode;

namespace {

// A stand-in for the REX library over files the tests build: "CAT ", a size, "REX2", the
// 36-byte information record, then one 8-byte slice record per slice, all little-endian.
// A slice renders as samples (slice + 1) / 10 in channel 0 and their negation in channel 1.
struct Fake {
  // Static, because the callbacks in the table are plain functions with no object to keep results
  // in.
  static inline int creates = 0, deletes = 0, initialised = 0, uninitialised = 0;
  static inline int failAt = 0;  // 1 create, 2 info, 3 rate, 4 slice info, 5 render
  static inline std::int32_t failCode = 0;
  static inline std::int32_t outputRate = 0;
  static inline std::vector<std::int32_t> renderFrames;

  struct State {
    std::string bytes;
  };

  // 1 is the library's code for success, so a step that is not chosen to fail returns 1.
  static std::int32_t fail(int step) { return failAt == step ? failCode : 1; }

  static std::int32_t create(Rex::Handle* h, const char* bytes, std::int32_t size, void*, void*) {
    // A failed create leaves before it counts or stores a handle, so there is nothing to destroy
    // afterwards.
    if (failAt == 1) return failCode;
    ++creates;
    *h = new State{std::string(bytes, std::size_t(size))};
    return 1;
  }
  static void destroy(Rex::Handle* h) {
    ++deletes;
    delete static_cast<State*>(*h);
    *h = nullptr;
  }
  static std::int32_t getInfo(Rex::Handle h, std::int32_t size, Rex::Info* info) {
    // Rejects a caller whose record is not nine 32-bit fields, so a change in the layout of
    // Rex::Info shows up as error 203.
    if (size != 36) return 203;
    // The record begins at byte 12, after "CAT ", the size and "REX2". It is filled in even when
    // this step is set to fail, so the caller has to go by the return code.
    std::memcpy(info, static_cast<State*>(h)->bytes.data() + 12, 36);
    return fail(2);
  }
  static std::int32_t getSliceInfo(Rex::Handle h, std::int32_t j, std::int32_t size, Rex::SliceInfo* s) {
    if (size != 8) return 203;
    // Slice records follow the information record at 12 + 36 = 48, which puts slice 2 at byte 64.
    std::memcpy(s, static_cast<State*>(h)->bytes.data() + 48 + 8 * j, 8);
    return fail(4);
  }
  static std::int32_t setRate(Rex::Handle, std::int32_t rate) {
    outputRate = rate;
    return fail(3);
  }
  static std::int32_t render(Rex::Handle h, std::int32_t j, std::int32_t frames, float* out[2]) {
    // Recorded before any sample is written, so an empty list proves that rendering was never
    // attempted.
    renderFrames.push_back(frames);
    Rex::Info info;
    std::memcpy(&info, static_cast<State*>(h)->bytes.data() + 12, 36);
    for (std::int32_t i = 0; i < frames; ++i) {
      out[0][i] = float(j + 1) / 10;
      // Channel 1 is written for stereo only; for mono the second pointer is left alone and need
      // not be valid.
      if (info.channels == 2) out[1][i] = -float(j + 1) / 10;
    }
    return fail(5);
  }
  // These fill the remaining places in the table and just report success.
  static std::int32_t unused0(std::int32_t, const char*, std::int32_t, Rex::Info*) { return 1; }
  static std::int32_t unused1(Rex::Handle, std::int32_t, void*) { return 1; }
  static std::int32_t unused2(Rex::Handle) { return 1; }
  static std::int32_t unused3(Rex::Handle, std::int32_t, float**) { return 1; }
  static std::int32_t unused4(Rex::Handle, std::int32_t) { return 1; }
  static std::int32_t init() {
    ++initialised;
    return 1;
  }
  static void uninit() { ++uninitialised; }

  static Rex::Library library() {
    // The functions are matched by position, so the order must follow the members of Rex::Library.
    // setRate and unused4 have the same signature, and swapping them would still compile.
    return {create, destroy, getInfo, unused0, unused1, getSliceInfo, setRate, render, unused2, unused3, unused4, init,
            uninit};
  }
  static void reset() {
    // initialised, uninitialised and outputRate are not reset. A test of the first two has to
    // compare with values it noted beforehand.
    creates = deletes = failAt = 0;
    failCode = 0;
    renderFrames.clear();
  }
};

struct SliceRecord {
  // The position is in ticks, 15360 to a beat, but the length is in frames.
  std::int32_t position, length;
};

std::string rexFile(std::int32_t channels, std::int32_t rate, std::int32_t tempo, std::int32_t nativeTempo,
                    std::int32_t loopPpq, std::int32_t bits, const std::vector<SliceRecord>& slices) {
  Bytes body;
  body.str("REX2");
  // The slice count comes from the list itself, so the record always agrees with the slices that
  // follow it.
  body.u32le(std::uint32_t(channels)).u32le(std::uint32_t(rate)).u32le(std::uint32_t(slices.size()));
  // Both tempos are in thousandths of a beat per minute: 120000 is 120 bpm.
  body.u32le(std::uint32_t(tempo)).u32le(std::uint32_t(nativeTempo)).u32le(std::uint32_t(loopPpq));
  body.u32le(4).u32le(4).u32le(std::uint32_t(bits));
  for (const auto& s : slices) body.u32le(std::uint32_t(s.position)).u32le(std::uint32_t(s.length));
  return FormatsTest::chunk("CAT ", body, true);
}

class RexTest : public KVTest::TempDir {
protected:
  void SetUp() override {
    KVTest::TempDir::SetUp();
    // The handler is a member and was constructed before SetUp, so its init call has already been
    // counted by now; the reset leaves that counter alone.
    Fake::reset();
  }
  std::shared_ptr<Source> parse(const std::string& bytes) {
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    KVLib::IO::Reader reader(in);
    // Calls the handler directly and not through the registry. The stream and the reader end with
    // this function, so the returned source must hold its own samples.
    return handler.parse(reader, {});
  }
  Rex2Handler handler{Fake::library()};
};

} // namespace

TEST_F(RexTest, LoopLengthTempoAndSlices) {
  const auto s = parse(rexFile(1, 44100, 120000, 120000, 15360, 16, {{0, 11025}, {7680, 20000}}));
  ASSERT_TRUE(s);
  const DataInfo& i = s->info();
  // 44100 x 1000 x 15360 / (120000 x 256) frames; the second slice, 11025 frames in, runs on
  // past that to 31025.
  EXPECT_EQ(i.frames, 31025u);
  EXPECT_EQ(i.range(), Range(0, 31025));
  EXPECT_EQ(i.tempo, 120.0f);
  EXPECT_EQ(i.sampleRate, 44100u);
  EXPECT_EQ(i.rootKey, 255);
  EXPECT_EQ(i.fineTune, 0);
  EXPECT_EQ(i.format, KVLib::fourcc("REX2").value);
  EXPECT_EQ(i.channels, 1);
  EXPECT_EQ(i.bits, 16u);
  EXPECT_EQ(i.encoding, DataInfo::Encoding::Integer);
  // Slices are named by index. Position 7680 is half a beat, 11025 frames at 120 bpm, so slice 0
  // ends exactly where slice 1 begins.
  EXPECT_EQ(i.loops, (std::vector<Segment>{Segment("0", 0, 11025, Mode::Slice), Segment("1", 11025, 31025, Mode::Slice)}));
  EXPECT_TRUE(i.hasSlices());
  EXPECT_FALSE(s->isStreamable());
  EXPECT_EQ(Fake::outputRate, 44100);
  EXPECT_EQ(Fake::renderFrames, (std::vector<std::int32_t>{11025, 20000}));
  // Everything is rendered during parsing, and the handle is already released when parse returns.
  EXPECT_EQ(Fake::deletes, 1);

  const Data d = s->read(0, i.frames);
  EXPECT_EQ(d[0][0], 0.1f);
  EXPECT_EQ(d[0][11024], 0.1f);
  EXPECT_EQ(d[0][11025], 0.2f);
  EXPECT_EQ(d[0][31024], 0.2f);

  // The length follows the native tempo of 120 bpm, so one beat is still 22050 frames. The other
  // tempo, 400 bpm, is reported as 300. Position 3840 works out at 5512.5 frames and is rounded
  // down.
  const auto single = parse(rexFile(2, 44100, 400000, 120000, 15360, 8, {{0, 100}, {3840, 100}}));
  EXPECT_EQ(single->info().frames, 22050u);
  EXPECT_EQ(single->info().tempo, 300.0f);
  EXPECT_EQ(single->info().encoding, DataInfo::Encoding::Byte);
  const Data st = single->read(0, 22050);
  // Slice 1 starts at 5512 (a quarter beat); between and after the slices is silence.
  EXPECT_EQ(st[0][99], 0.1f);
  EXPECT_EQ(st[1][99], -0.1f);
  EXPECT_EQ(st[0][100], 0.0f);
  EXPECT_EQ(st[1][5512], -0.2f);
  // 5512 + 100, the first frame after slice 1.
  EXPECT_EQ(st[0][5612], 0.0f);
  EXPECT_EQ(st[0][22049], 0.0f);
  for (std::int32_t bits : {24, 32}) EXPECT_EQ(parse(rexFile(1, 48000, 0, 90000, 100, bits, {}))->info().encoding,
                                               DataInfo::Encoding::Integer);
}

TEST_F(RexTest, DeclinesOtherDataAndLeavesTheReader) {
  const std::string notRex = FormatsTest::chunk("CAT ", std::string("AIFF") + std::string(40, '\0'), true);
  // The inputs are a "CAT " chunk of another type, a RIFF file, and data that ends right after the
  // first tag.
  for (const std::string& body : {notRex, FormatsTest::riff("WAVE", ""), std::string("CAT ")}) {
    const std::string bytes = "xyz" + body;
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    KVLib::IO::Reader reader(in);
    // Starting at 3 shows that the handler returns to where it began and not simply to 0, so the
    // next parser sees the same bytes.
    reader.seek(3, 0);
    EXPECT_FALSE(handler.parse(reader, {}));
    EXPECT_EQ(reader.position(), 3);
  }
  // The type is decided from the bytes alone, before the library is asked for a handle.
  EXPECT_EQ(Fake::creates, 0);
}

TEST_F(RexTest, ResultCodes) {
  struct Case {
    std::int32_t code;
    const char* message;
    bool invalidArgument;
  };
  const Case cases[] = {
      {2, "Operator aborted by user", false}, {3, "No creator available", false}, {105, "Out of memory", false},
      {106, "File corrupt", false},           {107, "Unsupported REX version", false},
      {108, "Zero loop length", false},       {202, "Invalid handle", true},       {203, "Invalid size", true},
      {204, "Invalid argument", true},        {205, "Invalid slice", true},        {206, "Invalid samplerate", true},
      {207, "Buffer too small", true},        {210, "Invalid tempo", true},        {0, "REX error", false},
      {-1, "REX error", false},               {209, "REX error", false},
  };
  for (const Case& c : cases) {
    try {
      Rex::check(c.code);
      ADD_FAILURE() << c.code;
    } catch (const std::invalid_argument& e) {
      EXPECT_TRUE(c.invalidArgument) << c.code;
      EXPECT_STREQ(e.what(), c.message);
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.invalidArgument) << c.code;
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_NO_THROW(Rex::check(1));

  // A failing step releases the handle; a failed create has none to release.
  const std::string file = rexFile(2, 44100, 120000, 120000, 15360, 16, {{0, 100}});
  // The file has one slice, because without it the slice steps 4 and 5 would never be called.
  for (int step = 1; step <= 5; ++step) {
    Fake::reset();
    Fake::failAt = step;
    Fake::failCode = 106;
    EXPECT_THROW(parse(file), std::runtime_error) << step;
    EXPECT_EQ(Fake::deletes, step == 1 ? 0 : 1) << step;
  }
}

TEST_F(RexTest, RefusesValuesThatWouldOverrunOrDivide) {
  const auto expectRefused = [&](const std::string& bytes, const std::string& message) {
    Fake::reset();
    try {
      parse(bytes);
      ADD_FAILURE() << "no error, expected " << message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    // The bad values are noticed after the handle exists, so it must be released on the way out,
    // and no slice may have been rendered by then.
    EXPECT_EQ(Fake::deletes, 1);
    EXPECT_TRUE(Fake::renderFrames.empty());
  };
  // The render call has two channel pointers.
  expectRefused(rexFile(0, 44100, 120000, 120000, 15360, 16, {}), "Unsupported REX channel count");
  expectRefused(rexFile(3, 44100, 120000, 120000, 15360, 16, {{0, 10}}), "Unsupported REX channel count");
  expectRefused(rexFile(1, 44100, 120000, 0, 15360, 16, {}), "Invalid tempo");
  expectRefused(rexFile(1, 44100, 120000, -5, 15360, 16, {}), "Invalid tempo");
  expectRefused(rexFile(1, 0, 120000, 120000, 15360, 16, {}), "Invalid samplerate");
  expectRefused(rexFile(1, 44100, 120000, 120000, 15360, 16, {{0, -1}}), "Invalid REX slice length");
  expectRefused(rexFile(1, 44100, 120000, 120000, -15360, 16, {}), "Invalid REX loop length");
  expectRefused(rexFile(1, 44100, 120000, 120000, 15360, 16, {{-7680, 10}}), "Invalid REX slice position");

  // A native tempo whose x 256 product passes 32 bits still gives the right length.
  Fake::reset();
  const auto fast = parse(rexFile(1, 44100, 120000, 10000000, 15360000, 16, {}));
  EXPECT_EQ(fast->info().frames, 264600u);  // 44100 x 1000 x 15360000 / (10^7 x 256)
}

TEST_F(RexTest, MappedFileAndRegistration) {
  writeFile("loop.rx2", rexFile(1, 44100, 120000, 120000, 15360, 16, {{0, 100}}));
  // Goes by path through the registry, where the fixture's handler was entered when it was
  // constructed.
  const auto viaRegistry = File::parse(path("loop.rx2"));
  ASSERT_TRUE(viaRegistry);
  EXPECT_EQ(viaRegistry->info().frames, 22050u);
  EXPECT_FALSE(viaRegistry->isStreamable());
}

// A plain TEST, since the RexTest fixture would keep a handler registered and the first
// expectation needs none.
TEST(RexHandler, RegisteredOnlyWhileItLives) {
  Fake::reset();
  const std::string bytes = rexFile(1, 44100, 120000, 120000, 15360, 16, {{0, 100}});
  const auto parseAny = [&] {
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    KVLib::IO::Reader reader(in);
    return File::parse(reader, {});
  };
  EXPECT_THROW(parseAny(), std::invalid_argument);
  // Earlier tests have already raised these counters and reset does not clear them, so the checks
  // below are relative.
  const int initialised = Fake::initialised, uninitialised = Fake::uninitialised;
  {
    Rex2Handler handler(Fake::library());
    EXPECT_EQ(Fake::initialised, initialised + 1);
    EXPECT_EQ(parseAny()->info().frames, 22050u);
    // The library must stay initialised while the handler lives, even after a parse has finished;
    // uninit belongs to the end of the scope.
    EXPECT_EQ(Fake::uninitialised, uninitialised);
  }
  EXPECT_EQ(Fake::uninitialised, uninitialised + 1);
  EXPECT_THROW(parseAny(), std::invalid_argument);
}
