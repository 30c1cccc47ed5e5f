#include <kvplug/core/startup.h>

#include <kvlib/core/autoregistered.h>
#include <kvlib/log/logger.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace KVPlug::Startup;

// Writes its name to stderr when destroyed, so a child process shows the unload order.
struct Noisy {
  explicit Noisy(const char* n) : name(n) {}
  ~Noisy() {
    std::string line = std::string("destroyed ") + name + "\n";
    (void)!::write(2, line.data(), line.size());
  }
  const char* name;
};

// Declared out of order on purpose: the ordinals, not the declaration order, decide. Two
// places bracket the library's own root logger, which lives in another unit linked after this
// one.
constexpr Phase next(Phase p, int places = 1) { return Phase(int(p) + places * kStepsPerPhase); }
constexpr Phase beforeLogger = next(Phase::RootLogger, -1);
constexpr Phase afterLogger = next(Phase::RootLogger);
constexpr Row lateRow{next(Phase::EngineFirst, 4), 0, Kind::Computed, "test: early in the engine"};
constexpr Row afterLibraryRow{afterLogger, 0, Kind::Constant, "test: after the root logger"};
constexpr Row secondStepRow{beforeLogger, 1, Kind::Computed, "test: before the root logger, second step"};
constexpr Row beforeLibraryRow{beforeLogger, 0, Kind::Computed, "test: before the root logger"};
constexpr Row failingRow{next(Phase::ProductFirst, 6), 0, Kind::Computed, "test: failing row"};

KVP_STARTUP(lateRow) Object<Noisy> late{lateRow, "late"};
KVP_STARTUP(afterLibraryRow) Object<Noisy> afterLibrary{afterLibraryRow, "after library"};
KVP_STARTUP(secondStepRow) Object<Noisy> secondStep{secondStepRow, "second step"};
KVP_STARTUP(beforeLibraryRow) Object<Noisy> beforeLibrary{beforeLibraryRow, "before library"};
KVP_STARTUP(failingRow) Object<std::string> failing{failingRow, built_by, []() -> std::string {
  throw std::runtime_error("no such folder");
}};

// What each object found when it was built, to show that those with ordinals come first.
std::vector<std::string>& seenOrder() {
  static std::vector<std::string> order;
  return order;
}
struct Witness {
  explicit Witness(const char* name) { seenOrder().push_back(name); }
};
Witness plainWitness("plain");
constexpr Row witnessRow{Phase::EngineLast, kStepsPerPhase - 1, Kind::Constant, "test: last possible place"};
KVP_STARTUP(witnessRow) Object<Witness> orderedWitness{witnessRow, "ordered"};

std::vector<std::string> builtNames() {
  std::vector<std::string> names;
  for (const Row* r : built()) names.push_back(r->what);
  return names;
}

TEST(StartupOrdinal, CatalogueThenPlaceThenStep) {
  const int ordered[] = {ordinal(Phase::FrameworkFirst),        ordinal(Phase::FrameworkFirst, 1),
                         ordinal(next(Phase::FrameworkFirst)),  ordinal(Phase::RootLogger),
                         ordinal(Phase::FrameworkLast, kStepsPerPhase - 1),
                         ordinal(Phase::ProductFirst),          ordinal(Phase::Codecs, 6),
                         ordinal(Phase::ProductLast, kStepsPerPhase - 1),
                         ordinal(Phase::EngineFirst),           ordinal(Phase::EngineLast, kStepsPerPhase - 1)};
  for (std::size_t i = 1; i < std::size(ordered); ++i) EXPECT_LT(ordered[i - 1], ordered[i]) << i;
  // The range the toolchain allows for load priorities, clear of those it reserves.
  EXPECT_GT(ordered[0], 100);
  EXPECT_LE(ordered[std::size(ordered) - 1], 65535);
  EXPECT_ANY_THROW(ordinal(next(Phase::FrameworkFirst, -1)));
  EXPECT_ANY_THROW(ordinal(next(Phase::FrameworkLast)));
  EXPECT_ANY_THROW(ordinal(Phase(int(Phase::RootLogger) + 1)));  // between two places
  EXPECT_ANY_THROW(ordinal(Phase::FrameworkFirst, kStepsPerPhase));
  EXPECT_ANY_THROW(ordinal(Phase::FrameworkFirst, -1));
  // Every place of the table is one, in its catalogue.
  for (Phase p : {Phase::RootLogger, Phase::SharedTexts, Phase::ResourceProvider, Phase::XmlEscapes,
                  Phase::NullDispatcher, Phase::StartOffsetTags, Phase::Codecs}) {
    EXPECT_NO_THROW(ordinal(p, kStepsPerPhase - 1)) << int(p);
    EXPECT_EQ(catalogueOf(p), int(p) < int(Phase::ProductFirst) ? Catalogue::Framework : Catalogue::Product) << int(p);
  }
}

TEST(StartupOrder, OrdinalsDecideAcrossUnits) {
  std::vector<std::string> names = builtNames();
  std::vector<std::string> expected = {"test: before the root logger", "test: before the root logger, second step",
                                       "root logger category, named after the module file",
                                       "test: after the root logger", "test: early in the engine",
                                       "test: last possible place"};
  EXPECT_EQ(names, expected);
  // Every object with an ordinal is built before the plain statics of any unit.
  EXPECT_EQ(seenOrder(), (std::vector<std::string>{"ordered", "plain"}));
  const auto rows = built();
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1]->ordinal(), rows[i]->ordinal());
}

TEST(StartupOrder, UnloadRunsInReverse) {
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0),
              "destroyed late\ndestroyed after library\ndestroyed second step\ndestroyed before library\n");
}

TEST(StartupFailure, KeptNotThrown) {
  // The module loaded although one object threw: the failure waits to be reported.
  EXPECT_FALSE(failing);
  EXPECT_EQ(failing.get(), nullptr);
  EXPECT_THROW(*failing, std::logic_error);
  ASSERT_EQ(failures().size(), 1u);
  EXPECT_EQ(failures()[0].row.phase, failingRow.phase);
  EXPECT_EQ(failures()[0].message, "std::runtime_error: no such folder");
  EXPECT_TRUE(afterLibrary);
  EXPECT_STREQ(afterLibrary->name, "after library");

  std::vector<std::string> logged;
  KVLib::NotificationBinder::Handle h = KVLib::Logger::root().records().bind(
      [&](const KVLib::Logger::Record& r) { logged.push_back(std::string(KVLib::Logger::levelName(r.level)) + " " + *r.text); });
  reportFailures();
  reportFailures();  // each failure is told once
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "ERROR Start-up object failed: test: failing row (product): std::runtime_error: no such folder"}));
}

// A registry nothing has entered.
class Format : public KVLib::AutoRegistry<Format> {
public:
  explicit Format(std::string n) : name(std::move(n)) {}
  virtual ~Format() = default;
  std::string name;
};

TEST(StartupRegistry, LookupsTolerateAnEmptyRegistry) {
  auto byName = [](const char* n) { return [n](const Format& f) { return f.name == n; }; };
  EXPECT_EQ(findRegistered<Format>(byName("wav")), nullptr);
  {
    KVLib::AutoRegistered<Format> wav("wav");
    EXPECT_EQ(findRegistered<Format>(byName("wav")), &wav);
    EXPECT_EQ(findRegistered<Format>(byName("aiff")), nullptr);
  }
  EXPECT_EQ(findRegistered<Format>(byName("wav")), nullptr);
}

TEST(StartupNames, KindsAndCatalogues) {
  EXPECT_STREQ(kindName(Kind::SharedInstance), "shared instance");
  EXPECT_STREQ(kindName(Kind::Registry), "registry");
  EXPECT_STREQ(catalogueName(Catalogue::Engine), "engine");
}

} // namespace
