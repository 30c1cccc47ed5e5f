// The readers' common ground: namespaces by kind and version, the created-by version, the
// per-thread schema set, and schema verdicts checked against xmllint.
#include <om/automation/automation.h>
#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/wave.h>

#include <kvplug/param/typed/catalogue.h>

#include "testutil.h"

#include <kvlib/io/stream.h>
#include <kvlib/res/resource.h>

#include "parsertest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

using namespace OM;
using namespace OM::Parser;
using namespace ParserTest;

namespace {

} // namespace

TEST(ParserBase, CreatedByVersions) {
  // Four-digit versions have their thousands digit moved up one place: 1011 becomes 1 * 10000 + 11
  // = 10011, and 9999 becomes 90999. Five-digit versions and 0 pass unchanged.
  const std::pair<int, int> cases[] = {{1000, 10000}, {1011, 10011}, {2040, 20040}, {9999, 9999 + 9 * 9000},
                                       {10000, 10000}, {10011, 10011}, {19999, 19999},
                                       {20000, 20000}, {20204, 20204}, {30600, 30600}, {0, 0}};
  for (auto [v, expected] : cases) EXPECT_EQ(convertCreatedBy(v), expected) << v;

  const std::string ns = std::string(namespaceBase) + "3.0/program";
  NameReader r(Bank::Item::Program);
  read(r, doc(ns, "program", "om:created-by=\"1011\" om:name=\"a\""));
  EXPECT_EQ(r.createdBy(), 10011);
  NameReader five(Bank::Item::Program);
  read(five, doc(ns, "program", "om:created-by=\"10200\" om:name=\"a\""));
  EXPECT_EQ(five.createdBy(), 10200) << "an older release, not one past 3.0";
  NameReader none(Bank::Item::Program);
  // Without the attribute the version reads as 0.
  read(none, doc(ns, "program", "om:name=\"a\""));
  EXPECT_EQ(none.createdBy(), 0);
  // The thread's version is the enclosing document's again once a read is over.
  EXPECT_EQ(currentVersion(), -1);
}

TEST(ParserBase, NamespacesByKindAndVersion) {
  std::vector<std::string> bases = {std::string(namespaceBase)};
  for (auto b : legacyNamespaceBases) bases.emplace_back(b);
  // Each base, current or legacy, must work with each version, and handlers written for "om" must
  // see the elements whichever of these namespaces the document uses.
  for (const auto& base : bases)
    for (const char* version : {"1.0/", "2.0/", "3.0/"}) {
      SCOPED_TRACE(base + version);
      NameReader program(Bank::Item::Program);
      // Both groups carry om:output because the program schema refuses a group without it.
      read(program, doc(base + version + "program", "program", "om:name=\"p\"", "<om:group om:name=\"a\" om:output=\"--\"/><om:group om:name=\"b\" om:output=\"--\"/>", "x"));
      EXPECT_EQ(program.name, "p");
      EXPECT_EQ(program.groups, 2);
      // A wave matrix has no 1.0: its elements are not seen under "om".
      NameReader matrix(Bank::Item::WaveMatrix);
      read(matrix, doc(base + version + "wavematrix", "wavematrix", "om:name=\"m\"", "", "x"));
      // An unmatched namespace version isn't an error here: the read ends normally and the name
      // stays empty.
      EXPECT_EQ(matrix.name, std::string(version) == "1.0/" ? "" : "m");
    }
  // A namespace under an unknown base is refused outright instead of being read as an empty
  // document.
  NameReader foreign(Bank::Item::Program);
  EXPECT_THROW(read(foreign, doc("http://example.com/3.0/program", "program", "om:name=\"p\"")), std::runtime_error);
}

TEST(ParserBase, FailuresResetTheReader) {
  const std::string ns = std::string(namespaceBase) + "3.0/program";
  NameReader r(Bank::Item::Program);
  // The group is never closed, so the parse fails only after the root's created-by has been met.
  // The reader must then forget the 30000 and the thread must return to no version.
  EXPECT_THROW(read(r, doc(ns, "program", "om:created-by=\"30000\"", "<om:group>")), std::runtime_error);
  EXPECT_EQ(r.createdBy(), 0);
  EXPECT_EQ(currentVersion(), -1);
  // A handler's failure ends the read as the kind it was thrown; a bad value names where it
  // stands.
  NameReader thrower(Bank::Item::Program);
  // The handler throws with just the value as its message. The reader has to keep the exception's
  // type, so that callers can still catch it by kind, and add the attribute, element and line to
  // the text.
  thrower.handler().onAttribute("/om:program/@om:name", [](const std::string& t) { throw std::invalid_argument(t); });
  try {
    read(thrower, doc(ns, "program", "om:name=\"boom\""));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Bad value \"boom\" for attribute om:name of element om:program, line 2");
  }
}

TEST(ParserBase, OneSchemaSetPerThread) {
  // A new thread starts with no schema sets, whereas the main thread may already have built some
  // in earlier tests, which would spoil the counts.
  std::thread([] {
    EXPECT_EQ(schemaSetsBuilt(), 0);
    const std::string ns = std::string(namespaceBase) + "3.0/program";
    const auto a = schemaSet(ns);
    const auto b = schemaSet(ns);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(schemaSetsBuilt(), 1);
    // Two documents of one namespace on this thread build nothing more.
    const std::string text = doc(ns, "program", "om:name=\"p\"");
    // A new reader for each pass shows that the set belongs to the thread and not to a reader.
    for (int i = 0; i < 2; ++i) {
      NameReader r(Bank::Item::Program);
      read(r, text);
    }
    EXPECT_EQ(schemaSetsBuilt(), 1);
  }).join();
}

class SchemaVerdicts : public KVTest::TempDir {};

// The reader's schema verdict and xmllint's, with the resources written out and one wrapper per
// namespace, agree document by document.
TEST_F(SchemaVerdicts, AgreeWithXmllint) {
  // The exit status is nonzero when the shell can't find the tool, and the test is then skipped
  // instead of failing.
  if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint missing";
  // With validation switched off the reader would accept the invalid documents and every
  // disagreement below would mislead, so the test stops here.
  ASSERT_TRUE(schemaValidation());
  // xmllint needs files on disk, while the reader takes its schemas from the resources. Writing
  // out those same resources makes both judge by the same rules.
  for (auto kind : schemaKinds) {
    const std::string file = std::string(kind) + ".xsd";
    auto in = KVLib::ResourceID("schemas/" + file).open();
    std::string text(std::size_t(in->remaining()), '\0');
    in->read(text.data(), text.size());
    writeFile(file, text);
  }
  const std::string base(namespaceBase);
  // The valid column is a third opinion, so that the two validators can't pass by being wrong
  // together. Two of the documents are spelled out by hand because doc adds content the schema
  // requires, which these cases must lack.
  const struct { std::string name; Bank::Item kind; std::string version; std::string text; bool valid; } cases[] = {
      {"program 3.0", Bank::Item::Program, "3.0/", doc(base + "3.0/program", "program", "om:created-by=\"30600\" om:name=\"p\""), true},
      {"program 1.0", Bank::Item::Program, "1.0/", doc(base + "1.0/program", "program", "om:created-by=\"1011\" om:name=\"p\""), true},
      {"program without bounds", Bank::Item::Program, "3.0/", "<?xml version=\"1.0\"?>\n<om:program xmlns:om=\"" + base + "3.0/program\" om:name=\"p\"/>\n", false},
      {"group without output", Bank::Item::Program, "3.0/", doc(base + "3.0/program", "program", "om:name=\"p\"", "<om:group om:name=\"g\"/>"), false},
      {"bad created-by", Bank::Item::Program, "3.0/", doc(base + "3.0/program", "program", "om:created-by=\"x\""), false},
      {"bad compat", Bank::Item::Bank, "2.0/", doc(base + "2.0/bank", "bank", "om:compat=\"1.5\""), false},
      {"wrong root", Bank::Item::Program, "3.0/", doc(base + "3.0/program", "bank", ""), false},
      {"bank", Bank::Item::Bank, "2.0/", doc(base + "2.0/bank", "bank", "om:created-by=\"20101\""), true},
      {"performance", Bank::Item::Performance, "3.0/", doc(base + "3.0/performance", "performance", ""), true},
      {"wave matrix", Bank::Item::WaveMatrix, "2.0/", doc(base + "2.0/wavematrix", "wavematrix", "om:created-by=\"20000\" om:name=\"m\""), true},
      {"wave matrix without axes", Bank::Item::WaveMatrix, "2.0/", "<?xml version=\"1.0\"?>\n<om:wavematrix xmlns:om=\"" + base + "2.0/wavematrix\" om:name=\"m\"/>\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ns = base + c.version + std::string(kindWord(c.kind));
    const std::string word(kindWord(c.kind));
    // An included schema without a target namespace takes on that of the schema including it,
    // which is how one program.xsd can serve both the 1.0 and 3.0 namespaces. The file is
    // rewritten for each case, and its include finds the schema only if kindWord spells the kind
    // as schemaKinds does.
    writeFile("wrapper.xsd", "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                             "targetNamespace=\"" + ns + "\" attributeFormDefault=\"qualified\" "
                             "elementFormDefault=\"qualified\"><xs:include schemaLocation=\"" + word +
                             ".xsd\"/></xs:schema>\n");
    writeFile("doc.xml", c.text);
    const std::string cmd = "xmllint --noout --schema '" + path("wrapper.xsd") + "' '" + path("doc.xml") + "' 2>/dev/null";
    // Any failure of the command counts as invalid, even a wrapper that doesn't load; the cases
    // expected to be valid would reveal that.
    const bool xmllint = std::system(cmd.c_str()) == 0;
    bool ours = true;
    try {
      // A refusal is any standard exception, whether it comes from the schema or from the reader's
      // own handlers.
      NameReader r(c.kind);
      read(r, c.text);
    } catch (const std::exception&) {
      ours = false;
    }
    // xmllint is checked against the expected verdict first, then the reader against xmllint, so a
    // failure shows which of the two strayed.
    EXPECT_EQ(xmllint, c.valid);
    EXPECT_EQ(ours, xmllint);
  }
}

TEST(ParserReferences, SlotFilter) {
  auto program = KVLib::makeRef<Program>(KVLib::URL("file:///a.omprog"));
  auto other = KVLib::makeRef<Program>(KVLib::URL("file:///b.omprog"));
  // Channel 16 lies one past the MIDI channels 0 to 15, and a slot on it lets every channel
  // through.
  auto omni = KVLib::makeRef<ProgramSlot>(16, program, 0);
  auto three = KVLib::makeRef<ProgramSlot>(3, program, 0);
  const std::any nothing;
  const KVPlug::Uix::Source cc = Midi::Ctrl(7);
  // Without a slot and a program nothing is filtered. A slot on one channel passes that channel
  // only, but also passes input that has no channel at all.
  EXPECT_TRUE(SlotFilter(nullptr, nullptr)(nothing, cc, Midi::Channel(5)));
  EXPECT_TRUE(SlotFilter(omni.get(), nullptr)(nothing, cc, Midi::Channel(5)));
  EXPECT_TRUE(SlotFilter(three.get(), nullptr)(nothing, cc, Midi::Channel(3)));
  EXPECT_FALSE(SlotFilter(three.get(), nullptr)(nothing, cc, Midi::Channel(4)));
  EXPECT_TRUE(SlotFilter(three.get(), nullptr)(nothing, cc, std::nullopt));
  // No channel is given, so only the program decides: the slot holds program, and asking for other
  // is refused.
  EXPECT_TRUE(SlotFilter(three.get(), program.get())(nothing, 12, std::nullopt));
  EXPECT_FALSE(SlotFilter(three.get(), other.get())(nothing, 12, std::nullopt));
}
