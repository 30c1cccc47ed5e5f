// The module's entry point, exported as VSTPluginMain and, under an assembler label, as main.
// Compiled into the modules only: a "main" in the library would replace a test program's own.
#include <kvplug/vst2/dispatcher.h>

using namespace KVPlug;
using namespace KVPlug::VST2;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
  // A host that does not answer its version is none we can talk to.
  if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  VSTDispatcher* d = VSTDispatcher::create(audioMaster);
  return d ? d->aeffect() : nullptr;
}

extern "C" __attribute__((visibility("default"))) AEffect* vstMainAlias(audioMasterCallback audioMaster) __asm__("main");
AEffect* vstMainAlias(audioMasterCallback audioMaster) { return VSTPluginMain(audioMaster); }
