// Fuzz entry of the document readers and the state loader. The first byte picks the target: a
// host state stream as it stands, or a bank, performance, program or wave-matrix document,
// carried in the item chunk of a state stream as the host state holds it (so no file is read
// for the document itself). The errors the readers report are the expected outcome and are
// swallowed; anything else leaves the entry: a fault to find.
//
// Built with GCC into the ctest loop (om/tests/test_fuzz_readers.cpp); with clang it links alone:
//   clang++ -fsanitize=fuzzer,address om/fuzz/readers.cpp <the om libraries>
#include <om/files/statechunk.h>
#include <om/model/bank.h>
#include <om/model/wave.h>
#include <om/settings/settings.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/riff.h>
#include <kvlib/io/writer.h>
#include <kvlib/text/lexical.h>

#include <cstddef>
#include <cstdint>
#include <ios>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

namespace {

struct Target {
  const char* chunk;  // item chunk id; empty for a stream as it stands
  const char* name;   // the item's recorded location
};
constexpr Target targets[] = {{"", ""},
                              {"bank", "Fuzz.ombank"},
                              {"perf", "Fuzz.omperf"},
                              {"prgm", "Fuzz.omprog"},
                              {"mtrx", "Fuzz.ommatrix"}};

std::string wrapped(const Target& t, std::string_view document) {
  KVLib::IO::ByteStream out;
  {
    KVLib::IO::Writer w(out);
    KVLib::IO::ChunkWriter item(w, KVLib::fourcc(std::string_view(t.chunk, 4)));
    {
      KVLib::IO::ChunkWriter file(w, "file");
      KVLib::IO::ChunkWriter url(w, KVLib::fourcc(std::string_view("url\0", 4)));
      const std::string_view name(t.name);
      w.write(name.data(), name.size());
    }
    {
      KVLib::IO::ChunkWriter data(w, "data");
      w.write(document.data(), document.size());
    }
  }
  return std::string(out.data().begin(), out.data().end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Target& target = targets[data[0] % std::size(targets)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string stream = *target.chunk ? wrapped(target, body) : std::string(body);

  static OM::SettingsBase settings;
  static const KVLib::Ref<OM::DefaultContext> context = KVLib::makeRef<OM::DefaultContext>();
  OM::StateLoad load;
  load.settings = &settings;
  load.productName = "Ombrix";
  load.waveContext = context.get();
  auto bank = KVLib::makeRef<OM::Bank>();
  KVLib::IO::ByteInStream in(stream.data(), std::int64_t(stream.size()));
  // The readers' own errors: messages for bad values, ranges and structure, text that does not
  // convert, a value read that a document never gave.
  try {
    OM::loadState(in, *bank, load);
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  } catch (const std::runtime_error&) {
  } catch (const KVLib::bad_lexical_cast&) {
  } catch (const std::bad_optional_access&) {
  }
  return 0;
}
