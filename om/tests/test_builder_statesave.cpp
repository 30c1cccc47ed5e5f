// State streams as saved: the chunk sequence of whole and program states, waves by reference,
// embedded or beside the project, references by position, and the files an earlier save left.
#include "modeltest.h"

#include <om/files/statechunk.h>
#include <om/model/bank.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/text/utf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

// Saves a small bank through OM::saveState and takes the bytes apart again to check the chunk
// sequence and the payloads. The stream is a list of chunks, each a four-byte id, a four-byte size
// and the payload. Some payloads are chunk lists themselves, so the tests nest chunks() and find()
// to walk down to a part. Fixture supplies the bank, the settings and the save state; changes to
// them carry over between the saves of one test, so the order of its steps matters.
struct Chunk {
  std::string id;
  std::string payload;
};

// The chunks of a payload, checking that each starts at an even position of the stream.
std::vector<Chunk> chunks(const std::string& b, std::size_t base = 0) {
  std::vector<Chunk> out;
  std::size_t at = 0;
  while (at < b.size()) {
    // The stored size leaves out the padding: a 5-byte payload at position 0 ends at 13, where one
    // zero byte must follow before the next header at 14. Payloads start 8 bytes after an even
    // position, so nested lists parse with base 0.
    if ((base + at) % 2) {
      EXPECT_EQ(b[at], '\0');
      ++at;
      continue;
    }
    std::uint32_t size;
    std::memcpy(&size, b.data() + at + 4, 4);
    // substr clamps a payload that runs past the end; the check below then reports it, and the
    // advanced position ends the loop.
    out.push_back({b.substr(at, 4), b.substr(at + 8, size)});
    EXPECT_LE(at + 8 + size, b.size());
    at += 8 + size;
  }
  return out;
}

std::string ids(const std::vector<Chunk>& cs) {
  std::string t;
  // c_str() cuts an id at its first zero byte, so a three-letter id padded to four bytes prints as
  // "url".
  for (const auto& c : cs) t += (t.empty() ? "" : " ") + std::string(c.id.c_str());
  return t;
}

// Returns the first match, as a reference into cs: with a temporary list it is valid only within
// the same full expression. A missing id fails the test but yields an empty chunk, so the caller
// carries on.
const Chunk& find(const std::vector<Chunk>& cs, const std::string& id) {
  for (const auto& c : cs)
    if (c.id == id) return c;
  static const Chunk none;
  ADD_FAILURE() << "no " << id;
  return none;
}

std::string save(const OM::Bank& bank, bool whole, OM::StateSave& state) {
  KVLib::IO::ByteStream out;
  OM::saveState(out, bank, whole, state);
  return std::string(out.data().begin(), out.data().end());
}

struct Fixture {
  ModelTest::ProductBuses buses;
  ModelTest::Builder build;
  OM::SettingsBase settings;
  OM::StateSave state;
  KVLib::Ref<OM::Bank> bank;
  Fixture() {
    // Two samples in one group give the two wave chunks the tests count on.
    build.program({"Lead", {{"G", "s", {{"kick"}, {"snare"}}}}});
    bank = build.bank({{"Perf", {{0, "Lead"}}}});
    // The state points at the fixture's own settings, so a test that changes f.settings affects
    // its next save. A copied Fixture would still point at the settings of the first.
    state.settings = &settings;
    state.instanceId = "0123456789abcdef0123456789abcdef";
    state.productName = "Ombrix";
    state.viewState = {1, 2, 3};
  }
};

TEST(StateSave, WholeAndProgramStatesHaveTheirChunksInOrder) {
  Fixture f;
  const auto whole = chunks(save(*f.bank, true, f.state));
  EXPECT_EQ(ids(whole), "vers omid wave wave prgm perf bank uist");
  EXPECT_EQ(find(whole, "omid").payload, f.state.instanceId);
  EXPECT_EQ(find(whole, "uist").payload, std::string("\1\2\3"));
  // A program state has neither the instance id nor the bank chunk.
  EXPECT_EQ(ids(chunks(save(*f.bank, false, f.state))), "vers wave wave prgm perf uist");
  const OM::Bank empty;
  EXPECT_EQ(ids(chunks(save(empty, true, f.state))), "vers omid bank uist");

  // Inside the stream, documents name bank items by position.
  const auto program = chunks(find(whole, "prgm").payload);
  // A prgm payload is a chunk list whose data chunk holds the document; its two wave paths must be
  // the positions 0 and 1.
  const std::string doc = find(program, "data").payload;
  EXPECT_NE(doc.find("om:path=\"idx://#0\""), std::string::npos);
  EXPECT_NE(doc.find("om:path=\"idx://#1\""), std::string::npos);
  const std::string perf = find(chunks(find(whole, "perf").payload), "data").payload;
  EXPECT_NE(perf.find("om:program=\"idx://#0\""), std::string::npos);
}

TEST(StateSave, WavesGoByReferenceEmbeddedOrBesideTheProject) {
  Fixture f;
  const auto wavePart = [&](bool all) {
    f.settings.saveAllWavesInFXB = all;
    return chunks(find(chunks(save(*f.bank, false, f.state)), "wave").payload);
  };
  EXPECT_EQ(ids(wavePart(false)), "file name") << "a wave that matches its file is a reference";
  const auto embedded = wavePart(true);
  EXPECT_EQ(ids(embedded), "file data name");
  const fs::path image = f.build.dir / "image.wav";
  // The temporary stream closes at the end of this statement, so the file is complete before soxi
  // reads its sample count.
  std::ofstream(image, std::ios::binary) << find(embedded, "data").payload;
  EXPECT_EQ(std::stoull(WaveTest::run("soxi -s '" + image.string() + "'")), 1000u);

  // Beside the project: files in the instance folder, named by their content and apart from
  // the display name.
  f.settings.saveWavesInProject = true;
  f.state.hostDirectory = (f.build.dir / "project").string();
  // Each slash must become an underscore in the file name, giving ".._.._evil" after the 32 hex
  // digits, so the name cannot lead out of the folder.
  f.bank->waves[0]->setName("../../evil");
  const fs::path folder = OM::instanceFolder(f.state);
  fs::create_directories(folder);
  std::ofstream(folder / "foreign.wav") << "not ours";
  // saveAllWavesInFXB is still true from the embedded case, yet the part has a path and no data:
  // saving in the project takes precedence.
  const auto first = chunks(find(chunks(save(*f.bank, false, f.state)), "wave").payload);
  EXPECT_EQ(ids(first), "file path name");
  const fs::path written = find(first, "path").payload;
  EXPECT_EQ(written.parent_path(), folder);
  EXPECT_TRUE(std::regex_match(written.filename().string(), std::regex("[0-9a-f]{32}-\\.\\._\\.\\._evil\\.wav")))
      << written;
  EXPECT_EQ(std::stoull(WaveTest::run("soxi -s '" + written.string() + "'")), 1000u);
  EXPECT_EQ(f.state.files.size(), 2u);

  // Saved again, the same files are named; nothing of the folder goes.
  const auto firstFiles = f.state.files;
  save(*f.bank, false, f.state);
  EXPECT_EQ(f.state.files, firstFiles);
  for (const auto& file : firstFiles) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(folder / "foreign.wav"));
  std::size_t inFolder = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++inFolder;
  // Two waves and foreign.wav: the second save added no copies.
  EXPECT_EQ(inFolder, 3u);
}

TEST(StateSave, WaveSettingsAreWrittenWhenTheyAreNotTheDefaults) {
  Fixture f;
  auto& wave = *f.bank->waves[0];
  // Sets the segments first, since the next line edits the loop they provide. An untouched wave
  // has only "file name", so the further chunks below come from these edits.
  ModelTest::setSegments(wave, {ModelTest::seg(10, 500, ModelTest::SegMode::Forward, "sus")});
  wave.info().loops[0].xfade = 7;
  wave.info().start = 5;
  wave.info().tempo = 120.5f;
  const auto part = chunks(find(chunks(save(*f.bank, false, f.state)), "wave").payload);
  EXPECT_EQ(ids(part), "file name bnds temp loop");
  std::int32_t tempo;
  std::memcpy(&tempo, find(part, "temp").payload.data(), 4);
  // Tempo is stored as an integer in hundredths: 120.5 becomes 12050.
  EXPECT_EQ(tempo, 12050);
  EXPECT_EQ(ids(chunks(find(part, "loop").payload)), "name mode bnds xfde");
}

TEST(StateSave, IconFilesTravelInsideIconChunks) {
  Fixture f;
  const fs::path file = f.build.dir / "icon.png";
  // The explicit length keeps the zero byte and the two bytes after it: 16 characters of text plus
  // 3.
  const std::string bytes("not really a PNG\0\1\2", 19);
  std::ofstream(file, std::ios::binary) << bytes;
  const auto icon = KVLib::makeRef<OM::Icon>(KVLib::URL::fromPath(KVLib::FS::Filename(file.string())));
  f.bank->programs[0]->icon = icon;
  auto second = f.build.program({"Pad", {{"G", "s", {{"kick"}}}}});
  second->icon = icon;
  f.bank->addProgram(second);
  const auto top = chunks(save(*f.bank, true, f.state));
  // Both programs share one icon object and the sample "kick", so there is one icon chunk and
  // still only two waves.
  EXPECT_EQ(ids(top), "vers omid wave wave prgm prgm perf bank icon uist");
  const auto parts = chunks(find(top, "icon").payload);
  EXPECT_EQ(ids(parts), "url scal data");
  // The location is UTF-16, two payload bytes to a unit, and is converted to UTF-8 to compare it
  // with the URL. Parts are taken by index here because find() compares all four id bytes,
  // including the padding of "url".
  std::u16string location(parts[0].payload.size() / 2, u'\0');
  std::memcpy(location.data(), parts[0].payload.data(), parts[0].payload.size());
  std::string text;
  KVLib::appendUtf8(text, location);
  EXPECT_EQ(text, icon->url().text());
  EXPECT_EQ(parts[1].payload, std::string("\1\0\0\0", 4));
  EXPECT_EQ(parts[2].payload, bytes);
}

} // namespace
