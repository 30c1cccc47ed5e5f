// The slot transfer handler against the model and a plain component tree standing for the slot
// panel: views are components that are slot editors, each with a strip that carries the shared
// handler. Drags, drops and the clipboard are driven through the handler as the framework does.
#include "editortest.h"
#include "fonttest.h"  // the leak checker's fontconfig rule

#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/slottransfer.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/performance.h>

#include <kvui/components/component.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/transfer/transferable.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using OM::Ui::SlotTransferHandler;
using Slots = std::vector<KVLib::Ref<OM::ProgramSlot>>;
using SlotSelection = KVUi::SimpleSelection<Slots>;

struct View : KVUi::Component, OM::Ui::SlotEditor {
  View(const OM::Ui::Editor& e, KVLib::Ref<OM::ProgramSlot> slot) : OM::Ui::SlotEditor(e, std::move(slot)) {}
};

class SlotTransfers : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    program("P");
    program("Q");
    program("R");
    install(build.bank({{"Live", {{0, "P"}, {1, "Q"}, {2, "R"}}}, {"Solo", {{0, "P"}}}}));
    shared().slotSelection().setListAndSelectIndex(&slots(), 0);
    viewHandler = KVLib::makeRef<SlotTransferHandler>(editor(), true);
    panelHandler = KVLib::makeRef<SlotTransferHandler>(editor(), false);
    rebuild();
  }
  void TearDown() override {
    views.clear();
    panel = nullptr;
    viewHandler = panelHandler = nullptr;
    Fixture::TearDown();
  }
  const Slots& slots() { return editor().activePerformance().slots; }
  std::string order() {
    std::string out;
    for (const auto& s : slots()) out += s->program->name();
    return out;
  }
  // What the slot panel does on a change of the slot list: a view per slot, 100 units apart.
  void rebuild() {
    panel = KVLib::makeRef<KVUi::Component>();
    panel->setTransferHandler(panelHandler);
    views.clear();
    for (std::size_t i = 0; i < slots().size(); ++i) {
      auto v = KVLib::makeRef<View>(editor(), slots()[i]);
      v->setBounds({0, 100.0 * double(i), 300, 100.0 * double(i) + 90});
      auto strip = KVLib::makeRef<KVUi::Component>();
      strip->setBounds({0, 100.0 * double(i), 300, 100.0 * double(i) + 30});
      strip->setTransferHandler(viewHandler);
      v->add(KVLib::Ref<KVUi::Component>(strip));
      panel->add(KVLib::Ref<KVUi::Component>(v.get()));
      views.push_back(v);
    }
  }
  KVUi::Component& strip(std::size_t i) { return *views.at(i)->children().front(); }
  KVUi::TransferSupport drop(KVUi::Component& target, const KVUi::Transferable& data, KVUi::Point at = {5, 5}) {
    KVUi::TransferSupport s;
    s.component = &target;
    s.transferable = &data;
    s.location = KVUi::DropLocation{at, {}};
    return s;
  }
  KVUi::TransferSupport paste(KVUi::Component& target, const KVUi::Transferable& data) {
    KVUi::TransferSupport s;
    s.component = &target;
    s.transferable = &data;
    s.kind = 1;
    return s;
  }
  std::size_t steps() { return editor().undoQueue().position(); }

  KVUi::UiResourceAchor anchor;
  KVLib::Ref<SlotTransferHandler> viewHandler, panelHandler;
  KVLib::Ref<KVUi::Component> panel;
  std::vector<KVLib::Ref<View>> views;
};

TEST_F(SlotTransfers, ADraggedSlotMovesInFrontOfTheViewItIsDroppedOn) {
  shared().slotSelection().selectAndNotify(2, true);
  KVUi::TransferSupport source;
  source.component = &strip(2);
  source.sourceActions = 7;
  source.location = KVUi::DropLocation{{5, 205}, {}};
  auto data = viewHandler->create(strip(2));
  ASSERT_TRUE(data);
  source.transferable = data.get();
  viewHandler->prepareExport(source);
  EXPECT_FALSE(views[2]->isVisible()) << "the dragged view leaves the column";
  EXPECT_EQ(source.sourceActions, KVUi::transferBit(KVUi::Transfer::Move));
  EXPECT_EQ(std::any_cast<std::uint64_t>(source.sourceValue), 2u);
  EXPECT_EQ(source.sourceCell, &strip(2));

  // The drop side reads what the platform carries: the packed payload.
  const KVUi::DataFlavour::Bytes bytes = OM::Ui::slotFlavour().pack(std::any_cast<Slots>(data->data(OM::Ui::slotFlavour())));
  SlotSelection carried(OM::Ui::slotFlavour(), std::any_cast<Slots>(OM::Ui::slotFlavour().unpackBytes(bytes)));
  auto target = drop(strip(0), carried);
  const std::size_t before = steps();
  const OM::ProgramSlot* moved = slots()[2].get();
  ASSERT_EQ(viewHandler->canImport(target), KVUi::Transfer::Move);
  EXPECT_EQ(viewHandler->import(target), KVUi::Transfer::Move);
  viewHandler->exportDone(source, KVUi::Transfer::Move);
  EXPECT_TRUE(views[2]->isVisible());
  EXPECT_EQ(order(), "RPQ");
  EXPECT_EQ(slots()[0].get(), moved) << "the slot itself, not a copy";
  EXPECT_EQ(shared().slotSelection().lead(), 0u);
  EXPECT_EQ(steps(), before + 1);
  editor().undo();
  EXPECT_EQ(order(), "PQR");

  // Dropped after its own place: it lands before the target, the old place goes.
  rebuild();
  SlotSelection first(OM::Ui::slotFlavour(), Slots{slots()[0]});
  auto later = drop(strip(2), first);
  EXPECT_EQ(viewHandler->import(later), KVUi::Transfer::Move);
  EXPECT_EQ(order(), "QPR");
  EXPECT_EQ(shared().slotSelection().lead(), 1u) << "the moved slot is selected";
}

TEST_F(SlotTransfers, ASlotFromElsewhereArrivesAsACopy) {
  // A slot of the other performance (as a second instance's would be).
  KVLib::Ref<OM::ProgramSlot> elsewhere = editor().bank().performances.at(1)->slots.at(0);
  SlotSelection data(OM::Ui::slotFlavour(), Slots{elsewhere});
  auto s = drop(strip(1), data);
  ASSERT_EQ(viewHandler->canImport(s), KVUi::Transfer::Copy);
  EXPECT_EQ(viewHandler->import(s), KVUi::Transfer::Copy);
  EXPECT_EQ(order(), "PPQR");
  EXPECT_NE(slots()[1].get(), elsewhere.get());
  EXPECT_EQ(slots()[1]->program.get(), elsewhere->program.get()) << "the bank's program is reused";
  EXPECT_EQ(shared().slotSelection().lead(), 1u);
}

TEST_F(SlotTransfers, ThePanelInsertsBeforeTheFirstViewBelowThePoint) {
  SlotSelection data(OM::Ui::slotFlavour(), Slots{editor().bank().performances.at(1)->slots.at(0)});
  struct Row {
    double y;
    std::string expected;
  };
  for (Row row : {Row{95, "PPQR"}, Row{150, "PQPR"}, Row{250, "PQR"}}) {
    SCOPED_TRACE(row.y);
    editor().undoQueue().clear();
    auto s = drop(*panel, data, {5, row.y});
    viewHandler->canImport(s);
    panelHandler->import(s);
    EXPECT_EQ(order(), row.expected);
    if (order() != "PQR") editor().undo();
    EXPECT_EQ(order(), "PQR");
  }
}

TEST_F(SlotTransfers, PasteCopiesCutRemovesAndASingleSlotStays) {
  SlotSelection copied(OM::Ui::slotFlavour(), Slots{slots()[0]});
  auto onView = paste(strip(2), copied);
  ASSERT_EQ(viewHandler->canImport(onView), KVUi::Transfer::Copy) << "a paste of a slot still here copies";
  EXPECT_EQ(viewHandler->import(onView), KVUi::Transfer::Copy);
  EXPECT_EQ(order(), "PQPR");
  EXPECT_NE(slots()[2].get(), slots()[0].get());
  auto onPanel = paste(*panel, copied);
  EXPECT_EQ(panelHandler->import(onPanel), KVUi::Transfer::None);
  EXPECT_EQ(order(), "PQPR");

  rebuild();
  shared().slotSelection().selectAndNotify(1, true);
  auto data = viewHandler->create(strip(1));
  ASSERT_TRUE(data);
  KVUi::TransferSupport cut = paste(strip(1), *data);
  cut.sourceActions = KVUi::transferBit(KVUi::Transfer::Move);
  viewHandler->prepareExport(cut);
  EXPECT_TRUE(views[1]->isVisible()) << "the clipboard hides nothing";
  const std::size_t before = steps();
  viewHandler->exportDone(cut, KVUi::Transfer::Move);
  EXPECT_EQ(order(), "PPR");
  EXPECT_EQ(steps(), before + 1);
  KVUi::TransferSupport copy = paste(strip(0), *data);
  copy.sourceActions = KVUi::transferBit(KVUi::Transfer::Copy);
  viewHandler->exportDone(copy, KVUi::Transfer::Copy);
  EXPECT_EQ(order(), "PPR") << "a copy removes nothing";

  // One slot: nothing to drag, copy or cut.
  ASSERT_EQ(editor().bank().performances.at(1)->slots.size(), 1u);
  {
    OM::Ui::Editor::Edit edit(editor(), OM::Ui::State::ActivePerformance);
    OM::Ui::ProductLock lock(editor().root());
    plugin->editedBank().currentPerformance = editor().bank().performances.at(1);
  }
  shared().slotSelection().setListAndSelectIndex(&slots(), 0);
  EXPECT_FALSE(viewHandler->create(strip(0)));
  EXPECT_FALSE(panelHandler->create(*panel)) << "the panel's handler never exports";
}

TEST_F(SlotTransfers, ForeignOrStalePayloadsChangeNothing) {
  struct Foreign : KVUi::Transferable {
    std::any data(const KVUi::DataFlavour& f) const override {
      KVUi::DataFlavour::Bytes b = OM::Ui::slotFlavour().pack(Slots{});
      b[0] ^= 1;  // another process
      return f.unpackBytes(b);
    }
    KVUi::FlavourSet flavours() const override { return {&OM::Ui::slotFlavour()}; }
  } foreign;
  KVUi::TextSelection text("P");
  KVLib::Ref<OM::ProgramSlot> gone = KVLib::makeRef<OM::ProgramSlot>(0, editor().bank().programs.at(0), 0);
  const KVUi::DataFlavour::Bytes stale = OM::Ui::slotFlavour().pack(Slots{gone});
  gone.reset();
  SlotSelection dead(OM::Ui::slotFlavour(), std::any_cast<Slots>(OM::Ui::slotFlavour().unpackBytes(stale)));
  for (const KVUi::Transferable* t : std::vector<const KVUi::Transferable*>{&foreign, &text, &dead}) {
    auto s = drop(strip(0), *t);
    EXPECT_EQ(viewHandler->canImport(s), KVUi::Transfer::None);
    EXPECT_EQ(viewHandler->import(s), KVUi::Transfer::None);
  }
  EXPECT_EQ(order(), "PQR");
}

// Two plug-in instances in one process: a slot copied in one and pasted into the other arrives
// as a copy whose program, sound sets, groups and regions belong to the receiving bank.
TEST_F(SlotTransfers, APasteIntoAnotherInstanceCopiesEverythingItPlays) {
  KVTest::TempFolder otherDir("omui-other");
  auto other = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(otherDir.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
  OM::Ui::Editor& theirs = OM::Ui::EditingRoot::of(*other);
  ModelTest::Builder elsewhere;
  elsewhere.program({"X", {{"XG", "XS", {{"tom", 0, 127}}}}});
  other->loadBank(*elsewhere.bank({{"Theirs", {{5, "X"}}}}), true, false);
  OM::Performance& theirPerformance = theirs.activePerformance();
  ASSERT_EQ(theirPerformance.slots.size(), 1u);
  KVLib::Ref<OM::ProgramSlot> copied = theirPerformance.slots[0];

  // What their clipboard holds, read here through the bytes.
  const KVUi::DataFlavour::Bytes bytes = OM::Ui::slotFlavour().pack(Slots{copied});
  SlotSelection pasted(OM::Ui::slotFlavour(), std::any_cast<Slots>(OM::Ui::slotFlavour().unpackBytes(bytes)));
  auto s = paste(strip(0), pasted);
  const std::size_t before = steps();
  ASSERT_EQ(viewHandler->import(s), KVUi::Transfer::Copy);
  EXPECT_EQ(order(), "XPQR");
  EXPECT_EQ(steps(), before + 1) << "one undo step";
  OM::ProgramSlot& mine = *slots()[0];
  EXPECT_NE(&mine, copied.get());
  EXPECT_EQ(mine.channel, copied->channel);
  OM::Program& program = *mine.program;
  EXPECT_NE(&program, copied->program.get());
  EXPECT_EQ(editor().bank().programs.back().get(), &program);
  EXPECT_NE(program.groups.at(0).get(), copied->program->groups.at(0).get());
  EXPECT_NE(program.soundShapes.at(0).get(), copied->program->soundShapes.at(0).get());
  OM::Wave* wave = program.groups.at(0)->regions.at(0)->wave();
  EXPECT_NE(wave, copied->program->groups.at(0)->regions.at(0)->wave());
  bool listed = false;
  for (const auto& w : editor().bank().waves) listed = listed || w.get() == wave;
  EXPECT_TRUE(listed) << "the wave joined this bank";

  // Their instance goes; this one keeps working on its own copies.
  copied.reset();
  pasted = SlotSelection(OM::Ui::slotFlavour(), Slots{});
  other = nullptr;
  EXPECT_EQ(slots()[0]->program->groups.at(0)->regions.at(0)->wave(), wave);
  editor().undo();
  EXPECT_EQ(order(), "PQR");
}

} // namespace
