// The loader over a real folder tree: kinds, reuse of existing items, import formats and their
// delegate, missing items and placeholders, relocations, loop repeats, files that are no files.
#include <om/import/delegate.h>
#include <om/import/format.h>
#include <om/io/filetypes.h>
#include <om/loader/loader.h>
#include <om/model/program.h>

#include "modeltest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using KVLib::URL;
using namespace OM;

namespace {

// Programs "*.tprog": each names one wave on its first line, loaded through the delegate.
class TestPrograms : public Import::Format {
public:
  // The base is built before this object's own members, which is why kinds() is static and touches
  // none of them.
  TestPrograms() : Format(kinds()) {}
  static KindTable kinds() {
    KindTable t;
    // The table is indexed by the item's value, so the slot and the kind stored in it must name
    // the same item.
    t[std::size_t(Bank::Item::Program)] = KindTypes{Bank::Item::Program, {{"Test Programs", {"tprog"}}}};
    return t;
  }
  // The first line decides what is asked of the delegate: "prog:pong.tprog" loads the program
  // "pong.tprog", anything else is taken as a wave's path. Either way the program itself is
  // returned, and what the delegate gave is only recorded for the tests. An exception from the
  // delegate passes through, and then nothing is recorded.
  LoadResult load(const URL& url, const Import::LoadingDelegate& delegate) const override {
    std::ifstream in(url.localPath());
    std::string wave;
    std::getline(in, wave);
    auto program = KVLib::makeRef<Program>(url);
    if (wave.starts_with("prog:")) {
      inner.push_back(delegate.loadItem(Bank::Item::Program, wave.substr(5)));
      return program;
    }
    const LoadResult w = delegate.loadItem(Bank::Item::Wave, wave);
    // Alternative 5 of a LoadResult is the wave. Any other outcome is recorded as a null
    // reference, so the entries still match the requests and a test must check one before using
    // it.
    waves.push_back(w.index() == 5 ? std::get<5>(w) : KVLib::Ref<Wave>());
    return program;
  }
  // An empty list means there is nothing to split, and expandAll then keeps the URL as it is. A
  // ".tbox" has no entry in kinds(), so it can be expanded but not loaded.
  std::vector<URL> expand(const URL& url) const override {
    if (url.path().ends_with(".tbox")) return {URL(url.text() + "#1"), URL(url.text() + "#2")};
    return {};
  }
  // Mutable because load() is const but has to leave its results where the tests can read them.
  mutable std::vector<KVLib::Ref<Wave>> waves;
  mutable std::vector<LoadResult> inner;
};

// Counts the steps begun and ended, which must be equal after a load, nested ones included. Its
// lookup() gives the empty result, so the filter supplies no item itself.
struct Steps : LoadFilter {
  int begun = 0, ended = 0;
  void progress(const Message&) override { ++begun; }
  void endStep() override { ++ended; }
  LoadResult lookup(Bank::Item, const URL&) override { return {}; }
};

// Stands for the user who is asked about a missing file: "answer" is the place pointed to, or
// nothing when the file is not found. failIgnore() then agrees to go on without the file, and
// "ignored" tells how often it was asked.
struct Ignore : FindMissing {
  std::optional<URL> answer;
  int ignored = 0;
  std::optional<URL> find(const std::optional<URL>&, const std::optional<URL>&, const URL&) override { return answer; }
  bool failIgnore(const URL&) override { return ++ignored, true; }
};

// A smpl chunk with one forward loop of the given play count, appended to a WAV file.
void addLoop(const std::string& file, std::uint32_t start, std::uint32_t end, std::uint32_t playCount) {
  // The file is read whole in a scope of its own, so that the input stream is closed before the
  // same file is truncated and written below.
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // RIFF numbers are little-endian: 60 becomes the bytes 3C 00 00 00.
  auto u32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
  };
  std::string chunk = "smpl";
  // The size leaves out the chunk's own name and size field: nine header words make 36 bytes and
  // one loop of six words makes 24, so 60 in all.
  u32(chunk, 36 + 24);
  // The eighth word is the number of loops and must agree with the single loop record written
  // next.
  for (std::uint32_t v : {0u, 0u, 22675u, 60u, 0u, 0u, 0u, 1u, 0u}) u32(chunk, v);
  for (std::uint32_t v : {0u, 0u, start, end, 0u, playCount}) u32(chunk, v);
  bytes += chunk;
  std::string size;
  // The RIFF size at byte 4 counts everything after the first 8 bytes. The chunk adds 68 bytes (8
  // + 60), and a reader that trusts the old size would stop before it.
  u32(size, std::uint32_t(bytes.size() - 8));
  bytes.replace(4, 4, size);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class LoaderTest : public KVTest::TempDir {
protected:
  // The programs in Lib/Progs differ in where their reference leads: "near" names a wave beside
  // it, "moved" and "moved2" name a Samples folder that exists only under Moved, "gone" names
  // nothing that exists, and "ping" and "pong" name each other.
  void SetUp() override {
    KVTest::TempDir::SetUp();
    std::filesystem::create_directories(dir / "Lib/Progs");
    std::filesystem::create_directories(dir / "Moved/Samples");
    ModelTest::soxSine(path("Lib/Progs/a.wav"), 500);
    ModelTest::soxSine(path("Moved/Samples/b.wav"), 500);
    ModelTest::soxSine(path("Moved/Samples/c.wav"), 500);
    writeFile("Lib/Progs/near.tprog", "a.wav\n");
    writeFile("Lib/Progs/moved.tprog", "Samples/b.wav\n");
    writeFile("Lib/Progs/moved2.tprog", "Samples/c.wav\n");
    writeFile("Lib/Progs/gone.tprog", "nowhere.wav\n");
    writeFile("Lib/Progs/ping.tprog", "prog:pong.tprog\n");
    writeFile("Lib/Progs/pong.tprog", "prog:ping.tprog\n");
  }
  URL fileURL(const std::string& name) const { return URL::fromPath(path(name)); }
  // Loaders made here put their items into the fixture's bank, so a second one in the same test
  // meets what the first has loaded. A test that needs an empty bank builds its Loader itself.
  Loader make(std::optional<URL> base, FindMissing& missing, LoadFilter& filter, Loader::Options options = {}) {
    return Loader(std::move(base), bank, {}, *context, options, filter, missing);
  }
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  Bank bank;
  Steps steps;
};

} // namespace

TEST(LoaderKinds, DetectAndFilter) {
  KVLib::AutoRegistered<TestPrograms> programs;
  const struct { std::string url; std::optional<Bank::Item> kind; } cases[] = {
      {"file:///x/a.omprog", Bank::Item::Program}, {"file:///x/a.omperf", Bank::Item::Performance},
      {"file:///x/a.ombank", Bank::Item::Bank},    {"file:///x/a.ommatrix", Bank::Item::WaveMatrix},
      {"file:///x/a.wav", Bank::Item::Wave},        {"file:///x/a.WAV", Bank::Item::Wave},
      {"file:///x/a.flac", Bank::Item::Wave},       {"file:///x/a.tprog", Bank::Item::Program},
      {"file:///x/a.txt", std::nullopt},            {"vfs://x/a.omprog", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Loader::detectKind(URL(c.url)), c.kind);
  }
  // An empty list lets all kinds through; the flag says whether the import formats count, so "own"
  // does not know "tprog".
  const Loader::KindFilter any{{}, true}, programsOnly{{Bank::Item::Program}, true}, own{{}, false};
  const Loader::KindFilter withBank{{Bank::Item::Program, Bank::Item::Bank}, true};
  EXPECT_EQ(Loader::detectKind(any, URL("file:///x/a.ombank")), Bank::Item::Bank);
  // Naming Bank in the list is not enough when other kinds are listed with it: the same file is a
  // bank under "any" and nothing here.
  EXPECT_EQ(Loader::detectKind(withBank, URL("file:///x/a.ombank")), std::nullopt);
  EXPECT_EQ(Loader::detectKind(programsOnly, URL("file:///x/a.wav")), std::nullopt);
  EXPECT_EQ(Loader::detectKind(programsOnly, URL("file:///x/a.tprog")), Bank::Item::Program);
  EXPECT_EQ(Loader::detectKind(own, URL("file:///x/a.tprog")), std::nullopt);
  EXPECT_TRUE(Loader::canLoad(programsOnly, URL("file:///x/a.tbox")) == false);
  EXPECT_TRUE(Loader::isQuickWave(URL("file:///x/a.aifc")));
  EXPECT_FALSE(Loader::isQuickWave(URL("file:///x/a.omprog")));

  // The box is replaced in place by its two parts, so three URLs become four and the order of the
  // others is kept.
  const auto all = Loader::expandAll({URL("file:///a.wav"), URL("file:///b.tbox"), URL("file:///c.wav")});
  std::vector<std::string> texts;
  for (const auto& u : all) texts.push_back(u.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"file:///a.wav", "file:///b.tbox#1", "file:///b.tbox#2", "file:///c.wav"}));
}

// The product's types and the import formats' are the file dialog's own records: a program
// dialog lists them in one group and classifies a chosen path by it.
TEST(LoaderKinds, TypesServeTheFileDialog) {
  KVLib::AutoRegistered<TestPrograms> programs;
  const std::vector<KVUi::FileTypes> imported = Import::Format::kindFileTypes(Bank::Item::Program);
  // The group holds references, not copies, so "imported" must stay alive and unchanged for as
  // long as "dialog" is used.
  KVUi::FilterGroup::Types types{std::cref(programFileFilter)};
  for (const auto& t : imported) types.push_back(std::cref(t));
  const KVUi::FilterGroup dialog("Programs", {KVUi::FilterGroup("Own", {std::cref(programFileFilter)}),
                                              KVUi::FilterGroup("Imported", types)});
  // The type counts twice as it was put into both groups, "Own" and "Imported".
  EXPECT_EQ(dialog.count(programFileFilter), 2u);
  // "/x/omprog" has the extension's letters but no dot, so it must not match; "a.ombank" is a type
  // of the product, but not one this dialog lists.
  const struct { const char* path; const char* type; } cases[] = {
      {"/x/a.omprog", "Program Files"}, {"/x/a.TPROG", "Test Programs"}, {"/x/a.sfz", "SFZ Files"},
      {"/x/a.ombank", nullptr},         {"/x/omprog", nullptr},
  };
  for (const auto& c : cases) {
    const auto at = dialog.find(c.path);
    // Stops the test on a mismatch, since the end iterator must not be dereferenced below.
    ASSERT_EQ(at != dialog.types.end(), c.type != nullptr) << c.path;
    if (c.type) {
      EXPECT_EQ(at->get().name, c.type) << c.path;
    }
  }
  EXPECT_EQ(Loader::waveFileFilter().name, "Wave Files");
  EXPECT_TRUE(Loader::waveFileFilter().matches("/x/a.Wav"));
}

TEST_F(LoaderTest, WavesAndExistingItems) {
  Loader loader = make(std::nullopt, *FindMissing::findNothing, steps);
  const URL a = fileURL("Lib/Progs/a.wav");
  const LoadResult first = loader.loadItem(Bank::Item::Wave, a);
  ASSERT_EQ(first.index(), 5u);
  EXPECT_EQ(bank.waves.size(), 1u);
  EXPECT_EQ(steps.begun, 1);
  EXPECT_EQ(steps.ended, 1);
  // Already in the bank: the same item, no progress, nothing added.
  const LoadResult again = loader.loadItem(Bank::Item::Wave, a);
  EXPECT_EQ(std::get<5>(again).get(), std::get<5>(first).get());
  EXPECT_EQ(steps.begun, 1);
  EXPECT_EQ(bank.waves.size(), 1u);
  EXPECT_FALSE(std::get<5>(first)->isModified());
  // No base: nothing.
  EXPECT_EQ(loader.loadBase(Bank::Item::Wave).index(), 0u);
}

TEST_F(LoaderTest, LoopRepeatsKeptOrCleared) {
  addLoop(path("Lib/Progs/a.wav"), 10, 400, 3);
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore);
    // Each pass needs its own bank: with a shared one the second pass would get back the wave of
    // the first, its repeats already settled as 3.
    Bank target;
    Loader loader(std::nullopt, target, {}, *context, {ignore, nullptr, {}}, *LoadFilter::loadNothing,
                  *FindMissing::findNothing);
    const LoadResult r = loader.loadItem(Bank::Item::Wave, fileURL("Lib/Progs/a.wav"));
    const auto& loops = std::get<5>(r)->info().loops;
    ASSERT_EQ(loops.size(), 1u);
    // Only the play count is cleared; the loop itself stays in both passes.
    EXPECT_EQ(loops[0].repeats, ignore ? 0 : 3);
  }
}

TEST_F(LoaderTest, ImportedProgramsLoadTheirWavesThroughTheLoader) {
  KVLib::AutoRegistered<TestPrograms> programs;
  // The program is the loader's base: loadBase() hands it to TestPrograms::load(), which asks the
  // delegate for "a.wav", and that name is resolved beside the program. Both items end up in the
  // same bank.
  Loader loader = make(fileURL("Lib/Progs/near.tprog"), *FindMissing::findNothing, steps);
  const LoadResult r = loader.loadBase(Bank::Item::Program);
  ASSERT_EQ(r.index(), 3u);
  ASSERT_EQ(programs.waves.size(), 1u);
  ASSERT_TRUE(programs.waves[0]);
  EXPECT_EQ(programs.waves[0]->url(), fileURL("Lib/Progs/a.wav"));
  EXPECT_EQ(bank.programs.size(), 1u);
  EXPECT_EQ(bank.waves.size(), 1u);
  EXPECT_FALSE(std::get<3>(r)->isModified());
  EXPECT_EQ(steps.begun, steps.ended);
}

TEST_F(LoaderTest, RelocatedReferencesMarkTheirDocument) {
  KVLib::AutoRegistered<TestPrograms> programs;
  Ignore user;
  user.answer = fileURL("Moved/Samples/b.wav");
  {
    Loader loader = make(fileURL("Lib/Progs/moved.tprog"), user, steps);
    const LoadResult r = loader.loadBase(Bank::Item::Program);
    ASSERT_EQ(r.index(), 3u);
    // The program now refers to a wave in another place than its file says, so it has something to
    // save; the wave itself was only read and stays unmodified.
    EXPECT_TRUE(std::get<3>(r)->isModified());
    ASSERT_TRUE(programs.waves.back());
    EXPECT_FALSE(programs.waves.back()->isModified());
    EXPECT_EQ(loader.relocations(), 0u);  // restored once the item is done
    // Its neighbour is found through the learned folder, and that counts too.
    user.answer.reset();
    // With the answer gone, only what the first loader learned can help: "Samples/b.wav" was found
    // in Moved/Samples, so "Samples/c.wav" is looked for there too. The child shares that
    // knowledge, which a separately built loader would lack.
    Loader second = loader.child(fileURL("Lib/Progs"));
    const LoadResult r2 = second.loadItem(Bank::Item::Program, fileURL("Lib/Progs/moved2.tprog"));
    EXPECT_EQ(programs.waves.back()->url(), fileURL("Moved/Samples/c.wav"));
    EXPECT_TRUE(std::get<3>(r2)->isModified());
  }
  // A reference found beside the document is no relocation.
  Bank other;
  Loader near(fileURL("Lib/Progs/near.tprog"), other, {}, *context, {}, steps, user);
  EXPECT_FALSE(std::get<3>(near.loadBase(Bank::Item::Program))->isModified());
}

TEST_F(LoaderTest, MissingItems) {
  KVLib::AutoRegistered<TestPrograms> programs;
  {
    Loader loader = make(fileURL("Lib/Progs/gone.tprog"), *FindMissing::findNothing, steps);
    try {
      loader.loadBase(Bank::Item::Program);
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      // The message gives the path as the program wrote it, not a full URL.
      EXPECT_STREQ(e.what(), "Could not find file nowhere.wav");
    }
  }
  // With no answer set, find() fails and failIgnore() is asked, so the load goes on with the
  // placeholder where the loader above threw.
  Ignore user;
  {
    Loader loader = make(fileURL("Lib/Progs/gone.tprog"), user, steps);
    const LoadResult r = loader.loadBase(Bank::Item::Program);
    ASSERT_EQ(r.index(), 3u);
    EXPECT_EQ(user.ignored, 1);
    EXPECT_EQ(programs.waves.back().get(), Wave::none());
    const LoadResult p = loader.child(fileURL("Lib/Progs")).loadPath(Bank::Item::Wave, "nowhere.wav");
    EXPECT_EQ(std::get<5>(p).get(), Wave::none());
    // The placeholder is one shared object, handed out as a result but not to be stored among the
    // bank's waves.
    EXPECT_EQ(std::count(bank.waves.begin(), bank.waves.end(), KVLib::Ref<Wave>(Wave::none())), 0);
    // A bank has no placeholder: its failure passes on.
    EXPECT_THROW(loader.loadPath(Bank::Item::Bank, "nowhere.ombank"), std::runtime_error);
    EXPECT_EQ(loader.lookupPath(Bank::Item::Wave, "nowhere.wav").index(), 0u);
    // A lookup loads nothing: only what the bank holds is found.
    Loader beside = loader.child(fileURL("Lib/Progs"));
    // "a.wav" exists on disk, yet the lookup is empty until loadPath() has put the wave into the
    // bank.
    EXPECT_EQ(beside.lookupPath(Bank::Item::Wave, "a.wav").index(), 0u);
    beside.loadPath(Bank::Item::Wave, "a.wav");
    EXPECT_EQ(beside.lookupPath(Bank::Item::Wave, "a.wav").index(), 5u);
  }
  for (const auto& w : bank.waves) EXPECT_NE(w.get(), Wave::none());
}

TEST_F(LoaderTest, ItemsNamingEachOtherStop) {
  KVLib::AutoRegistered<TestPrograms> programs;
  Loader loader = make(fileURL("Lib/Progs/ping.tprog"), *FindMissing::findNothing, steps);
  const LoadResult r = loader.loadBase(Bank::Item::Program);
  ASSERT_EQ(r.index(), 3u);
  // ping loads pong, whose reference back to ping becomes the placeholder without asking.
  ASSERT_EQ(programs.inner.size(), 2u);
  // The inner load returns first, so entry 0 is what pong got for ping and entry 1 is what ping
  // got for pong.
  EXPECT_EQ(std::get<3>(programs.inner[0]).get(), Program::none());
  EXPECT_EQ(std::get<3>(programs.inner[1])->url(), fileURL("Lib/Progs/pong.tprog"));
  EXPECT_EQ(steps.begun, steps.ended);
  EXPECT_EQ(RecursiveReference(fileURL("x.omprog")).what(), "Recursive reference: " + fileURL("x.omprog").text());
}

TEST_F(LoaderTest, OnlyRegularFilesAreOpened) {
  const std::string fifo = path("Lib/Progs/pipe.wav");
  // The name ends in ".wav", so only the type of the file can rule it out. That must be checked
  // before opening: opening a FIFO for reading blocks until a writer comes, and the test would
  // hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Loader loader = make(std::nullopt, *FindMissing::findNothing, steps);
  try {
    loader.loadItem(Bank::Item::Wave, URL::fromPath(fifo));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Not a regular file: " + fifo);
  }
  // A folder exists too and would pass a mere check for existence.
  EXPECT_THROW(loader.loadItem(Bank::Item::Program, URL::fromPath(path("Lib/Progs"))), std::runtime_error);
}
