// Wave-matrix documents read through the loader: grid, axes, cells and their waves, the wave
// overrides of the document, and damaged or hostile documents.
#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include "modeltest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>

using KVLib::URL;
using namespace OM;

namespace {

// The handlers on their own, before main and so before the switch is read: documents the
// schemas would refuse still show what the reader makes of them. The schema verdicts are the
// fixtures' and the parser base's tests.
[[maybe_unused]] const int switchedOff = ::setenv("NO_SCHEMA_VALIDATION", "true", 1);

const std::string ns3 = std::string(Parser::namespaceBase) + "3.0/wavematrix";

std::string matrixDoc(const std::string& attributes, const std::string& body, const std::string& ns = ns3) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<om:wavematrix xmlns:om=\"" + ns + "\" " + attributes + ">\n" +
         body + "</om:wavematrix>\n";
}

class MatrixReader : public KVTest::TempDir {
protected:
  void SetUp() override {
    // The base class comes first, because path() below needs the temporary directory.
    KVTest::TempDir::SetUp();
    // The lengths matter to the override test: 1000 is the limit that a start of 5000 in a.wav is
    // cut to, while b.wav has room for its range of 100 to 900.
    ModelTest::soxSine(path("a.wav"), 1000);
    ModelTest::soxSine(path("b.wav"), 2000);
  }
  // The file name can be chosen so that one matrix can refer to another by path. Loading again
  // under the same name overwrites the file, so tests that do this replace the bank first.
  KVLib::Ref<WaveMatrix> load(const std::string& text, const std::string& name = "m.ommatrix") {
    writeFile(name, text);
    Loader loader(URL::fromPath(path(name)), bank, {}, *context, {}, *LoadFilter::loadNothing,
                  *FindMissing::findNothing);
    const LoadResult r = loader.loadBase(Bank::Item::WaveMatrix);
    // Checked before std::get so that a result of another kind fails with a plain message.
    if (r.index() != 4) throw std::logic_error("no matrix");
    return std::get<4>(r);
  }
  // A load that succeeds returns "read". Callers that accept an arbitrary message must rule that
  // text out themselves.
  std::string failure(const std::string& text) {
    try {
      load(text, "hostile.ommatrix");
    } catch (const std::exception& e) {
      return e.what();
    }
    return "read";
  }
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  Bank bank;
};

} // namespace

TEST_F(MatrixReader, GridAxesAndCells) {
  // The document gives one column but expects two, because a column starting at 0 is implied. The
  // row at 0 takes the place of the implied first row, so two row elements give two rows.
  const auto m = load(matrixDoc("om:created-by=\"30600\" om:name=\"Pads\"", R"(
  <om:wave om:id="1" om:path="a.wav"/>
  <om:wave om:id="2" om:path="b.wav" om:root="C4" om:fine="-7"/>
  <om:xaxis om:source="Vel" om:round-robin-source="Group"><om:curve om:shape="Exponential 2"/></om:xaxis>
  <om:yaxis om:source="External Controller 3"/>
  <om:column om:value="32"/>
  <om:row om:value="0">
    <om:cell om:wave="1"/><om:cell om:wave="2" om:reverse="true" om:mode="RAM"/>
  </om:row>
  <om:row om:value="64">
    <om:cell om:wave="builtin://#OSC:Saw" om:shift="-128" om:tune="90" om:attenuation="-6" om:pan="-50"/><om:cell/>
  </om:row>
)"));
  EXPECT_EQ(m->name(), "Pads");
  ASSERT_EQ(m->columns(), 2u);
  ASSERT_EQ(m->rows(), 2u);
  EXPECT_EQ(std::vector<std::int8_t>(m->columnThresholds().begin(), m->columnThresholds().end()),
            (std::vector<std::int8_t>{0, 32}));
  EXPECT_EQ(std::vector<std::int8_t>(m->rowThresholds().begin(), m->rowThresholds().end()),
            (std::vector<std::int8_t>{0, 64}));
  // Cells are addressed as column, then row, while the document lists them row by row.
  EXPECT_EQ(m->cell(0, 0).wave()->url(), URL::fromPath(path("a.wav")));
  EXPECT_EQ(m->cell(1, 0).wave()->url(), URL::fromPath(path("b.wav")));
  EXPECT_TRUE(m->cell(1, 0).isReversed());
  EXPECT_EQ(m->cell(1, 0).mode(), Mapping::Mode::RAM);
  EXPECT_EQ(m->cell(1, 0).wave()->info().rootKey, 60);
  EXPECT_EQ(m->cell(1, 0).wave()->info().fineTune, -7);
  // A builtin wave is named directly in the cell, without a wave element. It is not among the two
  // waves counted in the bank below.
  EXPECT_EQ(m->cell(0, 1).wave()->name(), "OSC:Saw");
  EXPECT_EQ(m->cell(1, 1).wave(), Wave::none());
  // Values beyond the range are limited, not refused: -128 becomes -127, and the tune of 90
  // becomes 50. The pan is given in percent, so -50 reads as -0.5.
  EXPECT_EQ(m->cell(0, 1).shift[0], -127);
  EXPECT_EQ(m->cell(0, 1).tune[0], 50);
  EXPECT_NEAR(m->cell(0, 1).level[0], 0.501187f, 1e-5f);
  EXPECT_EQ(m->cell(0, 1).pan[0], -0.5f);
  EXPECT_EQ(int(m->xAxis.source), 12);
  EXPECT_EQ(m->xAxis.roundRobinSource, OMEngine::RRSource::Group);
  EXPECT_EQ(m->xAxis.curve->shape, KVPlug::Modulation::Curve::Shape(2));  // t squared
  EXPECT_EQ(int(m->yAxis.source), 23);
  // The waves went into the bank with the matrix.
  EXPECT_EQ(bank.waves.size(), 2u);
  EXPECT_EQ(bank.waveMatrices.size(), 1u);
}

TEST_F(MatrixReader, WaveOverridesAndLoops) {
  const std::string waves = R"(
  <om:wave om:id="1" om:path="a.wav" om:start="5000" om:end="6000"/>
  <om:wave om:id="2" om:path="b.wav" om:start="100" om:end="900">
    <om:loop om:start="50" om:end="2000" om:mode="Forward" om:name="L"/>
    <om:loop om:start="300" om:end="300"/>
  </om:wave>
  <om:row om:value="0"><om:cell om:wave="1"/></om:row>
  <om:row om:value="1"><om:cell om:wave="2"/></om:row>
)";
  // The two creators differ in what happens to the loop from 300 to 300: at 30600 it is dropped,
  // at 30601 it is kept.
  for (const char* createdBy : {"30600", "30601"}) {
    SCOPED_TRACE(createdBy);
    // Both passes use the same wave files, so an empty bank keeps the second from finding waves
    // already loaded by the first.
    bank = Bank();
    const auto m = load(matrixDoc(std::string("om:created-by=\"") + createdBy + "\"", waves));
    const auto& a = m->cell(0, 0).wave()->info();
    // Start and end both lie past the wave's end and are each cut to 1000, which leaves an empty
    // play range instead of an error.
    EXPECT_EQ(a.start, 1000u);
    EXPECT_EQ(a.end, 1000u);
    const auto& b = m->cell(0, 1).wave()->info();
    EXPECT_EQ(b.start, 100u);
    EXPECT_EQ(b.end, 900u);
    ASSERT_EQ(b.loops.size(), std::string(createdBy) == "30600" ? 1u : 2u);
    // Clamped into the play range.
    EXPECT_EQ(b.loops[0].start, 100u);
    EXPECT_EQ(b.loops[0].end, 900u);
    EXPECT_EQ(b.loops[0].name, "L");
  }
}

TEST_F(MatrixReader, HostileDocuments) {
  // The message is a prefix of the expected error. It is empty where the exact text is left open,
  // and then the check against "read" does the work.
  const struct { std::string name, text, message; } cases[] = {
      {"bad bounds", matrixDoc("", R"(<om:wave om:id="1" om:path="a.wav"><om:bounds om:low-key="90" om:high-key="20"/></om:wave>)"),
       "Illegal MIDI bounds: "},
      {"unknown matrix", matrixDoc("", R"(<om:row om:value="0"><om:cell om:matrix="7"/></om:row>)"), "No such wave matrix: 7"},
      {"bad source", matrixDoc("", R"(<om:xaxis om:source="Nothing"/>)"), ""},
      {"truncated", matrixDoc("", "<om:row om:value=\"0\">").substr(0, 90), ""},
      {"not UTF-8", matrixDoc("om:name=\"\xff\xfe\"", ""), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bank = Bank();
    const std::string what = failure(c.text);
    EXPECT_NE(what, "read");
    EXPECT_EQ(what.substr(0, c.message.size()), c.message);
  }
}

TEST_F(MatrixReader, OversizedCountsAreBounded) {
  // More cells than the grid holds: the extras are ignored, nothing is written past the end.
  std::string cells;
  // The grid has two columns, the implied one and the one at 10, so 38 of these 40 cells have no
  // place in it.
  for (int i = 0; i < 40; ++i) cells += "<om:cell om:wave=\"1\"/>";
  const auto m = load(matrixDoc("", "<om:wave om:id=\"1\" om:path=\"a.wav\"/><om:column om:value=\"10\"/>"
                                    "<om:row om:value=\"0\">" + cells + "</om:row>"));
  EXPECT_EQ(m->cells().size(), 2u);
  EXPECT_EQ(m->cell(1, 0).wave()->url(), URL::fromPath(path("a.wav")));
  // A 256th column is a clear error.
  std::string columns;
  // The values wrap at 128 to stay within 0 to 127, so it is the number of columns that fails and
  // not one of the values.
  for (int i = 0; i < 256; ++i) columns += "<om:column om:value=\"" + std::to_string(i % 128) + "\"/>";
  EXPECT_EQ(failure(matrixDoc("", columns)), "Too many columns");
}

TEST_F(MatrixReader, MatricesNamingEachOther) {
  // Identifiers are local to a document: 1 means a in this file and b in the other. This file must
  // exist before a is loaded, since reading a follows the reference.
  writeFile("b.ommatrix", matrixDoc("", R"(<om:wavematrix om:id="1" om:path="a.ommatrix"/>
  <om:row om:value="0"><om:cell om:matrix="1"/></om:row>)"));
  const auto m = load(matrixDoc("om:name=\"A\"", R"(<om:wavematrix om:id="1" om:path="b.ommatrix"/>
  <om:row om:value="0"><om:cell om:matrix="1"/></om:row>)"), "a.ommatrix");
  // a names b, whose reference back to a is refused and becomes the placeholder.
  ASSERT_TRUE(m->cell(0, 0).matrix());
  // A plain pointer into a matrix that m's cell refers to, so m has to stay alive while it is
  // used.
  const WaveMatrix* b = m->cell(0, 0).matrix();
  EXPECT_EQ(b->url(), URL::fromPath(path("b.ommatrix")));
  EXPECT_EQ(b->cell(0, 0).matrix(), WaveMatrix::none());
}

// Axis curves as steps (with and without smoothing) and as splines.
TEST_F(MatrixReader, AxisCurvesFromStepsAndSplines) {
  const auto m = load(matrixDoc("om:created-by=\"30800\"", R"(
  <om:xaxis om:source="Vel"><om:curve om:smooth="true" om:steps="0,64,-64,127"/></om:xaxis>
  <om:yaxis om:source="Key"><om:curve om:smooth="false"><om:spline>
    <om:knot om:x="-1" om:y="-1" om:c="1"/><om:knot om:x="1" om:y="1"/></om:spline></om:curve></om:yaxis>
)"));
  using Shape = KVPlug::Modulation::Curve::Shape;
  const auto& x = *m->xAxis.curve;
  EXPECT_EQ(x.shape, Shape::User);
  // Four steps are spread over 256 values, so they start at 0, 64, 128 and 192. With smoothing on,
  // the values between two starts are interpolated.
  EXPECT_EQ(x.stride(), 64u);
  EXPECT_EQ(x.values[64], 64);
  EXPECT_EQ(x.values[96], 0) << "halfway from 64 to -64";
  EXPECT_EQ(x.values[192], 127);
  const auto& y = *m->yAxis.curve;
  EXPECT_EQ(y.shape, Shape::User);
  ASSERT_EQ(y.spline.knots.size(), 2u);
  EXPECT_EQ(y.spline.knots[1].continuity, 1.f) << "a knot repeats what it leaves out";
  EXPECT_EQ(y.values[0], -127);
  // The curve ends at 1, which is 127 at full scale. The last value may fall one short of that
  // because of rounding along the spline.
  EXPECT_GE(y.values[255], 126);
  EXPECT_EQ(y.smooth, 0);
  // A list with a separator but no number is an error, and the message quotes the attribute with
  // its spaces.
  EXPECT_EQ(failure(matrixDoc("om:created-by=\"30800\"", R"(<om:xaxis><om:curve om:steps=" , "/></om:xaxis>)")),
            "Bad value \" , \" for attribute om:steps of element om:curve, line 3");
}
