// Banks: defaults, adding with dependencies, merging and removing, random sequences of
// operations checked against the bank's invariants, and one table of edits with the modified
// state of every container above them.
#include <om/model/bank.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using KVLib::Ref;
using OM::Bank;
using OM::Performance;
using OM::Program;
using B = ModelTest::Builder;

namespace {

// Yields the raw addresses in list order, so comparing two results checks both identity and order,
// not equal contents. The pointers own nothing and are valid only while the refs they came from
// keep the objects alive.
template <typename T>
std::vector<const T*> ptrs(const std::vector<Ref<T>>& list) {
  std::vector<const T*> p;
  for (const auto& r : list) p.push_back(r.get());
  return p;
}

// Each test runs on its own fixture object and so starts with its own builder. Asking that builder
// for a name again returns the same wave, which is how two programs come to share one.
class BankModel : public ::testing::Test {
protected:
  ModelTest::Builder build;
};

TEST_F(BankModel, ANewBank) {
  Bank b;
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.name(), "New Bank");
  EXPECT_EQ(b.currentPerformance.get(), Performance::none());
  for (const OM::XCtrl& x : b.xctrls) EXPECT_EQ(x, (OM::XCtrl{0, 64}));
  for (float f : b.automationOffsets) EXPECT_EQ(f, 0.0f);
  EXPECT_TRUE(b.outputs.empty());
  EXPECT_EQ(b.programChangeMode, OM::ProgChangeMode::Performance);
  // A bank made from a sound item starts with a null current performance, whereas the default
  // constructor puts the placeholder there. Code reading currentPerformance has to cope with both;
  // addAll is tried on each in MergingBanks.
  EXPECT_FALSE(Bank(KVPlug::SoundItem()).currentPerformance);

  try {
    // A default LoadResult holds the variant's first alternative, index 0, which is also what find
    // gives when nothing matches. A try block is used here because the message is checked as well
    // as the type.
    b.addItem(OM::LoadResult{});
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Missing item");
  }
  EXPECT_THROW(b.insert(OM::LoadResult{}), std::invalid_argument);

  // clear() splits the state in two: the program change mode, quality and bank select flag
  // survive, while the lists, controllers and name are reset. The name ends up empty, not back at
  // "New Bank".
  b.programChangeMode = OM::ProgChangeMode::Off;
  b.quality = OMEngine::Quality::High;
  b.useBankSelect = true;
  b.insertProgram(build.program({"p", {}}));
  b.xctrls[3].ctrl = 7;
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.programChangeMode, OM::ProgChangeMode::Off);
  EXPECT_EQ(b.quality, OMEngine::Quality::High);
  EXPECT_TRUE(b.useBankSelect);
  EXPECT_EQ(b.xctrls[3].ctrl, 0);
  EXPECT_TRUE(b.name().empty());
}

TEST_F(BankModel, DependenciesComeFirstAndOnce) {
  build.matrix({"m", 2, 1, {"mw1", "mw2"}});
  const Ref<Program> p1 = build.program({"p1", {{"g", "s", {{"w1"}, {"matrix:m"}, {"OSC:Saw"}, {"w2"}}}}});
  const Ref<Program> p2 = build.program({"p2", {{"g", "s", {{"w2"}, {"w3"}}}}});
  Bank b;
  b.addProgram(p1);
  b.addProgram(p1);
  // p2 was never added by itself, so it can only reach the bank through slot 1. Slot 0 repeats the
  // listed p1 and slot 2 holds the placeholder; neither may add an entry.
  const Ref<Performance> perf = build.performance({"perf", {{0, "p1"}, {1, "p2"}, {2, "<none>"}}});
  b.addPerformance(perf);
  b.addPerformance(build.performance({"perf2", {{0, "p2"}}}));
  EXPECT_EQ(ptrs(b.programs), (std::vector<const Program*>{p1.get(), p2.get()}));
  std::vector<std::string> waves;
  for (const auto& w : b.waves) waves.push_back(w->name());
  // The order follows the regions, with a matrix opened where it is met: p1 gives w1, then mw1 and
  // mw2 from m's cells, skips the oscillator, then gives w2. p2 repeats w2 and adds only w3.
  EXPECT_EQ(waves, (std::vector<std::string>{"w1", "mw1", "mw2", "w2", "w3"}));  // no built-in
  EXPECT_EQ(b.waveMatrices.size(), 1u);
  EXPECT_EQ(b.performances.size(), 2u);

  // A performance already listed brings nothing it gained since.
  perf->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(3, build.program({"late", {}}), 0));
  b.addPerformance(perf);
  EXPECT_EQ(b.programs.size(), 2u);

  // Lookups by URL text.
  const Ref<OM::Wave> w3 = build.wave("w3");
  // Alternative 5 of the result is the wave. The kind selects which list is searched, so the same
  // URL asked for as a bank or a program gives the empty result.
  EXPECT_EQ(std::get<5>(b.find(Bank::Item::Wave, w3->url())).get(), w3.get());
  EXPECT_EQ(b.find(Bank::Item::Bank, w3->url()).index(), 0u);
  EXPECT_EQ(b.find(Bank::Item::Program, w3->url()).index(), 0u);

  // Placeholders and built-ins are never added.
  b.insertProgram(Program::none());
  b.insertPerformance(Performance::none());
  b.insertWaveMatrix(OM::WaveMatrix::none());
  b.addWave(OM::Wave::none());
  b.addWave(OM::Wave::builtinAt(4));
  b.addItem(Ref<OM::Wave>(OM::Wave::builtinAt(5)));
  EXPECT_EQ(b.programs.size(), 2u);
  EXPECT_EQ(b.performances.size(), 2u);
  EXPECT_EQ(b.waveMatrices.size(), 1u);
  EXPECT_EQ(b.waves.size(), 5u);

  // removeNone keeps built-ins that something put into the list directly.
  b.waves.push_back(OM::Wave::none());
  b.waves.push_back(OM::Wave::builtinAt(2));
  b.programs.push_back(Program::none());
  // Of the three entries pushed directly, only the two placeholders go: five waves plus the
  // surviving built-in make six, and the programs are back to two.
  b.removeNone();
  EXPECT_EQ(b.waves.back().get(), OM::Wave::builtinAt(2));
  EXPECT_EQ(b.waves.size(), 6u);
  EXPECT_EQ(b.programs.size(), 2u);
  b.removeWave(b.waves.back());
  b.removeProgram(p1);
  EXPECT_EQ(ptrs(b.programs), (std::vector<const Program*>{p2.get()}));
  b.removeProgram(p1);  // not listed: ignored
}

TEST_F(BankModel, MergingBanks) {
  build.program({"a", {{"g", "", {{"shared"}, {"onlyA"}}}}});
  build.program({"b", {{"g", "", {{"onlyB"}, {"shared"}}}}});
  const Ref<Bank> a = build.bank({{"pa", {{0, "a"}}}});
  const Ref<Bank> b = build.bank({{"pb", {{0, "b"}}}});
  b->setName("Other");
  b->quality = OMEngine::Quality::Draft;

  Bank merged(*a);
  // The merged-in bank takes precedence: its name, quality and current performance win and its
  // items come first. Bank a alone lists shared, onlyA; after b's onlyB, shared only onlyA is left
  // to append.
  merged.mergeFrom(*b);
  EXPECT_EQ(merged.name(), "Other");
  EXPECT_EQ(merged.quality, OMEngine::Quality::Draft);
  std::vector<std::string> waves;
  for (const auto& w : merged.waves) waves.push_back(w->name());
  EXPECT_EQ(waves, (std::vector<std::string>{"onlyB", "shared", "onlyA"}));
  EXPECT_EQ(merged.currentPerformance.get(), b->currentPerformance.get());
  EXPECT_EQ(merged.performances.size(), 2u);

  // addAll keeps this bank's settings and makes a listed performance current.
  Bank empty;
  // The receiving bank has only the placeholder as its current performance, so the first
  // performance of a takes over. Below, adding an empty bank offers no candidate and the
  // placeholder stays, while a null current performance is replaced just like the placeholder.
  const Bank joined = empty.merged(*a);
  EXPECT_EQ(joined.name(), "New Bank");
  EXPECT_EQ(joined.currentPerformance.get(), a->performances.front().get());
  Bank none;
  none.addAll(Bank());
  EXPECT_EQ(none.currentPerformance.get(), Performance::none());
  Bank fromItem{KVPlug::SoundItem()};
  fromItem.addAll(*a);
  EXPECT_EQ(fromItem.currentPerformance.get(), a->performances.front().get());

  // Copies are shallow.
  const Bank copy(*a);
  EXPECT_EQ(ptrs(copy.programs), ptrs(a->programs));
  // Moving must leave the source bank empty, a promise of Bank itself that this test pins down.
  Bank moved(std::move(merged));
  EXPECT_TRUE(merged.empty());
  EXPECT_EQ(moved.performances.size(), 2u);
}

// Random sequences of the bank's operations: no duplicate, no placeholder, and everything a
// listed item plays is listed when only the adding forms and merges were used.
TEST_F(BankModel, RandomSequencesKeepTheInvariants) {
  build.matrix({"m1", 2, 1, {"w1", "OSC:Sine"}});
  // m2 has m1 in one of its cells, so adding m2 must also bring m1 and, through it, w1. This makes
  // the dependency walk go more than one level deep.
  build.matrix({"m2", 1, 2, {"matrix:m1", "w2"}});
  const std::vector<std::string> sources = {"w1", "w2", "w3", "w4", "matrix:m1", "matrix:m2", "OSC:Saw", "<none>"};
  // The fixed seed repeats the same draws on every run, so a failing round number can be
  // reproduced. Adding or removing a draw anywhere shifts all later ones.
  std::mt19937 rng(20);
  const auto pickSource = [&] { return sources[rng() % sources.size()]; };
  std::vector<Ref<Program>> progs;
  for (int i = 0; i < 6; ++i) {
    std::vector<B::RegionDesc> regions;
    for (int r = 0; r < 3; ++r) regions.push_back({pickSource()});
    progs.push_back(build.program({"p" + std::to_string(i), {{"g", "s", regions}}}));
  }
  std::vector<Ref<Performance>> perfs;
  for (int i = 0; i < 4; ++i)
    perfs.push_back(build.performance({"f" + std::to_string(i), {{0, "p" + std::to_string(rng() % 6)},
                                                                 {1, "p" + std::to_string(rng() % 6)},
                                                                 {2, "<none>"}}}));

  // The first checks hold after any operation. The closure check below them runs only while closed
  // is true; round merely labels failures.
  const auto check = [](const Bank& b, bool closed, int round) {
    // Compares addresses, so two distinct objects with equal contents would not count as
    // duplicates. Going through const void* lets one lambda serve all four list types.
    const auto unique = [](const auto& list) {
      std::set<const void*> seen;
      for (const auto& r : list)
        if (!seen.insert(r.get()).second) return false;
      return true;
    };
    EXPECT_TRUE(unique(b.programs) && unique(b.performances) && unique(b.waves) && unique(b.waveMatrices)) << round;
    for (const auto& w : b.waves) EXPECT_FALSE(w->isBuiltinOrNone()) << round;
    for (const auto& p : b.programs) EXPECT_NE(p.get(), Program::none()) << round;
    for (const auto& p : b.performances) EXPECT_NE(p.get(), Performance::none()) << round;
    for (const auto& m : b.waveMatrices) EXPECT_NE(m.get(), OM::WaveMatrix::none()) << round;
    if (!closed) return;
    // A std::function, because the lambda calls itself for the cells of a matrix. The recursion
    // ends at mappings without a matrix, so it relies on matrices not containing themselves; here
    // m2 leads to m1 and m1 only to waves.
    std::function<void(const OM::Mapping&)> reach = [&](const OM::Mapping& m) {
      if (!m.wave()->isBuiltinOrNone()) {
        EXPECT_NE(std::find(b.waves.begin(), b.waves.end(), Ref<OM::Wave>(m.wave())), b.waves.end()) << round;
      }
      if (m.matrix() != OM::WaveMatrix::none()) {
        EXPECT_NE(std::find(b.waveMatrices.begin(), b.waveMatrices.end(), Ref<OM::WaveMatrix>(m.matrix())),
                  b.waveMatrices.end())
            << round;
        for (const OM::Mapping& c : m.matrix()->cells()) reach(c);
      }
    };
    for (const auto& p : b.programs)
      for (const auto& g : p->groups)
        for (const auto& r : g->regions) reach(*r);
    for (const auto& f : b.performances)
      for (const auto& s : f->slots)
        if (s->program.get() != Program::none()) {
          EXPECT_NE(std::find(b.programs.begin(), b.programs.end(), s->program), b.programs.end()) << round;
        }
  };

  for (int round = 0; round < 40; ++round) {
    Bank b;
    // Once cleared, this stays false for the rest of the round: a later add does not restore what
    // an insert left out or a removal took away.
    bool closed = true;
    for (int step = 0; step < 12; ++step) {
      switch (rng() % 9) {
      case 0: b.addProgram(progs[rng() % progs.size()]); break;
      case 1: b.addPerformance(perfs[rng() % perfs.size()]); break;
      case 2: b.addWaveMatrix(build.matrices.at(rng() % 2 ? "m1" : "m2")); break;
      case 3: {
        const std::string source = pickSource();
        b.addItem(build.wave(source.rfind("matrix:", 0) == 0 ? "w3" : source));
        break;
      }
      case 4: {
        // The other bank is filled by adding forms only and is therefore closed itself, so either
        // way of merging keeps a closed bank closed.
        Bank other;
        other.addProgram(progs[rng() % progs.size()]);
        other.addPerformance(perfs[rng() % perfs.size()]);
        if (rng() % 2) b.mergeFrom(other);
        else b.addAll(other);
        break;
      }
      case 5:
        // insertProgram lists the program without what it plays, hence closed is cleared. Half of
        // the draws pass the placeholder, which must leave the list unchanged.
        b.insertProgram(rng() % 2 ? progs[rng() % progs.size()] : Ref<Program>(Program::none()));
        closed = false;
        break;
      case 6:
        b.insertPerformance(rng() % 2 ? perfs[rng() % perfs.size()] : Ref<Performance>(Performance::none()));
        closed = false;
        break;
      case 7:
        // Removing a wave leaves the programs that play it in place, so the bank may no longer be
        // closed. The empty test also keeps the modulo from dividing by zero.
        if (!b.waves.empty()) b.removeWave(b.waves[rng() % b.waves.size()]);
        closed = false;
        break;
      // Draw 8 inserts the placeholder matrix, which must change nothing, so closed can stay as it
      // is.
      default: b.insert(OM::LoadResult(Ref<OM::WaveMatrix>(OM::WaveMatrix::none()))); break;
      }
      check(b, closed, round);
    }
  }
}

// One table of edits; after each, which containers above the edit report themselves modified.
TEST_F(BankModel, ModificationCascades) {
  build.matrix({"m", 2, 1, {"mw", "OSC:Sine"}});
  const Ref<Program> p = build.program({"p", {{"g", "s", {{"w"}, {"matrix:m"}}}}});
  // The key switch edit in the table dereferences this object, so it has to be set before the bank
  // is built and found unmodified.
  p->groups[0]->setKeySwitch(std::make_unique<OMEngine::KeySwitch>());
  const Ref<Bank> bank = build.bank({{"perf", {{0, "p"}}}});
  const Ref<Performance> perf = bank->performances[0];
  const Ref<OM::ProgramSlot> slot = perf->slots[0];
  const Ref<OM::Group> group = p->groups[0];
  const Ref<OM::Region> region = group->regions[0];
  const Ref<OM::Region> onMatrix = group->regions[1];
  const Ref<OM::WaveMatrix> matrix = build.matrices.at("m");
  ASSERT_FALSE(bank->isModified());

  // Ordered from the innermost container to the outermost. In each row, once a flag is true all
  // later ones are too, since a change is seen by everything above it.
  struct Expected {
    bool region, group, program, slot, perf, bank;
  };
  struct Edit {
    const char* what;
    std::function<void()> edit;
    Expected modified;
  };
  // The region column watches only the first region, which plays w. Edits to the matrix or its
  // wave reach the group through the second region, so those rows start with false, true. The
  // sound shape belongs to the program, so its row leaves the group unmodified.
  const Edit edits[] = {
      {"the wave's root", [&] { build.wave("w")->info().rootKey = 30; }, {true, true, true, true, true, true}},
      {"the wave's counter", [&] { build.wave("w")->touch(); }, {true, true, true, true, true, true}},
      {"a matrix cell", [&] { matrix->cell(0, 0).touch(); }, {false, true, true, true, true, true}},
      {"a matrix's wave", [&] { build.wave("mw")->touch(); }, {false, true, true, true, true, true}},
      {"the region", [&] { region->touch(); }, {true, true, true, true, true, true}},
      {"the region's offsets",
       [&] {
         // The offsets object must be installed before it can be touched.
         region->setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
         region->offsets()->touch();
       },
       {true, true, true, true, true, true}},
      {"the key switch", [&] { const_cast<OMEngine::KeySwitch*>(group->keySwitch())->touch(); },
       {false, true, true, true, true, true}},
      {"the group", [&] { group->touch(); }, {false, true, true, true, true, true}},
      {"the sound shape", [&] { p->soundShapes[0]->touch(); }, {false, false, true, true, true, true}},
      {"the program", [&] { p->touch(); }, {false, false, true, true, true, true}},
      {"the slot", [&] { slot->touch(); }, {false, false, false, true, true, true}},
      {"an effect unit", [&] { perf->effects[5].touch(); }, {false, false, false, false, true, true}},
      {"the performance", [&] { perf->touch(); }, {false, false, false, false, true, true}},
      {"the bank", [&] { bank->touch(); }, {false, false, false, false, false, true}},
  };
  // The rows share one set of objects, so each pass must end with everything saved again;
  // otherwise a leftover change would turn the next row's false entries true.
  for (const Edit& e : edits) {
    e.edit();
    EXPECT_EQ(region->isModified(), e.modified.region) << e.what;
    EXPECT_EQ(group->isModified(), e.modified.group) << e.what;
    EXPECT_EQ(p->isModified(), e.modified.program) << e.what;
    EXPECT_EQ(slot->isModified(), e.modified.slot) << e.what;
    EXPECT_EQ(perf->isModified(), e.modified.perf) << e.what;
    EXPECT_EQ(bank->isModified(), e.modified.bank) << e.what;
    // The bank lists the wave itself: to the bank an edited root stays an edit until the data
    // says so too.
    OM::Wave& w = *build.wave("w");
    w.info().rootKey = w.source()->info().rootKey;
    // Saving the bank must clear the state of everything beneath it, down to matrix cells and
    // waves.
    bank->markSaved();
    EXPECT_FALSE(bank->isModified()) << e.what;
    // The second region has no column in the table, so this is where the matrix, its cells and mw
    // are seen to be clean again.
    EXPECT_FALSE(onMatrix->isModified()) << e.what;
  }
}

} // namespace
