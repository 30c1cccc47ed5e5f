// The plug-in's state operations over the host's standard streams: a whole state comes back in
// another instance, a program state merges, a broken stream changes nothing, and an instance id
// that a live instance carries is never taken by a second one; a wave whose file is gone leaves
// the rest playing, and a state cut anywhere plays as the state it saves next.
#include <om/plugin/ombrix.h>

#include <kvlib/log/logger.h>
#include <kvplug/core/exceptions.h>

#include "modeltest.h"
#include "testhost.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

class PluginState : public KVTest::TempDir {
protected:
  void SetUp() override {
    KVTest::TempDir::SetUp();
    folder = KVLib::FS::Filename(dir.string());
    build.matrix({"Grid", 2, 1, {"kick", "snare"}});
    bank = KVLib::makeRef<OM::Bank>();
    bank->addWaveMatrix(build.matrices.at("Grid"));
    bank->addPerformance(build.performance({"Perf", {{0, "<none>"}}}));
    bank->currentPerformance = bank->performances[0];
  }

  KVLib::Ref<OM::Ombrix> make() { return KVLib::makeRef<OM::Ombrix>(folder, 0); }

  KVLib::FS::Filename folder;
  ModelTest::ProductBuses buses;
  ModelTest::Builder build;
  KVLib::Ref<OM::Bank> bank;
};

TEST_F(PluginState, AWholeStateComesBackInAnotherInstance) {
  auto a = make();
  a->loadBank(OM::Bank(*bank), true, false);
  a->viewState = {7, 8, 9};
  std::stringstream host;
  host << "host";  // the host's own bytes before ours
  ASSERT_TRUE(a->saveState(host, ""));

  auto b = make();
  host.seekg(4);
  ASSERT_TRUE(b->loadState(host, ""));
  ASSERT_EQ(b->bank().waves.size(), 2u);
  EXPECT_EQ(b->bank().waves[0]->url(), bank->waves[0]->url());
  ASSERT_EQ(b->bank().waveMatrices.size(), 1u);
  EXPECT_EQ(b->bank().waveMatrices[0]->cell(1, 0).wave(), b->bank().waves[1].get());
  EXPECT_EQ(b->bank().currentPerformance->name(), "Perf");
  EXPECT_EQ(b->viewState, a->viewState);
  EXPECT_NE(b->instanceId(), a->instanceId()) << "a live instance keeps its id to itself";

  // Once the first instance is gone, its id may travel.
  const std::string id = a->instanceId();
  a.reset();
  auto c = make();
  host.clear();
  host.seekg(4);
  ASSERT_TRUE(c->loadState(host, ""));
  EXPECT_EQ(c->instanceId(), id);
}

TEST_F(PluginState, AProgramStateMergesAndABrokenOneChangesNothing) {
  auto a = make();
  a->loadBank(OM::Bank(*bank), true, false);
  std::stringstream host;
  ASSERT_TRUE(a->saveProgramState(host, ""));
  EXPECT_EQ(host.str().find("omid"), std::string::npos);

  auto b = make();
  build.matrix({"Other", 1, 1, {"hat"}});
  OM::Bank own;
  own.addWaveMatrix(build.matrices.at("Other"));
  b->loadBank(std::move(own), true, false);
  const std::string before = b->instanceId();
  ASSERT_TRUE(b->loadProgramState(host, ""));
  EXPECT_EQ(b->bank().waveMatrices.size(), 2u) << "merged into the bank there was";
  EXPECT_EQ(b->instanceId(), before);

  // A wave chunk that claims far more than the stream holds.
  std::stringstream broken(std::string("wave\xff\xff\xff\x0f", 8));
  EXPECT_FALSE(b->loadState(broken, ""));
  EXPECT_EQ(b->bank().waveMatrices.size(), 2u) << "nothing read, nothing changed";
}

// An instance with a host around it, to be played.
struct Played {
  KVLib::Ref<OM::Ombrix> plugin;
  KVTest::CallLog log;
  std::unique_ptr<KVTest::HeadlessHost> host;

  explicit Played(KVLib::Ref<OM::Ombrix> p) : plugin(std::move(p)) {
    host = std::make_unique<KVTest::HeadlessHost>(KVLib::Ref<KVPlug::AudioPlugin>(plugin), log);
    host->start(44100, 256);
  }
  ~Played() {
    host.reset();
    plugin.reset();
  }
  // The main output's left channel over eight blocks of a held key, then the voices end.
  std::vector<float> play(int key) {
    std::vector<float> left;
    for (int b = 0; b < 8; ++b) {
      if (b == 0) host->block(256, {KVTest::midi(0x90, 0, key, 100, 0)});
      else host->block(256);
      const auto& out = host->outputs().at(0);
      left.insert(left.end(), out.begin(), out.end());
    }
    host->block(256, {KVTest::midi(0x80, 0, key, 0, 0)});
    plugin->killAllVoices();
    return left;
  }
  static float peak(const std::vector<float>& x) {
    float p = 0;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
  }
};

// Two programs on one-second sines split at key 60, in two performances; the second is current.
class PlayedState : public PluginState {
protected:
  void SetUp() override {
    PluginState::SetUp();
    build.wave("low:44100");
    build.wave("high:44100");
    build.program({"Split", {{"G", "", {{"low", 0, 59}, {"high", 60, 127}}}}});
    build.program({"High", {{"G", "", {{"high"}}}}});
    played = build.bank({{"Both", {{0, "Split"}}}, {"Top", {{0, "High"}}}});
    played->currentPerformance = played->performances[1];
  }
  std::string state(const OM::Bank& b) {
    auto a = make();
    a->loadBank(OM::Bank(b), true, false);
    std::stringstream host;
    EXPECT_TRUE(a->saveState(host, ""));
    return host.str();
  }
  KVLib::Ref<OM::Bank> played;
};

TEST_F(PlayedState, AWaveWhoseFileIsGoneLeavesTheRestPlaying) {
  const std::string saved = state(*played);
  const std::string file = KVLib::FS::Filename(build.waves.at("low")->url()).str();
  std::filesystem::rename(file, file + ".aside");

  Played b(make());
  std::stringstream in(saved);
  ASSERT_TRUE(b.plugin->loadState(in, ""));
  const auto missing = b.plugin->missingWaves();
  ASSERT_EQ(missing.size(), 1u) << "listed for the editor's search";
  EXPECT_EQ(missing[0]->url(), build.waves.at("low")->url());
  EXPECT_EQ(b.plugin->bank().waves.size(), 2u);
  EXPECT_EQ(b.plugin->bank().programs.size(), 2u);
  EXPECT_EQ(b.plugin->bank().currentPerformance->name(), "Top");
  b.plugin->setProgram(0);
  EXPECT_EQ(Played::peak(b.play(40)), 0.0f) << "the missing wave plays nothing";
  EXPECT_GT(Played::peak(b.play(70)), 0.01f) << "the other one plays";

  std::stringstream again;
  ASSERT_TRUE(b.plugin->saveState(again, ""));
  std::filesystem::rename(file + ".aside", file);
  Played c(make());
  ASSERT_TRUE(c.plugin->loadState(again, ""));
  EXPECT_TRUE(c.plugin->missingWaves().empty()) << "its reference was saved back";
  c.plugin->setProgram(0);
  EXPECT_GT(Played::peak(c.play(40)), 0.01f);
}

std::atomic<int> reports{0};
void countReport(const std::string&, const std::string&) { ++reports; }

// Where each chunk of a stream begins, nested ones too, with its depth: cutting there ends the
// stream between two chunks, or leaves the enclosing chunks claiming more than there is.
void boundaries(const std::string& s, std::size_t from, std::size_t to, int depth,
                std::vector<std::pair<std::size_t, int>>& out) {
  static const std::string_view containers[] = {"wave", "file", "loop", "prgm", "perf", "mtrx", "bank", "icon"};
  for (std::size_t at = from; at + 8 <= to;) {
    out.emplace_back(at, depth);
    std::uint32_t size = 0;
    std::memcpy(&size, s.data() + at + 4, 4);
    const std::size_t end = std::min(to, at + 8 + size);
    const std::string_view id(s.data() + at, 4);
    if (std::find(std::begin(containers), std::end(containers), id) != std::end(containers))
      boundaries(s, at + 8, end, depth + 1, out);
    at = end + (size & 1);
  }
  if (depth == 0) out.emplace_back(to, 0);
}

TEST_F(PlayedState, AStateCutAnywherePlaysAsTheStateItSavesNext) {
  const std::string full = state(*played);
  std::vector<std::pair<std::size_t, int>> cuts;
  boundaries(full, 0, full.size(), 0, cuts);
  ASSERT_GT(cuts.size(), 20u);
  // Where the first block after "vers" and "omid" starts: a stream cut before it holds no bank.
  std::size_t firstItem = 0;
  while (firstItem + 8 <= full.size() && (full.compare(firstItem, 4, "vers") == 0 || full.compare(firstItem, 4, "omid") == 0)) {
    std::uint32_t size = 0;
    std::memcpy(&size, full.data() + firstItem + 4, 4);
    firstItem += 8 + size + (size & 1);
  }
  const KVPlug::ExceptionHandler previous = KVPlug::setExceptionHandler(countReport);
  int sounding = 0;
  for (const auto& [cut, depth] : cuts) {
    SCOPED_TRACE(cut);
    reports = 0;
    Played x(make());
    std::stringstream in(full.substr(0, cut));
    x.plugin->loadState(in, "");
    // Cut between top-level chunks the stream just ends; cut inside one the load fails on the
    // chunk that claims more than there is, and the host hears of it; cut before anything of
    // the bank it is refused, and the host hears of that too.
    EXPECT_EQ(reports, depth == 0 && cut > firstItem ? 0 : 1);
    std::stringstream saved;
    ASSERT_TRUE(x.plugin->saveState(saved, ""));
    Played y(make());
    ASSERT_TRUE(y.plugin->loadState(saved, ""));
    for (int key : {40, 70}) {
      SCOPED_TRACE(key);
      const std::vector<float> a = x.play(key), b = y.play(key);
      EXPECT_EQ(a, b);
      if (Played::peak(a) > 0.01f) ++sounding;
    }
  }
  KVPlug::setExceptionHandler(previous);
  EXPECT_GT(sounding, 4) << "most cuts keep something to play";
}

// The top-level blocks of a stream, each with its pad.
std::vector<std::string> blocks(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 8 <= s.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, s.data() + at + 4, 4);
    const std::size_t end = std::min(s.size(), at + 8 + size + (size & 1));
    out.push_back(s.substr(at, end - at));
    at = end;
  }
  return out;
}

// A whole state whose blocks come in another order loads the bank it holds, or is refused with
// a message; never is an empty bank taken for success.
TEST_F(PlayedState, BlocksInAnotherOrderLoadTheBankOrAreRefused) {
  const std::vector<std::string> saved = blocks(state(*played));
  ASSERT_EQ(saved.back().substr(0, 4), "uist");
  const auto id = [&](std::size_t i) { return saved[i].substr(0, 4); };
  const auto without = [&](const std::string& which) {
    std::string out;
    for (std::size_t i = 0; i < saved.size(); ++i)
      if (id(i) != which) out += saved[i];
    return out;
  };
  const std::string view = saved.back();
  std::string afterWaves;
  for (std::size_t i = 0; i < saved.size() - 1; ++i) {
    afterWaves += saved[i];
    if (id(i) == "wave" && id(i + 1) != "wave") afterWaves += view;
  }
  const struct {
    const char* what;
    std::string stream;
    bool loads;
  } cases[] = {
      {"view state first", view + without("uist"), true},
      {"view state after the waves", afterWaves, true},
      {"view state alone", saved[0] + view, false},
  };
  const KVPlug::ExceptionHandler previous = KVPlug::setExceptionHandler(countReport);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports = 0;
    Played x(make());
    std::stringstream in(c.stream);
    EXPECT_EQ(x.plugin->loadState(in, ""), c.loads);
    if (c.loads) {
      EXPECT_EQ(reports, 0);
      EXPECT_EQ(x.plugin->bank().programs.size(), 2u);
      EXPECT_EQ(x.plugin->bank().currentPerformance->name(), "Top");
      x.plugin->setProgram(0);
      EXPECT_GT(Played::peak(x.play(40)), 0.01f);
    } else {
      EXPECT_EQ(reports, 1) << "refused with a message";
      EXPECT_TRUE(x.plugin->bank().programs.empty());
    }
  }
  KVPlug::setExceptionHandler(previous);
}

// A state that loads with missing waves says so, naming the files: through the host's log where
// the host has one, else as the editor's message; the product's log has it either way.
TEST_F(PlayedState, MissingWavesAreReportedToTheHostNamingTheFiles) {
  const std::string saved = state(*played);
  const std::string file = KVLib::FS::Filename(build.waves.at("low")->url()).str();
  std::filesystem::rename(file, file + ".aside");
  // A report posted by an earlier test of the process would hold this one back.
  const auto interval = KVPlug::postedWarningInterval();
  KVPlug::setPostedWarningInterval(std::chrono::milliseconds(0));
  for (bool withLog : {true, false}) {
    SCOPED_TRACE(withLog ? "a host with a log" : "a host without one");
    KVPlug::takePostedWarning();
    Played b(make());
    b.host->dispatcher().withHostLog = withLog;
    std::stringstream in(saved);
    ASSERT_TRUE(b.plugin->loadState(in, ""));
    const auto& logged = b.host->dispatcher().hostLogged;
    const auto posted = KVPlug::takePostedWarning();
    if (withLog) {
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].rfind(std::to_string(KVLib::Logger::WARN) + " 1 sample file(s) of the state are missing", 0), 0u)
          << logged[0];
      EXPECT_NE(logged[0].find(file), std::string::npos) << logged[0];
      EXPECT_FALSE(posted);
    } else {
      EXPECT_TRUE(logged.empty());
      ASSERT_TRUE(posted);
      EXPECT_EQ(posted->title, "Missing samples");
      EXPECT_NE(posted->message.find(file), std::string::npos) << posted->message;
    }
  }
  KVPlug::setPostedWarningInterval(interval);
  std::filesystem::rename(file + ".aside", file);
}

} // namespace
