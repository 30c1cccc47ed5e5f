// The undo property: random edit sequences through the slot editor's edit scopes, each a gesture
// of one state; undoing and redoing in any order must give the bank's bytes and modified readings
// of that position exactly. A failing sequence is shrunk by dropping steps and printed with its
// seed. The threaded form renders blocks on an audio thread meanwhile (hooks around each run).
#pragma once

#include "editortest.h"

#include <om/automation/automation.h>
#include <om/automation/automationkeys.h>
#include <om/automation/mappingkey.h>
#include "undotest.h"

#include <om/ui/core/product.h>
#include <om/ui/undo/copyitems.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace UndoTest {

using OM::Ui::State;
using EditorTest::Editor;
using Rng = std::mt19937;

struct Snapshot {
  std::string bytes;
  std::vector<bool> modified;
  bool operator==(const Snapshot&) const = default;
};

// What differs, for the failure text.
inline std::string differs(const Snapshot& a, const Snapshot& b) {
  if (a.bytes != b.bytes) return " (bytes)";
  std::string out = " (modified readings:";
  for (std::size_t i = 0; i < a.modified.size() && i < b.modified.size(); ++i)
    if (a.modified[i] != b.modified[i]) out += " " + std::to_string(i);
  return out + ")";
}

class UndoProperty : public EditorTest::Fixture {
public:
  // Around each run: the threaded form starts and stops its audio thread here.
  virtual void started() {}
  virtual void stopping() {}

  void start() {
    if (plugin) stopping();
    slot.reset();
    host.reset();
    plugin.reset();
    // A builder of its own per run: a run changes the items it made.
    fresh = std::make_unique<ModelTest::Builder>();
    ModelTest::Builder& build = *fresh;
    make();
    auto w1 = build.wave("w1:2000");
    auto w2 = build.wave("w2:2000");
    ModelTest::setSegments(*w1, {ModelTest::seg(0, 500, ModelTest::SegMode::Forward, "a"),
                                 ModelTest::seg(500, 1500, ModelTest::SegMode::Forward, "b")});
    auto prog = build.program({"P", {{"G1", "S1", {{"w1", 0, 63}, {"w2", 64, 127}}}, {"G2", "S2", {{"w1", 0, 127}}}}});
    prog->groups[0]->regions[0]->setRange(0);
    build.program({"Q", {{"H", "T", {{"w2", 0, 127}}}}});
    auto bank = build.bank({{"Perf", {{0, "P"}, {1, "Q"}}}});
    bank->addWaveMatrix(build.matrix({"M", 2, 1, {"w1", "w2"}}));
    bank->markSaved();
    install(bank);
    UndoTest::clearCounts(bank_());
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), bank_().currentPerformance->slots[0]);
    started();
  }
  void TearDown() override {
    if (plugin) stopping();
    slot.reset();
    host.reset();
    plugin.reset();
    fresh.reset();
    Fixture::TearDown();
  }

  OM::Bank& bank_() { return plugin->editedBank(); }
  OM::Program& program() { return slot->program(); }
  Snapshot snap() { return {UndoTest::writerBytes(bank_()), UndoTest::modifiedReadings(bank_())}; }

  template <class F> void edit(State s, F change) {
    Editor::Edit e(*slot, s);
    OM::Ui::ProductLock lock(slot->root());
    change();
  }
  template <class Sel> static void pick(Sel& sel, std::size_t n, Rng& r) {
    if (n) sel.selectAndNotify(r() % n, true);
  }

  // One gesture per entry: a state and a change of what that state covers.
  struct Step {
    const char* name;
    std::function<void(UndoProperty&, Rng&)> run;
  };
  static const std::vector<Step>& steps();

  // Runs the sequence; an empty text when every check held.
  std::string check(const std::vector<std::pair<std::size_t, unsigned>>& seq) {
    start();
    auto& queue = editor().undoQueue();
    std::vector<Snapshot> at{snap()};
    for (const auto& [index, seed] : seq) {
      Rng r(seed);
      const std::size_t before = queue.position();
      steps()[index].run(*this, r);
      Snapshot now = snap();
      if (queue.position() == before) {
        if (!(now.bytes == at.back().bytes)) return std::string("no undo entry for a change: ") + steps()[index].name;
        continue;
      }
      at.push_back(std::move(now));
    }
    if (at.size() - 1 != queue.position()) return "queue position " + std::to_string(queue.position());
    for (std::size_t p = at.size() - 1; p-- > 0;) {
      editor().undo();
      if (Snapshot now = snap(); !(now == at[p])) return "undo to position " + std::to_string(p) + differs(now, at[p]);
    }
    for (std::size_t p = 1; p < at.size(); ++p) {
      editor().redo();
      if (Snapshot now = snap(); !(now == at[p])) return "redo to position " + std::to_string(p) + differs(now, at[p]);
    }
    Rng r(seq.empty() ? 1 : seq.front().second);
    for (int i = 0; i < 30; ++i) {
      const bool back = r() % 2 ? queue.canUndo() : !queue.canRedo();
      if (back && !queue.canUndo()) continue;
      back ? editor().undo() : editor().redo();
      if (Snapshot now = snap(); !(now == at[queue.position()]))
        return "interleaving at position " + std::to_string(queue.position()) + differs(now, at[queue.position()]);
    }
    return {};
  }

  std::unique_ptr<ModelTest::Builder> fresh;
  std::unique_ptr<OM::Ui::SlotEditor> slot;
};


inline const std::vector<UndoProperty::Step>& UndoProperty::steps() {
  using T = UndoProperty;
  static const std::vector<Step> all = {
      {"group name", [](T& t, Rng& r) {
         pick(t.slot->groups(), t.program().groups.size(), r);
         const std::string names[] = {"G1", "g1", "Other"};
         if (auto* g = t.slot->groups().leadItem()) t.edit(State::GroupName, [&] { g->name = names[r() % 3]; });
       }},
      {"group params", [](T& t, Rng& r) {
         pick(t.slot->groups(), t.program().groups.size(), r);
         if (auto* g = t.slot->groups().leadItem())
           t.edit(State::GroupParams, [&] { g->transposer = OM::GroupParams::Transposer(r() % 4); });
       }},
      {"group colour", [](T& t, Rng& r) {
         pick(t.slot->groups(), t.program().groups.size(), r);
         if (auto* g = t.slot->groups().leadItem())
           t.edit(State::GroupColor, [&] { g->color = KVUi::Color{std::uint8_t(r()), 0, 0, 255}; });
       }},
      {"key switch", [](T& t, Rng& r) {
         pick(t.slot->groups(), t.program().groups.size(), r);
         if (auto* g = t.slot->groups().leadItem())
           t.edit(State::KeySwitch, [&] {
             // As the key-switch panel does: made once, then edited in place.
             if (r() % 3 == 0) return g->setKeySwitch(nullptr);
             if (!g->switcher()) g->setKeySwitch(std::make_unique<OMEngine::KeySwitch>());
             g->switcher()->enabled = true;
             g->switcher()->keyLo = std::int8_t(r() % 2 ? 24 : 36);
           });
       }},
      {"sound name", [](T& t, Rng& r) {
         pick(t.slot->sounds(), t.program().soundShapes.size(), r);
         if (auto* s = t.slot->sounds().leadItem())
           t.edit(State::SoundName, [&] { s->name = r() % 2 ? "S1" : "Shape"; });
       }},
      {"sound parameters", [](T& t, Rng& r) {
         pick(t.slot->sounds(), t.program().soundShapes.size(), r);
         if (auto* s = t.slot->sounds().leadItem())
           t.edit(State::SoundParams, [&] { s->volume = float(r() % 4) / 4; });
       }},
      {"region", [](T& t, Rng& r) {
         pick(t.slot->groups(), t.program().groups.size(), r);
         pick(t.slot->regions(), t.slot->group().regions.size(), r);
         if (auto* g = t.slot->regions().leadItem())
           t.edit(State::RegionMapping, [&] { g->setLowKey(std::int8_t(r() % 2 ? 0 : 12)); });
       }},
      {"region's wave", [](T& t, Rng& r) {
         pick(t.slot->groups(), t.program().groups.size(), r);
         pick(t.slot->regions(), t.slot->group().regions.size(), r);
         auto wave = t.bank_().waves[r() % t.bank_().waves.size()];
         // A range names a segment of its own wave; those regions keep their wave.
         if (auto* g = t.slot->regions().leadItem(); g && g->range() == OM::Mapping::noSegment)
           t.edit(State::RegionMapping, [&] { g->setWave(wave); });
       }},
      {"wave info", [](T& t, Rng& r) {
         pick(t.slot->waves(), t.bank_().waves.size(), r);
         if (auto* w = t.slot->waves().leadItem()) t.edit(State::WaveInfo, [&] { w->info().rootKey = std::uint8_t(r() % 3 + 60); });
       }},
      {"wave data info", [](T& t, Rng& r) {
         pick(t.slot->waves(), t.bank_().waves.size(), r);
         if (auto* w = t.slot->waves().leadItem())
           t.edit(State::WaveDataInfo, [&] { w->info().start = std::uint32_t(r() % 3 * 10); });
       }},
      {"whole wave", [](T& t, Rng& r) {
         pick(t.slot->waves(), t.bank_().waves.size(), r);
         if (auto* w = t.slot->waves().leadItem()) t.edit(State::Wave, [&] { w->setName(r() % 2 ? "w1" : "renamed"); });
       }},
      {"segment", [](T& t, Rng& r) {
         t.slot->waves().selectAndNotify(0, true);
         // The loops the selection holds, as the segment panel edits them.
         auto* loops = const_cast<std::vector<KVPlug::Wave::Segment>*>(t.slot->loops().list());
         if (!loops || loops->empty()) return;
         pick(t.slot->loops(), loops->size(), r);
         auto& seg = (*loops)[t.slot->loops().lead()];
         t.edit(State::Segment, [&] {
           if (r() % 2) seg.start = std::uint32_t(r() % 4 * 10);
           else seg.name = "n" + std::to_string(r() % 3);
         });
       }},
      {"segment list", [](T& t, Rng& r) {
         t.slot->waves().selectAndNotify(0, true);
         auto& loops = t.slot->wave().info().loops;
         t.edit(State::SegmentList, [&] {
           if (!loops.empty() && r() % 2) loops.erase(loops.begin());
           else loops.push_back(ModelTest::seg(100, 200, ModelTest::SegMode::Forward, "new"));
         });
       }},
      {"wave matrix", [](T& t, Rng& r) {
         pick(t.slot->matrices(), t.bank_().waveMatrices.size(), r);
         if (auto* m = t.slot->matrices().leadItem()) t.edit(State::WaveMatrix, [&] { m->setName(r() % 2 ? "M" : "M2"); });
       }},
      {"matrix cell", [](T& t, Rng& r) {
         pick(t.slot->matrices(), t.bank_().waveMatrices.size(), r);
         t.slot->cells().selectAndNotify({std::uint8_t(r() % 2), 0}, true);
         auto* m = t.slot->matrices().leadItem();
         if (!m || t.slot->cells().empty()) return;
         auto wave = t.bank_().waves[r() % t.bank_().waves.size()];
         t.edit(State::CellMapping, [&] { m->cell(t.slot->cells().lead().x, 0).setWave(wave); });
       }},
      {"group list", [](T& t, Rng& r) {
         auto& groups = t.program().groups;
         t.edit(State::GroupList, [&] {
           if (r() % 3 == 0 && groups.size() > 1) groups.erase(groups.begin());
           else if (r() % 2) std::reverse(groups.begin(), groups.end());
           else groups.push_back(KVLib::makeRef<OM::Group>("Added"));
         });
       }},
      {"sound list", [](T& t, Rng& r) {
         auto& shapes = t.program().soundShapes;
         t.edit(State::SoundList, [&] {
           if (r() % 2) std::reverse(shapes.begin(), shapes.end());
           else shapes.push_back(KVLib::makeRef<OM::SoundParams>("Added"));
         });
       }},
      {"region list", [](T& t, Rng& r) {
         pick(t.slot->groups(), t.program().groups.size(), r);
         auto* g = t.slot->groups().leadItem();
         if (!g) return;
         t.edit(State::RegionList, [&] {
           if (!g->regions.empty() && r() % 2) g->regions.pop_back();
           else std::reverse(g->regions.begin(), g->regions.end());
         });
       }},
      {"wave list", [](T& t, Rng&) {
         t.edit(State::WaveList, [&] { std::reverse(t.bank_().waves.begin(), t.bank_().waves.end()); });
       }},
      {"wave matrix list", [](T& t, Rng& r) {
         auto& list = t.bank_().waveMatrices;
         t.edit(State::MatrixList, [&] {
           if (r() % 2 || list.empty()) list.push_back(KVLib::makeRef<OM::WaveMatrix>());
           else list.pop_back();
         });
       }},
      {"program list", [](T& t, Rng&) {
         t.edit(State::ProgramList, [&] { std::reverse(t.bank_().programs.begin(), t.bank_().programs.end()); });
       }},
      {"slot list", [](T& t, Rng& r) {
         auto& slots = t.bank_().currentPerformance->slots;
         t.edit(State::SlotList, [&] {
           if (slots.size() > 1 && r() % 2) slots.pop_back();
           else slots.push_back(KVLib::makeRef<OM::ProgramSlot>(2u, t.bank_().programs.back(), 0));
         });
       }},
      {"performance list", [](T& t, Rng&) {
         t.edit(State::PerformanceList, [&] { t.bank_().performances.push_back(KVLib::makeRef<OM::Performance>()); });
       }},
      {"program slot", [](T& t, Rng& r) { t.edit(State::ProgramSlot, [&] { t.slot->slot().name = "s" + std::to_string(r() % 3); }); }},
      {"program", [](T& t, Rng& r) {
         t.slot->programs().selectAndNotify(t.slot->programs().indexOf(&t.program()), true);
         t.edit(State::Program, [&] { t.program().roundRobin = std::uint8_t(r() % 3); });
       }},
      {"performance", [](T& t, Rng& r) {
         sharedState(t.editor()).performanceSelection().selectAndNotify(0, true);
         t.edit(State::Performance, [&] { t.bank_().performances[0]->setName(r() % 2 ? "Perf" : "Renamed"); });
       }},
      {"arpeggiator", [](T& t, Rng& r) {
         t.edit(State::Arpeggiator, [&] {
           if (r() % 2) t.slot->slot().arpOn = !t.slot->slot().arpOn;
           else t.slot->slot().arpPattern = std::uint8_t(r() % 8);
         });
       }},
      {"modulation matrix", [](T& t, Rng& r) {
         pick(t.slot->sounds(), t.program().soundShapes.size(), r);
         if (auto* s = t.slot->sounds().leadItem())
           t.edit(State::SoundModulation, [&] { s->modulation[r() % 16].amount = float(r() % 3) / 2; });
       }},
      {"bank params", [](T& t, Rng&) { t.edit(State::BankParams, [&] { t.bank_().useBankSelect = !t.bank_().useBankSelect; }); }},
      {"automation values", [](T& t, Rng& r) {
         t.edit(State::AutoParams, [&] { t.bank_().automationOffsets[r() % 128] = float(r() % 5) / 4; });
       }},
      {"external controllers", [](T& t, Rng& r) {
         t.edit(State::ExternalControllers, [&] { t.bank_().xctrls[r() % 16].ctrl = std::uint8_t(r() % 3); });
       }},
      {"active performance", [](T& t, Rng& r) {
         t.edit(State::PerformanceList, [&] {
           auto& list = t.bank_().performances;
           if (r() % 2) list.push_back(KVLib::makeRef<OM::Performance>(list.front()->duplicate()));
           t.plugin->selectPerformance(list[r() % list.size()]);
         });
       }},
      {"automation assignment", [](T& t, Rng& r) {
         // As a control's menu assigns: automation brackets it in an edit of its own.
         auto& shapes = t.program().soundShapes;
         const std::any key = OM::mapping_key{shapes[r() % shapes.size()].get(), r() % 2 ? OM::Mapped::Pan : OM::Mapped::Volume};
         OM::Automation& a = t.editor().automation();
         a.assign(key, KVPlug::Uix::Source(std::in_place_index<1>, Midi::Ctrl(int(r() % 3 + 20))), a.parameterFor(key), {});
       }},
      {"nothing", [](T& t, Rng&) { t.edit(State::BankParams, [] {}); }},
  };
  return all;
}

// Runs seeded sequences of up to 20 steps: "" when all hold, else the first failure, shrunk and
// reported with its seed.
inline std::string failingSequence(UndoProperty& t, unsigned runs) {
  const char* fixed = std::getenv("UNDO_SEED");
  const unsigned base = fixed ? unsigned(std::stoul(fixed)) : std::random_device{}();
  for (unsigned run = 0; run < runs; ++run) {
    const unsigned seed = base + run;
    Rng r(seed);
    std::vector<std::pair<std::size_t, unsigned>> seq;
    for (std::size_t n = r() % 20 + 1; n-- > 0;) seq.push_back({r() % UndoProperty::steps().size(), unsigned(r())});
    std::string failure = t.check(seq);
    if (failure.empty()) continue;
    // Shrink: drop steps while the sequence still fails.
    for (bool dropped = true; dropped;) {
      dropped = false;
      for (std::size_t i = 0; i < seq.size(); ++i) {
        auto shorter = seq;
        shorter.erase(shorter.begin() + std::ptrdiff_t(i));
        if (std::string f = t.check(shorter); !f.empty()) {
          seq = std::move(shorter);
          failure = f;
          dropped = true;
          break;
        }
      }
    }
    std::ostringstream text;
    for (const auto& [index, s] : seq) text << "\n  " << UndoProperty::steps()[index].name << " (" << s << ")";
    return "seed " + std::to_string(seed) + ": " + failure + "; smallest sequence:" + text.str();
  }
  return "";
}

} // namespace UndoTest
