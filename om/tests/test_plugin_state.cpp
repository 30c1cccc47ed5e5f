// The plug-in's state operations over the host's standard streams: a whole state comes back in
// another instance, a program state merges, a broken stream changes nothing, and an instance id
// that a live instance carries is never taken by a second one.
#include <om/plugin/ombrix.h>

#include "modeltest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <sstream>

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

} // namespace
