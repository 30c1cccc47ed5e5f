// Preset stores over folders the tests lay out: listing (without opening a file), lazy loading,
// saving under the preset's name, and the writes that must never lose a file.
#include <kvplug/presets/presets.h>

#include <kvplug/param/presetvalues.h>

#include "../../kvlib/tests/testutil.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// The payload type of these tests. Defaulted equality compares both fields, and IniPreset::equal
// passes it on, so it decides whether a new value counts as a change.
struct Pad {
  std::int32_t level = 0;
  std::string comment;
  friend bool operator==(const Pad&, const Pad&) = default;
};

} // namespace

// The hooks through which the adaptor moves a Pad in and out of an ini document. Two special
// inputs let a test make either direction fail: a Fail key in [Global] on reading, and the comment
// "boom" on writing.
template <>
struct KVPlug::IniPreset<Pad> {
  static Pad make() { return {}; }
  // The current field goes in as the last argument of iniGet, so an absent key leaves the field as
  // it was. padFile writes no Comment, for example, and such a file loads with an empty comment.
  static void read(const KVLib::IniFile& doc, Pad& p) {
    // Thrown before a field is assigned, so a refused document leaves p as it was.
    if (doc.get("Global", "Fail")) throw std::invalid_argument("Could not match input: Fail");
    p.level = iniGet<PresetValue::Int>(doc, "Global", "Level", p.level);
    p.comment = iniGet<PresetValue::Text>(doc, "Global", "Comment", p.comment);
  }
  static void write(KVLib::IniFile& doc, const Pad& p) {
    // Thrown before the document is changed. The save tests use it to show that a failure while
    // the payload is written does not reach the file on disk.
    if (p.comment == "boom") throw std::runtime_error("write failed");
    iniSet<PresetValue::Int>(doc, "Global", "Level", p.level);
    iniSet<PresetValue::Text>(doc, "Global", "Comment", p.comment);
  }
  static bool equal(const Pad& a, const Pad& b) { return a == b; }
};

namespace {

using KVPlug::Preset;
using KVPlug::Presets;

// The static is built on first use and lives until the program ends, so it outlives the stores and
// presets that the tests build from it.
const KVPlug::SimpleInitFileDataAdaptor<Pad>& padAdaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<Pad> adaptor;
  return adaptor;
}

// The UTF-8 byte order mark. Saved files are compared byte for byte and start with it.
const std::string bom = "\xEF\xBB\xBF";

// The extra text lands after Level and before [Preset], so its keys belong to [Global]. It must
// bring its own line end, or the [Preset] header would join its last line.
std::string padFile(const std::string& name, int level, const std::string& extra = "") {
  return bom + "[Global]\nLevel=" + std::to_string(level) + "\n" + extra + "[Preset]\nName=" + name + "\n";
}

class PresetStore : public KVTest::TempDir {
protected:
  void put(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories((dir / rel).parent_path());
    writeFile(rel, bytes);
  }
  // Builds a separate store per call, so a test lays out its files first and calls this again to
  // read back what an earlier store saved.
  Presets store() const { return Presets(padAdaptor(), KVLib::FS::Filename(dir.string()), ".preset"); }
  // Paths of the regular files below the test folder, relative to it. They are sorted because
  // directory iteration has no fixed order. A space sorts before a dot, so "Bass (1).preset" comes
  // ahead of "Bass.preset".
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Keeps the store's own order, which the listing test depends on.
std::vector<std::string> names(const Presets& s) {
  std::vector<std::string> out;
  for (const auto& p : s.items()) out.push_back(p->name());
  return out;
}

} // namespace

// Six of the nine files are listed. b.txt and CAPS.PRESET have another extension, as the case must
// match, and .preset has no name in front of its extension.
TEST_F(PresetStore, ListsByDepthWithTheExactExtension) {
  put("a.preset", padFile("a", 1));
  put("b.txt", "x");
  put("CAPS.PRESET", padFile("CAPS", 1));
  put(".preset", padFile("dot", 1));
  // The explicit length is needed because the first byte is zero, where a plain C string would
  // end. The 13 bytes include the literal's own terminator.
  put("garbage.preset", std::string("\x00\x01\xFF\xFE garbage", 13));
  put("x/bad.preset", bom + "[Global]\nFail=1\n");
  put("x/c.preset", padFile("c", 1));
  put("x/y/a.preset", padFile("a", 2));
  put("z/a.preset", padFile("a", 3));
  Presets s = store();
  std::vector<std::string> n = names(s);
  ASSERT_EQ(n.size(), 6u);
  // Compared as sets, since the order among files of equal depth is left open. Positions 0 and 1
  // are the top folder, 2 to 4 the folders x and z, and 5 is x/y.
  EXPECT_EQ(std::set<std::string>(n.begin(), n.begin() + 2), (std::set<std::string>{"a", "garbage"}));
  EXPECT_EQ(std::set<std::string>(n.begin() + 2, n.begin() + 5), (std::set<std::string>{"a", "bad", "c"}));
  EXPECT_EQ(n[5], "a");  // the deepest folder last
  for (const auto& p : s.items()) EXPECT_FALSE(p->isLoaded());

  // Content the payload refuses is found when the payload is first needed, and changes nothing.
  auto bad = std::find_if(s.items().begin(), s.items().end(), [](const auto& p) { return p->name() == "bad"; });
  // The Fail key makes the payload's read throw. The preset stays unloaded and keeps the name
  // taken from its file.
  EXPECT_THROW((*bad)->ensureLoaded(), std::invalid_argument);
  EXPECT_FALSE((*bad)->isLoaded());
  EXPECT_EQ((*bad)->name(), "bad");
}

TEST_F(PresetStore, MissingFolderListsNothingAndIsNotCreated) {
  Presets s(padAdaptor(), KVLib::FS::Filename(path("none/deeper")), ".preset");
  EXPECT_EQ(s.size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path("none")));
  // An empty folder name is refused at construction, while a store built with no folder argument
  // is accepted and refuses at rescan.
  EXPECT_THROW(Presets(padAdaptor(), KVLib::FS::Filename(), ".preset"), std::invalid_argument);
  Presets bare(padAdaptor(), ".preset");
  EXPECT_THROW(bare.rescan(), std::invalid_argument);
}

TEST_F(PresetStore, ListingOpensNoFile) {
  for (int i = 0; i < 1000; ++i) put("p" + std::to_string(i) + ".preset", padFile("p", i));
  // Non-blocking, so that reading an empty queue returns an error and ends the loop in opened()
  // instead of hanging the test. The watch is added after the files are written, so writing them
  // leaves no events.
  const int fd = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, dir.c_str(), IN_OPEN), 0);
  Presets s = store();
  EXPECT_EQ(s.size(), 1000u);
  alignas(inotify_event) char buffer[64 * 1024];
  // Drains the queue, so a second call reports just the opens since the first.
  auto opened = [&] {
    std::set<std::string> names;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        names.insert(e->len ? std::string(e->name) : std::string());
        // Records vary in length: a fixed header followed by len bytes of zero-padded name. An
        // event on the watched folder itself has len 0, which is stored as the empty string.
        p += sizeof(inotify_event) + e->len;
      }
    return names;
  };
  // Listing the folder itself reports an open with no name; no file of it is opened.
  EXPECT_EQ(opened(), std::set<std::string>{""});
  s[7].ensureLoaded();
  EXPECT_EQ(opened().count(std::filesystem::path(s[7].locationText().str()).filename().string()), 1u);
  ::close(fd);
}

TEST_F(PresetStore, LoadingTakesTheStoredNameAndSavingMovesTheFile) {
  put("old.preset", padFile("New", 5, "Unknown=kept?\n"));
  Presets s = store();
  ASSERT_EQ(s.size(), 1u);
  // Until it is loaded, a preset is named after its file. Loading replaces that with the stored
  // Name, and this does not count as a modification.
  EXPECT_EQ(s[0].name(), "old");
  s[0].ensureLoaded();
  EXPECT_EQ(s[0].name(), "New");
  EXPECT_FALSE(s[0].isModified());
  EXPECT_EQ(std::any_cast<const Pad&>(s[0].value()).level, 5);

  // An explicit save writes even an unmodified preset. As the name is now "New", the content goes
  // to New.preset and old.preset disappears.
  s[0].save();
  EXPECT_EQ(files(), std::vector<std::string>{"New.preset"});
  EXPECT_EQ(readFile("New.preset"), bom + "[Global]\nComment=\nLevel=5\nUnknown=kept?\n[Preset]\nName=New\n");
  EXPECT_EQ(s[0].locationText().str(), path("New.preset"));
}

// Keys and sections from the future (or from another tool) survive load, edit and every later
// save, in the file's order; the payload's own keys are written as it has them now.
TEST_F(PresetStore, UnknownKeysAndSectionsSurviveEverySave) {
  // The keys of [Future] go in as z, a and come out as a, z: within a section the saved keys are
  // sorted. LevelCurve checks that a key which merely begins like Level is left alone.
  put("p.preset", bom + "[Future]\nz=1\na=2\n[Global]\nLevel=5\nLevelCurve=exp\n[Preset]\nAuthor=me\nName=p\n");
  Presets s = store();
  ASSERT_EQ(s.size(), 1u);
  s[0].ensureLoaded();
  s[0].setValue(std::any(Pad{9, "edited"}));
  s[0].save();
  // Stops after "Name=" so that the same text serves for both names, p and q.
  const std::string expected = bom + "[Future]\na=2\nz=1\n[Global]\nComment=edited\nLevel=9\nLevelCurve=exp\n"
                                     "[Preset]\nAuthor=me\nName=";
  EXPECT_EQ(readFile("p.preset"), expected + "p\n");
  // Renamed and saved again, and read back by a new store and saved from there.
  s[0].setName("q");
  s[0].save();
  EXPECT_EQ(readFile("q.preset"), expected + "q\n");
  Presets again = store();
  // Index 0 is q.preset because the rename moved the file; a leftover p.preset would make the
  // choice uncertain.
  again[0].ensureLoaded();
  again[0].setValue(std::any(Pad{1, "edited"}));
  again[0].save();
  EXPECT_EQ(readFile("q.preset"), bom + "[Future]\na=2\nz=1\n[Global]\nComment=edited\nLevel=1\nLevelCurve=exp\n"
                                        "[Preset]\nAuthor=me\nName=q\n");
}

TEST_F(PresetStore, SetValueCountsOnlyRealChanges) {
  put("a.preset", padFile("a", 1));
  Presets s = store();
  s[0].ensureLoaded();
  // Equal to what was loaded, level 1 and no comment, so the preset stays unmodified.
  s[0].setValue(std::any(Pad{1, ""}));
  EXPECT_FALSE(s[0].isModified());
  s[0].setValue(std::any(Pad{2, ""}));
  EXPECT_TRUE(s[0].isModified());

  const auto& a = padAdaptor();
  // Two empty values throw, whereas a real Pad compared with an empty value or an int is simply
  // unequal.
  EXPECT_THROW(a.equals(std::any(), std::any()), std::bad_any_cast);
  EXPECT_FALSE(a.equals(std::any(), std::any(Pad{})));
  EXPECT_FALSE(a.equals(std::any(1), std::any(Pad{})));
}

TEST_F(PresetStore, InsertedPresetsExistOnlyInMemoryUntilSaved) {
  Presets s(padAdaptor(), KVLib::FS::Filename(path("arp")), ".preset");
  auto p = s.insertPreset(0, KVLib::FS::Filename(path("arp/Fresh.preset")), std::any(Pad{3, "x"}), "Fresh");
  EXPECT_TRUE(p->isModified());
  EXPECT_FALSE(std::filesystem::exists(path("arp")));
  // The store holds one preset, so index 5 is past its end.
  EXPECT_THROW(s.insertPreset(5, KVLib::FS::Filename(path("arp/b.preset")), std::any(), "b"), std::out_of_range);
  s.saveAll();
  EXPECT_EQ(files(), std::vector<std::string>{"arp/Fresh.preset"});
  EXPECT_FALSE(p->isModified());
  // Lists the folder anew, so the value checked below comes from the file and not from the
  // inserted object.
  s.rescan();
  ASSERT_EQ(s.size(), 1u);
  s[0].ensureLoaded();
  EXPECT_EQ(std::any_cast<const Pad&>(s[0].value()), (Pad{3, "x"}));
}

TEST_F(PresetStore, SaveAllWritesModifiedPresetsOnly) {
  put("kept.preset", padFile("kept", 1, "Unknown=stays\n"));
  put("edited.preset", padFile("edited", 1));
  put("never.preset", padFile("never", 1, "Unknown=stays\n"));
  Presets s = store();
  // Leaves three states for saveAll: loaded and untouched, loaded and changed, and not loaded.
  for (auto& p : s.items())
    if (p->name() != "never") p->ensureLoaded();
  for (auto& p : s.items())
    if (p->name() == "edited") p->setValue(std::any(Pad{9, ""}));
  s.saveAll();
  EXPECT_NE(readFile("kept.preset").find("Unknown=stays"), std::string::npos);
  EXPECT_NE(readFile("never.preset").find("Unknown=stays"), std::string::npos);
  EXPECT_NE(readFile("edited.preset").find("Level=9"), std::string::npos);
}

TEST_F(PresetStore, NamesStayOneElementOfTheFolder) {
  // Slashes, backslash, tab, colon and question mark each become an underscore, while dots stay:
  // "../../escape" turns into ".._.._escape". A name that is empty, "." or ".." is refused.
  struct Case {
    const char* name;
    const char* file;  // empty: refused
  } cases[] = {
      {"../../escape", ".._.._escape.preset"},
      {"a/b\\c", "a_b_c.preset"},
      {"tab\there", "tab_here.preset"},
      {"Pad: warm?", "Pad_ warm_.preset"},
      {".hidden", ".hidden.preset"},
      {"", ""},
      {".", ""},
      {"..", ""},
  };
  for (const Case& c : cases) {
    Presets s(padAdaptor(), KVLib::FS::Filename(path("in")), ".preset");
    // The location x.preset is a placeholder, since save derives the file from the preset's name.
    auto p = s.insertPreset(0, KVLib::FS::Filename(path("in/x.preset")), std::any(Pad{}), c.name);
    if (!*c.file) {
      EXPECT_THROW(p->save(), std::invalid_argument) << c.name;
      EXPECT_FALSE(std::filesystem::exists(path("in"))) << c.name;
      continue;
    }
    p->save();
    EXPECT_EQ(files(), std::vector<std::string>{std::string("in/") + c.file}) << c.name;
    s.rescan();
    ASSERT_EQ(s.size(), 1u) << c.name;  // found again
    s[0].ensureLoaded();
    // The replacement affects the file name alone. The Name key holds the original text, so
    // loading restores it.
    EXPECT_EQ(s[0].name(), c.name);
    std::filesystem::remove_all(path("in"));
  }
}

TEST_F(PresetStore, ASaveNeverTakesAnotherPresetsFile) {
  put("Bass.preset", padFile("Bass", 1));
  put("Lead.preset", padFile("Lead", 2));
  Presets s = store();
  for (auto& p : s.items()) p->ensureLoaded();
  Preset& lead = *std::find_if(s.items().begin(), s.items().end(), [](auto& p) { return p->name() == "Lead"; })->get();
  lead.setName("Bass");
  // Bass.preset belongs to another preset, so the save takes the first free number and Lead.preset
  // goes away.
  lead.save();
  EXPECT_EQ(files(), (std::vector<std::string>{"Bass (1).preset", "Bass.preset"}));
  EXPECT_NE(readFile("Bass.preset").find("Level=1"), std::string::npos);
  // Saved again under the same name it keeps its own numbered file.
  lead.setValue(std::any(Pad{7, ""}));
  lead.save();
  EXPECT_EQ(files(), (std::vector<std::string>{"Bass (1).preset", "Bass.preset"}));

  // A new preset whose file name is taken does not overwrite it either.
  auto fresh = s.insertPreset(s.size(), KVLib::FS::Filename(path("Bass.preset")), std::any(Pad{8, ""}), "Bass");
  fresh->save();
  EXPECT_EQ(files(), (std::vector<std::string>{"Bass (1).preset", "Bass (2).preset", "Bass.preset"}));
  EXPECT_NE(readFile("Bass.preset").find("Level=1"), std::string::npos);
}

TEST_F(PresetStore, AFailedSaveLeavesTheOldFile) {
  put("a.preset", padFile("a", 1));
  Presets s = store();
  s[0].ensureLoaded();
  const std::string before = readFile("a.preset");

  // A payload of another type fails in the adaptor.
  Preset wrong(padAdaptor(), KVLib::FS::Filename(path("a.preset")), std::any(42), "a");
  EXPECT_THROW(wrong.save(), std::bad_any_cast);
  EXPECT_EQ(readFile("a.preset"), before);

  // A failing payload writer, with and without a rename.
  for (const char* name : {"a", "b"}) {
    s[0].setName(name);
    s[0].setValue(std::any(Pad{2, "boom"}));
    EXPECT_THROW(s[0].save(), std::runtime_error);
    EXPECT_EQ(readFile("a.preset"), before);
    EXPECT_EQ(s[0].locationText().str(), path("a.preset"));
    EXPECT_TRUE(s[0].isModified());
    EXPECT_EQ(files(), std::vector<std::string>{"a.preset"});  // no temporary file left
  }
}

TEST_F(PresetStore, WriteBackLogsFailuresAndWritesTheRest) {
  Presets s(padAdaptor(), KVLib::FS::Filename(path("w")), ".preset");
  s.insertPreset(0, KVLib::FS::Filename(path("w/one.preset")), std::any(Pad{1, ""}), "one");
  // The empty name cannot become a file name, so this preset fails to save. Sitting in the middle,
  // it shows that writeBack goes on to the next one.
  s.insertPreset(1, KVLib::FS::Filename(path("w/bad.preset")), std::any(Pad{}), "");
  s.insertPreset(2, KVLib::FS::Filename(path("w/two.preset")), std::any(Pad{2, ""}), "two");
  EXPECT_EQ(s.writeBack(), 1u);
  EXPECT_EQ(files(), (std::vector<std::string>{"w/one.preset", "w/two.preset"}));
  // Unlike writeBack, which returns the number of failures, saveAll lets the exception out.
  EXPECT_THROW(s.saveAll(), std::invalid_argument);
}

TEST_F(PresetStore, ReadsByteOrderMarksLineEndsAndUtf16) {
  const std::string body = "[Global]\r\nLevel=4\r\nComment=caf\xC3\xA9\r\n[Preset]\r\nName=Hand\r\n";
  put("plain.preset", body);
  put("marked.preset", bom + body);
  put("utf8.txt", body);
  const std::string cmd = "iconv -f UTF-8 -t UTF-16 " + path("utf8.txt") + " > " + path("wide.preset");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Presets s = store();
  // The source utf8.txt is not listed because of its extension.
  ASSERT_EQ(s.size(), 3u);
  for (auto& p : s.items()) {
    p->ensureLoaded();
    EXPECT_EQ(p->name(), "Hand");
    // The expected text is UTF-8 for the UTF-16 file too, and no carriage return is left in the
    // comment.
    EXPECT_EQ(std::any_cast<const Pad&>(p->value()), (Pad{4, "caf\xC3\xA9"})) << p->locationText().str();
  }
}
