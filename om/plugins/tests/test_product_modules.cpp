// The product's deliverables as hosts load them, asked for the editor the product does not have
// yet: each format's own way of saying there is none (no VST3 view, no CLAP gui, no VST 2.4
// editor flag), with the instance working on.
#include "claphost.h"
#include "vst2host.h"
#include "vst3host.h"

#include "datahome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

using OMTest::dataHome;

void* const someWindow = reinterpret_cast<void*>(std::uintptr_t(0x400001));

TEST(ProductModules, Vst3HasNoView) {
  using namespace KVTest::Vst3;
  Ptr<IPluginFactory> factory(testModule().factory());
  ASSERT_TRUE(factory);
  PClassInfo info{};
  ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
  HostApplication host;
  Instance in(nullptr, info.cid);
  ASSERT_EQ(in.component->initialize(host.unknown()), kResultOk);
  for (const char* name : {"editor", static_cast<const char*>(nullptr)})
    EXPECT_EQ(in.controller->createView(name), nullptr) << (name ? name : "(null)");
  EXPECT_GE(in.controller->getParameterCount(), 128) << "the controller answers on: the 128 slots and more";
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
