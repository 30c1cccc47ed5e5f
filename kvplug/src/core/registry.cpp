/*
 * Holds the currently installed plug-in registry and finds and creates plug-ins through it. A
 * registry publishes itself on construction; getPluginInfos() asks it for the entries, or walks
 * GetPluginInfo() when none is installed, and createPlugin() builds from that list.
 */
#include <kvplug/core/registry.h>

#include <atomic>
#include <stdexcept>

namespace KVPlug {

namespace {
constinit std::atomic<PluginRegistry*> g_registry{nullptr};
}

PluginRegistry::PluginRegistry() noexcept { g_registry.store(this); }

PluginRegistry::~PluginRegistry() { g_registry.store(nullptr); }

PluginRegistry* PluginRegistry::installed() noexcept { return g_registry.load(); }

std::vector<const PluginInfo*> getPluginInfos(std::optional<std::uint32_t> formatTag) {
  if (PluginRegistry* r = PluginRegistry::installed()) return r->pluginInfos(formatTag);
  std::vector<const PluginInfo*> infos;
  const std::uint32_t tag = formatTag.value_or(0);
  // Indices run from 0 to the first null, so an entry behind a gap is not listed.
  for (int i = 0;; ++i) {
    const PluginInfo* info = GetPluginInfo(i, tag);
    if (!info) break;
    infos.push_back(info);
  }
  return infos;
}

KVLib::Ref<AudioPlugin> createPlugin(std::optional<std::int32_t> kind, std::optional<std::int32_t> uniqueId,
                                     std::optional<std::uint32_t> formatTag) {
  for (const PluginInfo* info : getPluginInfos(formatTag)) {
    if (!info) continue;
    if (kind && info->kind != *kind) continue;
    // An entry without a description can't match a requested id. Criteria left unset filter
    // nothing, and the first match wins.
    if (uniqueId && (!info->description || info->description->productTag != *uniqueId)) continue;
    return info->factory();
  }
  throw std::invalid_argument("No matching plugin");
}

} // namespace KVPlug

// Stands in until the product's own definition is linked.
[[gnu::weak]] const KVPlug::PluginInfo* GetPluginInfo(int, std::uint32_t) { return nullptr; }
