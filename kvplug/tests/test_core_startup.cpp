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

// Declared out of order on purpose: the ordinals, not the declaration order, decide. Rows 32
// and 34 bracket the library's own row 33 (the root logger), which lives in another unit
// linked after this one.
constexpr Row lateRow{Catalogue::Engine, 5, 0, Kind::Computed, "3", "test: engine row 5"};
constexpr Row afterLibraryRow{Catalogue::Framework, 34, 0, Kind::Constant, "3", "test: framework row 34"};
constexpr Row secondStepRow{Catalogue::Framework, 32, 1, Kind::Computed, "3", "test: framework row 32, step 1"};
constexpr Row beforeLibraryRow{Catalogue::Framework, 32, 0, Kind::Computed, "3", "test: framework row 32"};
constexpr Row failingRow{Catalogue::Product, 7, 0, Kind::Computed, "3", "test: failing row"};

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
constexpr Row witnessRow{Catalogue::Engine, 61, 15, Kind::Constant, "3", "test: last possible row"};
KVP_STARTUP(witnessRow) Object<Witness> orderedWitness{witnessRow, "ordered"};

std::vector<std::string> builtNames() {
  std::vector<std::string> names;
  for (const Row* r : built()) names.push_back(r->what);
  return names;
}

TEST(StartupOrdinal, CatalogueThenRowThenStep) {
  const int ordered[] = {ordinal(Catalogue::Framework, 1),     ordinal(Catalogue::Framework, 1, 1),
                         ordinal(Catalogue::Framework, 2),     ordinal(Catalogue::Framework, kMaxRow, kStepsPerRow - 1),
                         ordinal(Catalogue::Product, 1),       ordinal(Catalogue::Product, kMaxRow, kStepsPerRow - 1),
                         ordinal(Catalogue::Engine, 1),        ordinal(Catalogue::Engine, kMaxRow, kStepsPerRow - 1)};
  for (std::size_t i = 1; i < std::size(ordered); ++i) EXPECT_LT(ordered[i - 1], ordered[i]) << i;
  // The range the toolchain allows for load priorities, clear of those it reserves.
  EXPECT_GT(ordered[0], 100);
  EXPECT_LE(ordered[std::size(ordered) - 1], 65535);
  EXPECT_ANY_THROW(ordinal(Catalogue::Framework, 0));
  EXPECT_ANY_THROW(ordinal(Catalogue::Framework, kMaxRow + 1));
  EXPECT_ANY_THROW(ordinal(Catalogue::Framework, 1, kStepsPerRow));
}

TEST(StartupOrder, OrdinalsDecideAcrossUnits) {
  std::vector<std::string> names = builtNames();
  std::vector<std::string> expected = {"test: framework row 32", "test: framework row 32, step 1",
                                       "root logger category, named after the module file", "test: framework row 34",
                                       "test: engine row 5", "test: last possible row"};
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
  EXPECT_EQ(failures()[0].row.row, 7);
  EXPECT_EQ(failures()[0].message, "std::runtime_error: no such folder");
  EXPECT_TRUE(afterLibrary);
  EXPECT_STREQ(afterLibrary->name, "after library");

  std::vector<std::string> logged;
  KVLib::NotificationBinder::Handle h = KVLib::Logger::root().records().bind(
      [&](const KVLib::Logger::Record& r) { logged.push_back(std::string(KVLib::Logger::levelName(r.level)) + " " + *r.text); });
  reportFailures();
  reportFailures();  // each failure is told once
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "ERROR Start-up object failed: test: failing row (product row 7): std::runtime_error: no such folder"}));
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
