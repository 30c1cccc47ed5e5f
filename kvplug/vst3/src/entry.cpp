// The module's three exports. On Linux a host calls ModuleEntry and ModuleExit where Windows
// hosts call InitDll and ExitDll; nothing needs setting up, so both answer true.
#include <kvplug/vst3/factory.h>

#include <kvplug/core/registry.h>

#define KV_VST3_EXPORT extern "C" __attribute__((visibility("default")))

KV_VST3_EXPORT bool ModuleEntry(void*) { return true; }

KV_VST3_EXPORT bool ModuleExit() { return true; }

// A new factory for every call, with the descriptor list as it is now.
KV_VST3_EXPORT KVPlug::VST3::IPluginFactory* GetPluginFactory() {
  try {
    auto* factory = new KVPlug::VST3::PluginFactory(KVPlug::getPluginInfos(KVPlug::FormatTag::VST3));
    factory->addRef();
    return factory;
  } catch (...) {
    return nullptr;
  }
}
