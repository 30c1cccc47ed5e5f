/*
 * Tests how the parse driver picks a parser for some data, how a request decides between streaming
 * and loading, and how parsers enter and leave the registry while other threads parse. Test
 * parsers log their calls in a shared list, and parseBytes returns that list with the outcome
 * added, so the expected values spell out the whole order of attempts. Parsers register when a
 * Registered object is made and leave when it is destroyed. The last two tests run this against a
 * parse in progress.
 */
#include <kvplug/wave/file.h>

#include <kvlib/io/bytestream.h>

#include "wavetest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace KVPlug::Wave;
using namespace KVPlug::Wave::File;

namespace {

// Every call of a test parser, by name, with the reader position it found.
std::vector<std::string> calls;

// Recognises data that starts with its magic text; other registered parsers (the real
// formats) never see that text as theirs.
class TestParser : public Parser {
public:
  // The pass and the extensions steer when the driver asks this parser; the magic text decides
  // whether it accepts.
  TestParser(std::string name, KVLib::fourcc id, std::uint8_t pass, std::vector<std::string> extensions,
             std::string magic)
      : Parser(id, 1, pass, std::move(extensions)), m_name(std::move(name)), m_magic(std::move(magic)) {}

  // Null means "not mine" and lets the driver go on, while an exception ends the search. On a
  // match the source is empty and carries the parser's id as its format, which tells the tests who
  // answered.
  std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const file_source_type&) const override {
    // Logged before anything is read. Each attempt moves the reader, so a repeated "@3" shows that
    // the driver goes back to the start between parsers.
    calls.push_back(m_name + "@" + std::to_string(reader.position()));
    const std::string head = reader.readString(m_magic.size());
    // Tested before the magic, so whichever test parser is asked first reports the damage.
    if (head == "!!!!") throw std::runtime_error("damaged " + m_name);
    if (head != m_magic) return nullptr;
    DataInfo info;
    info.format = id;
    return std::make_shared<RamSource>(info, Data(0, 0));
  }
  // Depends on the name and not the id, so two parsers can share an id while one of them has no
  // sink to offer.
  std::unique_ptr<Sink> createSink(KVLib::IO::Writer&) const override {
    if (m_name != "sinker") return nullptr;
    struct Null : Sink {
      void write(const DataView&, std::uint32_t, std::uint32_t) override {}
      void begin(const DataInfo&) override {}
      void end() override {}
    };
    return std::make_unique<Null>();
  }

private:
  std::string m_name, m_magic;
};

// The test parsers' calls only, in order.
std::vector<std::string> parseBytes(const std::string& bytes, const file_source_type& request, std::int64_t at = 3) {
  // The list is global and still holds the entries of earlier calls.
  calls.clear();
  // The filler puts the data at a nonzero position, so a driver that rewinds to 0 instead of to
  // where it was called would be caught.
  const std::string data = std::string(std::size_t(at), '#') + bytes;
  KVLib::IO::ByteInStream in(data.data(), std::int64_t(data.size()));
  KVLib::IO::Reader reader(in);
  reader.seek(at, 0);
  try {
    parse(reader, request);
    // A successful four-byte match starting at 3 leaves the reader at 7.
    calls.push_back("-> " + std::to_string(reader.position()));
  } catch (const std::exception& e) {
    calls.push_back(std::string("! ") + e.what());
  }
  return calls;
}

// The parsers are members, so every test gets a fresh set and they leave the registry with the
// fixture.
class WaveParsers : public KVTest::TempDir {
protected:
  // Registered in this order: a, b (pass 0), c.
  Registered<TestParser> a{"a", "TSTA", 1, std::vector<std::string>{"tsa", "wav"}, "AAAA"};
  Registered<TestParser> b{"b", "TSTB", 0, std::vector<std::string>{"tsb"}, "BBBB"};
  // "ts?" also matches the "tsb" of parser b, which gives the tests an extension with two
  // candidates.
  Registered<TestParser> c{"c", "TSTC", 1, std::vector<std::string>{"ts?", "zz*"}, "CCCC"};
};

} // namespace

TEST_F(WaveParsers, ExtensionsFirstThenProbingPasses) {
  struct Case {
    const char* file;
    const char* bytes;
    std::vector<std::string> want;
  } cases[] = {
      // Loop.WAV: a first by its extension, declines; c probed in pass 1, b in pass 0.
      {"/s/Loop.WAV", "CCCC", {"a@3", "c@3", "-> 7"}},
      {"/s/Loop.WAV", "BBBB", {"a@3", "c@3", "b@3", "-> 7"}},
      {"/s/Loop.WAV", "AAAA", {"a@3", "-> 7"}},
      // take.tsb: b and c match (b's own, c's "ts?"), in registry order; a is probed after.
      {"/s/take.tsb", "AAAA", {"b@3", "c@3", "a@3", "-> 7"}},
      // zz* matches one or more characters.
      {"/s/x.zzz", "CCCC", {"c@3", "-> 7"}},
      // No extension: pass 1 parsers in registry order, then pass 0.
      {"/s/noext", "BBBB", {"a@3", "c@3", "b@3", "-> 7"}},
      {"/s.d/noext", "BBBB", {"a@3", "c@3", "b@3", "-> 7"}},
      {"/s/noext.", "QQQQ", {"a@3", "c@3", "b@3", "! Could not parse source: /s/noext."}},
  };
  // A parser already asked because of its extension is not asked again when probing. The dot in
  // "/s.d/noext" belongs to the directory and a trailing dot leaves an empty extension, so both
  // files count as having none.
  for (const auto& c : cases) {
    EXPECT_EQ(parseBytes(c.bytes, file_source_type::ram(c.file)), c.want) << c.file << " " << c.bytes;
  }
}

TEST_F(WaveParsers, WithoutANameEveryParserInOrder) {
  // With no name the passes play no part: b is asked before c although its pass is 0.
  EXPECT_EQ(parseBytes("BBBB", file_source_type()), (std::vector<std::string>{"a@3", "b@3", "-> 7"}));
  // The URL ends in .wav but is not a local file, so its extension is not used and the error shows
  // {} in place of a name.
  EXPECT_EQ(parseBytes("QQQQ", file_source_type::stream(KVLib::URL("res:/x/sample.wav"))),
            (std::vector<std::string>{"a@3", "b@3", "c@3", "! Could not parse source: {}"}));
  // A file URL names its file.
  EXPECT_EQ(parseBytes("CCCC", file_source_type::stream(KVLib::URL("file:///tmp/x.zza"))),
            (std::vector<std::string>{"c@3", "-> 7"}));
}

TEST_F(WaveParsers, ErrorsOfParsersAndPatterns) {
  // A parser that throws ends the driver with its error.
  EXPECT_EQ(parseBytes("!!!!", file_source_type::ram("/s/x.tsa")),
            (std::vector<std::string>{"a@3", "! damaged a"}));
  // Patterns are compared as the driver walks the registry, so a is still asked before the bad one
  // raises its error.
  Registered<TestParser> bad("bad", "TSTD", 1, std::vector<std::string>{"w*x"}, "DDDD");
  // The bad pattern fails when a comparison reaches its '*'...
  EXPECT_EQ(parseBytes("DDDD", file_source_type::ram("/s/x.wav")),
            (std::vector<std::string>{"a@3", "! Unsupported extension pattern: w*x"}));
  // ...and not when an earlier character already differs.
  EXPECT_EQ(parseBytes("DDDD", file_source_type::ram("/s/x.qqq")),
            (std::vector<std::string>{"a@3", "c@3", "bad@3", "-> 7"}));
}

TEST_F(WaveParsers, ConvenienceFormsAndSinks) {
  writeFile("one.tsb", "BBBB");
  const auto source = parse(path("one.tsb"));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->info().format, KVLib::fourcc("TSTB").value);
  EXPECT_EQ(parse(KVLib::URL::fromPath(path("one.tsb")))->info().format, KVLib::fourcc("TSTB").value);
  EXPECT_ANY_THROW(parse(path("missing.tsb")));

  KVLib::IO::ByteStream out;
  KVLib::IO::Writer writer(out);
  EXPECT_EQ(createSink("TSTA", writer), nullptr);
  // Parsers a and sinker now share the id TSTA. The null from a must not become the final answer.
  Registered<TestParser> sinker("sinker", "TSTA", 1, std::vector<std::string>{}, "SSSS");
  EXPECT_NE(createSink("TSTA", writer), nullptr);
  EXPECT_EQ(createSink("NONE", writer), nullptr);

  const auto none = make_no_source();
  EXPECT_EQ(none->info().frames, 0u);
  EXPECT_EQ(none->info().channels, 1);
}

TEST(WaveParseRequest, SelectsWhereToRead) {
  DataInfo plain, table;
  table.flags = DataInfo::WavetableFlag;
  const auto no = [](const DataInfo&) { return false; };
  const auto yes = [](const DataInfo&) { return true; };

  EXPECT_EQ(file_source_type::ram("/a/b.wav").select(plain), "/a/b.wav");
  EXPECT_EQ(file_source_type::ram("/a/b.wav", yes).select(table), "/a/b.wav");
  EXPECT_EQ(file_source_type::ram("/a/b.wav", no).select(table), std::nullopt);
  // The predicate is consulted for wavetables, so one that always refuses does not affect a plain
  // wave.
  EXPECT_EQ(file_source_type::ram("/a/b.wav", no).select(plain), "/a/b.wav");
  // Escapes in a file URL are decoded. Below, a URL with another scheme or with a host name gives
  // no path.
  EXPECT_EQ(file_source_type::stream(KVLib::URL("file:///a/b%20c.wav")).select(plain), "/a/b c.wav");
  EXPECT_EQ(file_source_type::stream(KVLib::URL("http://host/b.wav")).select(plain), std::nullopt);
  EXPECT_EQ(file_source_type::stream(KVLib::URL("file://elsewhere/b.wav")).select(plain), std::nullopt);
  EXPECT_EQ(file_source_type().select(plain), std::nullopt);

  EXPECT_EQ(file_source_type().kind(), file_source_type::Kind::None);
  EXPECT_EQ(file_source_type::ram("/a").kind(), file_source_type::Kind::Path);
  EXPECT_TRUE(file_source_type().url().empty());
  EXPECT_EQ(file_source_type::ram("/a/b.wav").url().localPath(), "/a/b.wav");
  EXPECT_EQ(file_source_type::stream(KVLib::URL("http://h/x")).url().text(), "http://h/x");
  // Just the offset changes; the path and the predicate carry over.
  const auto moved = file_source_type::ram("/a", no, 5).withOffset(99);
  EXPECT_EQ(moved.offset, 99u);
  EXPECT_EQ(moved.localPath(), "/a");
  EXPECT_TRUE(moved.accept);
}

class WaveMakeSource : public KVTest::TempDir {};

TEST_F(WaveMakeSource, StreamsOrLoadsAsTheRequestSays) {
  using S16 = KVPlug::Sample::ConverterImpl<KVPlug::Sample::TPCMLoader<KVLib::IO::LE, 2>>;
  // The length is passed because the text contains zero bytes. Little endian, 00 40 is 16384 and
  // 00 C0 is -16384, which divided by 32768 give 0.5 and -0.5.
  writeFile("w.raw", std::string("HDR\x00\x40\x00\xC0", 7));  // two mono frames after 3 bytes
  DataInfo info;
  info.frames = 2;
  info.channels = 1;
  info.end = 2;
  const std::string file = path("w.raw");
  KVLib::IO::FileInStream in(file);
  KVLib::IO::Reader reader(in);

  const auto streamed = makeSource(info, S16(), reader, file_source_type::ram(file), DataLocation(3));
  EXPECT_TRUE(streamed->isStreamable());
  EXPECT_EQ(streamed->read(0, 2)[0][1], -0.5f);

  DataInfo table = info;
  table.flags = DataInfo::WavetableFlag;
  // The predicate refuses the wavetable, so no path is selected and the samples are read into
  // memory.
  const auto loaded = makeSource(table, S16(), reader, file_source_type::ram(file, [](const DataInfo&) { return false; }),
                                 DataLocation(3));
  EXPECT_FALSE(loaded->isStreamable());
  EXPECT_EQ(loaded->read(0, 2)[0][0], 0.5f);
  // A request without a file has nothing to stream from later, so the samples are loaded here too.
  EXPECT_FALSE(makeSource(info, S16(), reader, file_source_type(), DataLocation(3))->isStreamable());
}

namespace {

// Parks inside parse until released.
class SlowParser : public Parser {
public:
  SlowParser() : Parser("SLOW", 1, 1, {"slow"}) {}
  std::shared_ptr<Source> parse(KVLib::IO::Reader&, const file_source_type&) const override {
    // Tells the test that the parse is now inside this parser, which is the moment to start
    // destroying it.
    entered = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return nullptr;
  }
  // Static, so the test can use the flags without touching an object that another thread is
  // deleting.
  static inline std::atomic<bool> entered{false}, release{false};
};

} // namespace

TEST(WaveParserRegistry, ParsersLeaveOnlyWhenNoParseUsesThem) {
  // Held by a raw pointer so that a separate thread can run the destructor, which is expected to
  // block.
  auto* slow = new Registered<SlowParser>();
  std::atomic<bool> destroyed{false};
  std::thread parsing([] {
    const std::string data = "nothing of anyone's";
    KVLib::IO::ByteInStream in(data.data(), std::int64_t(data.size()));
    KVLib::IO::Reader reader(in);
    // The parser declines once released and nothing else knows the data, so the parse ends with
    // the usual error.
    EXPECT_THROW(parse(reader, file_source_type::ram("/x.slow")), std::invalid_argument);
  });
  while (!SlowParser::entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread destroying([&] {
    delete slow;
    destroyed = true;
  });
  // Gives the destructor time to finish wrongly; without the wait the check below could pass
  // merely because the thread had not started.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed);  // still in use by the parse
  // Must come before the joins: the parse waits for this flag and the destructor waits for the
  // parse.
  SlowParser::release = true;
  parsing.join();
  destroying.join();
  EXPECT_TRUE(destroyed);
}

TEST(WaveParserRegistry, RegisteringWhileParsingOnOtherThreads) {
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    // Each round registers a parser and removes it again at the end of the loop body, so the
    // registry keeps changing under the parses below.
    for (int i = 0; i < 300; ++i) {
      Registered<TestParser> p("p" + std::to_string(i % 3), "TSTX", 1, std::vector<std::string>{"tsx"}, "XXXX");
      std::this_thread::yield();
    }
    stop = true;
  });
  int parsed = 0;
  const std::string data = "no parser's data";
  while (!stop) {
    KVLib::IO::ByteInStream in(data.data(), std::int64_t(data.size()));
    KVLib::IO::Reader reader(in);
    try {
      // No parser accepts this data, so each parse walks the whole registry. The shared call list
      // is written from this thread alone, as the other one never parses.
      parse(reader, file_source_type());
    } catch (const std::invalid_argument&) {
      ++parsed;
    }
  }
  churn.join();
  // Makes sure that at least one parse ran to its end while the registry was changing.
  EXPECT_GT(parsed, 0);
}
