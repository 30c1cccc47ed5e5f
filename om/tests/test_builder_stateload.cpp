// State streams read back: saved states in each wave mode come back as the same model and are
// written again as the same bytes; damaged and hostile streams fail with their messages and
// keep what was read before; streams of the older layout, built by hand, load.
#include "modeltest.h"

#include <om/files/builder.h>
#include <om/files/statechunk.h>
#include <om/loader/loader.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/riff.h>
#include <kvlib/io/writer.h>
#include <kvlib/text/utf.h>

#include "filetest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using FileTest::slurp;

namespace {

namespace fs = std::filesystem;
using KVLib::IO::ChunkWriter;
using KVLib::IO::Writer;

// Takes the state by non-const reference because saving also reports back: the fixture leaves
// state.files alone, and the tests read from it after a save which files were put beside the
// project. With whole false the stream carries no instance id. The bytes come back as a string, so
// that tests can compare, search, cut and patch them.
std::string save(const OM::Bank& bank, bool whole, OM::StateSave& state) {
  KVLib::IO::ByteStream out;
  OM::saveState(out, bank, whole, state);
  return std::string(out.data().begin(), out.data().end());
}

// The bytes a writer built by the callback produces.
template <typename F>
std::string bytes(F&& build) {
  // The callback writes into a local stream. The inner scope flushes the writer and ends it before
  // the bytes are copied out, so the copy does not depend on anything the writer may still hold.
  KVLib::IO::ByteStream out;
  {
    Writer w(out);
    build(w);
    w.flush();
  }
  return std::string(out.data().begin(), out.data().end());
}

// Writes the payload as it is, with no terminating zero added. Callers that need one put it into
// the view with an explicit length, as in std::string("Sine\0", 5). The chunk ends when c leaves
// its scope.
void text(Writer& w, KVLib::fourcc id, std::string_view t) {
  ChunkWriter c(w, id);
  w.write(t.data(), t.size());
}
// The type of the argument decides the payload's width, which is why callers spell it out:
// std::int32_t(1) gives four bytes and std::int64_t(0) eight. A bare literal would take whatever
// width its own type has.
template <typename T>
void value(Writer& w, KVLib::fourcc id, T v) {
  ChunkWriter c(w, id);
  w.write(v);
}
// The location a wave or item begins with. The id "url\0" holds a zero byte, so it goes in through
// a view of length 4; a view made from the bare literal would stop after three characters.
void fileChunk(Writer& w, std::string_view url) {
  ChunkWriter f(w, "file");
  text(w, KVLib::fourcc(std::string_view("url\0", 4)), url);
  value(w, "time", std::int64_t(0));
  value(w, "size", std::int64_t(0));
}

// A bank with one matrix, three waves and one performance, and the settings to save and load it.
// The matrix brings kick and snare as waves 0 and 1, and hat follows as wave 2; tests rely on this
// order when they check references by position. The loaded banks borrow build's context through
// loadSettings(), so keep the fixture alive while they are in use.
struct Fixture {
  ModelTest::ProductBuses buses;
  ModelTest::Builder build;
  OM::SettingsBase settings;
  OM::StateSave state;
  KVLib::Ref<OM::Bank> bank = KVLib::makeRef<OM::Bank>();

  Fixture() {
    auto matrix = build.matrix({"Grid", 2, 1, {"kick", "snare"}});
    auto& kick = *build.waves.at("kick");
    // Both segments lie inside the bounds set below, and those inside the wave's 1000 frames: 5 <=
    // 10..500, 600..900 <= 990. The segments differ in mode and name and only the first has a
    // crossfade, so loops that changed places would show in the comparison.
    ModelTest::setSegments(kick, {ModelTest::seg(10, 500, ModelTest::SegMode::Forward, "sus"),
                                  ModelTest::seg(600, 900, ModelTest::SegMode::Slice, "b")});
    kick.info().loops[0].xfade = 7;
    kick.info().start = 5;
    kick.info().end = 990;
    kick.info().tempo = 120.5f;
    bank->addWaveMatrix(matrix);
    bank->addWave(build.wave("hat"));
    auto perf = build.performance({"Perf", {{0, "<none>"}}});
    bank->addPerformance(perf);
    bank->currentPerformance = perf;
    state.settings = &settings;
    state.instanceId = "0123456789abcdef0123456789abcdef";
    state.productName = "Ombrix";
    state.viewState = {1, 2, 3};
  }

  // Copies the host directory and product name as they are at the time of the call. A test that
  // saves beside the project must therefore set state.hostDirectory before it calls this, or the
  // load would look for the wave files elsewhere. findMissing stays unset, so nobody is asked
  // about files that are gone.
  OM::StateLoad loadSettings() {
    OM::StateLoad load;
    load.settings = &settings;
    load.hostDirectory = state.hostDirectory;
    load.productName = state.productName;
    load.waveContext = build.context.get();
    return load;
  }

  // Exceptions of loadState pass through to the test. What the stream says besides the bank (id,
  // version, view state, own and missing files) ends up in l, so a test that checks these passes
  // its own; the overload below drops them.
  KVLib::Ref<OM::Bank> load(const std::string& stream, OM::StateLoad& l) {
    auto loaded = KVLib::makeRef<OM::Bank>();
    KVLib::IO::ByteInStream in(stream.data(), std::int64_t(stream.size()));
    OM::loadState(in, *loaded, l);
    return loaded;
  }
  KVLib::Ref<OM::Bank> load(const std::string& stream) {
    OM::StateLoad l = loadSettings();
    return load(stream, l);
  }
  // The failure's text, with what was read before it left in the bank.
  std::string failure(const std::string& stream, KVLib::Ref<OM::Bank>* keep = nullptr) {
    // The bank is made outside the try block, so it survives the exception with whatever was read
    // before it. An empty result means the load went through, and keep is filled in both cases;
    // some tests use this to get the loaded bank and the verdict from one call.
    auto loaded = KVLib::makeRef<OM::Bank>();
    OM::StateLoad l = loadSettings();
    KVLib::IO::ByteInStream in(stream.data(), std::int64_t(stream.size()));
    std::string what;
    try {
      OM::loadState(in, *loaded, l);
    } catch (const std::exception& e) {
      what = e.what();
    }
    if (keep) *keep = loaded;
    return what;
  }
};

// Compares wave by wave at the same position. fromState is what the waves of b are expected to
// say, not those of a. A failed ASSERT leaves only this function, so the calling test goes on to
// its next check.
void expectSameWaves(const OM::Bank& a, const OM::Bank& b, bool fromState) {
  ASSERT_EQ(a.waves.size(), b.waves.size());
  for (std::size_t i = 0; i < a.waves.size(); ++i) {
    const OM::Wave& x = *a.waves[i];
    const OM::Wave& y = *b.waves[i];
    SCOPED_TRACE(x.name());
    EXPECT_EQ(x.url(), y.url());
    EXPECT_EQ(x.name(), y.name());
    EXPECT_EQ(x.fileInfo(), y.fileInfo());
    EXPECT_EQ(x.info().frames, y.info().frames);
    EXPECT_EQ(x.info().start, y.info().start);
    EXPECT_EQ(x.info().end, y.info().end);
    EXPECT_FLOAT_EQ(x.info().tempo, y.info().tempo);
    ASSERT_EQ(x.info().loops.size(), y.info().loops.size());
    for (std::size_t k = 0; k < x.info().loops.size(); ++k) {
      EXPECT_EQ(x.info().loops[k], y.info().loops[k]);
      EXPECT_EQ(x.info().loops[k].name, y.info().loops[k].name);
    }
    EXPECT_EQ(y.fromState(), fromState);
    // In this block a and b are sample blocks and hide the two banks. The frame counts are
    // asserted first, because std::equal takes its length from a alone and would read past a
    // shorter b.
    const auto a = x.read(0, x.info().frames), b = y.read(0, y.info().frames);
    ASSERT_EQ(a.frames(), b.frames());
    EXPECT_TRUE(std::equal(a[0], a[0] + a.frames(), b[0])) << "the same samples";
  }
}

// Holds for banks with exactly one matrix and one performance, as the fixture builds them; a test
// that adds "Perf 2" must compare its items itself. The cells are compared by pointer: cell (0, 0)
// must be wave 0 of the loaded bank and cell (1, 0) wave 1.
void expectSameItems(const OM::Bank& a, const OM::Bank& b) {
  ASSERT_EQ(b.waveMatrices.size(), 1u);
  const OM::WaveMatrix& m = *b.waveMatrices[0];
  EXPECT_EQ(m.name(), a.waveMatrices[0]->name());
  EXPECT_EQ(m.url(), a.waveMatrices[0]->url());
  // Cells name the waves of the loaded bank, not copies.
  EXPECT_EQ(m.cell(0, 0).wave(), b.waves[0].get());
  EXPECT_EQ(m.cell(1, 0).wave(), b.waves[1].get());
  ASSERT_EQ(b.performances.size(), 1u);
  EXPECT_EQ(b.performances[0]->name(), "Perf");
  EXPECT_EQ(b.currentPerformance.get(), b.performances[0].get());
}

// Runs a save, a load and a second save for each way of keeping waves: by location, inside the
// stream, and as files beside the project. Waves by location stay tied to their file, while the
// other two modes give waves that count as coming from the state.
TEST(StateLoad, WholeStatesComeBackInEveryWaveMode) {
  struct Mode {
    const char* name;
    bool all, project;
    bool fromState;
  };
  for (const Mode mode : {Mode{"reference", false, false, false}, Mode{"embedded", true, false, true},
                          Mode{"beside the project", true, true, true}}) {
    SCOPED_TRACE(mode.name);
    Fixture f;
    f.settings.saveAllWavesInFXB = mode.all;
    f.settings.saveWavesInProject = mode.project;
    // Set ahead of both the save and loadSettings(), which copies it, so that both sides agree on
    // where the wave files lie.
    if (mode.project) f.state.hostDirectory = (f.build.dir / "project").string();
    // Only the stream holds a repeat count: the documents naming the wave keep it.
    f.build.waves.at("kick")->info().loops[0].repeats = 3;
    const std::string first = save(*f.bank, true, f.state);
    OM::StateLoad l = f.loadSettings();
    const auto loaded = f.load(first, l);
    expectSameWaves(*f.bank, *loaded, mode.fromState);
    expectSameItems(*f.bank, *loaded);
    EXPECT_EQ(l.instanceId, f.state.instanceId);
    ASSERT_TRUE(l.viewState);
    EXPECT_EQ(*l.viewState, f.state.viewState);
    EXPECT_EQ(l.version, OM::stateVersion);
    EXPECT_EQ(l.ownFiles, f.state.files) << "the stream names the files beside the project it wrote";
    // Saving fills f.state.files anew, so the check of l.ownFiles against the first save's list
    // has to stand before this line. Afterwards l.ownFiles still holds the names from the first
    // stream, and the second save must arrive at the same ones.
    const std::string second = save(*loaded, true, f.state);
    // Named by their content: the loaded waves, unchanged, name the first save's files again.
    if (mode.project) {
      EXPECT_EQ(f.state.files, l.ownFiles);
    }
    if (!mode.all) {
      EXPECT_EQ(second, first) << "written again, the same bytes";
      continue;
    }
    // An embedded image carries the wave's bounds and loops itself, so the documents no longer
    // repeat them; from then on the bytes stay.
    OM::StateLoad again = f.loadSettings();
    // Loads the second stream and saves it a third time. The second and third must agree byte for
    // byte, although the second may differ from the first.
    EXPECT_EQ(save(*f.load(second, again), true, f.state), second);
  }
}

// With whole false the id is left out, so l.instanceId stays unset instead of becoming an empty
// text. The items still travel: kick and snare through the matrix and hat on its own make three
// waves.
TEST(StateLoad, AProgramStateHasNoIdAndNoBank) {
  Fixture f;
  OM::StateLoad l = f.loadSettings();
  const auto loaded = f.load(save(*f.bank, false, f.state), l);
  EXPECT_FALSE(l.instanceId);
  EXPECT_EQ(loaded->waves.size(), 3u);
  EXPECT_EQ(loaded->waveMatrices.size(), 1u);
  EXPECT_EQ(loaded->performances.size(), 1u);
}

// The bank gets the program only through the performance that plays it: build.program() makes
// "Lead", and addPerformance() brings it along. "Perf" is performance 0, hence "Perf 2" is found
// at 1. Calling failure() rather than load() turns an exception into a readable mismatch and still
// hands over the bank.
TEST(StateLoad, ProgramsComeBackThroughTheProgramReader) {
  Fixture f;
  f.build.program({"Lead", {{"G", "s", {{"kick"}, {"matrix:Grid"}}}}});
  f.bank->addPerformance(f.build.performance({"Perf 2", {{0, "Lead"}}}));
  const std::string first = save(*f.bank, true, f.state);
  KVLib::Ref<OM::Bank> partial;
  ASSERT_EQ(f.failure(first, &partial), "");
  ASSERT_EQ(partial->programs.size(), 1u);
  EXPECT_EQ(partial->programs[0]->name(), "Lead");
  EXPECT_EQ(partial->performances[1]->slots[0]->program.get(), partial->programs[0].get());
  EXPECT_EQ(save(*partial, true, f.state), first);
}

// A program's picture travels in the state: an icon whose file no longer holds a picture when the
// state comes back gets it from its chunk, at the saved scale; a chunk that holds no picture
// leaves it without one.
TEST(StateLoad, IconPicturesComeBackFromTheirChunks) {
  // Both literals contain zero bytes, so each is given its length, 33 and 12. Without the length
  // the first string would end at its first zero, and the second, which starts with one, would be
  // empty.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\0\0\0\0", 33) +
                          std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  struct Case {
    const char* what;
    std::string bytes;
    bool restored;
  };
  for (const Case& c : {Case{"a picture", png, true}, Case{"no picture", "plain words", false}}) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const fs::path file = f.build.dir / "icon.png";
    std::ofstream(file, std::ios::binary) << c.bytes;
    auto program = f.build.program({"Lead", {{"G", "s", {{"kick"}}}}});
    program->icon = KVLib::makeRef<OM::Icon>(KVLib::URL::fromPath(file.string()));
    // Checked while the file still holds the case's bytes, so that the test starts from an icon
    // that has, or has not, a picture.
    ASSERT_EQ(bool(program->icon->image()), c.restored);
    f.bank->addPerformance(f.build.performance({"Perf 2", {{0, "Lead"}}}));
    const std::string stream = save(*f.bank, true, f.state);
    // Overwritten after the save and before the load. The file still exists, so the location
    // resolves, but it no longer yields a picture: one that the loaded icon has can only have come
    // out of the stream.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "no picture any more";
    const auto loaded = f.load(stream);
    ASSERT_EQ(loaded->programs.size(), 1u);
    const auto& icon = loaded->programs[0]->icon;
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->url(), program->icon->url());
    ASSERT_EQ(bool(icon->image()), c.restored);
    if (!c.restored) continue;
    EXPECT_EQ(icon->image()->bytes, c.bytes);
    EXPECT_EQ(icon->image()->scale, 1u);
  }
}

// Compares values between the two banks but identities only within each: whatever a program of b
// points to must be an object of b at the same position as its counterpart in a. Banks whose waves
// or matrices stand in another order would fail here even if they sounded the same.
void expectSamePrograms(const OM::Bank& a, const OM::Bank& b) {
  ASSERT_EQ(a.programs.size(), b.programs.size());
  for (std::size_t p = 0; p < a.programs.size(); ++p) {
    const OM::Program& x = *a.programs[p];
    const OM::Program& y = *b.programs[p];
    SCOPED_TRACE(x.name());
    EXPECT_EQ(x.name(), y.name());
    EXPECT_EQ(x.url(), y.url());
    EXPECT_EQ(x.bounds, y.bounds);
    ASSERT_EQ(x.soundShapes.size(), y.soundShapes.size());
    for (std::size_t i = 0; i < x.soundShapes.size(); ++i) EXPECT_TRUE(*x.soundShapes[i] == *y.soundShapes[i]) << i;
    ASSERT_EQ(x.groups.size(), y.groups.size());
    for (std::size_t g = 0; g < x.groups.size(); ++g) {
      const OM::Group& c = *x.groups[g];
      const OM::Group& d = *y.groups[g];
      SCOPED_TRACE(c.name);
      // The cast picks the comparison of the engine's layer, which knows nothing of what Group
      // adds; the name and colour are therefore compared on their own.
      EXPECT_TRUE(static_cast<const OMEngine::Layer&>(c) == static_cast<const OMEngine::Layer&>(d));
      EXPECT_EQ(c.name, d.name);
      EXPECT_EQ(c.color, d.color);
      // Shapes shared between groups stay shared, now among the loaded program's own.
      const auto shape = std::find(x.soundShapes.begin(), x.soundShapes.end(), c.sound) - x.soundShapes.begin();
      // When the group's sound is not in the program's list, shape equals the list's size, and the
      // loaded sound must then be missing from its list as well. Otherwise the index carries over:
      // two groups holding one shape both find, say, index 0 and must both point to the loaded
      // shape 0, so a copy made for one of them fails.
      if (std::size_t(shape) < x.soundShapes.size())
        EXPECT_EQ(d.sound.get(), y.soundShapes[std::size_t(shape)].get());
      else
        EXPECT_EQ(std::find(y.soundShapes.begin(), y.soundShapes.end(), d.sound), y.soundShapes.end());
      ASSERT_EQ(c.regions.size(), d.regions.size());
      for (std::size_t r = 0; r < c.regions.size(); ++r) {
        const OM::Region& m = *c.regions[r];
        const OM::Region& n = *d.regions[r];
        EXPECT_EQ(m.bounds(), n.bounds());
        EXPECT_EQ(m.fade(), n.fade());
        EXPECT_EQ(m.rootKey(), n.rootKey());
        EXPECT_EQ(m.shift, n.shift);
        EXPECT_EQ(m.tune, n.tune);
        EXPECT_EQ(m.mute, n.mute);
        // Level and pan are compared in the builder's text form, since a number that went through
        // a text need not come back bit for bit. A level of 0.5, for example, is about -6.02 dB,
        // and the exact value has endless digits.
        EXPECT_EQ(OM::Builder::dbToString(m.level[0]), OM::Builder::dbToString(n.level[0]));
        EXPECT_EQ(OM::Builder::levelToString(m.pan[0]), OM::Builder::levelToString(n.pan[0]));
        EXPECT_EQ(m.source().index(), n.source().index());
        // Regions play the loaded bank's own waves and matrices.
        if (m.source().index() == 0 && !m.wave()->isBuiltin()) {
          // The wave's position in the first bank is the only link between the two, as pointers
          // differ. A wave that is not in the list gives the list's size and is stopped by the
          // ASSERT when both lists are equally long, before it could index past the end.
          const auto at = std::find(a.waves.begin(), a.waves.end(), m.wave()) - a.waves.begin();
          ASSERT_LT(std::size_t(at), b.waves.size());
          EXPECT_EQ(n.wave(), b.waves[std::size_t(at)].get());
        } else if (m.source().index() == 0) {
          // A builtin wave is matched by its location, not by a position in the bank's list.
          EXPECT_EQ(m.wave()->url(), n.wave()->url());
        } else {
          // The source is a matrix here, and the expected one is always the first: this holds as
          // long as the compared banks have no second matrix that a region plays.
          EXPECT_EQ(std::get<1>(n.source()).get(), b.waveMatrices[0].get());
        }
      }
    }
  }
}

// Sets fields at every level (program, group, region, slot) and compares them after a load. By
// reference, the second save must repeat the first byte for byte; with embedded waves only the
// second and third can be compared, because the images take over the bounds and loops that the
// first documents still held.
TEST(StateLoad, WholeStatesWithProgramsComeBackFieldByField) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "embedded" : "reference");
    Fixture f;
    f.settings.saveAllWavesInFXB = all;
    auto lead = f.build.program({"Lead", {{"Low", "warm", {{"kick", 0, 59}, {"matrix:Grid", 60, 127}}},
                                          {"High", "bright", {{"snare", 36, 72, 0, 100}, {"OSC:Saw"}}},
                                          {"Same", "warm", {{"hat"}}}}});
    auto pad = f.build.program({"Pad", {{"G", "", {{"kick"}}}}});
    lead->bounds = {{12, 1}, {100, 126}};
    OM::Group& low = *lead->groups[0];
    // No two of the numbers set in this group are alike (-12, 7, 2, 3), so a value that lands in
    // another field shows up. The slot further down follows the same pattern.
    low.coarse = -12;
    low.fine = 7;
    low.output = 2;
    low.chokeGroup = 3;
    low.color = KVUi::Color(10, 20, 30);
    low.volume = std::pow(10.f, -6.f / 20.f);  // -6 dB, exact in its text
    low.pan = 0.25f;
    low.playMode = OMEngine::Layer::PlayMode::Toggle;
    OM::Region& region = *low.regions[0];
    region.setRootKey(48);
    region.shift[0] = -3;
    region.tune[0] = 20;
    region.mute = true;
    region.level[0] = 0.5f;
    region.pan[0] = -0.25f;
    // The program "Lead" stands in two slots with "Pad" between them. This shows whether a program
    // used twice is read once and shared, or comes back as two objects.
    auto perf = f.build.performance({"Perf 2", {{0, "Lead"}, {5, "Pad"}, {9, "Lead"}}});
    OM::ProgramSlot& slot = *perf->slots[1];
    slot.name = "Keys";
    slot.transpose = -12;
    slot.detune = 7;
    slot.output = 3;
    slot.sends[1].dest = 2;
    f.bank->addPerformance(perf);
    // Makes the second performance the current one. A load that simply picked the first would pass
    // with the fixture's own choice, but not with this one.
    f.bank->currentPerformance = perf;
    const std::string first = save(*f.bank, true, f.state);

    OM::StateLoad l = f.loadSettings();
    const auto loaded = f.load(first, l);
    expectSameWaves(*f.bank, *loaded, all);
    expectSamePrograms(*f.bank, *loaded);
    ASSERT_EQ(loaded->performances.size(), 2u);
    const OM::Performance& back = *loaded->performances[1];
    EXPECT_EQ(loaded->currentPerformance.get(), &back);
    EXPECT_EQ(back.name(), "Perf 2");
    ASSERT_EQ(back.slots.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const OM::ProgramSlot& a = *perf->slots[i];
      const OM::ProgramSlot& b = *back.slots[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.channel, b.channel);
      EXPECT_EQ(a.output, b.output);
      EXPECT_EQ(a.transpose, b.transpose);
      EXPECT_EQ(a.detune, b.detune);
      EXPECT_EQ(a.sends[1].dest, b.sends[1].dest);
      // "Lead" joined the bank's list ahead of "Pad", so slots that play lead must point to loaded
      // program 0 and the other to program 1.
      EXPECT_EQ(b.program.get(), loaded->programs[a.program.get() == lead.get() ? 0 : 1].get());
    }
    EXPECT_EQ(back.slots[0]->program.get(), back.slots[2]->program.get()) << "one program, read once";
    const std::string second = save(*loaded, true, f.state);
    if (!all) {
      EXPECT_TRUE(second == first) << "written again, the same bytes";
      continue;
    }
    // Embedded images carry the waves' bounds and loops, which the documents then leave out.
    OM::StateLoad again = f.loadSettings();
    const auto reloaded = f.load(second, again);
    expectSamePrograms(*loaded, *reloaded);
    EXPECT_TRUE(save(*reloaded, true, f.state) == second) << "from then on the same bytes";
  }
}

TEST(StateLoad, ABrokenPositionInADocumentFailsTheLoad) {
  // Every position names an item read before it: one that names nothing means a damaged stream,
  // not a missing file, and the load stops with what was read so far.
  Fixture f;
  f.build.program({"Lead", {{"G", "s", {{"kick"}, {"matrix:Grid"}}}}});
  f.bank->addPerformance(f.build.performance({"Perf 2", {{0, "Lead"}}}));
  const std::string good = save(*f.bank, true, f.state);
  // The stream has to load before it is damaged; only then do the failures below come from the
  // replaced characters.
  ASSERT_EQ(f.failure(good), "");
  struct Case {
    const char* name;
    std::string from, to;  // of one length, so that no chunk size changes
    const char* message;
    std::size_t waves;
  };
  // The bank has three waves (0 to 2), one program and two performances, so #7 and #9 lie past
  // their lists, and #x fails earlier, when it is turned into a number. All three waves are
  // expected to remain, since the waves are read ahead of the documents that refer to them.
  const Case cases[] = {
      {"a matrix cell's wave", "<om:wave om:path=\"idx://#1\"", "<om:wave om:path=\"idx://#7\"",
       "invalid vector subscript", 3},
      {"a slot's program", "om:program=\"idx://#0\"", "om:program=\"idx://#x\"", "invalid stoull argument", 3},
      {"a bank's performance", "<om:performance om:path=\"idx://#1\"", "<om:performance om:path=\"idx://#9\"",
       "invalid vector subscript", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.from.size(), c.to.size());
    std::string stream = good;
    // Takes the first place where the text occurs. The assertion after it also guards against a
    // change in how documents are written: without it, a text that no longer occurs would make the
    // replace throw and hide the reason.
    const auto at = stream.find(c.from);
    ASSERT_NE(at, std::string::npos);
    stream.replace(at, c.from.size(), c.to);
    KVLib::Ref<OM::Bank> partial;
    EXPECT_EQ(f.failure(stream, &partial), c.message);
    EXPECT_EQ(partial->waves.size(), c.waves) << "what was read before stays";
  }
}

TEST(StateLoad, LargeEmbeddedWavesGoThroughATemporaryFile) {
  // 1000 frames of 16 bits and the WAV header: the image is a little over 2000 bytes.
  for (const bool large : {false, true}) {
    Fixture f;
    f.settings.saveAllWavesInFXB = true;
    const std::string stream = save(*f.bank, false, f.state);
    // Finds the image of the first wave: the first "data" after the first "wave". A chunk starts
    // with four bytes of id and four of size, so the size stands at at + 4.
    const auto at = stream.find("data", stream.find("wave"));
    std::uint32_t size;
    std::memcpy(&size, stream.data() + at + 4, 4);
    // Sits right on the border. With an image of 2100 bytes the limit is 2099 in one round and
    // 2100 in the other: one byte too many sends the image through a file, while an image of
    // exactly the limit stays in memory. The first wave is the one measured, so the others must
    // not have larger images, or the second round would need a file too.
    f.settings.dfdBufferSize = large ? size - 1 : size;
    const fs::path tmp = f.build.dir / "tmp";
    fs::create_directories(tmp);
    // A temporary folder that cannot exist shows which way the image went.
    std::ofstream(f.build.dir / "plain") << "a file, no folder";
    ::setenv("TMPDIR", (f.build.dir / "plain" / "").c_str(), 1);
    // TMPDIR points below a plain file here, so creating a temporary file must fail. A load that
    // needs none does not notice, which makes an empty message the proof that the image stayed in
    // memory.
    const std::string what = f.failure(stream);
    ::setenv("TMPDIR", (tmp.string() + "/").c_str(), 1);
    // The same stream with a folder that works must load in both rounds. The bank is still alive
    // when the folder is checked, so the waves play without leaving a visible file behind.
    const auto loaded = f.load(stream);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(what.empty(), !large) << what;
    expectSameWaves(*f.bank, *loaded, true);
    EXPECT_TRUE(fs::is_empty(tmp)) << "no temporary file stays behind";
  }
}

TEST(StateLoad, ValuesAndVersionsAsTheStreamSaysThem) {
  Fixture f;
  const std::string kick = KVLib::URL::fromPath(KVLib::FS::Filename((f.build.dir / "kick.wav").string())).text();
  // Builds one wave by location, with a tempo and two loops. The loops run from 100 to 200 and
  // from 200 to 200, so the second one is empty; whether it survives depends on the version. With
  // vers false the version chunk is left out, and the version argument has no effect.
  const auto stream = [&](std::int32_t version, std::uint32_t tempo, bool vers) {
    return bytes([&](Writer& w) {
      if (vers) value(w, "vers", version);
      text(w, "junk", "unknown ids are passed over");
      ChunkWriter c(w, "wave");
      fileChunk(w, kick);
      text(w, "name", std::string("Kick\0\0", 6));
      value(w, "temp", tempo);
      for (std::uint32_t start : {100u, 200u}) {
        ChunkWriter l(w, "loop");
        value(w, "mode", std::int32_t(1));
        value(w, "xfde", std::uint64_t(9));
        value(w, "rpet", std::int32_t(4));
        ChunkWriter b(w, "bnds");
        w.write(std::uint64_t(start));
        w.write(std::uint64_t(200));
      }
    });
  };
  struct Case {
    std::int32_t version;
    bool vers;
    std::uint32_t tempo;
    float expectTempo;
    std::size_t loops;
  };
  // The tempo is stored in hundredths and limited to 300: 12050 gives 120.5, and 50000 would be
  // 500 and gives 300. 0x80000000 is 21474836.48 when read as unsigned and so ends at 300 too;
  // read as signed it would be negative. A stream without a version is taken as the current one
  // and keeps its empty loop, like 30800.
  for (const Case c : {Case{30800, true, 12050, 120.5f, 2}, Case{30600, true, 50000, 300.f, 1},
                       Case{0, false, 0x80000000u, 300.f, 2}}) {
    SCOPED_TRACE(c.version);
    OM::StateLoad l = f.loadSettings();
    const auto loaded = f.load(stream(c.version, c.tempo, c.vers), l);
    ASSERT_EQ(loaded->waves.size(), 1u);
    const OM::Wave& w = *loaded->waves[0];
    EXPECT_EQ(w.name(), "Kick") << "trailing zeros dropped";
    EXPECT_FLOAT_EQ(w.info().tempo, c.expectTempo);
    ASSERT_EQ(w.info().loops.size(), c.loops) << "empty loops go in 30600 streams only";
    // Both loops carry the same crossfade and repeat count, so back() is a fair check whether it
    // is the second loop or, where the empty one was dropped, the first.
    EXPECT_EQ(w.info().loops.back().xfade, 9u);
    EXPECT_EQ(w.info().loops.back().repeats, 4);
    EXPECT_EQ(l.version, c.vers ? c.version : OM::stateVersion);
    EXPECT_FALSE(w.fromState()) << "a wave by reference stays tied to its file";
  }

  // Nothing after "uist" is read.
  const std::string tail = bytes([&](Writer& w) {
    text(w, "uist", "view");
    ChunkWriter c(w, "wave");
    fileChunk(w, kick);
  });
  // The wave behind "uist" is well formed and its file exists, so an empty bank can only mean that
  // reading stopped at the view state. A writer must therefore put that chunk last.
  OM::StateLoad l = f.loadSettings();
  EXPECT_TRUE(f.load(tail, l)->waves.empty());
  EXPECT_EQ(*l.viewState, std::vector<std::uint8_t>({'v', 'i', 'e', 'w'}));
}

// Accepted are 32 hex digits, or the form with dashes, and the result is in lower case. Length
// alone is not enough: two of the refused texts have the right 32 and 36 characters, with a slash
// in place of one of them.
TEST(StateLoad, InstanceIdsAreUUIDTextsOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  for (const Case& c : std::vector<Case>{
           {"0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcdef"},
           {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
           {"../x", std::nullopt},
           {"../../../../../../../../../../home", std::nullopt},
           {"0123456789abcdef0123456789abcde/", std::nullopt},
           {"6ba7b810-9dad-11d1-80b4/00c04fd430c8", std::nullopt},
           {"", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OM::instanceIdFromText(c.text), c.id);
    Fixture f;
    OM::StateLoad l = f.loadSettings();
    // The same text once more through a stream. A refused id does not fail the load; l.instanceId
    // just stays unset, as if the stream had none.
    f.load(bytes([&](Writer& w) { text(w, "omid", c.text); }), l);
    EXPECT_EQ(l.instanceId, c.id);
  }
}

TEST(StateLoad, DamagedStreamsFailWithTheirMessages) {
  Fixture f;
  const std::string kick = KVLib::URL::fromPath(KVLib::FS::Filename((f.build.dir / "kick.wav").string())).text();
  f.build.wave("kick");
  const auto wave = [&](auto&& inside) {
    return bytes([&](Writer& w) {
      ChunkWriter c(w, "wave");
      inside(w);
    });
  };
  // Puts a valid location first, so that the load gets past it and reaches the part a case is
  // about. Cases that damage the location itself use wave() directly.
  const auto withFile = [&](auto&& inside) {
    return wave([&](Writer& w) {
      fileChunk(w, kick);
      inside(w);
    });
  };
  struct Case {
    const char* name;
    std::string stream;
    std::string message;
  };
  // Each message is the start of the expected text; an empty one accepts any failure that has a
  // text. The chunks inside a wave or icon have a fixed beginning: "file" opens a wave, and an
  // icon needs its location and then its scale, so the first chunk out of place is the one named
  // in the message.
  const std::vector<Case> cases = {
      {"no file chunk", wave([](Writer& w) { text(w, "name", "x"); }), "Invalid tag"},
      {"a stranger in the file chunk", wave([](Writer& w) {
         ChunkWriter c(w, "file");
         value(w, "abcd", std::int32_t(0));
       }),
       "Unrecognized chunk: abcd"},
      {"a segment mode beyond the list", withFile([](Writer& w) {
         ChunkWriter l(w, "loop");
         value(w, "mode", std::int32_t(6));
       }),
       "invalid array<T, N> subscript"},
      {"an item without data", bytes([&](Writer& w) {
         ChunkWriter c(w, "prgm");
         fileChunk(w, "Lead.omprog");
         text(w, "dat2", "<x/>");
       }),
       "Malformed chunk. Missing data segment"},
      {"an icon without its location", bytes([](Writer& w) {
         ChunkWriter c(w, "icon");
         value(w, "scal", std::int32_t(1));
       }),
       "Invalid tag: scal"},
      {"an icon without its scale", bytes([](Writer& w) {
         ChunkWriter c(w, "icon");
         text(w, KVLib::fourcc(std::string_view("url\0", 4)), "");
         value(w, "size", std::int32_t(1));
       }),
       "Invalid tag: size"},
      {"a value shorter than its type", withFile([](Writer& w) { text(w, "temp", "12"); }), "eof"},
      {"embedded data that is no wave", withFile([](Writer& w) { text(w, "data", "RIFF....WAVE"); }), ""},
      // References by position name what was read before, and nothing else.
      {"a position past the list", wave([](Writer& w) { fileChunk(w, "idx://#5"); }), "invalid vector subscript"},
      {"a position that is no number", wave([](Writer& w) { fileChunk(w, "idx://#x"); }), "invalid stoull argument"},
      {"a position beyond 64 bits", wave([](Writer& w) { fileChunk(w, "idx://#99999999999999999999"); }),
       "stoull argument out of range"},
  };
  // The position cases fail at different steps: #5 is a number but nothing was read before it, #x
  // is no number, and 99999999999999999999 is one but exceeds 18446744073709551615, the largest
  // 64-bit value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string what = f.failure(c.stream);
    if (c.message.empty()) EXPECT_NE(what, "");
    else EXPECT_EQ(what.substr(0, c.message.size()), c.message) << what;
  }

  // Sizes that claim more than the enclosing chunk or the stream fail before anything is read.
  const std::string good = withFile([](Writer& w) { text(w, "name", "k"); });
  // Overwrites one size field. Offset 4 is the size of the "wave" chunk, right after its id. Its
  // payload starts at 8 with the id of "file", so offset 12 is the size of that nested chunk.
  const auto patched = [&](std::size_t at, std::uint32_t size) {
    std::string s = good;
    std::memcpy(s.data() + at, &size, 4);
    return s;
  };
  // The two sizes also differ in sign when taken as 32-bit signed numbers: 0xFFFFFFF0 would be
  // -16, while 0x7FFFFFF0 stays positive at 2147483632. Both must be refused.
  EXPECT_EQ(f.failure(patched(4, 0xFFFFFFF0u)).substr(0, 3), "eof") << "a top-level chunk past the stream";
  EXPECT_EQ(f.failure(patched(12, 0x7FFFFFF0u)).substr(0, 3), "eof") << "a nested chunk past its parent";
}

TEST(StateLoad, CutStreamsFailAndKeepWhatWasRead) {
  Fixture f;
  f.settings.saveAllWavesInFXB = true;
  const std::string stream = save(*f.bank, true, f.state);
  const auto full = f.load(stream);
  // Every length: shorter streams never crash and never read past their end (ASan watches).
  std::size_t failures = 0;
  // Tries each length up to 64, where the first headers lie, and then every seventh: 64, 71, 78
  // and so on. A cut between two top-level chunks leaves a shorter but valid stream, so the loop
  // counts failures instead of demanding one each time.
  for (std::size_t n = 0; n < stream.size(); n += (n < 64 ? 1 : 7)) {
    KVLib::Ref<OM::Bank> partial;
    // A copy of its own, so that its end is also the end of the memory. A view into the full
    // stream would let a read past n hit valid bytes and go unnoticed.
    const std::string cut = stream.substr(0, n);
    const std::string what = f.failure(cut, &partial);
    if (!what.empty()) ++failures;
    EXPECT_LE(partial->waves.size(), full->waves.size());
  }
  EXPECT_GT(failures, 0u);

  // A stream that breaks after its first wave keeps that wave.
  const std::size_t second = stream.find("wave", stream.find("wave") + 4);
  KVLib::Ref<OM::Bank> partial;
  EXPECT_NE(f.failure(stream.substr(0, second + 20), &partial), "");
  ASSERT_EQ(partial->waves.size(), 1u);
  EXPECT_EQ(partial->waves[0]->name(), full->waves[0]->name());
}

// The top-level chunks of a stream with the given id, whole (header, payload, pad), in order.
std::vector<std::string> chunksOf(const std::string& stream, std::string_view id) {
  std::vector<std::string> found;
  // Walks from header to header without looking into payloads, so an id that occurs inside a chunk
  // is not mistaken for one. It ends when fewer than the 8 bytes of a header are left.
  for (std::size_t at = 0; at + 8 <= stream.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, stream.data() + at + 4, 4);
    // A payload of odd size is followed by one pad byte: with size 5 the next chunk starts 8 + 5 +
    // 1 = 14 bytes on. The minimum keeps the end inside a stream that was cut short.
    const std::size_t end = std::min(stream.size(), at + 8 + size + (size & 1));
    if (stream.compare(at, 4, id) == 0) found.push_back(stream.substr(at, end - at));
    at = end;
  }
  return found;
}

// A file that is gone when the state is read costs its wave only, wherever the wave stands: the
// wave keeps its place (references by position still find the items after it), its location and
// its name, plays nothing, is listed, and is written back as it was read.
TEST(StateLoad, AMissingWaveKeepsItsPlaceAndIsWrittenBackAsRead) {
  Fixture f;
  // One region for each wave, in the order of the bank's list, so that region i must play wave i
  // after the load. The ranges do not overlap.
  f.build.program({"Lead", {{"G", "", {{"kick", 0, 40}, {"snare", 41, 80}, {"hat", 81, 127}}}}});
  f.bank->addPerformance(f.build.performance({"Perf 2", {{0, "Lead"}}}));
  const std::string first = save(*f.bank, true, f.state);
  const std::vector<std::string> waveChunks = chunksOf(first, "wave");
  ASSERT_EQ(waveChunks.size(), 3u);

  // Finds nothing, and answers the question whether to ignore the file as the round demands. Both
  // answers must lead to the same bank: the wave stays in its place and is listed as missing.
  struct Finder final : OM::FindMissing {
    bool ignore = false;
    std::optional<KVLib::URL> find(const std::optional<KVLib::URL>&, const std::optional<KVLib::URL>&,
                                   const KVLib::URL&) override {
      return std::nullopt;
    }
    bool failIgnore(const KVLib::URL&) override { return ignore; }
  };
  for (const bool ignored : {false, true}) {
    for (std::size_t gone = 0; gone < 3; ++gone) {
      SCOPED_TRACE(std::string(ignored ? "the user ignored it, " : "nobody to find it, ") + "wave " +
                   std::to_string(gone));
      const OM::Wave& original = *f.bank->waves[gone];
      const std::string file = KVLib::FS::Filename(original.url()).str();
      const std::string aside = file + ".aside";
      // The file is away only during the load and back before the checks. The later load of the
      // state written again needs it, and so do the next rounds, which all share this fixture and
      // its first stream.
      fs::rename(file, aside);
      Finder finder;
      finder.ignore = ignored;
      OM::StateLoad l = f.loadSettings();
      l.findMissing = &finder;
      KVLib::Ref<OM::Bank> loaded;
      ASSERT_NO_THROW(loaded = f.load(first, l));
      fs::rename(aside, file);

      ASSERT_EQ(loaded->waves.size(), 3u) << "no wave lost, no placeholder left";
      const OM::Wave& missing = *loaded->waves[gone];
      EXPECT_TRUE(missing.isMissing());
      EXPECT_EQ(missing.url(), original.url());
      EXPECT_EQ(missing.name(), original.name());
      // Listed once, although a region and, for kick and snare, a matrix cell refer to the same
      // wave.
      EXPECT_EQ(l.missingFiles, std::vector<std::string>{original.url().text()});
      for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(loaded->waves[i]->isMissing(), i == gone) << i;
      // Everything after it still refers to the right items.
      ASSERT_EQ(loaded->waveMatrices.size(), 1u);
      EXPECT_EQ(loaded->waveMatrices[0]->cell(0, 0).wave(), loaded->waves[0].get());
      EXPECT_EQ(loaded->waveMatrices[0]->cell(1, 0).wave(), loaded->waves[1].get());
      ASSERT_EQ(loaded->programs.size(), 1u);
      const auto& regions = loaded->programs[0]->groups.at(0)->regions;
      ASSERT_EQ(regions.size(), 3u);
      for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(regions[i]->wave(), loaded->waves[i].get()) << i;
      EXPECT_EQ(loaded->performances.size(), 2u);
      // Nothing to play: no block of memory, no data.
      EXPECT_FALSE(const_cast<OM::Wave&>(missing).buffer(0, 100));
      EXPECT_EQ(missing.info().frames, 0u);
      EXPECT_TRUE(missing.canReferenceFile());

      // Saved again, its chunk is the one read, data left out whatever the settings say.
      f.settings.saveAllWavesInFXB = true;
      // Saved with embedding switched on, so that the waves that are present could bring their
      // data, while the missing one has none to give. That is why only the chunk of the missing
      // wave is compared with the first stream. The setting is switched back afterwards, so that
      // each round starts alike.
      const std::string again = save(*loaded, true, f.state);
      f.settings.saveAllWavesInFXB = false;
      EXPECT_EQ(chunksOf(again, "wave").at(gone), waveChunks[gone]);
      // With the file back, the next load finds it.
      OM::StateLoad back = f.loadSettings();
      const auto found = f.load(again, back);
      EXPECT_TRUE(back.missingFiles.empty());
      ASSERT_EQ(found->waves.size(), 3u);
      EXPECT_FALSE(found->waves[gone]->isMissing());
      EXPECT_EQ(found->waves[gone]->info().frames, original.info().frames);
    }
  }
}

// ---- the older layout

void fileRecord(Writer& w, const std::string& path) {
  // Sixteen bytes of numbers, then the path in 16-bit units closed by a zero unit. No length is
  // stored, so the zero is what tells a reader where the path ends and the following data begins.
  w.write(std::int64_t(1));
  w.write(std::int64_t(2));
  std::u16string units;
  KVLib::appendUtf16(units, std::string_view(path));
  for (char16_t u : units) w.write(std::uint16_t(u));
  w.write(std::uint16_t(0));
}

// The record has no field for its own layout: the version from the "vers" chunk decides it, so
// both must agree. From 908 on it has a float and 64 bytes more, which makes 112 bytes instead of
// 44. A wrong version would shift every field after the fifth integer. The length 5 at the end
// includes the zero that closes "loop".
void winf(Writer& w, std::int32_t version, std::int32_t mode = 1) {
  ChunkWriter c(w, "winf");
  w.write(std::int8_t(60));
  for (int i = 0; i < 5; ++i) w.write(std::int32_t(i));
  if (version >= 908) w.write(120.f);
  w.write(std::int8_t(0));
  w.write(std::int8_t(0));
  if (version >= 908) w.write(std::string(64, '\0').data(), 64);
  w.write(std::int32_t(1));
  w.write(std::int32_t(0));
  w.write(std::int32_t(10));
  w.write(mode);
  w.write("loop", 5);
}

// Samples of an imported SoundFont come back from the import file, by name ("bwav") or by index
// ("bwvx"); the engine tests' one-sample SoundFont holds "Sine", 12,000 frames.
TEST(StateLoad, OlderSoundFontSamplesComeFromTheImportFile) {
  Fixture f;
  const std::string sf2 = (fs::path(KV_TEST_DATA_DIR) / "../../../omengine/tests/data/sine.sf2").lexically_normal().string();
  ASSERT_TRUE(fs::exists(sf2)) << sf2;
  const std::string stream = bytes([&](Writer& w) {
    value(w, "vers", std::int32_t(908));
    {
      // The import file has to be named before the samples that refer to it; a "bwav" without it
      // fails with "No sound font import bank", as a case further down shows.
      ChunkWriter c(w, "bimp");
      w.write(std::int32_t(0));
      std::u16string units;
      KVLib::appendUtf16(units, std::string_view(sf2));
      for (char16_t u : units) w.write(std::uint16_t(u));
      w.write(std::uint16_t(0));
    }
    {
      ChunkWriter c(w, "wref");
      winf(w, 908);
      text(w, "bwav", std::string("Sine\0", 5));
    }
    {
      ChunkWriter c(w, "wref");
      winf(w, 908);
      // By index: the number 0 picks the first sample, and the name follows it. The chunk before
      // asked for the same sample by name, so both must end in one wave of the bank.
      ChunkWriter x(w, "bwvx");
      w.write(std::int32_t(0));
      w.write("Sine", 5);
    }
  });
  OM::StateLoad l = f.loadSettings();
  const auto loaded = f.load(stream, l);
  ASSERT_EQ(loaded->waves.size(), 1u) << "both name the same sample, which joins the bank once";
  EXPECT_EQ(loaded->waves[0]->url().scheme(), "sf2");
  EXPECT_EQ(loaded->waves[0]->info().frames, 12000u);

  // A sample the file does not hold fails the load with the provider's message.
  const std::string missing = bytes([&](Writer& w) {
    // The same stream up to the sample's name, which the import file does not hold. The text of
    // the message is left open; only a failure is demanded.
    value(w, "vers", std::int32_t(908));
    {
      ChunkWriter c(w, "bimp");
      w.write(std::int32_t(0));
      std::u16string units;
      KVLib::appendUtf16(units, std::string_view(sf2));
      for (char16_t u : units) w.write(std::uint16_t(u));
      w.write(std::uint16_t(0));
    }
    ChunkWriter c(w, "wref");
    winf(w, 908);
    text(w, "bwav", std::string("Cosine\0", 7));
  });
  EXPECT_NE(f.failure(missing), "");
}

TEST(StateLoad, OlderStreamsLoad) {
  Fixture f;
  f.settings.saveAllWavesInFXB = false;
  // The current writer's matrix document, with its references by position.
  const std::string current = save(*f.bank, true, f.state);
  const std::size_t m = current.find("mtrx");
  const std::size_t doc = current.find("\xEF\xBB\xBF<?xml", m);
  std::uint32_t docSize;
  // The four bytes before the document are its chunk's size, which counts the three bytes of the
  // byte-order mark as well: a size of 1003 means 1000 bytes of text. The mark is taken off so
  // that each older form below can be written with or without it.
  std::memcpy(&docSize, current.data() + doc - 4, 4);
  ASSERT_EQ(current.substr(doc + 3, 5), "<?xml");
  const std::string matrix = current.substr(doc + 3, docSize - 3);  // without the writer's mark
  std::u16string matrix16;
  KVLib::appendUtf16(matrix16, std::string_view(matrix));
  const std::string kickFile = (f.build.dir / "kick.wav").string();
  const std::string snareFile = (f.build.dir / "snare.wav").string();
  const std::string riff = slurp(kickFile);

  // 907 and 908 lie on either side of the longer "winf" record, and 29999 is far above both but
  // still read in the older layout.
  for (const std::int32_t version : {907, 908, 29999}) {
    SCOPED_TRACE(version);
    const std::string stream = bytes([&](Writer& w) {
      value(w, "vers", version);
      {
        ChunkWriter c(w, "omid");
        // Writes 33 bytes, the 32 digits and their closing zero; the id must come back without the
        // zero.
        w.write("0123456789abcdef0123456789abcdef", 33);
      }
      {
        ChunkWriter c(w, "wave");
        {
          // The path names a file that need not exist, as the samples follow in the stream. The
          // loaded wave keeps this old location and still has its 1000 frames. The chunk is closed
          // before the RIFF data, which has to be its neighbour and not its content.
          ChunkWriter i(w, "wfip");
          fileRecord(w, "/old/place/kick.wav");
        }
        w.write(riff.data(), riff.size());  // a whole RIFF file as the nested chunk
      }
      {
        // The second wave, this time by path alone, with its "winf" record first. The matrices
        // below name their waves by position, #0 and #1, so both waves must stand ahead of them
        // and in this order.
        ChunkWriter c(w, "wref");
        winf(w, version);
        ChunkWriter p(w, "path");
        std::u16string units;
        KVLib::appendUtf16(units, std::string_view(snareFile));
        for (char16_t u : units) w.write(std::uint16_t(u));
        w.write(std::uint16_t(0));
      }
      {
        ChunkWriter c(w, "mtrx");  // UTF-8 with a byte-order mark, garbage after the last ">"
        fileRecord(w, "/old/Grid.ommatrix");
        w.write("\xEF\xBB\xBF", 3);
        w.write(matrix.data(), matrix.size());
        w.write("\0\0junk", 6);
      }
      {
        ChunkWriter c(w, "mtrx");  // UTF-16 without a mark
        fileRecord(w, "/old/Grid16.ommatrix");
        // Neither a mark nor a closing zero, so only the text itself shows that it has 16-bit
        // units. The last check of the loop looks into this matrix, to show that its references
        // were resolved and not just its location.
        for (char16_t u : matrix16) w.write(std::uint16_t(u));
      }
      {
        ChunkWriter c(w, "mtrx");  // neither: passed over
        fileRecord(w, "/old/Other.ommatrix");
        w.write("xml?", 4);
      }
      value(w, "chck", std::int64_t(5));
    });
    OM::StateLoad l = f.loadSettings();
    const auto loaded = f.load(stream, l);
    EXPECT_EQ(l.instanceId, "0123456789abcdef0123456789abcdef");
    ASSERT_EQ(loaded->waves.size(), 2u);
    EXPECT_EQ(loaded->waves[0]->url(), KVLib::URL::fromPath(KVLib::FS::Filename("/old/place/kick.wav")));
    EXPECT_EQ(loaded->waves[0]->info().frames, 1000u);
    EXPECT_EQ(loaded->waves[1]->url(), KVLib::URL::fromPath(KVLib::FS::Filename(snareFile)));
    ASSERT_EQ(loaded->waveMatrices.size(), 2u);
    EXPECT_EQ(loaded->waveMatrices[0]->url().text(), "file:///old/Grid.ommatrix");
    EXPECT_EQ(loaded->waveMatrices[1]->url().text(), "file:///old/Grid16.ommatrix");
    EXPECT_EQ(loaded->waveMatrices[1]->cell(1, 0).wave(), loaded->waves[1].get());
  }

  // Puts version 908 in front, which sends the stream to the older reader; the same chunk ids in a
  // stream without a version would be read in the current layout.
  const auto failing = [&](auto&& build) {
    return f.failure(bytes([&](Writer& w) {
      value(w, "vers", std::int32_t(908));
      build(w);
    }));
  };
  EXPECT_EQ(failing([&](Writer& w) {
              ChunkWriter c(w, "wref");
              winf(w, 908);
              text(w, "bwav", std::string("kick\0", 5));
            }),
            "No sound font import bank");
  EXPECT_EQ(failing([&](Writer& w) {
              ChunkWriter c(w, "wref");
              // The record is complete and only its mode, 9, is past the end of the mode list. The
              // load fails instead of falling back to another mode.
              winf(w, 908, 9);
            }),
            "invalid array<T, N> subscript");
  EXPECT_EQ(failing([&](Writer& w) {
              ChunkWriter c(w, "wref");
              text(w, "wfip", "");
            }),
            "Malformed wave info");
  EXPECT_EQ(failing([&](Writer& w) {
              ChunkWriter c(w, "wref");
              winf(w, 908);
              text(w, "xxxx", "");
            }),
            "Malformed 'wref' data chunk");
  EXPECT_EQ(failing([&](Writer& w) {
              ChunkWriter c(w, "wave");
              text(w, "winf", "");
            }),
            "Malformed 'wave' chunk");
  EXPECT_EQ(failing([&](Writer& w) {
              ChunkWriter c(w, "wave");
              {
                // The location is in order, but a "wave" chunk of the older layout must go on with
                // a RIFF file, and "junk" stands in its place. Unlike at the top level, an unknown
                // id is not passed over here.
                ChunkWriter i(w, "wfip");
                fileRecord(w, "/x.wav");
              }
              text(w, "junk", "");
            }),
            "Bad RIFF chunk");
  EXPECT_EQ(failing([&](Writer& w) {
              ChunkWriter c(w, "wref");
              ChunkWriter i(w, "winf");
              // The record ends after its first byte, so the next field would have to be read past
              // the end of the chunk.
              w.write(std::int8_t(0));
            }).substr(0, 3),
            "eof");
}

} // namespace
