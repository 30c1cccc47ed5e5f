// WAV and AIFF, the first two of the built-in sample-file parsers. The others stand in their
// own units at the later steps of the same row, so the registry order does not depend on link
// order: Wav, Aiff, OggParser, QZ71, Flac, Mp3Parser, Caf.
#include <kvplug/startup/startup.h>
#include <kvplug/wave/formats/aiff.h>
#include <kvplug/wave/formats/wav.h>

namespace KVPlug::Wave {
namespace {

constexpr Startup::Row wavRow{Startup::Phase::Codecs, 0, Startup::Kind::Registration,
                              "sample-file reader Wav (\"wav\", \"wave\")"};
constexpr Startup::Row aiffRow{Startup::Phase::Codecs, 1, Startup::Kind::Registration,
                               "sample-file reader Aiff (\"aif\", \"aiff\", \"aifc\")"};
KVP_STARTUP(wavRow) const File::Registered<Wav> wavParser;
KVP_STARTUP(aiffRow) const File::Registered<Aiff> aiffParser;

} // namespace
} // namespace KVPlug::Wave
