// The VST3 plug-in factory: one class per plug-in descriptor of the core's list for 'VST3', and
// the one VST3 object of a class made on request. Knows nothing of the product.
#pragma once

#include <kvplug/vst3/object.h>

#include <kvplug/core/registry.h>

#include <array>
#include <vector>

namespace KVPlug::VST3 {

class PluginFactory final : public VST3Object<PluginFactory, IPluginFactory3> {
public:
  // Takes the descriptor list as it is now; it never changes afterwards.
  explicit PluginFactory(std::vector<const PluginInfo*> infos);

  // The class id of a descriptor: the bytes as they stand with RawClassId, else the four
  // little-endian words laid out as an inline id (each word most significant byte first).
  static std::array<char, 16> classIdOf(const PluginInfo& info) noexcept;

  tresult getFactoryInfo(PFactoryInfo* info) noexcept override;
  int32 countClasses() noexcept override;
  tresult getClassInfo(int32 index, PClassInfo* info) noexcept override;
  tresult createInstance(FIDString cid, FIDString iid, void** obj) noexcept override;
  tresult getClassInfo2(int32 index, PClassInfo2* info) noexcept override;
  tresult getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept override;
  tresult setHostContext(FUnknown* context) noexcept override;

  FUnknown* hostContext() const noexcept { return m_context.get(); }

private:
  friend class VST3Object<PluginFactory, IPluginFactory3>;
  ~PluginFactory() = default;

  std::vector<const PluginInfo*> m_infos;
  HostRef<FUnknown> m_context;
};

} // namespace KVPlug::VST3
