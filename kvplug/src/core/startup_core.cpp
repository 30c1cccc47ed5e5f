// The start-up objects of the core library and the plug-in core that need work at load.
#include <kvplug/startup/startup.h>

#include <kvlib/log/logger.h>
#include <kvlib/res/resource.h>

namespace KVPlug::Startup {

namespace {

// The root category exists from load on, so its level comes from LOG_LEVELS before anything logs.
constexpr Row rootLoggerRow{Phase::RootLogger, 0, Kind::Registration, "root logger category, named after the module file"};
KVP_STARTUP(rootLoggerRow) Object<KVLib::Logger*> rootLogger{rootLoggerRow, built_by, [] { return &KVLib::Logger::root(); }};

// Units that only register themselves are dropped by a linker that is not told to keep the
// whole library; naming one of their symbols here keeps them in every deliverable. Never called.
[[gnu::used]] void (*const keepRegisteringUnits)() = [] {
  (void)KVLib::ResourceID(1u).exists();  // the "res" provider
};

} // namespace

} // namespace KVPlug::Startup
