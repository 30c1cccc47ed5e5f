// The SAX parser validating against a schema held in memory.
#include <kvlib/xml/handlerimpl.h>
#include <kvlib/xml/saxparser.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace {

// Accepts a root r with an optional integer n, then zero or more v, then at most one t. A v of 10
// passes while 11 breaks maxInclusive, and a v after t breaks the sequence.
const std::string schema = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="level"><xs:restriction base="xs:int"><xs:maxInclusive value="10"/></xs:restriction></xs:simpleType>
  <xs:element name="r">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="v" type="level" minOccurs="0" maxOccurs="unbounded"/>
        <xs:element name="t" type="xs:string" minOccurs="0"/>
      </xs:sequence>
      <xs:attribute name="n" type="xs:int"/>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

std::shared_ptr<KVLib::XML::Schemas> schemas() {
  auto set = std::make_shared<KVLib::XML::Schemas>();
  set->add("", "", "fuzz.xsd", KVLib::XML::Input(schema.data(), schema.size()));
  return set;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first call and shared by the parsers of later ones. It stands outside the try, so
  // a schema that fails to load is not swallowed like a damaged input.
  static const std::shared_ptr<KVLib::XML::Schemas> set = schemas();
  try {
    KVLib::XML::SAXParser parser(set);
    parser.setFeature(KVLib::XML::SAXParser::schemaValidation, true);
    parser.setContentHandler(std::make_shared<KVLib::XML::DefaultHandler2>());
    parser.parse(KVLib::XML::Input(data, size));
  } catch (const std::exception&) {
  }
  return 0;
}
