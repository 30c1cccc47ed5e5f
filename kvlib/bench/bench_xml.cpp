// XML throughput on one program-like document: parsing alone, parsing into the path dispatcher,
// each with and without schema validation, beside `xmllint --stream` on the same file.
// "vs_xmllint" is xmllint's time over ours for the same work (above 1: we are faster).
#include <kvlib/xml/handlerimpl.h>
#include <kvlib/xml/saxparser.h>
#include <kvlib/xml/writer.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

using namespace KVLib::XML;

namespace {

const std::string kNs = "urn:ombrix:bench";

const std::string kSchema = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:ombrix:bench"
    xmlns:om="urn:ombrix:bench" elementFormDefault="qualified" attributeFormDefault="qualified">
  <xs:simpleType name="level"><xs:restriction base="xs:double"><xs:minInclusive value="-96"/>
    <xs:maxInclusive value="24"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="key"><xs:restriction base="xs:int"><xs:minInclusive value="0"/>
    <xs:maxInclusive value="127"/></xs:restriction></xs:simpleType>
  <xs:element name="bank">
    <xs:complexType><xs:sequence><xs:element ref="om:program" maxOccurs="unbounded"/></xs:sequence></xs:complexType>
  </xs:element>
  <xs:element name="program">
    <xs:complexType>
      <xs:sequence><xs:element ref="om:group" maxOccurs="unbounded"/></xs:sequence>
      <xs:attribute name="name" type="xs:string" use="required"/>
      <xs:attribute name="volume" type="om:level"/>
      <xs:attribute name="pan" type="xs:double"/>
    </xs:complexType>
  </xs:element>
  <xs:element name="group">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="aeg">
          <xs:complexType>
            <xs:attribute name="attack" type="xs:double"/><xs:attribute name="decay" type="xs:double"/>
            <xs:attribute name="sustain" type="xs:double"/><xs:attribute name="release" type="xs:double"/>
          </xs:complexType>
        </xs:element>
        <xs:element name="zone" maxOccurs="unbounded">
          <xs:complexType>
            <xs:simpleContent>
              <xs:extension base="xs:string">
                <xs:attribute name="key" type="om:key"/><xs:attribute name="low" type="om:key"/>
                <xs:attribute name="high" type="om:key"/><xs:attribute name="sample" type="xs:string"/>
              </xs:extension>
            </xs:simpleContent>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
      <xs:attribute name="name" type="xs:string"/><xs:attribute name="amp" type="om:level"/>
      <xs:attribute name="coarse" type="xs:int"/><xs:attribute name="fine" type="xs:int"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// About 8 MB written by our own writer.
std::string makeDocument() {
  std::ostringstream s;
  XMLWriter w(s);
  {
  Gen::Document doc(w);
  Gen::PrefixMapping om(w, "om", kNs);
  Gen::Element bank(w, om, "bank");
  for (int p = 0; p < 200; ++p) {
    Gen::Element program(w, om, "program",
                         {{"name", "Program " + std::to_string(p)}, {"volume", "-6.5"}, {"pan", "0"}});
    for (int g = 0; g < 8; ++g) {
      Gen::Element group(w, om, "group",
                         {{"name", "Layer " + std::to_string(g)}, {"amp", "-3"}, {"coarse", "0"}, {"fine", "12"}});
      { Gen::Element aeg(w, om, "aeg", {{"attack", "0.01"}, {"decay", "0.2"}, {"sustain", "0.7"}, {"release", "0.3"}}); }
      for (int z = 0; z < 24; ++z) {
        Gen::Element zone(w, om, "zone",
                          {{"key", std::to_string(36 + z)}, {"low", std::to_string(36 + z)},
                           {"high", std::to_string(36 + z)}, {"sample", "Samples/Piano_" + std::to_string(z) + ".wav"}});
        w.characters("round robin " + std::to_string(z % 4));
      }
    }
  }
  }
  return s.str();
}

struct Files {
  std::filesystem::path dir;
  std::string document, documentFile, schemaFile;
};

const Files& files() {
  static const Files f = [] {
    Files r;
    r.dir = std::filesystem::temp_directory_path() / ("kvbench-xml-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(r.dir);
    r.document = makeDocument();
    r.documentFile = (r.dir / "bank.xml").string();
    r.schemaFile = (r.dir / "bank.xsd").string();
    std::ofstream(r.documentFile, std::ios::binary) << r.document;
    std::ofstream(r.schemaFile, std::ios::binary) << kSchema;
    std::atexit([] { std::filesystem::remove_all(files().dir); });
    return r;
  }();
  return f;
}

std::string xmllintCommand(bool validate) {
  const Files& f = files();
  return std::string("xmllint --stream --noout ") + (validate ? "--schema '" + f.schemaFile + "' " : "") + "'" +
         f.documentFile + "' >/dev/null 2>&1";
}

// xmllint's best time of three for the file, once per run.
double xmllintSeconds(bool validate) {
  static double cached[2] = {-1, -1};
  double& best = cached[validate];
  if (best < 0) {
    best = 1e9;
    for (int i = 0; i < 3; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      if (std::system(xmllintCommand(validate).c_str()) != 0) return best = 0;
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  return best;
}

std::shared_ptr<Schemas> schemas() {
  auto set = std::make_shared<Schemas>();
  set->add(kNs, "", "bank.xsd", Input(kSchema.data(), kSchema.size()));
  return set;
}

// What a program reader registers: attribute values, element starts and ends, text.
std::shared_ptr<HandlerImpl> dispatcher(long& sink) {
  auto h = std::make_shared<HandlerImpl>();
  h->addNamespace("om", kNs);
  const auto value = [&sink](const std::string& v) { sink += static_cast<long>(v.size()); };
  for (const char* path : {"/om:bank/om:program/@om:name", "om:program/@om:volume", "om:program/@om:pan",
                           "*/om:group/@om:amp|*/om:group/@om:coarse", "om:group/@om:fine", "om:group/@om:name",
                           "om:aeg/@om:attack", "om:aeg/@om:decay", "om:aeg/@om:sustain", "om:aeg/@om:release",
                           "om:zone/@om:key", "om:zone/@om:low", "om:zone/@om:high", "om:group/om:zone/@om:sample"})
    h->onAttribute(path, value);
  h->onElementStart("om:program|om:group|om:group/om:zone", [&sink](const Attributes& a) { sink += a.getLength(); });
  h->onElementEnd("om:program|om:group|om:zone", [&sink] { ++sink; });
  h->onText("om:zone", value);
  return h;
}

void runParse(benchmark::State& state, bool validate, bool dispatch) {
  const Files& f = files();
  const auto set = validate ? schemas() : nullptr;
  long sink = 0;
  std::shared_ptr<ContentHandler> handler =
      dispatch ? std::static_pointer_cast<ContentHandler>(dispatcher(sink)) : std::make_shared<DefaultHandler>();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    SAXParser p(set);
    p.setFeature(SAXParser::schemaValidation, validate);
    p.setContentHandler(handler);
    p.parse(Input(f.documentFile));
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(sink);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.document.size()));
  if (const double theirs = xmllintSeconds(validate); theirs > 0) state.counters["vs_xmllint"] = theirs / ours;
}

void BM_XmlParse(benchmark::State& state) { runParse(state, false, false); }
void BM_XmlParseEmptyDispatcher(benchmark::State& state) {
  const Files& f = files();
  auto h = std::make_shared<HandlerImpl>();
  h->addNamespace("om", kNs);
  for (auto _ : state) {
    SAXParser p;
    p.setContentHandler(h);
    p.parse(Input(f.documentFile));
  }
}
BENCHMARK(BM_XmlParseEmptyDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_XmlParseDispatch(benchmark::State& state) { runParse(state, false, true); }
void BM_XmlParseValidate(benchmark::State& state) { runParse(state, true, false); }
void BM_XmlParseValidateDispatch(benchmark::State& state) { runParse(state, true, true); }

void runXmllint(benchmark::State& state, bool validate) {
  const std::string cmd = xmllintCommand(validate);
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("xmllint failed or is missing");
      break;
    }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files().document.size()));
}

void BM_XmllintStream(benchmark::State& state) { runXmllint(state, false); }
void BM_XmllintStreamSchema(benchmark::State& state) { runXmllint(state, true); }

// Writing the same document through the writer and the scopes.
void BM_XmlWrite(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(makeDocument());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files().document.size()));
}

} // namespace

BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmlParseDispatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmllintStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmlParseValidate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmlParseValidateDispatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmllintStreamSchema)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmlWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
