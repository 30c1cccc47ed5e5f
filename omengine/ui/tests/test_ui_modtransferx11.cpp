// A modulation source dropped on a destination in a real frame under Xvfb: the slot gets the pair
// and is assigned, the amount pop-up runs as a nested loop over the target, and the entry the
// drop found is gone once the pop-up closed, while the modulation stays in the matrix.
#include <omengine/ui/modtransfer.h>

#include <kvui/components/messageloop.h>
#include <kvui/transfer/transferable.h>

#include "controlx11.h"

#include "countedparam.h"

#include <gtest/gtest.h>

#include <array>

using namespace OMEngine::Modulation;

namespace {

using OMEngineUiTest::CountedParam;

using ModDropWindow = KVUiTest::ControlWindow;

TEST_F(ModDropWindow, ADropAssignsTheSlotAndRunsTheAmountPopup) {
  std::array<Entry, 16> matrix{};
  int gone = 0;
  std::vector<std::pair<Dest, std::uint64_t>> assigned;
  auto handler = OMEngine::Ui::make_modulation_dest_transfer_handler(
      Dest::Pan, [&](Source, Dest) { return std::make_unique<CountedParam>(matrix.data(), 5, &gone); },
      [&](Dest d, std::uint64_t slot) { assigned.push_back({d, slot}); }, nullptr);
  auto* target = place(KVLib::makeRef<KVUi::Component>(), {100, 100, 140, 140});
  open({400, 300});
  KVUi::SimpleSelection<Source> env{OMEngine::Ui::ModSourceFlavour::instance(), Source::Env1};
  KVUi::TransferSupport support;
  support.component = target;
  support.transferable = &env;
  ASSERT_EQ(handler->canImport(support), KVUi::Transfer::Copy);

  bool sawPopup = false;
  int goneDuring = -1;
  KVUiTest::Script script({{[] { return KVUi::MessageLoop::current() != nullptr; },
                            [&] {
                              sawPopup = true;
                              goneDuring = gone;
                              KVUi::MessageLoop::current()->exit(KVUi::MessageLoop::cancel);
                            }}},
                          [] {
                            if (KVUi::MessageLoop* l = KVUi::MessageLoop::current()) l->exit(KVUi::MessageLoop::cancel);
                          });
  EXPECT_EQ(handler->import(support), KVUi::Transfer::Copy);
  settle();
  EXPECT_TRUE(sawPopup);
  EXPECT_FALSE(script.bailed());
  EXPECT_EQ(goneDuring, 0);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(matrix[5].source, Source::Env1);
  EXPECT_EQ(matrix[5].destination, Dest::Pan);
  EXPECT_EQ(assigned, (std::vector<std::pair<Dest, std::uint64_t>>{{Dest::Pan, 5}}));
  handler->dropDone(support, KVUi::Transfer::Copy);
  EXPECT_EQ(gone, 1);
}

} // namespace
