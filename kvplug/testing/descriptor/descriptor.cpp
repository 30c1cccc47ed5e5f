// The descriptor list of a deliverable built around the test instrument: the instrument, and for
// VST3 a second class under the raw form of the same id while KV_TESTSYNTH_LEGACY_ID is set
// (read on every call, like the product's setting).
#include <kvplug/testing/sinesynth.h>

#include <cstdlib>

const KVPlug::PluginInfo* GetPluginInfo(int index, std::uint32_t formatTag) {
  if (index == 0) return &KVTest::sineSynthInfo(false);
  if (index == 1 && formatTag == KVPlug::FormatTag::VST3 && std::getenv("KV_TESTSYNTH_LEGACY_ID"))
    return &KVTest::sineSynthInfo(true);
  return nullptr;
}
