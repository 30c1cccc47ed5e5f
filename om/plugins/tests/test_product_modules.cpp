// The product's deliverables as hosts load them, asked for the editor the product does not have
// yet: each format's own way of saying there is none (no VST3 view, no CLAP gui, no VST 2.4
// editor flag), with the instance working on; and the VST3 state over a host stream that takes
// fewer bytes than it is given.
#include "claphost.h"
#include "vst2host.h"
#include "vst3host.h"

#include "datahome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using OMTest::dataHome;

void* const someWindow = reinterpret_cast<void*>(std::uintptr_t(0x400001));

// The product's first VST3 class, made and initialised.
struct ProductVst3 : ::testing::Test {
  static KVTest::Vst3::PClassInfo firstClass() {
    using namespace KVTest::Vst3;
    Ptr<IPluginFactory> factory(testModule().factory());
    PClassInfo info{};
    if (!factory || factory->getClassInfo(0, &info) != kResultOk) throw std::runtime_error("no class");
    return info;
  }
  void SetUp() override { ASSERT_EQ(in.component->initialize(host.unknown()), KVTest::Vst3::kResultOk); }
  KVTest::Vst3::PClassInfo info = firstClass();
  KVTest::Vst3::HostApplication host;
  KVTest::Vst3::Instance in{nullptr, info.cid};
};

TEST_F(ProductVst3, HasNoView) {
  using namespace KVTest::Vst3;
  for (const char* name : {"editor", static_cast<const char*>(nullptr)})
    EXPECT_EQ(in.controller->createView(name), nullptr) << (name ? name : "(null)");
  EXPECT_GE(in.controller->getParameterCount(), 128) << "the controller answers on: the 128 slots and more";
  EXPECT_EQ(in.component->terminate(), kResultOk);
}

// Whichever write the stream refuses, the last one included (the wrapper's final flush: the
// product does not flush its stream itself), getState fails instead of answering success over
// a cut state.
TEST_F(ProductVst3, StateOnAStreamThatWritesLessFails) {
  using namespace KVTest::Vst3;
  MemoryStream whole;
  ASSERT_EQ(in.component->getState(&whole), kResultOk);
  const auto size = std::int64_t(whole.data.size());
  ASSERT_GT(size, 2);
  for (std::int64_t limit : {std::int64_t(0), std::int64_t(1), size / 2, size - 1}) {
    SCOPED_TRACE(std::to_string(limit) + " of " + std::to_string(size) + " bytes");
    MemoryStream cut;
    cut.writeLimit = limit;
    const tresult r = in.component->getState(&cut);
    EXPECT_NE(r, kResultOk);
    EXPECT_EQ(cut.count, 0) << "the stream's reference went back";
  }
  MemoryStream again;
  again.writeLimit = size;
  EXPECT_EQ(in.component->getState(&again), kResultOk);
  EXPECT_EQ(again.data.size(), whole.data.size());
  EXPECT_EQ(in.component->terminate(), kResultOk);
}

TEST(ProductModules, ClapOffersNoGui) {
  using namespace KVTest::Clap;
  Instance in;
  EXPECT_EQ(in.plugin->get_extension(in.plugin, CLAP_EXT_GUI), nullptr);
  EXPECT_NE(in.plugin->get_extension(in.plugin, CLAP_EXT_PARAMS), nullptr) << "the others stay";
  in.activate(48000, 256);
}

TEST(ProductModules, Vst2AnnouncesNoEditor) {
  using namespace KVTest::Vst2;
  Instance in;
  EXPECT_EQ(in.effect->flags & effFlagsHasEditor, 0);
  ERect* rect = nullptr;
  EXPECT_EQ(in.call(effEditGetRect, 0, 0, &rect), 0);
  EXPECT_EQ(rect, nullptr);
  EXPECT_EQ(in.call(effEditOpen, 0, 0, someWindow), 0);
  EXPECT_EQ(in.call(effEditIdle), 0);
  EXPECT_EQ(in.call(effEditClose), 0);
  in.resume();
  EXPECT_EQ(in.process(64).size(), std::size_t(in.effect->numOutputs));
}

} // namespace
