// The built-in sample-file parsers, in one place so that their registry order is fixed:
// WAV first, then AIFF.
#include <kvplug/wave/formats/aiff.h>
#include <kvplug/wave/formats/wav.h>

namespace KVPlug::Wave {
namespace {

const File::Registered<Wav> wavParser;
const File::Registered<Aiff> aiffParser;

} // namespace
} // namespace KVPlug::Wave
