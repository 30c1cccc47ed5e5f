// Fuzz entry of the preset files: the first byte picks the payload type, the rest is the
// ".preset" file. A file that reads is written and read again; an effect preset must read back
// as the same preset and write the same file. The readers' errors are the expected outcome and
// are swallowed; an effect preset that changes, a crash, a sanitizer report or a hang is a fault
// to find.
//
// Built with GCC into the ctest loop (om/tests/test_fuzz_presets.cpp); with clang it links alone:
//   clang++ -fsanitize=fuzzer,address om/fuzz/presets.cpp <the om libraries>
#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>
#include <om/presets/samplerpreset.h>
#include <om/presets/splicemap.h>
#include <om/presets/wavesort.h>

#include <kvlib/io/bytestream.h>
#include <kvplug/fx/arpeggiator.h>
#include <kvplug/fx/unit.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

std::string written(const KVPlug::DataAdaptor& adaptor, const std::any& payload) {
  KVLib::IO::ByteStream out;
  adaptor.write(out, "Fuzz", payload);
  return std::string(out.data().begin(), out.data().end());
}

KVPlug::DataAdaptor::ReadResult read(const KVPlug::DataAdaptor& adaptor, const std::string& bytes) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  return adaptor.read(in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const KVPlug::DataAdaptor* const adaptors[] = {
      &KVPlug::FX::unitPresetAdaptor(), &KVPlug::FX::arpeggiatorPresetAdaptor(), &OM::autoMapperPresetAdaptor(),
      &OM::matrixGenPresetAdaptor(),    &OM::samplerPresetAdaptor(),             &OM::spliceMapPresetAdaptor(),
      &OM::waveSortPresetAdaptor()};
  const KVPlug::DataAdaptor& adaptor = *adaptors[data[0] % std::size(adaptors)];
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  KVPlug::DataAdaptor::ReadResult first;
  std::string saved;
  try {
    first = read(adaptor, file);
    saved = written(adaptor, first.payload);
  } catch (const std::exception&) {
    return 0;
  }
  const auto second = read(adaptor, saved);
  // An effect preset keeps its values as their texts read back: read and written once, it reads
  // back as itself.
  if (&adaptor != adaptors[0]) return 0;
  if (!adaptor.equals(first.payload, second.payload)) throw std::logic_error("The preset changed on its first save");
  if (written(adaptor, second.payload) != saved) throw std::logic_error("The preset wrote another file on its second save");
  return 0;
}
