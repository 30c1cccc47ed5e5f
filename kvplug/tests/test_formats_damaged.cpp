// Damaged sample files: each gives its frames or a clear error, and none makes the reader
// take more memory than a small multiple of the file's own size, whatever its headers claim.
#include "alloccount.h"

#include <kvplug/wave/file.h>
#include <kvplug/wave/formats/flac.h>
#include <kvplug/wave/formats/multisample.h>
#include <kvplug/wave/formats/wav.h>

#include <kvlib/io/bytestream.h>

#include "formats_testutil.h"
#include "wavetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ios>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVPlug::Wave;
using File::file_source_type;

namespace {

// What a reader may take beyond the file's own bytes: its fixed state and a block's guards.
constexpr std::size_t Allowance = 256 * 1024;
// The frames a case reads of what it parsed.
constexpr std::uint32_t ReadFrames = 1u << 16;

// Samples that 16 bits hold exactly, and that FLAC cannot shrink much.
Data noise(std::uint32_t frames, std::uint8_t channels) {
  Data d(frames, channels);
  std::mt19937 random(5);
  std::uniform_int_distribution<int> u(-30000, 30000);
  for (std::uint32_t c = 0; c < channels; ++c)
    for (std::uint32_t f = 0; f < frames; ++f) d[c][f] = float(u(random)) / 32768.0f;
  return d;
}

DataInfo described(std::uint32_t frames, std::uint8_t channels) {
  DataInfo info;
  info.frames = info.end = frames;
  info.channels = channels;
  info.sampleRate = 44100;
  info.bits = 16;
  info.encoding = DataInfo::Encoding::Integer;
  info.rootKey = 60;
  return info;
}

std::string bytesOf(KVLib::IO::ByteStream& out) {
  const auto& d = out.data();
  return std::string(d.begin(), d.end());
}

std::string le32(std::uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
std::string patched32(std::string bytes, std::size_t at, std::uint32_t v) {
  bytes.replace(at, 4, le32(v));
  return bytes;
}

// The positions of a RIFF-like file's chunk boundaries from `from` on: each chunk's header
// and its payload's end, descending into the forms that hold chunks.
void boundaries(const std::string& bytes, std::size_t from, std::size_t to, std::vector<std::size_t>& out,
                const std::vector<std::string>& containers) {
  std::size_t at = from;
  while (at + 8 <= to) {
    out.push_back(at);
    out.push_back(at + 8);
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = std::uint8_t(bytes[at + 4]) | std::size_t(std::uint8_t(bytes[at + 5])) << 8 |
                             std::size_t(std::uint8_t(bytes[at + 6])) << 16 | std::size_t(std::uint8_t(bytes[at + 7])) << 24;
    const std::size_t end = std::min(to, at + 8 + size);
    if (std::find(containers.begin(), containers.end(), id) != containers.end())
      boundaries(bytes, at + 8 + (id == "RIFF" ? 4 : 0), end, out, containers);
    at = end + (size & 1);
  }
  out.push_back(at);
}

struct Outcome {
  std::string text;  // "source", "declined", "eof" or the error's message
  std::uint32_t frames = 0;
  std::size_t peak = 0;
};

// Parses, then reads up to ReadFrames frames of what was parsed, counting the memory taken.
template <class F>
Outcome outcomeOf(F&& parse) {
  Outcome o;
  o.peak = AllocationCount::peakDuring([&] {
    try {
      const std::shared_ptr<Source> s = parse();
      if (!s) {
        o.text = "declined";
        return;
      }
      o.text = "source";
      o.frames = s->info().frames;
      const Data d = s->read(0, std::min(o.frames, ReadFrames));
      if (d.frames() != std::min(o.frames, ReadFrames)) o.text = "short read";
    } catch (const std::ios_base::failure&) {
      o.text = "eof";
    } catch (const std::exception& e) {
      o.text = e.what();
    }
  });
  return o;
}

struct Case {
  std::string what;
  std::string bytes;
  std::string want;
  std::uint32_t frames = 0;
};

void check(const Case& c, const Outcome& o) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(o.text, c.want);
  if (c.want == "source") {
    EXPECT_EQ(o.frames, c.frames);
  }
  EXPECT_LE(o.peak, 8 * c.bytes.size() + Allowance) << o.peak << " bytes for " << c.bytes.size();
}

Outcome parseWav(const std::string& bytes) {
  return outcomeOf([&] {
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    KVLib::IO::Reader reader(in);
    return Wav().parse(reader, file_source_type());
  });
}

Outcome parseFlac(const std::string& bytes) {
  return outcomeOf([&] {
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    KVLib::IO::Reader reader(in);
    return FLACReader::Flac().parse(reader, file_source_type());
  });
}

const KVLib::URL someUrl(std::string("file:///nowhere/Damaged.lms"));

// The container's first zone, as the source a case reads; "declined" for a container without
// zones.
Outcome parseContainer(const std::string& bytes) {
  return outcomeOf([&]() -> std::shared_ptr<Source> {
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    const MultiSample m(someUrl, in, file_source_type());
    if (m.zones().empty()) return nullptr;
    return m.zones().begin()->second.source;
  });
}

// Sets the total of a FLAC stream's STREAMINFO (36 bits), the stream starting at `at`.
std::string withTotal(std::string bytes, std::size_t at, std::uint64_t total) {
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data()) + at + 8 + 13;
  p[0] = std::uint8_t((p[0] & 0xF0) | ((total >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) p[1 + i] = std::uint8_t(total >> (24 - 8 * i));
  return bytes;
}

// The ends of a FLAC stream's metadata blocks: after the signature and after each block.
std::vector<std::size_t> metadataEnds(const std::string& bytes) {
  std::vector<std::size_t> ends{4};
  std::size_t at = 4;
  for (bool last = false; !last && at + 4 <= bytes.size();) {
    last = (std::uint8_t(bytes[at]) & 0x80) != 0;
    const std::size_t length = std::size_t(std::uint8_t(bytes[at + 1])) << 16 |
                               std::size_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
    at += 4 + length;
    ends.push_back(at);
  }
  return ends;
}

const std::uint32_t WaveFrames = 20000;

std::string ourWav() {
  KVLib::IO::ByteStream out;
  {
    KVLib::IO::Writer writer(out);
    WavSink sink(writer);
    sink.put(RamSource(described(WaveFrames, 2), noise(WaveFrames, 2)));
    sink.end();
  }
  return bytesOf(out);
}

std::string ourFlac() {
  KVLib::IO::ByteStream out;
  {
    KVLib::IO::Writer writer(out);
    FlacSink sink(writer, 0);
    sink.put(RamSource(described(WaveFrames, 2), noise(WaveFrames, 2)));
    sink.end();
  }
  return bytesOf(out);
}

std::string ourContainer() {
  MultiSample m;
  m.addZone(std::make_shared<RamSource>(described(WaveFrames, 2), noise(WaveFrames, 2)), "zone");
  KVLib::IO::ByteStream out;
  m.write(out);
  return bytesOf(out);
}

} // namespace

TEST(DamagedFiles, TheCounterSeesTheReadersMemory) {
  const std::string wav = ourWav();
  const Outcome o = parseWav(wav);
  ASSERT_EQ(o.text, "source");
  // Two channels of floats for two of 16 bits: twice the file.
  EXPECT_GE(o.peak, 2 * WaveFrames * 2 * sizeof(float));
}

TEST(DamagedFiles, Wav) {
  using namespace FormatsTest;
  const std::string file = ourWav();
  const std::size_t data = file.find("data");
  ASSERT_NE(data, std::string::npos);
  const std::size_t frameBytes = 4;
  const std::string fmt = fmtChunk(1, 2, 44100, 16);
  const std::string samples = file.substr(data + 8);
  const auto withData = [&](std::uint32_t size, const std::string& payload) {
    return riff("WAVE", fmt + "data" + le32(size) + payload);
  };

  std::vector<Case> cases = {
      {"whole", file, "source", WaveFrames},
      {"empty", "", "declined"},
      {"odd", "RIFF\x05", "declined"},
      {"data of 0", withData(0, ""), "source", 0},
      {"data of 1", withData(1, std::string(1, '\x7F')), "source", 0},
      {"data of 3 frames and a byte", withData(13, samples.substr(0, 13)), "source", 3},
      {"data claiming 0xFFFFFFF0", withData(0xFFFFFFF0u, samples), "source", WaveFrames},
      {"data claiming 0xFFFFFFFF", withData(0xFFFFFFFFu, samples), "source", WaveFrames},
      {"data past the end", withData(std::uint32_t(samples.size() + 4000), samples), "source", WaveFrames},
      {"RIFF claiming 0", patched32(file, 4, 0), "source", WaveFrames},
      {"RIFF claiming 0xFFFFFFFF", patched32(file, 4, 0xFFFFFFFFu), "source", WaveFrames},
      {"fmt claiming 0xFFFFFFFF", riff("WAVE", "fmt " + le32(0xFFFFFFFFu) + fmt.substr(8)) + file.substr(data),
       "Invalid wav"},
      {"no channels", riff("WAVE", fmtChunk(1, 0, 44100, 16) + file.substr(data)), "Unsupported channel count"},
      {"255 channels", riff("WAVE", fmtChunk(1, 255, 44100, 16) + file.substr(data)), "source",
       std::uint32_t(samples.size() / 510)},
      {"float fact claiming 0xFFFFFFFF",
       riff("WAVE", fmtChunk(3, 2, 44100, 32) + chunk("fact", le32(0xFFFFFFFFu)) + file.substr(data)),
       "Wave data length mismatch"},
      {"float fact past the end",
       riff("WAVE", fmtChunk(3, 2, 44100, 32) + chunk("fact", le32(WaveFrames / 2)) + "data" +
                        le32(WaveFrames * 8) + samples),
       "source", WaveFrames / 2},
  };
  // Cut at every chunk boundary, and inside the samples.
  std::vector<std::size_t> cuts;
  boundaries(file, 0, file.size(), cuts, {"RIFF"});
  for (std::size_t cut : cuts) {
    const bool inData = cut > data + 8;
    const std::string want = cut < 12 ? "declined" : cut < data + 8 ? "Invalid wav" : "source";
    cases.push_back({"cut at " + std::to_string(cut), file.substr(0, cut), want,
                     inData ? std::uint32_t((cut - data - 8) / frameBytes) : 0});
  }
  for (std::size_t cut : {data + 8 + 1, data + 8 + 4001, file.size() - 3})
    cases.push_back({"cut at " + std::to_string(cut), file.substr(0, cut), "source",
                     std::uint32_t((cut - data - 8) / frameBytes)});
  for (const Case& c : cases) check(c, parseWav(c.bytes));
}

TEST(DamagedFiles, Flac) {
  const std::string file = ourFlac();
  const std::vector<std::size_t> ends = metadataEnds(file);
  std::vector<Case> cases = {
      {"whole", file, "source", WaveFrames},
      {"empty", "", "declined"},
      {"signature only", "fLaC", "Could not decode FLAC"},
      {"three bytes", "fLa", "declined"},
      {"no total", withTotal(file, 0, 0), "source", WaveFrames},
      {"total of 2^36 - 1", withTotal(file, 0, (std::uint64_t(1) << 36) - 1), "source", WaveFrames},
      {"total of 2^32 - 1", withTotal(file, 0, 0xFFFFFFFFu), "source", WaveFrames},
      {"total past the end", withTotal(file, 0, WaveFrames + 1), "source", WaveFrames},
      {"total of 1", withTotal(file, 0, 1), "Could not decode FLAC"},
      {"total one short", withTotal(file, 0, WaveFrames - 1), "Could not decode FLAC"},
  };
  // Cut at the end of every metadata block, and inside the frames.
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const bool metadataWhole = i + 1 == ends.size();
    cases.push_back({"cut after block " + std::to_string(i), file.substr(0, ends[i]),
                     metadataWhole ? "source" : "Could not decode FLAC", 0});
  }
  for (const Case& c : cases) check(c, parseFlac(c.bytes));

  // A cut inside the frames keeps the whole frames before it: fewer frames, and the same
  // samples.
  const auto parsed = [](const std::string& bytes) {
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    KVLib::IO::Reader reader(in);
    return FLACReader::Flac().parse(reader, file_source_type());
  };
  const Data whole = parsed(file)->read(0, WaveFrames);
  for (std::size_t cut : {ends.back() + 1, ends.back() + (file.size() - ends.back()) / 2, file.size() - 1}) {
    const std::string bytes = file.substr(0, cut);
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Outcome o = parseFlac(bytes);
    EXPECT_EQ(o.text, "source");
    EXPECT_LT(o.frames, WaveFrames);
    EXPECT_LE(o.peak, 8 * bytes.size() + Allowance);
    if (o.text == "source") {
      EXPECT_EQ(parsed(bytes)->read(0, WaveFrames), Data(whole, 0, o.frames));
    }
  }
}

TEST(DamagedFiles, ContainerZones) {
  const std::string file = ourContainer();
  const std::size_t flac = file.find("fLaC");
  ASSERT_NE(flac, std::string::npos);
  const std::size_t dataChunk = flac - 8;
  ASSERT_EQ(file.substr(dataChunk, 4), "DATA");
  std::vector<Case> cases = {
      {"whole", file, "source", WaveFrames},
      {"zone total of 2^36 - 1", withTotal(file, flac, (std::uint64_t(1) << 36) - 1), "source", WaveFrames},
      {"zone total past the end", withTotal(file, flac, WaveFrames * 4), "source", WaveFrames},
      {"DATA claiming 0xFFFFFFF0", patched32(file, dataChunk + 4, 0xFFFFFFF0u), "source", WaveFrames},
      {"MULT claiming 0xFFFFFFFF", patched32(file, 4, 0xFFFFFFFFu), "source", WaveFrames},
  };
  // Cut at every chunk boundary: at the start of a chunk before the zone the container is
  // whole but has no zone; inside a chunk the input ends too soon.
  const std::size_t zone = file.find("ZONE");
  std::vector<std::size_t> starts;
  for (std::size_t at = 8; at <= zone; at += 8 + ((std::uint8_t(file[at + 4]) | std::uint8_t(file[at + 5]) << 8) + 1) / 2 * 2)
    starts.push_back(at);
  ASSERT_EQ(starts.back(), zone);
  std::vector<std::size_t> cuts;
  boundaries(file, 0, file.size(), cuts, {"MULT", "ZONE"});
  for (std::size_t cut : {flac + 4000, file.size() / 2, file.size() - 20}) cuts.push_back(cut);
  for (std::size_t cut : cuts) {
    if (cut == 0 || cut >= file.size()) continue;
    const bool whole = std::find(starts.begin(), starts.end(), cut) != starts.end();
    cases.push_back({"cut at " + std::to_string(cut), file.substr(0, cut),
                     whole ? "declined" : cut == flac ? "Could not decode FLAC" : "eof"});
  }
  for (const Case& c : cases) check(c, parseContainer(c.bytes));
}

class TinyFiles : public KVTest::TempDir {};

// Too short for any signature: every parser declines, and the registry's error names the file.
TEST_F(TinyFiles, AreNamedByTheRegistry) {
  for (const char* name : {"t.wav", "t.flac", "t.ogg", "t.aif", "t.caf", "t.mp3", "t.rx2", "t"}) {
    for (std::size_t size = 0; size <= 4; ++size) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(size) + " bytes");
      // Parts of a signature, or four bytes that are none.
      const std::string signature = std::string(name) == "t.ogg" ? "OggS" : "fLaC";
      writeFile(name, size < 4 ? signature.substr(0, size) : std::string(4, '\0'));
      try {
        File::parse(path(name));
        ADD_FAILURE() << "parsed";
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Could not parse source: " + path(name));
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
}
