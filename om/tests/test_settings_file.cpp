// "settings.ini": what reading takes from the file's texts, what saving writes, places, and how
// several objects share one file without losing each other's changes.
#include <om/settings/settings.h>

#include <kvlib/log/logger.h>
#include <kvlib/settings/inifile.h>
#include <kvlib/vfs/local.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using OM::Settings;
using OM::SettingsBase;
using Shape = KVPlug::Modulation::Curve::Shape;

// Fixture for tests on a "settings.ini" in a temporary folder. Creating a Settings object reads
// the file and destroying it writes back what was changed, so scope ends and reset() calls in the
// tests are steps of their own: they stand for the end of an instance.
class SettingsFile : public KVTest::TempDir {
protected:
  KVLib::FS::Filename folder() const { return KVLib::FS::Filename(dir.string()); }
  // Returned by pointer so that a test can choose when the destructor, and with it the write,
  // happens.
  std::unique_ptr<Settings> make() { return std::make_unique<Settings>(folder()); }
  // Parses the file anew on each call and without Settings, so a check sees what is on disk and
  // not what an object holds in memory.
  KVLib::IniFile onDisk() const {
    std::ifstream in(dir / "settings.ini");
    return KVLib::IniFile(in);
  }
  std::string value(const char* section, const char* key) const { return onDisk().get(section, key).value_or("<none>"); }
};

TEST_F(SettingsFile, FreshFolderGivesDefaultsAndTheFirstEndWritesEveryKey) {
  {
    auto s = make();
    // The cast limits the comparison to the SettingsBase part. A plain SettingsBase needs built-in
    // curve 0 put in first, since that is the curve a loaded object has; outputs and controllers
    // are checked separately below.
    EXPECT_EQ(static_cast<const SettingsBase&>(*s), [] {
      SettingsBase d;
      d.velocityCurve = OM::builtinVelocityCurve(0);
      return d;
    }());
    EXPECT_EQ(s->outputs, std::vector<std::uint8_t>(12, 2));
    for (const auto& c : s->externalControllers) EXPECT_EQ(c.controller, 0);
    for (const auto& c : s->externalControllers) EXPECT_EQ(c.offset, 0);
  }
  // Read after the scope above has closed: nobody called save(), so it was the destructor that
  // wrote the file.
  const KVLib::IniFile f = onDisk();
  EXPECT_EQ(f.get("Global", "Compat"), "30800");
  EXPECT_EQ(f.get("Global", "NumPaths"), "0");
  EXPECT_EQ(f.get("Global", "Velocity Curve"), "Linear");
  // Sixteen controllers with two keys each, XCtrl0 to XCtrl15 and XCtrlOffset0 to XCtrlOffset15.
  EXPECT_EQ(f.keys("External Controllers").size(), 32u);
  EXPECT_EQ(f.get("External Controllers", "XCtrlOffset15"), "0");
  // An automation factor of 0 is not written, so a fresh file has no keys in this section.
  EXPECT_TRUE(f.keys("AssignableAutomation Parameters").empty());
  // A setting added to or removed from this section changes the number, which has to be adjusted
  // along with it.
  EXPECT_EQ(f.keys("Settings").size(), 79u);
  // The packed form of 1280 x 1024: 1280 * 65536 + 1024.
  EXPECT_EQ(f.get("Settings", "UiSize"), "83887104");
  EXPECT_EQ(f.get("Settings", "Skin"), "default.skin");
  EXPECT_EQ(f.keys("Outputs").size(), 12u);
  EXPECT_EQ(f.get("Outputs", "Output11"), "2");
}

// One file text per row; the check sees the loaded object; the saved keys are those save() writes.
struct Row {
  const char* name;
  std::string file;
  // Runs on the loaded object before save(), so it sees what reading alone has produced.
  std::function<void(const Settings&)> check;
  std::vector<std::tuple<const char*, const char*, const char*>> saved;  // section, key, text
};

TEST_F(SettingsFile, ValuesReadAndWritten) {
  // Each row is independent of the others. Keys are given in several spellings on purpose, such as
  // octaveOffset and OctaveOffset, while the saved column uses the spelling that save() writes.
  const std::vector<Row> rows = {
      {"flag 1", "[Settings]\nSaveAllWavesInFXB=1\n", [](const Settings& s) { EXPECT_TRUE(s.saveAllWavesInFXB); },
       {{"Settings", "SaveAllWavesInFXB", "true"}}},
      // What did not read is written back as the file had it, not as the default the field kept.
      {"flag yes", "[Settings]\nSaveAllWavesInFXB=yes\nPreviewWaves=True\n",
       [](const Settings& s) {
         // "yes" is not taken as a flag, so the field stays false and the text stays in the file.
         // Compare the row above, where "1" is read and rewritten as "true".
         EXPECT_FALSE(s.saveAllWavesInFXB);
         EXPECT_TRUE(s.previewWaves);
       },
       {{"Settings", "SaveAllWavesInFXB", "yes"}, {"Settings", "PreviewWaves", "True"}}},
      {"clamps", "[Settings]\nOctaveOffset=9\nUndoQueueSize=500\nNumProcessingCores=0\nPreviewVolume=0x10\n",
       [](const Settings& s) {
         // Values outside the range move to its nearest end: 9 to 6, 500 to 100, 0 cores to 1. The
         // prefix in 0x10 makes it hexadecimal, hence 16, and the save writes it in decimal.
         EXPECT_EQ(s.octaveOffset, 6);
         EXPECT_EQ(s.undoQueueSize, 100);
         EXPECT_EQ(s.numProcessingCores, 1u);
         EXPECT_EQ(s.previewVolume, 16);
       },
       {{"Settings", "PreviewVolume", "16"}, {"Settings", "OctaveOffset", "6"}}},
      {"low clamp and trailing text", "[Settings]\noctaveOffset=-7\ndfdBufferSize=12abc\nflags=017\n",
       [](const Settings& s) {
         // -7 is raised to the low end, -3. "12abc" gives the number before the letters, and 017
         // is octal: 1 * 8 + 7 = 15.
         EXPECT_EQ(s.octaveOffset, -3);
         EXPECT_EQ(s.dfdBufferSize, 12u);
         EXPECT_EQ(s.flags, 15u);
       },
       {{"Settings", "DfdBufferSize", "12"}, {"Settings", "Flags", "15"}}},
      {"enumerations", "[Settings]\nnumVoices=300\nuiSize=83886848\nquality=7\nrenderQuality=3\nknobMode=258\n",
       [](const Settings& s) {
         // 300 is not a listed voice count and 7 is no quality, so both fields keep their defaults
         // and both texts survive the save. 258 is cut to its low eight bits, 258 - 256 = 2, which
         // is a valid knob mode and is therefore saved as 2.
         EXPECT_EQ(s.numVoices, SettingsBase::VoiceCount::Voices128);
         EXPECT_EQ(s.uiSize, SettingsBase::UiSize::Size1280x768);
         EXPECT_EQ(s.quality, OMEngine::Quality::Default);
         EXPECT_EQ(s.renderQuality, OMEngine::Quality::High);
         EXPECT_EQ(s.knobMode, KVPlug::KnobMode::Linear);
       },
       {{"Settings", "UiSize", "83886848"}, {"Settings", "NumVoices", "300"}, {"Settings", "Quality", "7"},
        {"Settings", "KnobMode", "2"}}},
      {"key bytes", "[Settings]\nautoMapLowKey=200\nautoMapHighKey=300\nsamplerMidiChannel=17\nsamplerMidiCC=5\n",
       [](const Settings& s) {
         // 200 is past 127 and gives 0. 300 is first cut to a byte, 300 - 256 = 44, which is in
         // range and is also what gets saved. Channel 17 is one past the last and leaves the
         // default of 16.
         EXPECT_EQ(s.autoMapLowKey, 0);
         EXPECT_EQ(s.autoMapHighKey, 44);
         EXPECT_EQ(s.samplerMidiChannel, 16);
         EXPECT_EQ(s.samplerMidiCC, 5);
       },
       {{"Settings", "AutoMapHighKey", "44"}, {"Settings", "SamplerMidiChannel", "17"}}},
      {"legacy names", "[Settings]\ninterpolation=4\nrenderInterpolation=9\nloadExistingWaveMatrixes=2\n",
       [](const Settings& s) {
         // The old names are read into the new fields, and the save replaces them: Interpolation=4
         // comes back as Quality=4 and the old key is gone. The 9 is no quality, so that field
         // keeps its default.
         EXPECT_EQ(s.quality, OMEngine::Quality::Higher);
         EXPECT_EQ(s.renderQuality, OMEngine::Quality::Default);
         EXPECT_EQ(s.loadExistingWaveMatrices, SettingsBase::LoadExisting::No);
       },
       {{"Settings", "Quality", "4"}, {"Settings", "Interpolation", "<none>"},
        {"Settings", "LoadExistingWaveMatrixes", "<none>"}}},
      {"unused keys stay as they were", "[Other]\na=b\n[Settings]\nmystery=1\n", [](const Settings&) {},
       {{"Other", "a", "b"}, {"Settings", "mystery", "1"}}},
      {"controllers", "[External Controllers]\nXCtrl0=7\nXCtrlOffset0=-5\nXCtrl1=128\nXCtrlOffset1=200\n",
       [](const Settings& s) {
         // An offset is a signed byte, so 200 reads as 200 - 256 = -56. A controller the file does
         // not mention has offset 0.
         EXPECT_EQ(s.externalControllers[0].controller, 7);
         EXPECT_EQ(s.externalControllers[0].offset, -5);
         EXPECT_EQ(s.externalControllers[1].controller, 128);
         EXPECT_EQ(s.externalControllers[1].offset, -56);
         EXPECT_EQ(s.externalControllers[2].offset, 0);
       },
       // "none" (128) is written too, so that it does not read back as controller 0.
       {{"External Controllers", "XCtrl1", "128"}, {"External Controllers", "XCtrlOffset0", "-5"}}},
      {"malformed keys keep their fields", "[External Controllers]\nXCtrl0=3\nXCtrlOffset0=abc\n"
       "[Global]\nVelocity Curve=Wobbly\n[Outputs]\nOutput0=4\nOutput1=6\n[Settings]\nPreviewVolume=50\n",
       [](const Settings& s) {
         // One bad key does not spoil its neighbours: the controller is read although its offset
         // is not, and Output1 is read although Output0 is refused.
         EXPECT_EQ(s.externalControllers[0].controller, 3);
         // The unreadable offset of a controller that the file does name is expected to be 64,
         // unlike the 0 of controllers that are absent from it.
         EXPECT_EQ(s.externalControllers[0].offset, 64);
         EXPECT_EQ(s.velocityCurve->shape, Shape::Linear);
         EXPECT_EQ(s.outputs[0], 2);
         EXPECT_EQ(s.outputs[1], 6);
         // Reading goes on to the end of the file after the malformed lines before it.
         EXPECT_EQ(s.previewVolume, 50);
       },
       {{"Outputs", "Output0", "4"}, {"Global", "Velocity Curve", "Wobbly"},
        {"External Controllers", "XCtrlOffset0", "abc"}}},
      // Counts and sizes below their range are its low end, not a wrapped huge number.
      {"negative counts", "[Settings]\nNumProcessingCores=-5\nDfdBufferSize=-1\nRexDLLFailed=-3\nLastCheck=- 4\n",
       [](const Settings& s) {
         // -5 becomes 1 because the range of the cores starts there, while the others start at 0.
         // "- 4" is different: with a blank after the sign it is no number, so its text is kept
         // instead of being replaced by 0.
         EXPECT_EQ(s.numProcessingCores, 1u);
         EXPECT_EQ(s.dfdBufferSize, 0u);
         EXPECT_EQ(s.rexDLLFailed, 0u);
         EXPECT_EQ(s.lastCheck, 0u);
       },
       {{"Settings", "NumProcessingCores", "1"}, {"Settings", "DfdBufferSize", "0"}, {"Settings", "LastCheck", "- 4"}}},
      {"automation factors", "[Global]\nCompat=30800\n[AssignableAutomation Parameters]\nAutoParam3=0.25\nAutoParam4=7\n",
       [](const Settings& s) {
         // A factor above 1 is lowered to 1 and saved like that. A factor that is absent reads as
         // 0, and the save does not add a key for it.
         EXPECT_FLOAT_EQ(s.automationOffsets[3], 0.25f);
         EXPECT_FLOAT_EQ(s.automationOffsets[4], 1.0f);
         EXPECT_FLOAT_EQ(s.automationOffsets[5], 0.0f);
       },
       {{"AssignableAutomation Parameters", "AutoParam3", "0.25"},
        {"AssignableAutomation Parameters", "AutoParam4", "1"},
        {"AssignableAutomation Parameters", "AutoParam5", "<none>"}}},
      {"automation of old files", "[Global]\nCompat=20100\n[AssignableAutomation Parameters]\nAutoParam70=0.5\n",
       [](const Settings& s) { EXPECT_FLOAT_EQ(s.automationOffsets[70], 0.0f); },
       {{"AssignableAutomation Parameters", "AutoParam70", "<none>"}}},
      {"user curve", "[Global]\nVelocity Curve=User\nVelocity Curve Steps=0,127,\n",
       [](const Settings& s) {
         // Two steps are spread over 128 points, so each covers 128 / 2 = 64 of them: points 0 to
         // 63 come from the first, and point 64 is where the second begins.
         EXPECT_EQ(s.velocityCurve->shape, Shape::User);
         EXPECT_EQ(s.velocityCurve->step, 64);
         EXPECT_EQ(int(s.velocityCurve->points[0]), 0);
         EXPECT_EQ(int(s.velocityCurve->points[64]), 127);
       },
       {{"Global", "Velocity Curve Steps", "0,127,"}}},
      {"user curve without steps", "[Global]\nVelocity Curve=User\n",
       [](const Settings& s) { EXPECT_EQ(s.velocityCurve->step, 1); }, {{"Global", "Velocity Curve", "User"}}},
      {"user curve of too many steps", std::string("[Global]\nVelocity Curve=User\nVelocity Curve Steps=") + []{
         // Builds 130 steps, two more than the curve has points, with the values 0 to 99 and then
         // 0 to 29.
         std::string t;
         for (int i = 0; i < 130; ++i) t += std::to_string(i % 100) + ",";
         return t;
       }(),
       [](const Settings& s) {
         // The step width stays at 1 rather than falling to 0, and the surplus is cut: the last
         // point is number 127, whose value is 127 % 100 = 27.
         EXPECT_EQ(s.velocityCurve->step, 1);
         EXPECT_EQ(int(s.velocityCurve->points[127]), 27);
       },
       {{"Global", "Velocity Curve", "User"}}},
      {"preset curve", "[Global]\nVelocity Curve=Exponential 2\n",
       [](const Settings& s) { EXPECT_EQ(s.velocityCurve.get(), OM::builtinVelocityCurve(2).get()); },
       {{"Global", "Velocity Curve", "Exponential 2"}, {"Global", "Velocity Curve Steps", "<none>"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The old file is removed first, so that nothing from the previous row can reach the next one.
    std::filesystem::remove(dir / "settings.ini");
    writeFile("settings.ini", row.file);
    {
      // The scope ends before the file is checked, so the table describes the state after both
      // save() and the destructor, which must not undo or add to the save.
      auto s = make();
      row.check(*s);
      s->save();
    }
    for (const auto& [section, key, text] : row.saved) EXPECT_EQ(value(section, key), text) << section << "/" << key;
  }
}

// Each kind of value at both ends of its range and one past each: a value at an end reads as
// itself, one past it as the end (clamped kinds), as 0 (key bytes) or not at all (the others,
// which keep their default while the save writes the file's text back). Shown by what the save
// writes back.
TEST_F(SettingsFile, ValuesAtTheEndsOfTheirRanges) {
  // Hides the Row of the test above; here one key and one saved text are enough.
  struct Row {
    const char* section;
    const char* key;
    const char* text;
    const char* saved;
  };
  // Saved text that differs from the input shows how the value was read. Offset 128 wraps to -128
  // and -129 to 127, since a signed byte holds just 256 values. 4294967296 is 2^32 and
  // 18446744073709551616 is 2^64, each one past its type, so the texts stay. -0.5 is raised to 0,
  // and a factor of 0 has no key.
  const Row rows[] = {
      // key bytes (default 1, 127, 0)
      {"Settings", "FixedKeyRange", "0", "0"},
      {"Settings", "FixedKeyRange", "127", "127"},
      {"Settings", "FixedKeyRange", "128", "0"},
      {"Settings", "FixedKeyRange", "-1", "0"},
      {"Settings", "AutoMapHighKey", "0", "0"},
      {"Settings", "SamplerMidiKey", "127", "127"},
      // bytes of a list: a controller 0..127 (default 0), a channel 0..16 (default 16, omni)
      {"Settings", "SamplerMidiCC", "127", "127"},
      {"Settings", "SamplerMidiCC", "128", "128"},
      {"Settings", "SamplerMidiChannel", "0", "0"},
      {"Settings", "SamplerMidiChannel", "16", "16"},
      {"Settings", "SamplerMidiChannel", "17", "17"},
      {"Settings", "SamplerMidiChannel", "-1", "-1"},
      // enumerations
      {"Settings", "LoadExistingWaves", "2", "2"},
      {"Settings", "LoadExistingWaves", "3", "3"},
      {"Settings", "LoadExistingWaves", "-1", "-1"},
      {"Settings", "MidiEditMode", "0", "0"},
      {"Settings", "MidiEditMode", "2", "2"},
      {"Settings", "MidiEditMode", "3", "3"},
      {"Settings", "SampleFolder", "0", "0"},
      {"Settings", "SampleFolder", "-1", "-1"},
      {"Settings", "KnobMode", "2", "2"},
      {"Settings", "KnobMode", "3", "3"},
      {"Settings", "Quality", "6", "6"},
      {"Settings", "Quality", "7", "7"},
      {"Settings", "ProgramChangeMode", "2", "2"},
      {"Settings", "ProgramChangeMode", "3", "3"},
      {"Settings", "PeaksInFolder", "2", "2"},
      {"Settings", "LoadOutputs", "0", "0"},
      {"Settings", "LoadOutputs", "3", "3"},
      {"Settings", "SampleFormat", "0", "0"},
      {"Settings", "SampleFormat", "4", "4"},
      {"Settings", "SampleFormat", "5", "5"},
      {"Settings", "UiSize", "67109632", "67109632"},     // 1024 x 768
      {"Settings", "UiSize", "125830200", "125830200"},   // 1920 x 1080
      {"Settings", "UiSize", "125830201", "125830201"},
      {"Settings", "NumVoices", "4096", "4096"},
      {"Settings", "NumVoices", "4097", "4097"},
      // clamped numbers
      {"Settings", "UndoQueueSize", "0", "0"},
      {"Settings", "UndoQueueSize", "100", "100"},
      {"Settings", "UndoQueueSize", "-1", "0"},
      {"Settings", "UndoQueueSize", "101", "100"},
      {"Settings", "OctaveOffset", "-3", "-3"},
      {"Settings", "OctaveOffset", "6", "6"},
      {"Settings", "OctaveOffset", "-4", "-3"},
      {"Settings", "OctaveOffset", "7", "6"},
      {"Settings", "PreviewVolume", "0", "0"},
      {"Settings", "PreviewVolume", "200", "200"},
      {"Settings", "PreviewVolume", "201", "200"},
      {"Settings", "NumProcessingCores", "1", "1"},
      {"Settings", "NumProcessingCores", "128", "128"},
      {"Settings", "NumProcessingCores", "129", "128"},
      // plain numbers: the type's own range, past it nothing is read
      {"Settings", "RexDLLFailed", "4294967295", "4294967295"},
      {"Settings", "RexDLLFailed", "4294967296", "4294967296"},
      {"Settings", "Flags", "0xFFFFFFFF", "4294967295"},
      {"Settings", "DfdBufferSize", "18446744073709551615", "18446744073709551615"},
      {"Settings", "DfdBufferSize", "18446744073709551616", "18446744073709551616"},
      {"Settings", "LastCheck", "0", "0"},
      // a controller byte and its signed offset byte
      {"External Controllers", "XCtrl5", "128", "128"},
      {"External Controllers", "XCtrl5", "255", "255"},
      {"External Controllers", "XCtrlOffset5", "127", "127"},
      {"External Controllers", "XCtrlOffset5", "-128", "-128"},
      {"External Controllers", "XCtrlOffset5", "128", "-128"},
      {"External Controllers", "XCtrlOffset5", "-129", "127"},
      // an automation factor 0..1
      {"AssignableAutomation Parameters", "AutoParam7", "1", "1"},
      {"AssignableAutomation Parameters", "AutoParam7", "1.5", "1"},
      {"AssignableAutomation Parameters", "AutoParam7", "-0.5", "<none>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.text);
    std::filesystem::remove(dir / "settings.ini");
    // Compat carries the same number that a fresh save writes, so the row is read as a current
    // file.
    writeFile("settings.ini", "[Global]\nCompat=30800\n[" + std::string(row.section) + "]\n" + row.key + "=" + row.text + "\n");
    // The temporary object is destroyed at the end of this statement, so its last write is done
    // before the file is read below.
    make()->save();
    EXPECT_EQ(value(row.section, row.key), row.saved);
  }
}

// The sampler's trigger controller and channel as the loaded object holds them: the last value of
// each range is taken, one past it leaves the field as it was and is logged.
TEST_F(SettingsFile, TheSamplerControllerAndChannelLoadUpToTheEndsOfTheirRanges) {
  // Declared before the handle, so it is destroyed after it: the callback refers to this vector.
  std::vector<std::string> logged;
  // Collects the text of every record the settings logger passes on, for the whole test. The saved
  // file cannot tell a value that was read from one refused and written back, so the log and the
  // fields are checked here.
  const KVLib::NotificationBinder::Handle heard(
      OM::settingsLogger().records().bind([&](const KVLib::Logger::Record& r) { logged.push_back(*r.text); }));
  const struct {
    const char* key;
    const char* text;
    int loaded;  // -1: the field keeps its value
  } rows[] = {
      {"SamplerMidiCC", "0", 0},       {"SamplerMidiCC", "127", 127},     {"SamplerMidiCC", "128", -1},
      {"SamplerMidiChannel", "0", 0},  {"SamplerMidiChannel", "16", 16},  {"SamplerMidiChannel", "17", -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.text);
    // Selects which of the two fields and defaults the rest of the round looks at.
    const bool cc = std::string_view(row.key) == "SamplerMidiCC";
    std::filesystem::remove(dir / "settings.ini");
    writeFile("settings.ini", "[Global]\nCompat=30800\n[Settings]\n" + std::string(row.key) + "=" + row.text + "\n");
    // Drops what the earlier rounds logged, including lines from the end of their objects, so the
    // count below covers this round alone.
    logged.clear();
    auto s = make();
    // Supplies the defaults to compare with, so the test does not repeat them as numbers.
    const SettingsBase fresh;
    EXPECT_EQ(cc ? s->samplerMidiCC : s->samplerMidiChannel,
              row.loaded < 0 ? (cc ? fresh.samplerMidiCC : fresh.samplerMidiChannel) : row.loaded);
    // Loaded again over another value: 16 is the channel's default, so only this tells it read.
    (cc ? s->samplerMidiCC : s->samplerMidiChannel) = 9;
    // Reads the unchanged file into the same object. A valid text replaces the 9, a refused one
    // leaves it.
    s->load();
    EXPECT_EQ(cc ? s->samplerMidiCC : s->samplerMidiChannel, row.loaded < 0 ? 9 : row.loaded);
    // Looks for the key and the refused text together, so lines about other matters are not
    // counted.
    const auto bad = std::count_if(logged.begin(), logged.end(), [&](const std::string& line) {
      return line.find(std::string(row.key) + " = \"" + row.text + "\" is not valid") != std::string::npos;
    });
    // A refused value is reported twice because the file is read twice, in the constructor and by
    // load().
    EXPECT_EQ(bad, row.loaded < 0 ? 2 : 0) << "once for each load";
  }
}

TEST_F(SettingsFile, GroupPalettes) {
  // Six digits give an opaque colour, so ff0000 becomes 0xFFFF0000; with eight digits the first
  // two are the alpha value. Blanks around a colour do not matter.
  writeFile("good.pal", "#ff0000\n  #8000ff00 \n");
  // The first line is a valid colour, so the test also shows that a file with one bad line is
  // refused as a whole.
  writeFile("bad.pal", "#0000ff\nmauve-ish\n");
  // The order matters, because one object goes through all cases: bad.pal must find the palette of
  // good.pal still loaded, while a missing file empties it.
  const struct {
    std::string file;
    std::vector<std::uint32_t> colours;
  } cases[] = {{path("good.pal"), {0xFFFF0000u, 0x8000FF00u}},
               {path("bad.pal"), {0xFFFF0000u, 0x8000FF00u}},  // rejected: the palette read before stays
               {path("missing.pal"), {}},
               // Refused before a byte is read: a FIFO would hold the start, a device never end.
               {path("fifo.pal"), {}},
               {"/dev/zero", {}},
               {path("missing.pal"), {}}};
  // Nobody writes to this FIFO, so opening it for reading in the usual way would block the test.
  ASSERT_EQ(::mkfifo(path("fifo.pal").c_str(), 0600), 0);
  writeFile("settings.ini", "[Settings]\nUseAlternateGroupPalette=true\nGroupPalette=" + path("good.pal") + "\n");
  auto s = make();
  for (const auto& c : cases) {
    writeFile("settings.ini", "[Settings]\nUseAlternateGroupPalette=true\nGroupPalette=" + c.file + "\n");
    // Reads the settings again in the same object, so the palette of the case before is the state
    // that the new file name meets.
    s->reload();
    // Has to stop the test when it fails, since the pointer is used in the next statement.
    ASSERT_NE(s->alternateGroupPalette(), nullptr);
    EXPECT_EQ(s->alternateGroupPalette()->colours, c.colours) << c.file;
  }
  // The file name is kept even though nothing could be loaded from it, so the choice is not lost.
  EXPECT_EQ(s->groupPalette.file, path("missing.pal"));
  // Turning the option off hides the palette without the file name having to be cleared.
  s->useAlternateGroupPalette = false;
  EXPECT_EQ(s->alternateGroupPalette(), nullptr);
}

TEST_F(SettingsFile, LowerCaseKeysAreFoundAndWrittenCapitalised) {
  // The section name is in lower case as well, so both the section and the key have to be matched
  // without regard to case.
  writeFile("settings.ini", "[settings]\nusePlaces=false\n");
  make()->save();
  const auto keys = onDisk().keys("Settings");
  // Searches the list of keys for the exact spelling, because a lookup by name might not show
  // which spelling the file has.
  EXPECT_NE(std::find(keys.begin(), keys.end(), "UsePlaces"), keys.end());
  EXPECT_EQ(value("Settings", "UsePlaces"), "false");
}

TEST_F(SettingsFile, Places) {
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  const std::string a = KVLib::URL::fromPath(path("a")).text();
  // Five kinds of place: a URL with an alias, the older Path key, a scheme that does not exist, a
  // folder that is missing and a text that is no valid URL.
  writeFile("settings.ini", "[Global]\nNumPaths=5\nURL0=" + a + "\nAlias0=Drums\nPath1=" + path("b") +
                                "\nURL2=nosuchscheme://x/y\nAlias2=Away\nURL3=" + a + "/gone\nURL4=%zz\n");
  {
    auto s = make();
    // All five stay in the list whether or not they can be opened; the entries are indexed below,
    // so a wrong count must end the test.
    ASSERT_EQ(s->places.size(), 5u);
    EXPECT_FALSE(s->places[4]->available());
    // An alias is shown in both forms. Without one, true gives the full path and false the last
    // part of it.
    EXPECT_EQ(s->places[0]->displayName(true), "Drums");
    EXPECT_EQ(s->places[0]->displayName(false), "Drums");
    EXPECT_EQ(s->places[1]->displayName(true), path("b"));
    EXPECT_EQ(s->places[1]->displayName(false), "b");
    EXPECT_FALSE(s->places[2]->available());
    EXPECT_FALSE(s->places[3]->available());
    // Leaves out the three places that are not available, and keeps the order of the other two.
    const auto urls = s->placeUrls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].str(), path("a"));
    EXPECT_EQ(urls[1].str(), path("b"));
    s->save();
  }
  // Places that could not be opened are written back as they were; the old Path key as URL.
  EXPECT_EQ(value("Global", "NumPaths"), "5");
  EXPECT_EQ(value("Global", "URL4"), "%zz");
  EXPECT_EQ(value("Global", "URL1"), KVLib::URL::fromPath(path("b")).text());
  EXPECT_EQ(value("Global", "Path1"), "<none>");
  EXPECT_EQ(value("Global", "URL2"), "nosuchscheme://x/y");
  EXPECT_EQ(value("Global", "Alias2"), "Away");
  EXPECT_EQ(value("Global", "URL3"), a + "/gone");

  // A gap ends the list; keys beyond the count are not read.
  writeFile("settings.ini", "[Global]\nNumPaths=3\nURL0=" + a + "\nURL1=" + a + "\n");
  // NumPaths says 3, but URL2 is missing, so reading stops after URL0 and URL1.
  EXPECT_EQ(make()->places.size(), 2u);
  writeFile("settings.ini", "[Global]\nNumPaths=1\nURL0=" + a + "\nURL1=" + a + "\nURL2=" + a + "\n");
  EXPECT_EQ(make()->places.size(), 1u);
}

TEST_F(SettingsFile, AnUnchangedObjectDoesNotWrite) {
  // Creates an object and destroys it at once, which is enough to write the complete file.
  make().reset();  // fills in the fresh file
  const auto before = std::filesystem::last_write_time(dir / "settings.ini");
  // Adds a section that Settings would not write by itself, so the text differs from what a file
  // built from the fields alone would hold.
  writeFile("settings.ini", readFile("settings.ini") + "[Extra]\nkept=1\n");
  const std::string text = readFile("settings.ini");
  // Loads and ends without a change; the whole text is compared afterwards, so even a different
  // order of keys would be noticed.
  make().reset();
  EXPECT_EQ(readFile("settings.ini"), text);
  (void)before;
}

TEST_F(SettingsFile, TwoObjectsChangingDifferentKeysLoseNothing) {
  // Both starts matter: in a fresh folder neither object has found a file, yet the second to end
  // must not write its defaults over what the first has just stored.
  for (bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "fresh folder" : "existing file");
    std::filesystem::remove(dir / "settings.ini");
    if (!fresh) make().reset();
    // Both objects load before either writes, so each holds an outdated copy of what the other is
    // about to change.
    auto a = make();
    auto b = make();
    a->previewVolume = 150;
    a->externalControllers[3].controller = 11;
    b->numVoices = SettingsBase::VoiceCount::Voices512;
    b->automationOffsets[9] = 0.5f;
    // When a ends, its own voice count is still the old one. Keeping the 512 that b has just
    // written requires a to merge its changes into the file as it is now.
    b.reset();
    a.reset();
    auto c = make();
    EXPECT_EQ(c->previewVolume, 150);
    EXPECT_EQ(c->externalControllers[3].controller, 11);
    EXPECT_EQ(c->numVoices, SettingsBase::VoiceCount::Voices512);
    EXPECT_FLOAT_EQ(c->automationOffsets[9], 0.5f);
  }
}

// Instances in two hosts start and end over and over, each changing keys of its own.
TEST_F(SettingsFile, TwoProcessesLoseNoChange) {
  // Writes the file before the processes start, so they compete over changes and not over its
  // first creation.
  make().reset();
  constexpr int rounds = 20;
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      try {
        for (int i = 0; i < rounds; ++i) {
          Settings s(folder());
          // The first child sets factors 0 to 19 and the second 20 to 39, so no key is written by
          // both. The object ends with each round, which makes 20 loads and 20 writes per child.
          s.automationOffsets[std::size_t(c * rounds + i)] = 0.5f;
        }
      } catch (...) {
        code = 1;
      }
      // Leaves without running destructors or exit handlers: the child is a copy of the test
      // program and must neither clean up the fixture nor go on with further tests.
      _exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // The children cannot report through the test framework of the parent, so a failure reaches it
    // as an exit code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto s = make();
  // A single lost update would show as a factor of 0 among these forty.
  for (int j = 0; j < 2 * rounds; ++j) EXPECT_FLOAT_EQ(s->automationOffsets[std::size_t(j)], 0.5f) << j;
}

TEST_F(SettingsFile, AFailedWriteLeavesTheOldFile) {
  make()->save();
  const std::string before = readFile("settings.ini");
  auto s = make();
  // Makes the new file longer than the limit of 1024 bytes set below, so the write breaks off part
  // of the way.
  s->skin = std::string(4096, 'x');
  // Writes beyond the limit fail with EFBIG instead of a signal.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Starts from the old limits and lowers the soft one alone. The hard limit stays, so the old
  // value can be restored without privileges.
  struct rlimit small = old;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_ANY_THROW(s->save());
  // The limit holds for the whole process, so it is lifted before anything else has to write a
  // file.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(readFile("settings.ini"), before);
  // Goes back to the value that is on disk, so the destructor finds no change to write.
  s->skin = "default.skin";
}

TEST(SettingsFolder, TheProductFolderOfTheUsersData) {
  // No "settings.ini" lies beside the test program.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A std::string must not be built from a null pointer, so an unset HOME becomes an empty text.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // An XDG_DATA_HOME that is set but empty counts as unset, and the folder under the home
  // directory is used.
  const std::string expected = (xdg && *xdg ? std::string(xdg) : home + "/.local/share") + "/Ombrix";
  EXPECT_EQ(Settings::folder().str(), expected);
}

// A settings.ini in UTF-16 with what UTF-16 cannot carry (a lone surrogate, an odd last byte)
// reads every value, and the instance's end writes none back as a default.
TEST_F(SettingsFile, FlawedUtf16LosesNoValue) {
  // Encodes ASCII text as little-endian UTF-16: the byte order mark FF FE, then each character
  // followed by a zero byte. Characters beyond ASCII would come out wrong.
  const auto utf16 = [](const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) out += std::string{c, '\0'};
    return out;
  };
  // The bytes 00 D8 are the unit 0xD800, the first half of a pair without its second; the length
  // is given because the first byte is zero. substr(2) removes the second byte order mark, and the
  // final byte makes the length odd.
  writeFile("settings.ini", utf16("[Settings]\nSkin=a") + std::string("\x00\xD8", 2) +
                                utf16("b\nPreviewVolume=42\nUndoQueueSize=7\n").substr(2) + "\x01");
  {
    auto s = make();
    EXPECT_EQ(s->previewVolume, 42);
    EXPECT_EQ(s->undoQueueSize, 7);
    // The lone surrogate becomes U+FFFD, the bytes EF BF BD. The literal is split because the b
    // would otherwise be read as a further hexadecimal digit.
    EXPECT_EQ(s->skin, "a\xEF\xBF\xBD" "b");
  }
  EXPECT_EQ(value("Settings", "PreviewVolume"), "42");
  EXPECT_EQ(value("Settings", "UndoQueueSize"), "7");
}

// Whatever lies at the name, the instrument starts with the defaults: a file that cannot be read
// is set aside under a dated name, anything else is left alone, one line says which, and no
// file is written there until the user saves the settings.
TEST_F(SettingsFile, WhatCannotBeReadNeverStopsTheStart) {
  // What should have happened to the thing found at the name: it was renamed, or it is still there
  // untouched.
  enum Outcome { SetAside, LeftAlone };
  const struct {
    const char* what;
    // Puts the obstacle in place. It runs once the folder has been emptied, so it can rely on the
    // name being free.
    std::function<void()> plant;
    Outcome outcome;
    bool asNobody = false;  // read by a user the file's permissions keep out (root reads anything)
  } cases[] = {
      {"10 MB file", [this] { writeFile("settings.ini", "[Settings]\nPreviewVolume=42\n" + std::string(10 << 20, ';')); },
       SetAside},
      {"FIFO", [this] { ASSERT_EQ(::mkfifo(path("settings.ini").c_str(), 0600), 0); }, LeftAlone},
      {"link to /dev/zero", [this] { std::filesystem::create_symlink("/dev/zero", dir / "settings.ini"); },
       LeftAlone},
      {"link to a FIFO",
       [this] {
         ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
         std::filesystem::create_symlink(dir / "fifo", dir / "settings.ini");
       },
       LeftAlone},
      {"folder", [this] { std::filesystem::create_directories(dir / "settings.ini" / "x"); }, LeftAlone},
      {"unreadable",
       [this] {
         writeFile("settings.ini", "[Settings]\nPreviewVolume=42\n");
         std::filesystem::permissions(dir / "settings.ini", std::filesystem::perms::none);
       },
       SetAside, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away files renamed in the case before, which would otherwise be counted again.
    // Symbolic links are removed themselves and are not followed.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    c.plant();
    // symlink_status() looks at the link and not at its target, so a link that was replaced or
    // opened up is noticed later.
    const auto before = std::filesystem::symlink_status(dir / "settings.ini").type();
    // Gives its result as text and uses no test macros, because it may run in a child process
    // whose failures the parent would not see. The result is the one logged line, or a description
    // of what went wrong.
    const auto run = [&]() -> std::string {
      std::vector<std::string> logged;
      KVLib::NotificationBinder::Handle h = OM::settingsLogger().records().bind(
          [&](const KVLib::Logger::Record& r) { logged.push_back(*r.text); });
      {
        Settings s(folder());
        // The planted files that hold a setting have the volume 42, so 100 shows that nothing was
        // taken from them.
        if (s.previewVolume != 100 || s.numVoices != SettingsBase::VoiceCount::Voices128) return "not the defaults";
        s.previewVolume = 150;  // a change that only a save by the user writes
      }
      // Counted after the object has ended, so a second message from its destructor would be
      // noticed too.
      if (logged.size() != 1) return "logged " + std::to_string(logged.size()) + " lines";
      return logged[0];
    };
    std::string line;
    // Root can read a file without any permissions, so the case needs another user. A test that
    // already runs as an ordinary user can do it directly.
    if (c.asNobody && ::geteuid() == 0) {
      // The child must be able to rename the file, which takes write permission on the folder and
      // not on the file.
      std::filesystem::permissions(dir, std::filesystem::perms::all);
      int pipe[2];
      ASSERT_EQ(::pipe(pipe), 0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(pipe[0]);
        // The group has to go first: after setuid() the process no longer has the right to change
        // it. Exit code 2 makes the check in the parent fail.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
        const std::string got = run();
        (void)!::write(pipe[1], got.data(), got.size());
        _exit(0);
      }
      ::close(pipe[1]);
      char buffer[4096];
      // Reads until the pipe is closed. That works because the parent has closed its own write
      // end, and it comes before waitpid(), so a child with much to write is not left blocked.
      for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) line.append(buffer, std::size_t(n));
      ::close(pipe[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      line = run();
    }
    const std::string name = path("settings.ini");
    // rfind() with position 0 tests whether the line starts with the text.
    EXPECT_EQ(line.rfind(name + " could not be read (", 0), 0u) << line;
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().filename().string().rfind("settings.ini.unreadable-", 0) == 0) aside.push_back(e.path().filename());
    if (c.outcome == SetAside) {
      ASSERT_EQ(aside.size(), 1u);
      // The time in the name is not predictable, so the length is compared with that of a sample:
      // eight digits for the date, a dash and six for the time.
      EXPECT_EQ(aside[0].size(), std::string("settings.ini.unreadable-20240131-235959").size()) << aside[0];
      EXPECT_NE(line.find("it was renamed " + aside[0] + " and the defaults are used"), std::string::npos) << line;
      // The changed volume of 150 must not have created a new file when the object ended.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "settings.ini"))) << "written without a save";
    } else {
      EXPECT_TRUE(aside.empty());
      EXPECT_NE(line.find("it was left alone and the defaults are used"), std::string::npos) << line;
      // The object at the name is still of the kind found before the start, for example a FIFO or
      // a link.
      EXPECT_EQ(std::filesystem::symlink_status(dir / "settings.ini").type(), before);
    }
    // Never a save over the link to the machine's /dev/zero: that a link to what is no file is
    // replaced, not written through, is shown with the FIFO.
    if (c.asNobody || before == std::filesystem::file_type::directory || std::string(c.what) == "link to /dev/zero")
      continue;
    // The user's save writes a new file in its place, which the next start reads; what a link
    // pointed at stays as it was.
    {
      Settings s(folder());
      s.previewVolume = 150;
      s.save();
    }
    // After the save a plain file lies at the name, where there was a FIFO, a link to one, or
    // nothing since the file was set aside.
    EXPECT_EQ(std::filesystem::symlink_status(dir / "settings.ini").type(), std::filesystem::file_type::regular);
    // The default is 100, so 150 can have come from nowhere but the new file.
    EXPECT_EQ(make()->previewVolume, 150);
    // Applies to the case with the link: its target is still a FIFO, so the save replaced the link
    // and did not write through it.
    if (std::filesystem::exists(std::filesystem::symlink_status(dir / "fifo"))) {
      EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
    }
  }
}

TEST_F(SettingsFile, FolderTakenByAFileStartsWithTheDefaults) {
  writeFile("taken", "x");
  {
    // The folder itself is a regular file here, so there is nothing to read and no place to write;
    // the constructor must cope with that and not throw.
    Settings s(KVLib::FS::Filename(path("taken")));
    EXPECT_EQ(s.previewVolume, 100);
  }
  // Checked after the object has ended, so neither its start nor its end has touched the file.
  EXPECT_EQ(readFile("taken"), "x");
}

// Keys and sections that these settings do not know (a newer version's, another tool's) are
// carried through every save, the user's "Save settings" included; the known ones are written
// in the file's own spelling rules, and places and offsets the user removed go.
TEST_F(SettingsFile, UnknownKeysSurviveEverySave) {
  const std::string a = KVLib::URL::fromPath(std::string_view(dir.string())).text();
  // Mixes known and unknown keys in the same sections. AutoParamX and OutputNames begin like known
  // keys but have no number at the end, so they must not be dropped with the numbered ones.
  const std::string stored = "[Global]\nNumPaths=2\nURL0=" + a + "\nURL1=" + a + "\nfutureGlobal=7\n"
                            "[Mystery]\nfutureKey=yes\nsecond=2\n"
                            "[Settings]\npreviewvolume=42\nFutureSetting=on\nAardvark=1\n"
                            "[AssignableAutomation Parameters]\nAutoParam5=0.5\nAutoParamX=keep\n"
                            "[Outputs]\nOutput0=1\nOutputNames=A|B\n";
  // Goes through both ways of writing, an explicit save() and the destructor alone, each from the
  // same stored text.
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "save" : "end of the instance");
    writeFile("settings.ini", stored);
    {
      auto s = make();
      EXPECT_EQ(s->previewVolume, 42);
      // Changes a known key in both rounds, so that the end of the instance has something to write
      // as well.
      s->undoQueueSize = whole ? 12 : 13;
      // Removes the second place: the count must fall to 1 and its URL1 must disappear, not stay
      // behind as an unknown key.
      s->places.pop_back();
      // A factor of 0 is stored by leaving the key out, so the AutoParam5 of the file has to be
      // removed.
      s->automationOffsets[5] = 0;
      if (whole) s->save();
    }
    const KVLib::IniFile f = onDisk();
    EXPECT_EQ(f.get("Mystery", "futureKey").value_or(""), "yes");
    // Compares the whole list, so the order of unknown keys is kept and none is added.
    EXPECT_EQ(f.keys("Mystery"), (std::vector<std::string>{"futureKey", "second"}));
    EXPECT_EQ(f.get("Global", "futureGlobal").value_or(""), "7");
    EXPECT_EQ(f.get("Settings", "FutureSetting").value_or(""), "on");
    EXPECT_EQ(f.get("Settings", "Aardvark").value_or(""), "1");
    EXPECT_EQ(f.get("AssignableAutomation Parameters", "AutoParamX").value_or(""), "keep");
    EXPECT_EQ(f.get("Outputs", "OutputNames").value_or(""), "A|B");
    EXPECT_EQ(f.get("Settings", "UndoQueueSize").value_or(""), whole ? "12" : "13");
    EXPECT_EQ(f.get("Global", "NumPaths").value_or(""), "1");
    EXPECT_FALSE(f.get("Global", "URL1"));
    EXPECT_FALSE(f.get("AssignableAutomation Parameters", "AutoParam5"));
    // A whole save spells the known keys its own way.
    if (whole) {
      // The file was stored with previewvolume in lower case; the search is for exact text and so
      // shows the new spelling.
      EXPECT_NE(readFile("settings.ini").find("PreviewVolume=42"), std::string::npos);
    }
  }
}

} // namespace
