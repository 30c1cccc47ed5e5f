// Item chunks of the host state, byte by byte: ids, sizes, the "file" chunk, the document in
// "data", pad bytes, and what the progress callbacks hear.
#include <om/files/builder.h>
#include <om/files/statechunk.h>
#include <om/io/pathinfo.h>
#include <om/model/program.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/writer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Planner : public OM::PathInfoImpl {
protected:
  // The same text is used for the expected document and for the chunk, so the two can be compared
  // byte by byte.
  std::string urlReference(const KVLib::URL& url) override { return url.text(); }
};

// Gathers the calls into one string, so a test checks their number, order and text together.
class Steps : public OM::ProcessCallbacks {
public:
  void progress(const Message& m) override { log += "begin " + OM::messageText(m) + ";"; }
  void endStep() override { log += "end;"; }
  std::string log;
};

// Copies the bytes in the machine's own order; memcpy allows an offset that is not aligned. Four
// bytes must remain after it.
std::uint32_t u32(const std::string& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::int64_t i64(const std::string& b, std::size_t at) {
  std::int64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

std::string document(const OM::Program& p) {
  Planner planner;
  KVLib::IO::ByteStream out;
  OM::Builder(planner).store(out, p);
  return std::string(out.data().begin(), out.data().end());
}

// The chunk of `program` written after `lead` bytes.
std::string chunk(const OM::Program& program, std::size_t lead, Steps& steps) {
  Planner planner;
  const OM::Builder builder(planner);
  KVLib::IO::ByteStream out;
  KVLib::IO::Writer writer(out);
  // The lead moves the starting position. Its value differs from zero, so a pad byte can be told
  // from it.
  for (std::size_t i = 0; i < lead; ++i) writer.write(std::uint8_t(0xAA));
  OM::StateChunk(steps, writer, builder).writeItem(program, "prgm");
  // Bytes the writer may still hold must reach the stream before its data is read.
  writer.flush();
  return std::string(out.data().begin(), out.data().end());
}

TEST(StateChunk, AnItemChunkHoldsItsFileInformationAndItsDocument) {
  // "Lead.omprog" has 11 characters and "Leads.omprog" 12, so the URL is also tested with and
  // without padding.
  for (const std::string name : {"Lead", "Leads"}) {  // documents of both parities
    OM::Program program;
    program.setName(std::string(name));
    const std::string doc = document(program);
    for (std::size_t lead : {0u, 1u}) {
      Steps steps;
      const std::string b = chunk(program, lead, steps);
      // A chunk starts on an even position: a lead of 1 gives 2.
      const std::size_t at = lead + lead % 2;
      if (lead) {
        EXPECT_EQ(b[1], '\0') << "a pad byte puts the chunk on an even position";
      }
      EXPECT_EQ(b.substr(at, 4), "prgm");
      const std::string url = name + ".omprog";
      // "file": "url\0" + text (+ pad), "time" 8, "size" 8.
      const std::size_t urlChunk = 8 + url.size() + url.size() % 2;
      // For "Lead" the url chunk takes 8 + 11 + 1 = 20 bytes, so the file chunk takes 8 + 20 + 16
      // + 16 = 60.
      const std::size_t file = 8 + urlChunk + 16 + 16;
      EXPECT_EQ(b.substr(at + 8, 4), "file");
      // A size leaves out its own 8-byte header: 52 of the 60.
      EXPECT_EQ(u32(b, at + 12), file - 8);
      // The explicit length keeps the zero byte, at which a plain literal would end.
      EXPECT_EQ(b.substr(at + 16, 4), std::string("url\0", 4));
      // The pad byte is not counted in the chunk's own size, but it is in that of the chunk around
      // it.
      EXPECT_EQ(u32(b, at + 20), url.size());
      EXPECT_EQ(b.substr(at + 24, url.size()), url);
      const std::size_t time = at + 16 + urlChunk;
      EXPECT_EQ(b.substr(time, 4), "time");
      EXPECT_EQ(u32(b, time + 4), 8u);
      EXPECT_EQ(i64(b, time + 8), 0);
      EXPECT_EQ(b.substr(time + 16, 4), "size");
      EXPECT_EQ(i64(b, time + 24), 0);
      const std::size_t data = at + 8 + file;
      EXPECT_EQ(b.substr(data, 4), "data");
      EXPECT_EQ(u32(b, data + 4), doc.size());
      EXPECT_EQ(b.substr(data + 8, doc.size()), doc);
      EXPECT_EQ(u32(b, at + 4), file + 8 + doc.size() + doc.size() % 2);
      EXPECT_EQ(b.size(), data + 8 + doc.size() + doc.size() % 2);
      EXPECT_EQ(b.size() % 2, 0u);
      EXPECT_EQ(steps.log, "begin " + url + ";end;");
      EXPECT_EQ(program.url().text(), "") << "the item keeps its own location";
    }
  }
}

TEST(StateChunk, AnItemWithALocationAndAStampRecordsThem) {
  OM::Program program(KVLib::URL("file:///sounds/Pad.omprog"));
  // The first value is recorded as the time, the second as the size.
  program.setFileInfo({1234567, 89});
  Steps steps;
  const std::string b = chunk(program, 0, steps);
  const std::string url = "file:///sounds/Pad.omprog";
  // Three headers of 8 bytes come before the text.
  EXPECT_EQ(b.substr(24, url.size()), url);
  // The URL has 25 characters and one pad byte, so the time chunk starts at 16 + 8 + 26 = 50.
  const std::size_t time = 16 + 8 + url.size() + url.size() % 2;
  EXPECT_EQ(i64(b, time + 8), 1234567);
  EXPECT_EQ(i64(b, time + 24), 89);
}

} // namespace
