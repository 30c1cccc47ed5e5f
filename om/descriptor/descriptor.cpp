// The descriptor list of the product's deliverables: the instrument for every format, and for
// VST3 a second class under the previous class identifier while the setting
// "enableLegacyVST3IDPlugin" is on, so that old host projects still find their instrument.
// Compiled into each deliverable (and into the tests that create the product through it).
#include <om/plugin/ombrix.h>
#include <om/settings/settings.h>

#include <kvlib/version/fullversion.h>
#include <kvplug/core/registry.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace OM {
// The editor root of the deliverable (om/plugins/src/editor.cpp, compiled in beside this file).
KVLib::Ref<EditorRoot> makeDeliverableEditor(Ombrix& plugin);
} // namespace OM

namespace {

// Hosts may enumerate and create instances on more than one thread.
std::atomic<std::uint32_t> latestFormatTag{0};

KVPlug::ProductDescription describe(const KVLib::FullVersion& v) {
  KVPlug::ProductDescription d;
  d.name = v.productName;
  d.vendor = v.companyName;
  d.url = v.vendorUrl;
  d.email = v.vendorEmail;
  d.version = v.versionText;
  std::copy_n(v.productUuid.bytes(), 16, d.classId.begin());
  return d;
}

// The instances a record makes carry it: the hosts' unit and product names are read there.
std::function<KVLib::Ref<KVPlug::AudioPlugin>()> factoryOf(const KVPlug::PluginInfo* self) {
  return [self] {
    return KVLib::Ref<KVPlug::AudioPlugin>(
        KVLib::makeRef<OM::Ombrix>(OM::Settings::folder(), latestFormatTag.load(), self, &OM::makeDeliverableEditor));
  };
}

KVPlug::PluginInfo makeInfo(const KVLib::FullVersion* version, const KVPlug::ProductDescription* product,
                            std::uint32_t flags) {
  KVPlug::PluginInfo info;
  info.kind = 1;
  info.description = version;
  info.product = product;
  info.flags = flags;
  info.longName = version->productName;
  info.idText = version->identifier;
  info.makerCode = version->vendorTag;
  info.productCode = version->productTag;
  return info;
}

const KVPlug::PluginInfo& mainInfo() {
  static const KVPlug::ProductDescription product = describe(KVLib::moduleVersion());
  static const KVPlug::PluginInfo info = [] {
    KVPlug::PluginInfo i =
        makeInfo(&KVLib::moduleVersion(), &product, KVPlug::PluginInfo::AllChannels | KVPlug::PluginInfo::HasEditor);
    i.factory = factoryOf(&info);
    return i;
  }();
  return info;
}

// Built on first use; a failure leaves nothing behind, so the next call tries again.
const KVPlug::PluginInfo& legacyInfo() {
  static std::mutex lock;
  static std::unique_ptr<KVLib::FullVersion> version;
  static std::unique_ptr<KVPlug::ProductDescription> product;
  static std::unique_ptr<KVPlug::PluginInfo> info;
  std::lock_guard guard(lock);
  if (!info) {
    auto v = std::make_unique<KVLib::FullVersion>(KVLib::moduleVersion());
    v->productName += " (legacy id)";
    v->fileDescription += " (legacy id)";
    v->productTag = std::int32_t(std::uint32_t('O') << 24 | std::uint32_t('M') << 16 | std::uint32_t('F') << 8 | 'L');
    v->buildTime = __TIMESTAMP__;
    v->vendorUrl.clear();
    v->vendorEmail.clear();
    auto p = std::make_unique<KVPlug::ProductDescription>(describe(*v));
    auto i = std::make_unique<KVPlug::PluginInfo>(makeInfo(
        v.get(), p.get(),
        KVPlug::PluginInfo::RawClassId | KVPlug::PluginInfo::AllChannels | KVPlug::PluginInfo::HasEditor));
    i->factory = factoryOf(i.get());
    version = std::move(v);
    product = std::move(p);
    info = std::move(i);
  }
  return *info;
}

} // namespace

const KVPlug::PluginInfo* GetPluginInfo(int index, std::uint32_t formatTag) {
  latestFormatTag.store(formatTag);
  if (index == 0) return &mainInfo();
  if (index != 1 || formatTag != KVPlug::FormatTag::VST3) return nullptr;
  // A passing look at the settings: nothing is saved from here.
  const OM::Settings settings(OM::Settings::folder());
  return settings.enableLegacyVST3IDPlugin ? &legacyInfo() : nullptr;
}
