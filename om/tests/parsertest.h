// The reader-base tests' own readers and documents: a reader that takes the root's name and counts
// its groups, a loader over an empty bank, and documents of any kind, prefix and namespace.
#pragma once

#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/wave.h>

#include <kvlib/xml/stream.h>

#include <string>

namespace ParserTest {

using namespace OM;
using namespace OM::Parser;

// Reads the root's name, and counts the groups it sees.
class NameReader : public Base {
public:
  explicit NameReader(Bank::Item kind) : Base(kind) {
    const std::string root = "/om:" + std::string(kindWord(kind));
    handler().onAttribute(root + "/@om:name", [this](const std::string& t) { name = t; });
    handler().onElementEnd("om:group", [this] { ++groups; });
  }
  std::string name;
  int groups = 0;
  int versionSeen = -2;
};

struct Context {
  Bank bank;
  KVLib::Ref<WaveContext> waves = KVLib::makeRef<DefaultContext>();
  Loader loader{std::nullopt, bank, {}, *waves, {}, *LoadFilter::loadNothing, *FindMissing::findNothing};
};

// Written with the prefix given; attributes and body use "om", replaced by it.
inline std::string doc(const std::string& ns, const std::string& root, std::string attributes, std::string body = "",
                const std::string& prefix = "om") {
  // The least content each root needs to be valid.
  if (root == "program" && body.find("om:bounds") == std::string::npos) body = "<om:bounds/>" + body;
  if (root == "wavematrix" && body.find("om:xaxis") == std::string::npos)
    body += "<om:xaxis om:source=\"--\"/><om:yaxis om:source=\"--\"/><om:row om:value=\"0\"><om:cell/></om:row>";
  for (std::string* s : {&attributes, &body})
    for (std::size_t at = 0; (at = s->find("om:", at)) != std::string::npos; at += prefix.size() + 1)
      s->replace(at, 3, prefix + ":");
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + prefix + ":" + root + " xmlns:" + prefix + "=\"" + ns +
         "\" " + attributes + ">" + body + "</" + prefix + ":" + root + ">\n";
}

inline void read(Base& reader, const std::string& text) {
  Context c;
  reader.parse(c.loader, KVLib::XML::Input(text.data(), text.size()));
}


} // namespace ParserTest
