// The product's descriptor list, in process: which indices answer for which format, the legacy
// VST3 class and how it differs from the main one, and instances created through the factory
// carrying the format of the latest enumeration. The settings folder is a scratch data folder
// (XDG_DATA_HOME), set before anything decides it.
#include <om/plugin/ombrix.h>
#include <om/settings/settings.h>

#include <kvlib/version/fullversion.h>
#include <kvplug/core/registry.h>

#include "datahome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

using OMTest::dataHome;

// Goes through the settings file because that is where GetPluginInfo looks. The value stays on
// disk after the test, so a test that depends on it must set it first.
void setLegacy(bool on) {
  OM::Settings s(OM::Settings::folder());
  s.enableLegacyVST3IDPlugin = on;
  s.save();
}

// Read as binary, so that the comparison is byte for byte. A file that can't be opened gives an
// empty text.
std::string fileText(const KVLib::FS::Filename& f) {
  std::ifstream in(f.str(), std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

using KVPlug::FormatTag::AAX;
using KVPlug::FormatTag::VST2;
using KVPlug::FormatTag::VST3;

TEST(Descriptor, IndicesByFormatAndSetting) {
  // rfind from position 0 is a prefix test. It is an ASSERT so that the test ends before setLegacy
  // writes to a folder outside the scratch one.
  ASSERT_EQ(OM::Settings::folder().str().rfind(dataHome().string(), 0), 0u) << OM::Settings::folder().str();
  struct Case {
    int index;
    std::uint32_t tag;
    bool legacySetting;
    bool answers;
  };
  // Index 0 answers whatever the format and setting. Index 1 answers only for VST3 with the
  // setting on; for AAX, VST2 and tag 0 it gives null even then. Index 2 is past the end of the
  // list.
  for (const Case& c : {Case{0, 0, false, true}, Case{0, VST3, true, true}, Case{0, AAX, true, true},
                        Case{1, VST3, true, true}, Case{1, VST3, false, false}, Case{1, AAX, true, false},
                        Case{1, VST2, true, false}, Case{1, 0, true, false}, Case{2, VST3, true, false}}) {
    setLegacy(c.legacySetting);
    const std::string before = fileText(OM::Settings(OM::Settings::folder()).file());
    const KVPlug::PluginInfo* info = GetPluginInfo(c.index, c.tag);
    EXPECT_EQ(info != nullptr, c.answers) << c.index << " " << c.tag << " " << c.legacySetting;
    // The look at the settings saves nothing.
    EXPECT_EQ(fileText(OM::Settings(OM::Settings::folder()).file()), before);
  }
  // The count follows the setting within one process: two for VST3, then one again once it is
  // switched off, while AAX has one even with it on.
  setLegacy(true);
  EXPECT_EQ(KVPlug::getPluginInfos(VST3).size(), 2u);
  EXPECT_EQ(KVPlug::getPluginInfos(AAX).size(), 1u);
  setLegacy(false);
  EXPECT_EQ(KVPlug::getPluginInfos(VST3).size(), 1u);
}

TEST(Descriptor, LegacyClassDiffersOnlyWhereItMust) {
  setLegacy(true);
  const KVPlug::PluginInfo& main = *GetPluginInfo(0, VST3);
  const KVPlug::PluginInfo& legacy = *GetPluginInfo(1, VST3);
  // Addresses are compared, not contents: a second request must return the same object, so
  // references taken earlier remain good.
  EXPECT_EQ(GetPluginInfo(0, VST3), &main) << "built once";
  EXPECT_EQ(GetPluginInfo(1, VST3), &legacy);
  EXPECT_EQ(main.kind, 1);
  EXPECT_EQ(legacy.kind, 1);
  EXPECT_EQ(main.flags, 6u);
  // The legacy class has the main one's flags plus the lowest bit, 6 + 1 = 7.
  EXPECT_EQ(legacy.flags, 7u);

  const KVLib::FullVersion& m = KVLib::moduleVersion();
  ASSERT_NE(legacy.description, nullptr);
  const KVLib::FullVersion& l = *legacy.description;
  // The main class points at the module's own version record; the legacy class needs an altered
  // copy, with its own names and tag and no vendor contacts.
  EXPECT_EQ(main.description, &m);
  EXPECT_EQ(l.productName, m.productName + " (legacy id)");
  EXPECT_EQ(l.fileDescription, m.fileDescription + " (legacy id)");
  EXPECT_EQ(l.productTag, 0x4F4D464C);  // "OMFL"
  EXPECT_TRUE(l.vendorUrl.empty());
  EXPECT_TRUE(l.vendorEmail.empty());
  EXPECT_EQ(l.companyName, m.companyName);
  EXPECT_EQ(l.vendorTag, m.vendorTag);
  EXPECT_EQ(l.identifier, m.identifier);
  EXPECT_EQ(l.versionComment, m.versionComment);
  EXPECT_EQ(l.versionText, m.versionText);
  EXPECT_EQ(l.productUuid, m.productUuid);

  ASSERT_NE(main.product, nullptr);
  ASSERT_NE(legacy.product, nullptr);
  EXPECT_EQ(main.product->name, m.productName);
  EXPECT_EQ(legacy.product->name, m.productName + " (legacy id)");
  // The class id is the same for both, so it can't tell them apart; the product code can.
  EXPECT_EQ(main.product->classId, legacy.product->classId);
  EXPECT_EQ(main.product->vendor, legacy.product->vendor);
  EXPECT_EQ(main.productCode, m.productTag);
  EXPECT_EQ(legacy.productCode, 0x4F4D464C);
  EXPECT_EQ(main.makerCode, legacy.makerCode);
}

TEST(Descriptor, FactoryMakesTheProductForTheLatestFormat) {
  const KVPlug::PluginInfo& main = *GetPluginInfo(0, VST3);
  // The result is dropped on purpose: the call is made for its side effect of recording AAX as the
  // latest format. The factory was taken from a VST3 request, yet its product must report AAX.
  GetPluginInfo(0, AAX);
  KVLib::Ref<KVPlug::AudioPlugin> made = main.factory();
  auto* product = dynamic_cast<OM::Ombrix*>(made.get());
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->formatTag(), AAX);
  EXPECT_EQ(product->settingsFolder().str(), OM::Settings::folder().str());

  GetPluginInfo(0, 0);
  KVLib::Ref<KVPlug::AudioPlugin> clap = main.factory();
  EXPECT_EQ(dynamic_cast<OM::Ombrix&>(*clap).formatTag(), 0u);
  // The first product is still held here, so two living instances are being compared.
  EXPECT_NE(dynamic_cast<OM::Ombrix&>(*clap).instanceId(), product->instanceId());
}

} // namespace
