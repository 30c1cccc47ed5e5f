// Namespaces, versions, the per-thread schema set and the parse driver of the document readers.
#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/autocolours.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/core/env.h>
#include <kvlib/io/stream.h>
#include <kvlib/res/resource.h>

#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace OM::Parser {

namespace {

// The version of the document being read on this thread, or -1 before any. Being per thread, it
// keeps documents read in parallel from disturbing each other.
thread_local int t_version = -1;
// Rises only when a set is really built; a set taken from the cache leaves it alone.
thread_local int t_schemaSetsBuilt = 0;

constexpr std::array<std::string_view, 4> versions = {"", "1.0/", "2.0/", "3.0/"};

// Makes a small schema whose target namespace is the versioned one and which includes the schema
// of the kind by its bare file name. That name must match the system id under which buildSchemaSet
// adds the document.
std::string wrapper(const std::string& ns, std::string_view kind) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"\n"
      << "  targetNamespace=\"" << ns << "\"\n"
      << "  attributeFormDefault=\"qualified\"\n"
      << "  elementFormDefault=\"qualified\"\n"
      << ">\n"
      << "<xs:include schemaLocation=\"" << kind << ".xsd\"/>\n"
      << "</xs:schema>\n";
  return out.str();
}

std::string resourceText(std::string_view kind) {
  auto in = KVLib::ResourceID("schemas/" + std::string(kind) + ".xsd").open();
  std::string text(std::size_t(in->remaining()), '\0');
  // Cuts the text to the bytes actually read, so a short read leaves no zero bytes at its end.
  text.resize(in->read(text.data(), text.size()));
  return text;
}

void addText(KVLib::XML::Schemas& set, const std::string& ns, const std::string& systemId, const std::string& text) {
  set.add(ns, "", systemId, KVLib::XML::Input(text.data(), text.size()));
}

// libxml2 takes an included document into one namespace only, so each namespace gets a set of
// its own: the resources it needs, included documents first, and the versioned wrapper.
std::shared_ptr<KVLib::XML::Schemas> buildSchemaSet(const std::string& ns) {
  auto set = std::make_shared<KVLib::XML::Schemas>();
  std::vector<std::string_view> bases = {namespaceBase};
  bases.insert(bases.end(), legacyNamespaceBases.begin(), legacyNamespaceBases.end());
  for (std::string_view base : bases)
    for (std::string_view version : versions)
      for (std::string_view kind : schemaKinds) {
        // Finds the kind by rebuilding each possible name and comparing. For a base followed by
        // "2.0/program" the set receives shared.xsd, program.xsd and the wrapper, in that order. A
        // namespace that matches nothing yields a set without schemas.
        if (ns != std::string(base) + std::string(version) + std::string(kind)) continue;
        addText(*set, ns, "shared.xsd", resourceText("shared"));
        if (kind != "shared") addText(*set, ns, std::string(kind) + ".xsd", resourceText(kind));
        if (!version.empty()) addText(*set, ns, ns, wrapper(ns, kind));
      }
  ++t_schemaSetsBuilt;
  return set;
}

// The namespace of the root element, read by a parse that stops there; empty when the text has
// no element or is not well formed up to it (the real parse then says why).
std::string rootNamespace(const std::string& text) {
  // Thrown to stop the parser at the first element. It is not derived from std::exception and so
  // needs a handler of its own.
  struct Found {};
  struct Sniffer : KVLib::XML::DefaultHandler {
    std::string uri;
    void startElement(const std::string& u, const std::string&, const std::string&,
                      const KVLib::XML::Attributes&) override {
      // The URI must be stored before the throw, since nothing after it runs.
      uri = u;
      throw Found{};
    }
    void endElement(const std::string&, const std::string&, const std::string&) override {}
    void characters(const std::string&) override {}
  };
  auto sniffer = std::make_shared<Sniffer>();
  KVLib::XML::SAXParser parser;
  parser.setContentHandler(sniffer);
  try {
    parser.parse(KVLib::XML::Input(text.data(), text.size()));
  } catch (const Found&) {
  } catch (const std::exception&) {
  }
  return sniffer->uri;
}

} // namespace

// Throws for a wave, which has no document of its own. Through acceptedNamespaces this also makes
// it impossible to construct a Base for waves.
std::string_view kindWord(Bank::Item kind) {
  switch (kind) {
    case Bank::Item::Bank: return "bank";
    case Bank::Item::Performance: return "performance";
    case Bank::Item::Program: return "program";
    case Bank::Item::WaveMatrix: return "wavematrix";
    case Bank::Item::Wave: break;
  }
  throw std::invalid_argument("A wave is no document");
}

std::vector<std::string> acceptedNamespaces(Bank::Item kind) {
  const std::string word(kindWord(kind));
  std::vector<std::string> out;
  std::vector<std::string_view> bases = {namespaceBase};
  bases.insert(bases.end(), legacyNamespaceBases.begin(), legacyNamespaceBases.end());
  // Lists the current base first and then the legacy ones, each with three versions. Wave matrices
  // start at 2.0 and get two per base.
  for (std::string_view base : bases)
    for (std::string_view version : {"1.0/", "2.0/", "3.0/"}) {
      if (kind == Bank::Item::WaveMatrix && version == std::string_view("1.0/")) continue;
      out.push_back(std::string(base) + std::string(version) + word);
    }
  return out;
}

// Each thread keeps its own sets until it ends, so no lock is needed. If building throws, the
// entry stays null and the next call tries again.
std::shared_ptr<KVLib::XML::Schemas> schemaSet(const std::string& ns) {
  thread_local std::map<std::string, std::shared_ptr<KVLib::XML::Schemas>> sets;
  auto& set = sets[ns];
  if (!set) set = buildSchemaSet(ns);
  return set;
}

int schemaSetsBuilt() { return t_schemaSetsBuilt; }

bool schemaValidation() {
  // Evaluated once per process, so the variable has to be set before the first document is read;
  // later changes have no effect.
  static const bool on = !KVLib::isTrue(KVLib::getenv("NO_SCHEMA_VALIDATION"));
  return on;
}

int currentVersion() { return t_version; }

Base::Base(Bank::Item kind) : m_handler(std::make_shared<KVLib::XML::HandlerImpl>()) {
  // All accepted namespaces share the prefix "om", so one set of handler patterns covers every
  // version and base.
  for (const std::string& ns : acceptedNamespaces(kind)) m_handler->addNamespace("om", ns);
  m_handler->onAttribute("*/@om:created-by", [this](const std::string& text) {
    m_createdBy = convertCreatedBy(KVLib::lexical_cast<int>(text));
    // The old version must be saved before the next line overwrites it, because reset() puts it
    // back.
    m_previousVersion = t_version;
    t_version = m_createdBy;
  });
}

Base::~Base() = default;

// Valid only while parse() runs, which sets the pointer and restores it afterwards.
Loader& Base::context() const {
  if (!m_context) throw std::logic_error("No document is being read");
  return *m_context;
}

void Base::reset() {
  m_createdBy = 0;
  // Only a positive version is put back. For an outermost document the saved value is -1, and
  // parse() restores the thread's version itself.
  if (m_previousVersion > 0) t_version = m_previousVersion;
  m_previousVersion = -1;
}

void Base::parse(Loader& context, KVLib::XML::Input input) {
  // The former context is kept so that a nested read on the same object returns to it, whether it
  // ends normally or by an exception.
  Loader* const saved = std::exchange(m_context, &context);
  const int threadVersion = t_version;
  try {
    const bool validate = schemaValidation();
    std::string text;
    {
      // The whole stream is read into memory because the text is parsed twice, first for its root
      // namespace and then for its content.
      KVLib::IO::InStream& in = input.stream();
      char chunk[65536];
      while (std::size_t n = in.read(chunk, sizeof chunk)) text.append(chunk, n);
    }
    input = KVLib::XML::Input(text.data(), text.size());
    // The schema set has to be chosen before the real parse, hence the separate look at the root
    // element. With validation off, neither that look nor the building of schemas takes place.
    auto made = validate ? std::make_unique<KVLib::XML::SAXParser>(schemaSet(rootNamespace(text)))
                         : std::make_unique<KVLib::XML::SAXParser>();
    KVLib::XML::SAXParser& parser = *made;
    parser.setFeature(KVLib::XML::SAXParser::namespaces, true);
    parser.setFeature(KVLib::XML::SAXParser::namespacePrefixes, true);
    parser.setFeature(KVLib::XML::SAXParser::schemaValidation, validate);
    parser.setContentHandler(m_handler);
    parser.parse(std::move(input));
  } catch (...) {
    m_context = saved;
    // The order matters: reset() may change the thread's version, and the next line then sets the
    // value from before this parse.
    reset();
    t_version = threadVersion;
    throw;
  }
  m_context = saved;
  // A nested read (a bank's programs) leaves the thread's version as the enclosing one had it.
  t_version = threadVersion;
}

// Has no general definition, so using reference() with an unlisted type fails to compile.
template <class T> struct KindOf;
template <> struct KindOf<Performance> { static constexpr Bank::Item kind = Bank::Item::Performance; };
template <> struct KindOf<Program> { static constexpr Bank::Item kind = Bank::Item::Program; };
template <> struct KindOf<WaveMatrix> { static constexpr Bank::Item kind = Bank::Item::WaveMatrix; };
template <> struct KindOf<Wave> { static constexpr Bank::Item kind = Bank::Item::Wave; };

template <class T>
KVLib::Ref<T> Base::reference(const std::string& text, KVLib::Ref<T> fallback) {
  constexpr Bank::Item kind = KindOf<T>::kind;
  // The alternatives of LoadResult must follow the order of Bank::Item, shifted by one.
  constexpr std::size_t index = std::size_t(kind) + 1;
  if (text == "<none>") return KVLib::Ref<T>(T::none());
  try {
    LoadResult result;
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (m_createdBy < 30000 && digits) result = context().loadFilter().lookup(kind, KVLib::URL("idx://#" + text));
    else result = context().loadPath(kind, text);
    // An item of another kind is not an error; it leads to the fallback, like a failed load.
    if (result.index() == index) return std::get<index>(result);
  } catch (const AbortProcess&) {
    // An abort and a bad position must reach the caller. Their handlers stand ahead of the general
    // one, which turns other errors into the fallback.
    throw;
  } catch (const BadPosition&) {
    throw;
  } catch (const std::exception&) {
  }
  return fallback;
}

// The template is defined in this source file, so other files can link only against the types
// instantiated here.
template KVLib::Ref<Performance> Base::reference(const std::string&, KVLib::Ref<Performance>);
template KVLib::Ref<Program> Base::reference(const std::string&, KVLib::Ref<Program>);
template KVLib::Ref<WaveMatrix> Base::reference(const std::string&, KVLib::Ref<WaveMatrix>);
template KVLib::Ref<Wave> Base::reference(const std::string&, KVLib::Ref<Wave>);

KVUi::Color Base::nextColour(const std::optional<KVUi::Color>& previous) const {
  // Works outside a parse too: without a context there is no palette, and null is passed.
  return automaticColour(previous, m_context ? m_context->options().groupPalette : nullptr);
}

// Uses lookupPath where reference() uses loadPath. A program that is not found gives an empty
// reference and not the none program, so callers must test it.
KVLib::Ref<Program> Base::existingProgram(const std::string& text) {
  try {
    LoadResult r = context().lookupPath(Bank::Item::Program, text);
    if (r.index() == 3) return std::get<3>(r);
  } catch (const BadPosition&) {
    throw;
  } catch (const std::exception&) {
  }
  return {};
}

} // namespace OM::Parser
