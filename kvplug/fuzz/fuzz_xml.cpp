// The SAX parser without a schema, with and without namespace processing.
#include <kvlib/xml/handlerimpl.h>
#include <kvlib/xml/saxparser.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

// Each input is parsed twice by a fresh parser; the try sits inside the loop, so an exception in
// the first pass still lets the second one run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool namespaces : {true, false}) {
    try {
      KVLib::XML::SAXParser parser;
      parser.setFeature(KVLib::XML::SAXParser::namespaces, namespaces);
      // Kept opposite to namespaces: on and off first, then off and on.
      parser.setFeature(KVLib::XML::SAXParser::namespacePrefixes, !namespaces);
      parser.setContentHandler(std::make_shared<KVLib::XML::DefaultHandler2>());
      parser.parse(KVLib::XML::Input(data, size));
    } catch (const std::exception&) {
    }
  }
  return 0;
}
