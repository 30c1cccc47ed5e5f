// The MTS-ESP client over a stub tuning library: registration, filtered keys, retuned keys,
// per-channel tuning, and nothing at all without the library or with MTS-ESP off.
#include "support/testproduct.h"

#include <kvlib/core/library.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace OMEngine {
namespace {

using Testing::noteOn;
using Testing::TestProduct;

int stubClients() {
  static KVLib::LibraryHandle stub = KVLib::loadLibrary(KV_MTSSTUB);
  return KVLib::getProcAddress<int (*)()>(stub.get(), "mtsstub_clients")();
}

const Voice* playing(TestProduct& p, int key) {
  for (const Voice& v : p.voices())
    if (v.isActive() && v.source().key == key) return &v;
  return nullptr;
}

TEST(EngineMts, ClientsRegisterAndLeave) {
  const int before = stubClients();
  {
    TestProduct p;
    p.bindTuningLibrary(KV_MTSSTUB);
    EXPECT_EQ(stubClients(), before + 1);
    EXPECT_TRUE(p.tuningHasMaster());
    p.bindTuningLibrary(KV_MTSSTUB);
    EXPECT_EQ(stubClients(), before + 1) << "the old client left";
  }
  EXPECT_EQ(stubClients(), before);
}

TEST(EngineMts, FilteredAndRetunedKeys) {
  struct Case {
    const char* name;
    Midi::Channel channel;
    bool enabled;
    int key;
    bool plays;
    float cents;  // target pitch from the root at key 69
  } cases[] = {
      {"a filtered key", Midi::Channel(0), true, 61, false, 0},
      {"a plain key", Midi::Channel(0), true, 60, true, -900},
      {"a retuned key", Midi::Channel(0), true, 62, true, -650},
      {"omni strips use the common table", Midi::Channel::Omni, true, 62, true, -650},
      {"channel 2 filters its own key", Midi::Channel(2), true, 63, false, 0},
      {"other channels play it", Midi::Channel(0), true, 63, true, -600},
      {"channel 2 has its own tuning", Midi::Channel(2), true, 64, true, -600},
      {"MTS-ESP off filters nothing", Midi::Channel(0), false, 61, true, -800},
      {"MTS-ESP off retunes nothing", Midi::Channel(0), false, 62, true, -700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProduct p;
    p.bindTuningLibrary(KV_MTSSTUB);
    p.mtsEspEnabled = c.enabled;
    p.strip.channel = c.channel;
    const int ch = c.channel == Midi::Channel::Omni ? 0 : int(c.channel);
    p.block(256, {noteOn(c.key, 100, 0, ch)});
    const Voice* v = playing(p, c.key);
    ASSERT_EQ(v != nullptr, c.plays);
    if (v) {
      EXPECT_NEAR(v->targetPitch(), c.cents, 0.01f);
    }
  }
}

// The tuning client retunes the key as received; the strip's transpose moves the played key.
TEST(EngineMts, RetuningFollowsTheReceivedKey) {
  struct Case {
    int key;
    float cents, micro;
  } cases[] = {{60, -700, 0}, {62, -450, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TestProduct p;
    p.bindTuningLibrary(KV_MTSSTUB);
    p.strip.transpose = 2;
    p.block(256, {noteOn(c.key, 100)});
    const Voice* v = playing(p, c.key);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->targetPitch(), c.cents, 0.01f);
    EXPECT_NEAR(v->microTuning(), c.micro, 0.01f);
  }
}

// A library that is not there, or one named by anything but an absolute path (never looked for
// through the current or the module's folder), binds nothing.
TEST(EngineMts, WithoutTheLibraryNothingChanges) {
  const std::string bare = std::filesystem::path(KV_MTSSTUB).filename().string();
  for (const std::string& path : {std::string("/nonexistent/libMTS.so"), bare, "./" + bare, std::string()}) {
    SCOPED_TRACE(path);
    TestProduct p;
    p.bindTuningLibrary(path);
    EXPECT_FALSE(p.tuningHasMaster());
    p.block(256, {noteOn(61, 100)});
    ASSERT_NE(playing(p, 61), nullptr);
    EXPECT_NEAR(playing(p, 61)->targetPitch(), -800, 0.01f);
  }
}

} // namespace
} // namespace OMEngine
