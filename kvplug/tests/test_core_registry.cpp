// Plug-in descriptors: the product's entries per format, an installed registry taking their
// place, and creating a plug-in by kind and unique id.
#include "testhost.h"

#include <kvplug/core/registry.h>

#include <gtest/gtest.h>

using namespace KVPlug;
using namespace KVTest;

namespace {

KVLib::FullVersion version(const char* name, const char* tag) {
  return KVLib::FullVersion(name, "Vendor", name, "1.2.3", KVLib::packTag(tag), KVLib::packTag("Vend"), 1, 2, 3, 4,
                            KVLib::UUID(), std::string("com.vendor.") + name, "");
}

const KVLib::FullVersion g_mainVersion = version("Main", "Ombx");
const KVLib::FullVersion g_legacyVersion = version("Legacy", "Omb2");

CallLog g_log;
int g_made = 0;

KVLib::Ref<AudioPlugin> makePlugin() {
  ++g_made;
  return KVLib::Ref<AudioPlugin>(new TestPlugin(g_log));
}

const PluginInfo g_main{1, &g_mainVersion, nullptr, makePlugin, 1};
const PluginInfo g_legacy{1, &g_legacyVersion, nullptr, makePlugin, 2};
const PluginInfo g_effect{0, &g_mainVersion, nullptr, makePlugin, 3};
const PluginInfo g_empty{1, nullptr, nullptr, nullptr, 4};

// What the product's setting and memory look like to these tests.
bool g_legacyEntry = false;
std::optional<std::uint32_t> g_lastTag;

} // namespace

// The product's entries: its instrument, and for VST3 a legacy entry when the setting allows.
const PluginInfo* GetPluginInfo(int index, std::uint32_t formatTag) {
  g_lastTag = formatTag;
  if (index == 0) return &g_main;
  if (index == 1 && formatTag == FormatTag::VST3 && g_legacyEntry) return &g_legacy;
  return nullptr;
}

namespace {

struct RegistryTest : ::testing::Test {
  void SetUp() override {
    g_legacyEntry = false;
    g_lastTag.reset();
    g_made = 0;
  }
};

class ListRegistry : public PluginRegistry {
public:
  explicit ListRegistry(std::vector<const PluginInfo*> list) : m_list(std::move(list)) {}
  std::vector<const PluginInfo*> pluginInfos(std::optional<std::uint32_t> formatTag) override {
    asked = formatTag;
    return m_list;
  }
  std::optional<std::uint32_t> asked;

private:
  std::vector<const PluginInfo*> m_list;
};

TEST_F(RegistryTest, FormatTags) {
  EXPECT_EQ(FormatTag::VST3, std::uint32_t(KVLib::packTag("VST3")));
  EXPECT_EQ(FormatTag::VST2, std::uint32_t(KVLib::packTag("VST")));
  EXPECT_EQ(FormatTag::AAX, std::uint32_t(KVLib::packTag("AAX")));
}

TEST_F(RegistryTest, EntriesOfTheProductPerFormat) {
  EXPECT_EQ(PluginRegistry::installed(), nullptr);
  EXPECT_EQ(getPluginInfos(FormatTag::VST3), std::vector<const PluginInfo*>{&g_main});
  EXPECT_EQ(g_lastTag, FormatTag::VST3);
  g_legacyEntry = true;
  EXPECT_EQ(getPluginInfos(FormatTag::VST3), (std::vector<const PluginInfo*>{&g_main, &g_legacy}));
  EXPECT_EQ(getPluginInfos(FormatTag::VST2), std::vector<const PluginInfo*>{&g_main});
  EXPECT_EQ(g_lastTag, FormatTag::VST2);
  EXPECT_EQ(getPluginInfos(), std::vector<const PluginInfo*>{&g_main});
  EXPECT_EQ(g_lastTag, 0u);
}

TEST_F(RegistryTest, CreatePicksTheFirstMatchingEntry) {
  g_legacyEntry = true;
  KVLib::Ref<AudioPlugin> p = createPlugin(std::nullopt, std::nullopt, FormatTag::VST2);
  ASSERT_TRUE(p);
  EXPECT_EQ(g_made, 1);
  EXPECT_EQ(p->kind, 1);

  createPlugin(1, KVLib::packTag("Omb2"), FormatTag::VST3);
  EXPECT_EQ(g_made, 2);

  const struct {
    std::optional<std::int32_t> kind, id;
    std::optional<std::uint32_t> tag;
  } misses[] = {
      {std::nullopt, KVLib::packTag("Nope"), FormatTag::VST3},
      {std::nullopt, KVLib::packTag("Omb2"), FormatTag::VST2},  // the legacy entry is VST3's alone
      {0, std::nullopt, FormatTag::VST3},
  };
  for (const auto& m : misses) {
    try {
      createPlugin(m.kind, m.id, m.tag);
      ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "No matching plugin");
    }
  }
  EXPECT_EQ(g_made, 2);
}

TEST_F(RegistryTest, InstalledRegistryReplacesTheProductsEntries) {
  {
    ListRegistry registry({&g_effect, &g_main, &g_empty});
    EXPECT_EQ(PluginRegistry::installed(), &registry);
    EXPECT_EQ(getPluginInfos(FormatTag::AAX), (std::vector<const PluginInfo*>{&g_effect, &g_main, &g_empty}));
    EXPECT_EQ(registry.asked, FormatTag::AAX);
    EXPECT_FALSE(g_lastTag);  // never asked

    // Kind first: the effect entry is skipped for an instrument.
    createPlugin(1);
    EXPECT_EQ(g_made, 1);
    createPlugin(0);
    EXPECT_EQ(g_made, 2);
    // An entry without description has no product tag to match; one without factory cannot build.
    EXPECT_THROW(createPlugin(1, KVLib::packTag("Omb2")), std::invalid_argument);

    {
      ListRegistry later({&g_empty});
      EXPECT_EQ(PluginRegistry::installed(), &later);
      EXPECT_THROW(createPlugin(), std::bad_function_call);
    }
    // Destroying the later one removes the registry altogether.
    EXPECT_EQ(PluginRegistry::installed(), nullptr);
  }
  EXPECT_EQ(getPluginInfos(FormatTag::VST3), std::vector<const PluginInfo*>{&g_main});
}

// A factory's failure (the product's constructor) reaches the caller.
TEST_F(RegistryTest, FactoryFailurePassesThrough) {
  const PluginInfo failing{1, &g_mainVersion, nullptr,
                           []() -> KVLib::Ref<AudioPlugin> { throw std::runtime_error("no memory for samples"); }, 0};
  ListRegistry registry({&failing});
  EXPECT_THROW(createPlugin(1), std::runtime_error);
}

} // namespace
