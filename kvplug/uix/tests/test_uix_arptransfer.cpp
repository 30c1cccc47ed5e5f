// Patterns copied and pasted between grids, exported as "arp.mid" and imported back, the pattern
// flavour's bytes, and the drops the grid refuses.
#include <kvplug/uix/views/arpgrid.h>
#include <kvplug/uix/views/arptransfer.h>

#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using KVPlug::FX::Arpeggiator;
using KVPlug::Uix::ArpGrid;
using KVPlug::Uix::ArpParamFlavour;
using KVPlug::Uix::ArpTransferHandler;
using KVUi::Transfer;
using FileFlavour = KVUi::PlatformTransferable::FileFlavour;
using URLListFlavour = KVUi::DataFlavour::URLListFlavour;

namespace {

// The grid reads and writes its pattern through lambdas that capture this, so an Owned must stay
// where it was built: a copy's grid would still edit the first one's pattern. Members are released
// in reverse order, handler, grid, then pattern, so the lambdas' target outlives what calls them.
struct Owned {
  Owned() {
    grid = KVLib::makeRef<ArpGrid>([this] { return pattern; }, [this](const Arpeggiator::Params& p) { pattern = p; },
                                   [] { return nullptr; });
    grid->setBounds({0, 0, 322, 128});
    handler = KVLib::makeRef<ArpTransferHandler>(*grid);
  }
  // Puts t and the grid into one support record, as a drop on the grid would. With import false
  // the handler is only asked whether it would take t.
  Transfer drop(const KVUi::Transferable& t, bool import = true) {
    KVUi::TransferSupport s;
    s.component = grid.get();
    s.transferable = &t;
    return import ? handler->import(s) : handler->canImport(s);
  }
  Arpeggiator::Params pattern;
  KVLib::Ref<ArpGrid> grid;
  KVLib::Ref<ArpTransferHandler> handler;
};

Arpeggiator::Params sample() {
  Arpeggiator::Params p;
  p.size = 8;
  p.restartStep = 3;
  p.rate = KVPlug::BeatTraits::Length(28);
  p.shuffle = 0.25f;
  p.mode = Arpeggiator::Mode::Down;
  p.length = 0.75f;
  p.octave = 2;
  p.strum = 0.5f;
  // The fields are on, octave, semitone, length and velocity. Steps 1, 4 and 7 are off, and odd
  // steps are an octave up with length 8 instead of 4; step 5, for one, is {1, 1, 1, 8, 65}. Steps
  // past 7 keep their defaults.
  for (std::size_t i = 0; i < 8; ++i)
    p.steps[i] = {std::uint8_t(i % 3 != 1), std::int8_t(i % 2), std::int8_t(int(i) - 4), std::uint8_t(4 + 4 * (i % 2)),
                   std::uint8_t(60 + i)};
  return p;
}

std::vector<std::string> exportedFiles(const KVUi::Transferable& t) {
  return std::any_cast<std::vector<std::string>>(t.data(FileFlavour::instance()));
}

TEST(ArpTransfer, CopyAndPasteBetweenGrids) {
  // Known to the clipboard from start-up, under its own name.
  const auto* entry = KVUi::DataFlavour::registry().find("application-x/kvplug-arp-params");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->flavour, &ArpParamFlavour::instance());
  Owned a, b;
  a.pattern = sample();
  auto t = a.handler->create(*a.grid);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->isDataFlavourSupported(FileFlavour::instance()));
  EXPECT_EQ(b.drop(*t, false), Transfer::Copy);
  EXPECT_EQ(b.drop(*t), Transfer::Copy);
  EXPECT_EQ(b.pattern, a.pattern);

  // Through the clipboard's bytes: everything up to the step count.
  const auto& f = ArpParamFlavour::instance();
  // sample() leaves the steps past its size of 8 at their defaults, so bytes that stop there can
  // still give back an equal pattern.
  const auto back = std::any_cast<Arpeggiator::Params>(f.unpackBytes(f.pack(std::any(a.pattern))));
  EXPECT_EQ(back, a.pattern);
  try {
    f.pack(std::any(42));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Could not pack value");
  }
  EXPECT_THROW(t->data(URLListFlavour::instance()), std::invalid_argument);
}

TEST(ArpTransfer, ExportThenImport) {
  Owned a, b;
  a.pattern = sample();
  a.pattern.size = 16;
  auto t1 = a.handler->create(*a.grid);
  auto t2 = a.handler->create(*a.grid);
  const auto f1 = exportedFiles(*t1), f2 = exportedFiles(*t2);
  ASSERT_EQ(f1.size(), 1u);
  // Two exports at once: both files stay.
  EXPECT_NE(f1[0], f2[0]);
  EXPECT_TRUE(std::filesystem::exists(f1[0]));
  EXPECT_TRUE(std::filesystem::exists(f2[0]));
  EXPECT_EQ(std::filesystem::path(f1[0]).filename(), "arp.mid");

  // The exported paths go back in as URLs, so this import takes the URL route, not the file or
  // pattern flavour.
  KVUi::SimpleSelection<std::vector<KVLib::URL>> urls(URLListFlavour::instance(), URLListFlavour::fromPaths(f1));
  EXPECT_EQ(b.drop(urls), Transfer::Copy);
  EXPECT_EQ(b.pattern.size, 16);
  // Keys are relative to the first note (step 0: octave 0, semitone -4). A step that a longer
  // note before it covers is not played, so it is not exported (step 6, under step 5's note).
  const int base = 12 * a.pattern.steps[0].octave + a.pattern.steps[0].semi;
  std::size_t coveredUntil = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const auto& s = a.pattern.steps[i];
    const bool played = s.on && i >= coveredUntil;
    EXPECT_EQ(b.pattern.steps[i].on, played ? 1 : 0);
    if (!played) continue;
    // Four length units make one step, rounded up: step 5 with length 8 gives 5 + 11 / 4 = 7, so
    // step 6 is covered and step 7 is not.
    coveredUntil = i + (s.length + 3u) / 4u;
    // Compared as total semitones, because the same key can be split into octave and semitone in
    // more than one way. The base is -4, so step 3 (octave 1, semitone -1) must come back as 11 +
    // 4 = 15.
    EXPECT_EQ(12 * b.pattern.steps[i].octave + b.pattern.steps[i].semi, 12 * s.octave + s.semi - base);
    EXPECT_EQ(b.pattern.steps[i].length, s.length);
    EXPECT_EQ(b.pattern.steps[i].velocity, s.velocity);
  }
  EXPECT_EQ(b.pattern.steps[6].on, 0);
}

TEST(ArpTransfer, RefusedDropsAndBadFiles) {
  const auto dir = std::filesystem::temp_directory_path() / ("arptransfer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string bad = (dir / "bad.mid").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the drop below reads it.
  std::ofstream(bad) << "not a MIDI file";
  struct Case { const char* name; std::vector<std::string> paths; Transfer expect; };
  // These cases only go through canImport and the test creates none of the files, so the answer
  // rests on the number of paths and their names. std::filesystem sees no extension in ".mid", so
  // a check built on extension() would refuse the fourth case.
  const Case cases[] = {
      {"two MIDI files", {"/tmp/a.mid", "/tmp/b.mid"}, Transfer::None},
      {".midi", {"/tmp/a.midi"}, Transfer::None},
      {"mixed case .Mid", {"/tmp/a.Mid"}, Transfer::None},
      {"just the extension", {"/tmp/.mid"}, Transfer::Copy},
      {"upper case", {"/tmp/A.MID"}, Transfer::Copy},
      {"nothing", {}, Transfer::None},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Owned o;
    KVUi::SimpleSelection<std::vector<std::string>> files(FileFlavour::instance(), k.paths);
    EXPECT_EQ(o.drop(files, false), k.expect);
  }
  // A damaged file throws from the reader and leaves the pattern as it was.
  Owned o;
  o.pattern = sample();
  KVUi::SimpleSelection<std::vector<std::string>> files(FileFlavour::instance(), {bad});
  EXPECT_ANY_THROW(o.drop(files));
  EXPECT_EQ(o.pattern, sample());
  KVUi::TextSelection text("x.mid");
  EXPECT_EQ(o.drop(text), Transfer::None);
  std::filesystem::remove_all(dir);
}

} // namespace
