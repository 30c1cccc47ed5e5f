// Bank documents read through the loader: settings, controllers, automation offsets by version,
// output buses, and the items they list.
#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include "modeltest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>

using KVLib::URL;
using namespace OM;

namespace {

// The handlers on their own, before main and so before the switch is read: documents the
// schemas would refuse still show what the reader makes of them. The schema verdicts are the
// fixtures' and the parser base's tests.
[[maybe_unused]] const int switchedOff = ::setenv("NO_SCHEMA_VALIDATION", "true", 1);

// The version is pasted between the namespace base and "bank", so it has to end in a slash: "2.0/"
// gives a namespace ending in "2.0/bank". Attributes and body go in as raw XML, so quotes and
// markup are the caller's to get right.
std::string bankDoc(const std::string& attributes, const std::string& body, const std::string& version = "3.0/") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<om:bank xmlns:om=\"" + std::string(Parser::namespaceBase) +
         version + "bank\" " + attributes + ">\n" + body + "</om:bank>\n";
}

// Loads within one test share the target bank, so its items pile up from document to document and
// each document needs a file name of its own.
class BankReader : public KVTest::TempDir {
protected:
  void SetUp() override {
    KVTest::TempDir::SetUp();
    ModelTest::soxSine(path("a.wav"), 1000);
    writeFile("m.ommatrix", "<?xml version=\"1.0\"?>\n<om:wavematrix xmlns:om=\"" + std::string(Parser::namespaceBase) +
                                "3.0/wavematrix\" om:name=\"M\"/>\n");
  }
  // Exceptions of the loader pass through untouched, which the failure cases rely on to compare
  // messages. Alternative 1 of the result is the bank; anything else is reported as a logic error.
  KVLib::Ref<Bank> load(const std::string& text, const std::string& name) {
    writeFile(name, text);
    Loader loader(URL::fromPath(path(name)), target, {}, *context, {}, *LoadFilter::loadNothing,
                  *FindMissing::findNothing);
    const LoadResult r = loader.loadBase(Bank::Item::Bank);
    if (r.index() != 1) throw std::logic_error("no bank");
    return std::get<1>(r);
  }
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  Bank target;
};

} // namespace

TEST_F(BankReader, SettingsAndItems) {
  const auto bank = load(bankDoc("om:created-by=\"30600\" om:name=\"Live\" om:quality=\"High\"", R"(
  <om:midi om:program-change-mode="Program" om:use-bank-select="true"/>
  <om:xctrl om:ctrl="7" om:offset="-5"/>
  <om:xctrl om:ctrl="Modulation wheel" om:offset="3"/>
  <om:automation om:param="3" om:offset="0.5"/>
  <om:automation om:param="Param 010" om:offset="0.25"/>
  <om:output om:name="Out 1" om:stereo="true"/>
  <om:output om:name="Out 2" om:stereo="false"/>
  <om:wave om:id="1" om:path="a.wav"/>
  <om:wavematrix om:id="2" om:path="m.ommatrix"/>
  <om:program om:path="missing.omprog"/>
)"), "b.ombank");
  EXPECT_EQ(bank->name(), "Live");
  EXPECT_EQ(bank->quality, OMEngine::Quality::High);
  EXPECT_EQ(bank->programChangeMode, ProgChangeMode::Program);
  EXPECT_TRUE(bank->useBankSelect);
  EXPECT_EQ(bank->xctrls[0], (XCtrl{7, -5}));
  // A controller may be given by number or by name: "Modulation wheel" is MIDI controller 1.
  EXPECT_EQ(bank->xctrls[1], (XCtrl{1, 3}));
  EXPECT_EQ(bank->automationOffsets[3], 0.5f);
  // The digits in "Param 010" are decimal despite the leading zero. Read as octal they would land
  // in slot 8.
  EXPECT_EQ(bank->automationOffsets[10], 0.25f);
  EXPECT_EQ(bank->outputs, (std::vector<KVPlug::BusMode>{KVPlug::BusMode::Stereo, KVPlug::BusMode::Mono}));
  ASSERT_EQ(bank->waves.size(), 1u);
  EXPECT_EQ(bank->waves[0]->url(), URL::fromPath(path("a.wav")));
  ASSERT_EQ(bank->waveMatrices.size(), 1u);
  // The name stands only inside m.ommatrix, so this shows that the referenced file was really
  // opened.
  EXPECT_EQ(bank->waveMatrices[0]->name(), "M");
  // The program that cannot be loaded leaves nothing behind.
  EXPECT_TRUE(bank->programs.empty());
  // The loader's own bank gains what the document brought.
  EXPECT_EQ(target.waves.size(), 1u);
  EXPECT_EQ(target.waveMatrices.size(), 1u);
}

// Documents created before 20101 have their parameter numbers moved up by 64: 3 becomes slot 67
// and 10 becomes slot 74. From 20101 on the number is the slot. The namespace is 2.0 in each case,
// so created-by alone decides.
TEST_F(BankReader, AutomationSlotsByVersion) {
  const struct { std::string createdBy; int param; std::size_t slot; } cases[] = {
      {"20100", 3, 67}, {"20101", 3, 3}, {"1011", 10, 74}, {"30000", 127, 127}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.createdBy);
    const auto bank = load(bankDoc("om:created-by=\"" + c.createdBy + "\"",
                                   "<om:automation om:param=\"" + std::to_string(c.param) + "\" om:offset=\"0.75\"/>",
                                   "2.0/"),
                           "v" + std::to_string(n++) + ".ombank");
    EXPECT_EQ(bank->automationOffsets[c.slot], 0.75f);
  }
}

TEST_F(BankReader, OutputsPastTheProductsAreIgnored) {
  std::string outputs;
  for (int i = 1; i <= 14; ++i) outputs += "<om:output om:name=\"Out " + std::to_string(i) + "\" om:stereo=\"false\"/>\n";
  const auto bank = load(bankDoc("om:created-by=\"30800\"", outputs), "o.ombank");
  // Fourteen outputs are given and the first twelve kept; the two beyond them are dropped without
  // an error.
  EXPECT_EQ(bank->outputs, std::vector<KVPlug::BusMode>(12, KVPlug::BusMode::Mono));
}

// With created-by 20000 the shift by 64 applies. Parameter 100 passes the range check but becomes
// slot 164, which fails at the array; 128 is refused by the check itself, before any shift.
TEST_F(BankReader, Failures) {
  const struct { std::string name, body, message; } cases[] = {
      {"auto param", "<om:automation om:param=\"128\" om:offset=\"0\"/>", "Invalid auto param: 128"},
      {"auto slot", "<om:automation om:param=\"100\" om:offset=\"0\"/>", "invalid array<T, N> subscript"},
      {"bad controller", "<om:xctrl om:ctrl=\"Nothing\" om:offset=\"0\"/>", "Invalid MIDI control: Nothing"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      load(bankDoc("om:created-by=\"20000\"", c.body, "2.0/"), "f" + std::to_string(n++) + ".ombank");
      // Reached only when the load did not throw.
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A seventeenth external controller.
  std::string many;
  // The controller is the same each time, so it is the number of entries that runs out, not the
  // number of distinct controllers.
  for (int i = 0; i < 17; ++i) many += "<om:xctrl om:ctrl=\"7\" om:offset=\"0\"/>";
  EXPECT_THROW(load(bankDoc("", many), "x.ombank"), std::out_of_range);
}
