// The disk-image and ROM import formats. Their places in the registry, among the instrument-file
// formats registered beside their own code, come from their start-up rows.
#include <om/import/akai.h>
#include <om/import/emu.h>
#include <om/import/lms.h>
#include <om/import/roland.h>

#include <kvplug/startup/startup.h>

namespace {

using KVPlug::Startup::Kind;
using KVPlug::Startup::Phase;
using KVPlug::Startup::Row;

constexpr Row akaiRow{Phase::ImportFormats, 1, Kind::Registration, "import format Akai disk images"};
constexpr Row emuRow{Phase::ImportFormats, 2, Kind::Registration, "import format E-mu disk images"};
constexpr Row lmsRow{Phase::ImportFormats, 7, Kind::Registration, "import format LMS multi-samples"};
constexpr Row rolandRow{Phase::ImportFormats, 8, Kind::Registration, "import format Roland ROM dumps"};

KVP_STARTUP(akaiRow) KVLib::AutoRegistered<OM::AkaiDisk::VFS::Provider> akaiDisk;
KVP_STARTUP(emuRow) KVLib::AutoRegistered<OM::EmuDisk::VFS::Provider> emuDisk;
KVP_STARTUP(lmsRow) KVLib::AutoRegistered<OM::LMS::Provider> lms;
KVP_STARTUP(rolandRow) KVLib::AutoRegistered<OM::Import::Roland::VFS::Provider> rolandRom;

} // namespace
