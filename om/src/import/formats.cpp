// The registered import formats, made here in their registry order: one unit, so that the order
// does not depend on how the linker lays out the library's objects.
#include <om/import/akai.h>
#include <om/import/emu.h>
#include <om/import/lms.h>
#include <om/import/roland.h>

namespace {

KVLib::AutoRegistered<OM::AkaiDisk::VFS::Provider> akaiDisk;
KVLib::AutoRegistered<OM::EmuDisk::VFS::Provider> emuDisk;
KVLib::AutoRegistered<OM::LMS::Provider> lms;
KVLib::AutoRegistered<OM::Import::Roland::VFS::Provider> rolandRom;

} // namespace
