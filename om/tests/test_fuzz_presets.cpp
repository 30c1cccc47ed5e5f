// The preset files' fuzz loop: every payload type's saved presets and hand-written effect
// presets, each behind the byte that picks its type, mutated; effect presets that read must
// save as themselves.
#include "fuzzloop.h"

#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>
#include <om/presets/samplerpreset.h>
#include <om/presets/splicemap.h>
#include <om/presets/wavesort.h>

#include <kvlib/io/bytestream.h>
#include <kvplug/fx/arpeggiator.h>
#include <kvplug/fx/unit.h>

namespace {

// Returns the type byte followed by what the adaptor writes. The std::any hides the payload's type
// from the compiler, so each caller has to pair an adaptor with its own payload type.
std::string saved(char type, const KVPlug::DataAdaptor& adaptor, const std::any& payload) {
  KVLib::IO::ByteStream out;
  adaptor.write(out, "Seed", payload);
  return std::string(1, type) + std::string(out.data().begin(), out.data().end());
}

} // namespace

TEST(FuzzPresets, SeedsAndMutationsReadBackAsSaved) {
  using KVPlug::FX::Unit;
  std::vector<FuzzLoop::Bytes> seeds;
  // These eight kinds share type byte 0, because one adaptor writes them all; the kind travels
  // inside the preset.
  for (std::int32_t kind : {0, 6, 7, 11, 14, 15, 22, 23})
    seeds.push_back(saved(0, KVPlug::FX::unitPresetAdaptor(), std::any(Unit::Preset(kind, {}))));
  // The zero byte is built as a one-character string, since a literal starting with \0 would
  // convert to an empty string and lose the text.
  seeds.push_back(std::string(1, '\0') + "[Global]\nType=Gloubi\n[Parameters]\nGain=3.47 dB\nwet=12.5%\nExtra=1\n");
  // From here each type byte, 1 to 6, gets one seed made from a default-constructed payload.
  seeds.push_back(saved(1, KVPlug::FX::arpeggiatorPresetAdaptor(), std::any(KVPlug::FX::Arpeggiator::Params())));
  seeds.push_back(saved(2, OM::autoMapperPresetAdaptor(), std::any(OM::AutoMapperOptions())));
  seeds.push_back(saved(3, OM::matrixGenPresetAdaptor(), std::any(OM::MatrixGenOptions())));
  seeds.push_back(saved(4, OM::samplerPresetAdaptor(), std::any(OM::SamplerPreset())));
  seeds.push_back(saved(5, OM::spliceMapPresetAdaptor(), std::any(OM::SpliceMapOptions())));
  seeds.push_back(saved(6, OM::waveSortPresetAdaptor(), std::any(OM::WaveSorts())));
  // Among these are number edges: 99999999999 doesn't fit in 32 bits, and the last token is the
  // UTF-8 byte order mark.
  const std::vector<std::string_view> tokens = {"=", "\n", "[", "]", "%", " dB", "ms", "Hz", "kHz", "-inf",
                                                "0x", "-1", "99999999999", "Wet=", "Type=", "\xef\xbb\xbf"};
  EXPECT_NO_FATAL_FAILURE(FuzzLoop::runFuzzLoop("fuzz-presets", seeds, tokens, 3000));
}
