// Planning a save over a scratch tree: reference texts relative to the document or a place,
// sample folders and containers, and the keep / rewrite / new-file decisions.
#include "modeltest.h"

#include <om/files/saver.h>
#include <om/model/program.h>
#include <om/model/wave.h>

#include "filetest.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using FileTest::slurp;
using FileTest::FileSizeLimit;

namespace {

namespace fs = std::filesystem;
using Plan = OM::Saver::Plan;

// Makes the inherited urlReference callable from the tests.
class Planner : public OM::Saver::MyPathInfo {
public:
  using MyPathInfo::MyPathInfo;
  std::string reference(const KVLib::URL& url) { return urlReference(url); }
};

// Makes a small file with its folders and returns its path. The stream is a temporary, so the file
// is closed before the return.
std::string touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  return file.string();
}

KVLib::URL url(const fs::path& p) { return KVLib::URL::fromPath(KVLib::FS::Filename(p.string())); }

TEST(SaverPaths, ReferencesAreRelativeToTheDocumentOrAPlaceElseAbsolute) {
  ModelTest::Builder build;
  const fs::path root = build.dir;
  OM::SettingsBase settings;
  settings.usePlaces = true;
  // The places overlap on purpose, one inside the other, and only the first ends in a slash.
  // Lookup follows this order, so a file in lib/Drums is named from lib as Drums/a.wav, not a.wav.
  OM::Saver saver(settings, {KVLib::FS::Filename((root / "lib").string() + "/"),
                             KVLib::FS::Filename((root / "lib/Drums").string())});
  const KVLib::FS::Filename target((root / "songs/Song.omprog").string());
  Planner planner(saver, target);
  struct Case {
    fs::path file;
    std::string want;  // empty: the absolute URL
  };
  // A folder matches only as a whole path component: songs2 begins with songs but lies outside the
  // document's folder, so its file keeps the absolute URL.
  const Case cases[] = {
      {root / "songs/Samples/kick.wav", "Samples/kick.wav"},
      {root / "songs/kick.wav", "kick.wav"},
      {root / "songs2/a.wav", ""},
      {root / "Songs/b.wav", ""},  // another folder on a case-sensitive file system
      {root / "lib/Drums/a.wav", "Drums/a.wav"},  // the first place in order wins
      {root / "lib/c.wav", "c.wav"},
  };
  for (const Case& c : cases) {
    touch(c.file);
    EXPECT_EQ(planner.reference(url(c.file)), c.want.empty() ? url(c.file).text() : c.want) << c.file;
  }
  // A URL that is not a file has no relative form and passes through unchanged.
  EXPECT_EQ(planner.reference(KVLib::URL("builtin://#Sine")), "builtin://#Sine");
  // The existing planner follows this change, so the settings are read at each call and must
  // outlive the saver.
  settings.usePlaces = false;
  EXPECT_EQ(planner.reference(url(root / "lib/c.wav")), url(root / "lib/c.wav").text());
}

TEST(SaverPaths, SampleFilesGoWhereTheSettingsSayInTheirContainer) {
  ModelTest::Builder build;
  auto wave = build.wave("kick");
  // The slash would otherwise split the file name into a folder and a file; the paths below have
  // an underscore in its place.
  wave->setName("Kick/Snare");
  OM::SettingsBase settings;
  OM::Saver saver(settings, {});
  const KVLib::FS::Filename target((build.dir / "Bass.omprog").string());
  settings.sampleFolder = OM::SampleFolder::ProgramNameSamples;
  EXPECT_EQ(OM::Saver::MyPathInfo(saver, target).samplePath(*wave).str(), (build.dir / "Bass_Samples/Kick_Snare.wav").string());
  settings.sampleFolder = OM::SampleFolder::Samples;
  EXPECT_EQ(OM::Saver::MyPathInfo(saver, target).samplePath(*wave).str(), (build.dir / "Samples/Kick_Snare.wav").string());
  settings.sampleFolder = OM::SampleFolder::SameFolder;
  EXPECT_EQ(OM::Saver::MyPathInfo(saver, target).samplePath(*wave).str(), (build.dir / "Kick_Snare.wav").string());

  using F = OM::SettingsBase::SampleFormat;
  struct Case {
    const char* format;
    bool force;
    F sampleFormat;
    const char* want;
  };
  // Without force, FLAC and WAVE sources keep their container whatever the sample format says.
  // AIFF is not written, so the sample format picks the container even then: Flac16 gives .flac,
  // Float32 gives .wav. With force the sample format decides for all of them.
  const Case cases[] = {
      {"FLAC", false, F::Pcm16, ".flac"}, {"FLAC", true, F::Pcm16, ".wav"},   {"FLAC", true, F::Flac24, ".flac"},
      {"WAVE", false, F::Flac16, ".wav"}, {"WAVE", true, F::Flac16, ".flac"}, {"AIFF", false, F::Flac16, ".flac"},
      {"AIFF", false, F::Float32, ".wav"}, {"AIFF", true, F::Flac24, ".flac"},
  };
  for (const Case& c : cases) {
    // Only the format tag changes, which is enough because the file name is worked out without
    // writing any audio.
    wave->source()->info().format = KVLib::fourcc(c.format).value;
    settings.forceSampleFormatOnSave = c.force;
    settings.sampleFormat = c.sampleFormat;
    EXPECT_EQ(OM::Saver::sampleFileName(KVLib::FS::Filename("/x"), *wave, settings).str(),
              std::string("/x/Kick_Snare") + c.want)
        << c.format << " " << c.force << " " << int(c.sampleFormat);
  }
}

TEST(SaverPaths, DependentsAreKeptWrittenAgainOrGivenNewFiles) {
  ModelTest::Builder build;
  OM::SettingsBase settings;
  OM::Saver saver(settings, {});
  OM::Program kept(url(touch(build.dir / "Kept.omprog")));
  EXPECT_EQ(saver.plan(kept, false, "omprog"), Plan::Keep);
  // The saver remembers what it has planned, so even a true flag no longer leads to a rewrite.
  EXPECT_EQ(saver.plan(kept, true, "omprog"), Plan::Done) << "handled once per save";
  OM::Program edited(url(touch(build.dir / "Edited.omprog")));
  // The extension is compared without regard to case, otherwise OMPROG would ask for a new file.
  EXPECT_EQ(saver.plan(edited, true, "OMPROG"), Plan::Rewrite);
  OM::Program renamed(url(touch(build.dir / "Old.omprog")));
  // The name no longer matches the file Old.omprog, so the document moves to a new file instead of
  // overwriting the old one.
  renamed.setName("New");
  EXPECT_EQ(saver.plan(renamed, true, "omprog"), Plan::NewFile);
  OM::Program missing(url(build.dir / "Gone.omprog"));
  // Nothing needs rewriting here, but the file does not exist, so a reference to it would lead
  // nowhere.
  EXPECT_EQ(saver.plan(missing, false, "omprog"), Plan::NewFile);
  // The third argument makes a copying saver, which gives new files even to unchanged items. It
  // keeps its own record: kept is done for the first saver but not for this one.
  OM::Saver copying(settings, {}, true);
  EXPECT_EQ(copying.plan(kept, false, "omprog"), Plan::NewFile);

  auto wave = build.wave("kick");
  EXPECT_EQ(saver.plan(*wave), Plan::Keep);
  EXPECT_EQ(copying.plan(*wave), Plan::NewFile);
  // The path joins the target document's folder and the item's current name; where the item was
  // loaded from plays no part.
  EXPECT_EQ(OM::Saver::MyPathInfo(saver, KVLib::FS::Filename((build.dir / "a/Doc.omperf").string()))
                .documentPath(renamed, "omprog")
                .str(),
            (build.dir / "a/New.omprog").string());
}

} // namespace

namespace {

// Writes references as plain URL text, so the write tests need no saver or settings.
class Plain : public OM::PathInfoImpl {
protected:
  std::string urlReference(const KVLib::URL& url) override { return url.text(); }
};

// Asks soxi for the sample count. If it prints no number, stoull throws and the test fails.
std::uint64_t soxiFrames(const std::string& file) { return std::stoull(WaveTest::run("soxi -s '" + file + "'")); }

// Counts directory entries, so a temporary file left behind shows up as one too many.
std::size_t filesIn(const fs::path& dir) {
  return std::size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(SaverWrite, ADocumentReplacesItsTargetWholeOrNotAtAll) {
  ModelTest::Builder build;
  auto program = build.program({"Lead", {{"G", "s", {{"kick"}, {"snare"}, {"hat"}}}}});
  const fs::path dir = build.dir / "out";
  fs::create_directories(dir);
  const fs::path target = dir / "Bass.omprog";
  const std::string old = "the previous file\n";
  std::ofstream(target, std::ios::binary) << old;
  Plain planner;
  const std::size_t files = filesIn(dir);
  // Each limit cuts the write at a different point, from the first byte to either side of 2048.
  // The inner braces lift the limit before the checks. The program keeps the name Lead, since it
  // takes the target's name only once the write succeeds.
  for (rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(100), rlim_t(1000), rlim_t(2047), rlim_t(2049)}) {
    {
      FileSizeLimit cap(limit);
      EXPECT_ANY_THROW(OM::Saver::writeDocument(*program, KVLib::FS::Filename(target.string()), planner)) << limit;
    }
    EXPECT_EQ(slurp(target), old) << limit;
    EXPECT_EQ(filesIn(dir), files) << "no temporary file is left at " << limit;
    EXPECT_EQ(program->name(), "Lead");
  }
  OM::Saver::writeDocument(*program, KVLib::FS::Filename(target.string()), planner);
  EXPECT_EQ(program->name(), "Bass");
  const std::string text = slurp(target);
  EXPECT_GT(text.size(), 2049u) << "every limit above cut the document short";
  EXPECT_NE(text.find("om:name=\"Bass\""), std::string::npos);
  // xmllint exits with 0 only if the document is well-formed XML.
  EXPECT_EQ(std::system(("xmllint --noout '" + target.string() + "'").c_str()), 0);
  EXPECT_EQ(filesIn(dir), files);
}

TEST(SaverWrite, SampleFilesAreWavOrFlacThatOutsideToolsAccept) {
  ModelTest::Builder build;
  auto wave = build.wave("kick:5000");
  const fs::path dir = build.dir / "samples";
  fs::create_directories(dir);
  // The extension picks the container, in either case of letters, and both targets exist
  // beforehand so that replacing is covered too.
  for (const char* name : {"Kick.wav", "Kick.FLAC"}) {
    const fs::path target = dir / name;
    std::ofstream(target) << "old";
    OM::Saver::writeSampleFile(*wave, KVLib::FS::Filename(target.string()));
    EXPECT_EQ(soxiFrames(target.string()), 5000u) << name;
  }
  // The flac tool decodes the whole file, which shows that the upper-case extension really
  // produced FLAC data.
  EXPECT_EQ(std::system(("flac -s -t '" + (dir / "Kick.FLAC").string() + "'").c_str()), 0);
  EXPECT_EQ(filesIn(dir), 2u);
  {
    // 200 bytes cannot hold 5000 frames, so the write fails partway and must leave the earlier
    // file in place.
    FileSizeLimit cap(200);
    EXPECT_ANY_THROW(OM::Saver::writeSampleFile(*wave, KVLib::FS::Filename((dir / "Kick.wav").string())));
  }
  EXPECT_EQ(soxiFrames((dir / "Kick.wav").string()), 5000u) << "the old file stays whole";
  EXPECT_EQ(filesIn(dir), 2u);
}

} // namespace
