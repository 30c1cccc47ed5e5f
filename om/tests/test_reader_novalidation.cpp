// Documents read with NO_SCHEMA_VALIDATION set, as the process sees it before the first read:
// what the schemas would refuse is read when its values convert, and nothing bounds the counts
// but the readers themselves.
#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/program.h>
#include <om/model/wavematrix.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace OM;

namespace {

// Before main, so before the switch is read.
const int switchedOff = ::setenv("NO_SCHEMA_VALIDATION", "true", 1);

class NoValidation : public KVTest::TempDir {
protected:
  LoadResult load(const std::string& name, const std::string& text) {
    writeFile(name, text);
    Loader loader(KVLib::URL::fromPath(path(name)), bank, {}, *context, {}, *LoadFilter::loadNothing,
                  *FindMissing::findNothing);
    return loader.loadBase(*Loader::fileKind(KVLib::URL::fromPath(path(name))));
  }
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  Bank bank;
};

std::string doc(const std::string& kind, const std::string& attributes, const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<om:" + kind + " xmlns:om=\"" + std::string(Parser::namespaceBase) + "3.0/" + kind +
         "\" " + attributes + ">" + body + "</om:" + kind + ">\n";
}

} // namespace

TEST_F(NoValidation, SchemaViolationsThatConvertAreRead) {
  ASSERT_EQ(switchedOff, 0);
  EXPECT_FALSE(Parser::schemaValidation());
  const LoadResult r = load("m.ommatrix", doc("wavematrix", "om:compat=\"1.5\" om:name=\"M\"", "<om:unknown/>"));
  ASSERT_EQ(r.index(), 4u);
  EXPECT_EQ(std::get<4>(r)->name(), "M");
}

TEST_F(NoValidation, CountsStayBounded) {
  // A row's extra cells stay out of the next row: row 1 keeps its own first cell.
  std::string cells;
  for (int i = 0; i < 1000; ++i) cells += "<om:cell om:wave=\"builtin://#OSC:Saw\"/>";
  const std::string rows = "<om:row om:value=\"0\">" + cells + "</om:row><om:row om:value=\"10\">"
                           "<om:cell om:wave=\"builtin://#OSC:Sine\"/></om:row>";
  const LoadResult r = load("m.ommatrix", doc("wavematrix", "", rows));
  ASSERT_EQ(r.index(), 4u);
  const auto& m = *std::get<4>(r);
  EXPECT_EQ(m.rows(), 2u);
  ASSERT_EQ(m.cells().size(), 2u);
  EXPECT_EQ(m.cell(0, 0).wave()->name(), "OSC:Saw");
  EXPECT_EQ(m.cell(0, 1).wave()->name(), "OSC:Sine");

  std::string xctrls;
  for (int i = 0; i < 17; ++i) xctrls += "<om:xctrl om:ctrl=\"7\" om:offset=\"0\"/>";
  EXPECT_THROW(load("b.ombank", doc("bank", "", xctrls)), std::out_of_range);
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<om:x>";
  EXPECT_THROW(load("d.ombank", doc("bank", "", deep)), std::runtime_error);
}

// The schema bounds a group's fine tune to -50..50; without it the reader clamps what it reads.
TEST_F(NoValidation, GroupFineTuneIsClamped) {
  const struct {
    const char* text;
    int fine;  // 99: the load fails
  } cases[] = {{"-51", -50}, {"-50", -50}, {"0", 0}, {"50", 50}, {"51", 50}, {"300", 50}, {"-300", -50},
               {"100000", 50}, {"-100000", -50}, {"99999999999", 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string body = "<om:soundshape om:id=\"01234567-89ab-cdef-0123-456789abcdef\"/>"
                             "<om:group om:name=\"G\" om:soundshape=\"01234567-89ab-cdef-0123-456789abcdef\" om:fine=\"" +
                             std::string(c.text) + "\"/>";
    const std::string text = doc("program", "om:created-by=\"30800\" om:name=\"P\"", body);
    // A file of its own each: the bank answers a file it holds already.
    const std::string name = "fine" + std::to_string(&c - cases) + ".omprog";
    if (c.fine == 99) {
      EXPECT_THROW(load(name, text), std::exception);
      continue;
    }
    const LoadResult r = load(name, text);
    ASSERT_EQ(r.index(), 3u);
    const auto& program = *std::get<3>(r);
    ASSERT_EQ(program.groups.size(), 1u);
    EXPECT_EQ(program.groups[0]->fine, c.fine);
  }
}

// A value that does not convert says which attribute of which element holds it, and the line,
// beside the bad text.
TEST_F(NoValidation, ABadValueSaysWhereItStands) {
  const struct {
    const char* body;
    const char* bad;
    const char* where;
  } cases[] = {
      {"\n<om:xaxis/>\n<om:yaxis om:invert=\"maybe\"/>", "\"maybe\"", "attribute om:invert of element om:yaxis, line 4"},
      {"\n\n<om:xaxis om:round-robin-source=\"sideways\"/>", "sideways",
       "attribute om:round-robin-source of element om:xaxis, line 4"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    try {
      load("bad" + std::to_string(n++) + ".ommatrix", doc("wavematrix", "", c.body));
      ADD_FAILURE();
    } catch (const std::exception& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.bad), std::string::npos) << what;
      EXPECT_NE(what.find(c.where), std::string::npos) << what;
    }
  }
}
