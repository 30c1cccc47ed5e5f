// INI documents: read, listed, and written back.
#include <kvlib/io/bytestream.h>
#include <kvlib/settings/inifile.h>

#include <cstddef>
#include <cstdint>
#include <exception>

// Parses the input as an INI document, looks up every key it lists, then adds an entry and writes
// the result to memory. A std::exception counts as input refused, not as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    KVLib::IO::ByteInStream in(data, std::int64_t(size));
    KVLib::IniFile ini = KVLib::IniFile::read(in);
    for (const std::string& section : ini.sectionNames())
      for (const std::string& key : ini.keys(section)) (void)ini.get(section, key);
    ini.set("fuzz", "key", "value");
    KVLib::IO::ByteStream out;
    ini.write(out);
  } catch (const std::exception&) {
  }
  return 0;
}
