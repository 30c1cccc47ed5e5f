// The module's one export: the entry record through which a CLAP host finds the factory.
#include <kvplug/clap/dispatcher.h>

#include <cstring>

namespace {

// Nothing to set up or tear down: init may come more than once, and answers true each time.
bool entryInit(const char*) noexcept { return true; }
void entryDeinit() noexcept {}

const void* entryFactory(const char* id) noexcept {
  using namespace KVPlug::CLAP;
  if (!id || std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
  return CLAPDispatcher::factory();
}

} // namespace

extern "C" __attribute__((visibility("default"))) const KVPlug::CLAP::clap_plugin_entry_t clap_entry{
    KVPlug::CLAP::CLAP_VERSION, entryInit, entryDeinit, entryFactory};
