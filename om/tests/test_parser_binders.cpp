// The reference and level readers of the reader base, on attributes of the document element
// that only a test reader knows: read with NO_SCHEMA_VALIDATION set before main, since the
// schemas admit none of them.
#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/program.h>
#include <om/model/wave.h>

#include <kvplug/param/typed/catalogue.h>

#include "parsertest.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace OM;
using namespace OM::Parser;
using namespace ParserTest;

namespace {

[[maybe_unused]] const int switchedOff = ::setenv("NO_SCHEMA_VALIDATION", "true", 1);

} // namespace

TEST(ParserBase, LevelAndPanByVersion) {
  const std::string ns = std::string(namespaceBase) + "3.0/program";
  struct Levels : NameReader {
    Levels() : NameReader(Bank::Item::Program) {
      handler().onAttribute("/om:program/@om:level", make_level_binder(level));
      handler().onAttribute("/om:program/@om:pan", make_pan_binder(pan));
      handler().onAttribute("/om:program/@om:gain", make_level_binder(gain));
      handler().onAttribute("/om:program/@om:percent", make_pan_binder(percent));
    }
    float level = -7, pan = -7;
    KVPlug::ParamTypes::Gain_0_2_d1 gain;
    KVPlug::ParamTypes::Level_m1_1 percent;
  };
  const struct { std::string createdBy; std::string level, pan, gain, percent; float expectLevel, expectPan, expectGain, expectPercent; } cases[] = {
      // Older documents: plain numbers, limited to 0..1 and -1..1, then to the target's bounds.
      {"20000", "1.5", "-3", "1.5", "-0.5", 1.f, -1.f, 1.f, -0.5f},
      {"29999", "-0.5", "0.25", "0.5", "0.25", 0.f, 0.25f, 0.5f, 0.25f},
      // From 3.0 on the target's own conversion: plain floats unlimited, decibels, percentages.
      {"30000", "1.5", "-3", "-6", "-50", 1.5f, -3.f, 0.501187f, -0.5f},
      {"30000", "0", "0", "+12", "150%", 0.f, 0.f, 2.f, 1.f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.createdBy);
    Levels r;
    read(r, doc(ns, "program",
                "om:created-by=\"" + c.createdBy + "\" om:level=\"" + c.level + "\" om:pan=\"" + c.pan +
                    "\" om:gain=\"" + c.gain + "\" om:percent=\"" + c.percent + "\""));
    EXPECT_EQ(r.level, c.expectLevel);
    EXPECT_EQ(r.pan, c.expectPan);
    EXPECT_NEAR(float(r.gain), c.expectGain, 1e-5f);
    EXPECT_EQ(float(r.percent), c.expectPercent);
  }
}

namespace {

// Answers "idx://#n" with the n-th program of its source bank, as the host-state reader does.
struct IndexFilter : LoadFilter {
  std::vector<KVLib::Ref<Program>> source;
  LoadResult lookup(Bank::Item kind, const KVLib::URL& url) override {
    if (kind != Bank::Item::Program || url.scheme() != "idx") return {};
    const std::size_t i = std::stoul(std::string(url.fragment()));
    if (i >= source.size()) throw std::out_of_range("index");
    return source[i];
  }
};

// Resolves references while reading a program whose created-by it is given.
struct Refs : NameReader {
  explicit Refs(std::string texts) : NameReader(Bank::Item::Program), m_texts(std::move(texts)) {
    handler().onAttribute("/om:program/@om:ref", [this](const std::string& t) {
      programs.push_back(reference<Program>(t, KVLib::Ref<Program>(Program::none())));
      existing.push_back(existingProgram(t));
    });
    handler().onAttribute("/om:program/@om:wave", [this](const std::string& t) {
      waves.push_back(reference<Wave>(t, KVLib::Ref<Wave>(Wave::none())));
    });
  }
  std::string m_texts;
  std::vector<KVLib::Ref<Program>> programs, existing;
  std::vector<KVLib::Ref<Wave>> waves;
};

} // namespace

TEST(ParserReferences, PlaceholdersIndexesAndPaths) {
  const std::string ns = std::string(namespaceBase) + "3.0/program";
  IndexFilter filter;
  for (const char* n : {"p0", "p1", "p2", "p3"}) filter.source.push_back(KVLib::makeRef<Program>(KVLib::URL(std::string("file:///") + n + ".omprog")));
  const struct { std::string createdBy, ref; std::string expected; } cases[] = {
      {"20000", "<none>", "<none>"},
      {"20000", "3", "file:///p3.omprog"},
      // Beyond the source bank's list, and any other failure: the placeholder.
      {"20000", "9", "<none>"},
      // From 3.0 on digits are a file name, here one that is nowhere.
      {"30000", "3", "<none>"},
      {"30000", "missing.omprog", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.createdBy + " " + c.ref);
    Bank bank;
    KVLib::Ref<WaveContext> waves = KVLib::makeRef<DefaultContext>();
    Loader loader(std::nullopt, bank, {}, *waves, {}, filter, *FindMissing::findNothing);
    Refs r("");
    const std::string ref = c.ref == "<none>" ? "&lt;none&gt;" : c.ref;
    const std::string text = doc(ns, "program", "om:created-by=\"" + c.createdBy + "\" om:ref=\"" + ref + "\"");
    r.parse(loader, KVLib::XML::Input(text.data(), text.size()));
    ASSERT_EQ(r.programs.size(), 1u);
    if (c.expected == "<none>") EXPECT_EQ(r.programs[0].get(), Program::none());
    else EXPECT_EQ(r.programs[0]->url().text(), c.expected);
    // Nothing is in the bank, so nothing exists to be found without loading.
    EXPECT_FALSE(r.existing[0]);
  }
  // The digits through a filter without a source bank give the placeholder.
  Bank bank;
  KVLib::Ref<WaveContext> waves = KVLib::makeRef<DefaultContext>();
  Loader loader(std::nullopt, bank, {}, *waves, {}, *LoadFilter::loadNothing, *FindMissing::findNothing);
  Refs r("");
  const std::string text = doc(ns, "program", "om:created-by=\"1011\" om:ref=\"0\" om:wave=\"&lt;none&gt;\"");
  r.parse(loader, KVLib::XML::Input(text.data(), text.size()));
  EXPECT_EQ(r.programs[0].get(), Program::none());
  EXPECT_EQ(r.waves[0].get(), Wave::none());
}

