// The save walk over a scratch tree: dependents before the documents that use them, each once;
// users of a moved item marked changed; targets confirmed by the filter; a failed document
// keeps its name and location; a written wave plays from its new file.
#include "modeltest.h"

#include <om/files/saver.h>
#include <om/io/loadfilter.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>

#include "filetest.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using FileTest::slurp;
using FileTest::FileSizeLimit;

namespace {

namespace fs = std::filesystem;

// Answers with a fixed verdict, and records the questions and the steps.
class Filter : public OM::SaveFilter {
public:
  bool answer = true;
  std::string replacement;
  std::vector<std::pair<std::string, What>> asked;
  std::vector<std::string> steps;
  int open = 0;

  std::pair<bool, std::string> overwrite(const std::string& path, What what) override {
    asked.emplace_back(path, what);
    return {answer, replacement};
  }
  void progress(const Message& m) override {
    steps.push_back(OM::messageText(m));
    ++open;
  }
  void endStep() override { --open; }
};

std::string name(const std::string& path) { return fs::path(path).filename().string(); }

struct Fixture {
  ModelTest::ProductBuses buses;
  ModelTest::Builder build;
  OM::SettingsBase settings;
  Filter filter;
  KVLib::Ref<OM::Bank> bank;
  fs::path out;

  Fixture() {
    build.program({"Lead", {{"G", "s", {{"kick"}}}}});
    build.program({"Pad", {{"G", "t", {{"kick"}, {"snare"}}}}});
    bank = build.bank({{"Perf", {{0, "Lead"}, {1, "Pad"}}}});
    out = build.dir / "out";
    // New data under a new name: the wave goes to a new sample file.
    auto& kick = *build.waves.at("kick");
    kick.replaceData(kick.source());
    kick.setName("Kick");
  }
};

TEST(SaverWalk, SharedWavesAreWrittenOnceBeforeTheDocumentsThatUseThem) {
  Fixture f;
  OM::Saver saver(f.settings, {}, f.bank.get(), f.filter);
  saver.save(OM::Saver::Item(std::in_place_index<0>, f.bank.get()), KVLib::FS::Filename((f.out / "Set.ombank").string()));
  std::vector<std::string> names;
  for (const auto& s : f.filter.steps) names.push_back(name(s));
  EXPECT_EQ(names, (std::vector<std::string>{"Kick.wav", "Lead.omprog", "Pad.omprog", "Perf.omperf", "Set.ombank"}));
  EXPECT_EQ(f.filter.open, 0);
  EXPECT_TRUE(f.filter.asked.empty());
  const fs::path sample = f.out / "Samples" / "Kick.wav";
  EXPECT_EQ(std::stoull(WaveTest::run("soxi -s '" + sample.string() + "'")), 1000u);
  for (const char* doc : {"Lead.omprog", "Pad.omprog"})
    EXPECT_NE(slurp(f.out / doc).find("om:path=\"Samples/Kick.wav\""), std::string::npos) << doc;
  // The unchanged wave stays where it is, named from the documents' folder.
  EXPECT_NE(slurp(f.out / "Pad.omprog").find(f.build.waves.at("snare")->url().text()), std::string::npos);
  const auto& kick = *f.build.waves.at("kick");
  EXPECT_EQ(kick.url(), KVLib::URL::fromPath(KVLib::FS::Filename(sample.string())));
  EXPECT_FALSE(kick.dataReplaced()) << "the wave plays from its new file";
  EXPECT_EQ(f.bank->name(), "Set");
  EXPECT_FALSE(f.bank->isModified());
  for (const auto& p : f.bank->programs) EXPECT_FALSE(p->isModified()) << p->name();
}

TEST(SaverWalk, UsersOfAMovedWaveElsewhereAreMarkedChanged) {
  Fixture f;
  OM::Saver saver(f.settings, {}, f.bank.get(), f.filter);
  std::vector<const OM::Wave*> installed;
  saver.installSource = [&](OM::Wave& wave, std::shared_ptr<KVPlug::Wave::Source> source) {
    installed.push_back(&wave);
    wave.setSource(std::move(source));
  };
  auto& lead = *f.build.programs.at("Lead");
  auto& pad = *f.build.programs.at("Pad");
  const auto padGroup = pad.groups[0]->modCount();
  saver.save(OM::Saver::Item(std::in_place_index<2>, &lead), KVLib::FS::Filename((f.out / "Lead.omprog").string()));
  EXPECT_EQ(installed, std::vector<const OM::Wave*>{f.build.waves.at("kick").get()});
  EXPECT_GT(pad.groups[0]->modCount(), padGroup) << "Pad plays the moved wave and was not saved with it";
  EXPECT_FALSE(lead.isModified());

  // Saving Lead elsewhere marks the slot that plays it.
  const auto first = f.bank->performances[0]->slots[0]->modCount();
  const auto second = f.bank->performances[0]->slots[1]->modCount();
  saver.save(OM::Saver::Item(std::in_place_index<2>, &lead), KVLib::FS::Filename((f.out / "moved" / "Lead 2.omprog").string()));
  EXPECT_TRUE(fs::exists(f.out / "moved" / "Lead 2.omprog")) << "the folder chain is made";
  EXPECT_GT(f.bank->performances[0]->slots[0]->modCount(), first);
  EXPECT_EQ(f.bank->performances[0]->slots[1]->modCount(), second);
  EXPECT_EQ(lead.name(), "Lead 2");
}

TEST(SaverWalk, TargetsAreConfirmed) {
  Fixture f;
  fs::create_directories(f.out / "Samples");
  std::ofstream(f.out / "Samples" / "Kick.wav") << "someone else's";
  auto& lead = *f.build.programs.at("Lead");
  auto& kick = *f.build.waves.at("kick");
  const KVLib::URL oldUrl = kick.url();

  f.filter.answer = false;
  OM::Saver declining(f.settings, {}, f.bank.get(), f.filter);
  declining.save(OM::Saver::Item(std::in_place_index<2>, &lead), KVLib::FS::Filename((f.out / "Lead.omprog").string()));
  ASSERT_EQ(f.filter.asked.size(), 1u);
  EXPECT_EQ(f.filter.asked[0].second, OM::SaveFilter::What::Exists);
  EXPECT_EQ(slurp(f.out / "Samples" / "Kick.wav"), "someone else's");
  EXPECT_EQ(kick.url(), oldUrl) << "a declined dependent keeps its location";
  EXPECT_FALSE(declining.saved(&kick));
  EXPECT_NE(slurp(f.out / "Lead.omprog").find(oldUrl.text()), std::string::npos);

  // Yes, but to another file.
  f.filter.asked.clear();
  f.filter.answer = true;
  f.filter.replacement = (f.out / "Samples" / "Kick 2.wav").string();
  OM::Saver elsewhere(f.settings, {}, f.bank.get(), f.filter);
  elsewhere.save(OM::Saver::Item(std::in_place_index<2>, &lead), KVLib::FS::Filename((f.out / "Lead.omprog").string()));
  EXPECT_EQ(kick.url(), KVLib::URL::fromPath(KVLib::FS::Filename(f.filter.replacement)));
  EXPECT_NE(slurp(f.out / "Lead.omprog").find("Samples/Kick 2.wav"), std::string::npos) << slurp(f.out / "Lead.omprog");

  // The item's own file: asked only when it changed on disk since.
  f.filter.asked.clear();
  f.filter.replacement.clear();
  KVLib::FS::Filename own((f.out / "Lead.omprog").string());
  EXPECT_TRUE(elsewhere.confirmTarget(lead, own));
  EXPECT_TRUE(f.filter.asked.empty());
  fs::last_write_time(own.str(), fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_TRUE(elsewhere.confirmTarget(lead, own));
  ASSERT_EQ(f.filter.asked.size(), 1u);
  EXPECT_EQ(f.filter.asked[0].second, OM::SaveFilter::What::ModifiedOnDisk);
}

TEST(SaverWalk, AFailedDocumentKeepsItsNameAndLocation) {
  Fixture f;
  auto& pad = *f.build.programs.at("Pad");
  auto& kick = *f.build.waves.at("kick");
  kick.setSource(kick.source());  // back in step with its file: kept as a reference
  const KVLib::URL before = pad.url();
  OM::Saver saver(f.settings, {}, f.bank.get(), f.filter);
  {
    // The file system takes 64 bytes, less than any document.
    const FileSizeLimit limit(64);
    EXPECT_THROW(saver.save(OM::Saver::Item(std::in_place_index<2>, &pad),
                            KVLib::FS::Filename((f.out / "Pad Copy.omprog").string())),
                 std::exception);
  }
  EXPECT_FALSE(fs::exists(f.out / "Pad Copy.omprog"));
  EXPECT_TRUE(saver.saved(&kick)) << "what was handled before the failure stays handled";
  EXPECT_EQ(pad.name(), "Pad");
  EXPECT_EQ(pad.url(), before);
  EXPECT_FALSE(saver.saved(&pad));
  EXPECT_EQ(f.filter.open, 0) << "every step begun is ended";
}

} // namespace

namespace {

// A veto asked before the filter: it refuses a new file, a file the filter would be asked about,
// and the item's own unchanged file, which is otherwise written without asking.
TEST(SaverWalk, AVetoRefusesATargetBeforeAnyQuestion) {
  Fixture f;
  auto& snare = *f.build.waves.at("snare");
  const KVLib::FS::Filename own = snare.locationText();
  fs::create_directories(f.out);
  std::ofstream(f.out / "taken.wav") << "someone else's";
  struct Row {
    std::string name;
    KVLib::FS::Filename target;
  };
  const Row rows[] = {{"new file", KVLib::FS::Filename((f.out / "new.wav").string())},
                      {"existing file", KVLib::FS::Filename((f.out / "taken.wav").string())},
                      {"own unchanged file", own}};
  for (const Row& r : rows) {
    OM::Saver saver(f.settings, {}, f.bank.get(), f.filter);
    std::vector<std::string> vetoed;
    saver.mayWrite = [&](const KVLib::FS::Filename& t) { return vetoed.push_back(t.str()), false; };
    KVLib::FS::Filename target = r.target;
    f.filter.asked.clear();
    EXPECT_FALSE(saver.confirmTarget(snare, target)) << r.name;
    EXPECT_EQ(vetoed, std::vector<std::string>{r.target.str()}) << r.name;
    EXPECT_TRUE(f.filter.asked.empty()) << r.name;
    saver.mayWrite = [](const KVLib::FS::Filename&) { return true; };
    EXPECT_TRUE(saver.confirmTarget(snare, target)) << r.name << ": allowed, the usual rule";
  }
  // Another file the filter names is vetoed too.
  OM::Saver saver(f.settings, {}, f.bank.get(), f.filter);
  f.filter.answer = true;
  f.filter.replacement = own.str();
  saver.mayWrite = [&](const KVLib::FS::Filename& t) { return t.str() != own.str(); };
  KVLib::FS::Filename target((f.out / "taken.wav").string());
  EXPECT_FALSE(saver.confirmTarget(snare, target));
}

} // namespace
