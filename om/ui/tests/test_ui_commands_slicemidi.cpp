// Sliced waves as Standard MIDI Files, read back by python3-mido and midicsv: one note per slice
// on its key, at ticks that fall on the slices' frames at the wave's tempo within one tick, note
// offs before note ons at one frame, channels, velocity, and names that stay in their folder.
#include "editortest.h"
#include "miditest.h"

#include <om/ui/commands/slicemidi.h>
#include <om/ui/core/product.h>
#include <om/ui/transfer/slicemidiselection.h>

#include <om/model/group.h>
#include <om/model/region.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace OM::Ui;
using ModelTest::seg;
using ModelTest::SegMode;

namespace {

struct Note {
  long tick;
  int status, key, velocity;
};

// mido's channel events, absolute ticks.
std::vector<Note> notesOf(const std::string& dump) {
  std::vector<Note> out;
  std::istringstream in(dump);
  std::string word;
  while (in >> word) {
    if (word != "event") {
      std::getline(in, word);
      continue;
    }
    Note n{};
    in >> n.tick >> n.status >> n.key >> n.velocity;
    out.push_back(n);
  }
  return out;
}

class SliceMidi : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    wave = build.wave("Loop:88200");
    ModelTest::setSegments(*wave, {seg(0, 22050, SegMode::Slice), seg(22050, 44100, SegMode::PinnedSlice),
                                   seg(44100, 66150, SegMode::Slice), seg(66150, 88200, SegMode::Slice),
                                   seg(0, 88200, SegMode::Forward, "loop")});
  }
  void setTempo(float t) { wave->info().tempo = t; }

  KVLib::Ref<OM::Wave> wave;
};

TEST_F(SliceMidi, NotesFallOnTheSlicesAtTheWavesTempo) {
  const std::vector<std::uint32_t> starts = {0, 22050, 44100, 66150};
  for (float tempo : {140.0f, 93.7f}) {
    SCOPED_TRACE(tempo);
    setTempo(tempo);
    const SliceMidiFile file = writeSliceMidiFile(editor(), wave, {}, Midi::Channel(0));
    EXPECT_EQ(std::filesystem::path(file.path).filename(), "Loop.mid");
    const std::string dump = MidiTest::dump(file.path);
    EXPECT_NE(dump.find("header 1 960 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("tempo 120"), std::string::npos) << "no tempo event";
    const std::vector<Note> notes = notesOf(dump);
    ASSERT_EQ(notes.size(), 8u) << dump;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const Note& n = notes[i];
      EXPECT_EQ(n.velocity, 84) << "(127 + 127) / 3";
      // Note off, then the next slice's note on, at each inner boundary.
      const bool on = i == 0 || i % 2 == 0;
      EXPECT_EQ(n.status, on ? 0x90 : 0x80) << i;
      const std::size_t slice = on ? i / 2 : (i - 1) / 2;
      EXPECT_EQ(n.key, int(60 + slice)) << "the slice layout's keys from 60";
      const double frame = on ? starts[slice] : starts[slice] + 22050.0;
      const double seconds = double(n.tick) * 60.0 / (double(tempo) * 960.0);
      EXPECT_NEAR(seconds * 44100.0, frame, 44100.0 * 60.0 / (tempo * 960.0)) << "within one tick: " << i;
    }
    EXPECT_EQ(notes[2].tick, tempo == 140.0f ? 1120 : std::lround(22050 * 93.7 * 960 / 2646000.0));
  }
  // midicsv agrees on the header and on the first note.
  setTempo(140);
  const SliceMidiFile file = writeSliceMidiFile(editor(), wave, {}, Midi::Channel(0));
  const std::string csv = WaveTest::run("midicsv '" + file.path + "' 2>&1");
  EXPECT_NE(csv.find("0, 0, Header, 1, 1, 960"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1, 2240, Note_on_c, 0, 62, 84"), std::string::npos) << csv;
  EXPECT_NE(csv.find("End_track"), std::string::npos);
}

TEST_F(SliceMidi, NoTempoAndNoneDetectedIsOneHundredTwenty) {
  const std::string silent = (build.dir / "Quiet.wav").string();
  WaveTest::run("sox -r 44100 -c 1 -n -b 16 '" + silent + "' trim 0 88200s 2>&1");
  auto quiet = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(silent), *build.context);
  ModelTest::setSegments(*quiet, {seg(0, 44100, SegMode::Slice), seg(44100, 88200, SegMode::Slice)});
  const std::vector<Note> notes = notesOf(MidiTest::dump(writeSliceMidiFile(editor(), quiet, {}, Midi::Channel(0)).path));
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[2].tick, 1920) << "one second at 120 is two beats";
}

TEST_F(SliceMidi, ChannelsAndGroups) {
  setTempo(120);
  struct Case {
    int channel, on, off;
  };
  for (const Case& c : {Case{3, 0x93, 0x83}, Case{16, 0x90, 0x80}}) {
    const std::vector<Note> notes =
        notesOf(MidiTest::dump(writeSliceMidiFile(editor(), wave, {}, Midi::Channel(c.channel)).path));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].status, c.on);
    EXPECT_EQ(notes[1].status, c.off);
  }
  // A group: only its regions that play a slice of this wave count, on their low keys and with
  // their velocities; a loop or another wave adds nothing.
  auto group = KVLib::makeRef<OM::Group>(std::string("G"));
  auto other = build.wave("Other:1000");
  auto add = [&](const KVLib::Ref<OM::Wave>& w, std::size_t range, int key, int highVelocity) {
    auto r = KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, w), OM::Mapping::Mode::Auto,
                                        std::nullopt,
                                        Midi::Bounds{{std::int8_t(key), 0}, {std::int8_t(key), std::int8_t(highVelocity)}},
                                        range);
    group->regions.push_back(r);
  };
  add(wave, 2, 40, 100);
  add(wave, 4, 41, 127);  // the loop
  add(other, 0, 42, 127);
  add(wave, 0, 43, 50);
  const std::vector<Note> notes = notesOf(MidiTest::dump(writeSliceMidiFile(editor(), wave, group, Midi::Channel(0)).path));
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].key, 43) << "slice 0 starts first";
  EXPECT_EQ(notes[2].key, 40);
  EXPECT_EQ(notes[0].velocity, 50) << "(100 + 50) / 3";
  // An empty group: the end of the track alone.
  const SliceMidiFile empty = writeSliceMidiFile(editor(), wave, KVLib::makeRef<OM::Group>(std::string("E")), Midi::Channel(0));
  EXPECT_TRUE(notesOf(MidiTest::dump(empty.path)).empty());
  EXPECT_EQ(std::filesystem::file_size(empty.path), 22u + 4u);
}

TEST_F(SliceMidi, NamesStayInTheirFolder) {
  const std::string long300(300, 'n');
  struct Case {
    std::string name, file;
  };
  const std::vector<Case> cases = {
      {"../x", ".._x.mid"}, {"a/b", "a_b.mid"}, {"..", "slices.mid"}, {long300, std::string(200, 'n') + ".mid"}};
  for (const Case& c : cases) {
    wave->setName(std::string(c.name));
    std::string folder;
    {
      const SliceMidiFile file = writeSliceMidiFile(editor(), wave, {}, Midi::Channel(0));
      folder = file.folder.name.str();
      const std::filesystem::path p(file.path);
      EXPECT_EQ(p.parent_path(), std::filesystem::path(folder)) << c.name;
      EXPECT_EQ(p.filename(), c.file);
      EXPECT_TRUE(std::filesystem::exists(p));
      EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_all)
          << "the folder is private";
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the record takes its folder along";
  }
}

TEST_F(SliceMidi, ASelectionKeepsItsFilesUntilTheNextOne) {
  setTempo(120);
  std::string first;
  {
    std::vector<SliceMidiFile> files;
    files.push_back(writeSliceMidiFile(editor(), wave, {}, Midi::Channel(0)));
    first = files.back().path;
    SliceMidiSelection selection(std::move(files));
    const auto paths =
        std::any_cast<std::vector<std::string>>(selection.data(KVUi::PlatformTransferable::FileFlavour::instance()));
    EXPECT_EQ(paths, std::vector<std::string>{first});
    EXPECT_TRUE(selection.isDataFlavourSupported(KVUi::PlatformTransferable::FileFlavour::instance()));
  }
  EXPECT_TRUE(std::filesystem::exists(first)) << "a drop target may still read it";
  {
    std::vector<SliceMidiFile> files;
    files.push_back(writeSliceMidiFile(editor(), wave, {}, Midi::Channel(0)));
    SliceMidiSelection second(std::move(files));
    EXPECT_FALSE(std::filesystem::exists(first)) << "the next selection lets it go";
  }
}

} // namespace
