// The module's seven ACF exports. Compiled into the modules only.
#include <kvplug/aax/effect.h>

// Gives the module its C entry points, of which only ACFRegisterPlugin does real work, by handing
// the host to registerPlugins; the others answer with constants. The macro keeps the names
// unmangled and visible even in a build that hides symbols by default.
#define KV_AAX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace KVPlug::AAX;

KV_AAX_EXPORT ACFRESULT ACFRegisterPlugin(IACFUnknown* host, IACFUnknown** result) {
  return registerPlugins(host, reinterpret_cast<void**>(result));
}

KV_AAX_EXPORT ACFRESULT ACFGetClassFactory(IACFUnknown*, const acfUID*, const acfUID*, IACFUnknown** result) {
  // Cleared before the refusal, so the caller is not left with a stale pointer.
  if (result) *result = nullptr;
  return AAX_ERROR_UNIMPLEMENTED;
}

KV_AAX_EXPORT ACFRESULT ACFGetSDKVersion(std::uint64_t* version) {
  if (version) *version = 0x00000204013449EAull;
  return ACF_OK;
}

KV_AAX_EXPORT ACFRESULT ACFRegisterComponent(IACFUnknown*, std::uint32_t, IACFUnknown** result) {
  if (result) *result = nullptr;
  return ACF_OK;
}

KV_AAX_EXPORT ACFRESULT ACFCanUnloadNow(IACFUnknown*) { return ACF_OK; }
KV_AAX_EXPORT ACFRESULT ACFStartup(IACFUnknown*) { return ACF_OK; }
KV_AAX_EXPORT ACFRESULT ACFShutdown(IACFUnknown*) { return ACF_OK; }
