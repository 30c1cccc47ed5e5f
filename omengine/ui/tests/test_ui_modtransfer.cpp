// Modulation sources dragged onto destinations: the flavour's two bytes, the source handler's
// selection, and the destination handler's pending entry (found, replaced, refused, dropped).
#include <omengine/ui/modtransfer.h>

#include <kvui/components/component.h>
#include <kvui/transfer/transferable.h>

#include "fonttest.h"

#include "countedparam.h"

#include <gtest/gtest.h>

#include <array>

using namespace OMEngine::Modulation;
using OMEngine::Ui::ModSourceFlavour;

namespace {

using OMEngineUiTest::CountedParam;

TEST(ModSourceFlavour, TwoBytesAndBack) {
  const auto& f = ModSourceFlavour::instance();
  EXPECT_TRUE(f.processLocal());
  // Source numbers in the menu reach 292, more than one byte holds, so the size stays at two even
  // for 200.
  const auto bytes = f.pack(std::any(Source(200)));
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_EQ(std::any_cast<Source>(f.unpackBytes(bytes)), Source(200));
  // A range one byte long is too short for a source and must throw, not yield half a number.
  const std::uint8_t one = 1;
  EXPECT_ANY_THROW(f.unpack(&one, &one + 1));
  // An any_cast needs the exact type, so a plain int is refused even where its value would be a
  // valid source number.
  EXPECT_THROW(f.pack(std::any(7)), std::bad_any_cast);
}

TEST(ModSourceHandler, DragsItsSource) {
  auto h = OMEngine::Ui::make_modulation_src_transfer_handler(Source::Lfo1);
  auto c = KVLib::makeRef<KVUi::Component>();
  auto t = h->create(*c);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->flavours().size(), 1u);
  EXPECT_EQ(std::any_cast<Source>(t->data(ModSourceFlavour::instance())), Source::Lfo1);
  // Asking for a flavour the selection does not offer throws instead of returning an empty
  // std::any.
  EXPECT_THROW(t->data(KVUi::DataFlavour::URLListFlavour::instance()), std::invalid_argument);
}

// Holds what the handler's callbacks write to. They capture this fixture, so a handler must not be
// used after it is gone.
class ModDestHandler : public KVUiTest::FontTest {
protected:
  KVLib::Ref<KVUi::TransferHandler> handler(bool finds) {
    return OMEngine::Ui::make_modulation_dest_transfer_handler(
        Dest::Filter1Freq,
        [this, finds](Source s, Dest d) -> std::unique_ptr<ModParam> {
          // Logged before the answer is chosen, so pairs that are then refused count as well.
          asked.push_back({s, d});
          if (!finds) return nullptr;
          // The entry stands for slot 3 of the matrix and is handed the counter, through which the
          // tests see how many entries have ended.
          return std::make_unique<CountedParam>(matrix.data(), 3, &gone);
        },
        [this](Dest d, std::uint64_t slot) { assigned.push_back({d, slot}); }, nullptr);
  }
  // The support holds plain pointers, so the transferable has to outlive it; the target is kept by
  // the fixture.
  KVUi::TransferSupport support(const KVUi::Transferable* t, bool withComponent = true) {
    KVUi::TransferSupport s;
    s.component = withComponent ? target.get() : nullptr;
    s.transferable = t;
    return s;
  }
  std::array<Entry, 32> matrix{};
  int gone = 0;
  std::vector<std::pair<Source, Dest>> asked;
  std::vector<std::pair<Dest, std::uint64_t>> assigned;
  KVLib::Ref<KVUi::Component> target = KVLib::makeRef<KVUi::Component>();
  KVUi::SimpleSelection<Source> lfo{ModSourceFlavour::instance(), Source::Lfo2};
};

TEST_F(ModDestHandler, RefusedWithoutAnEntryOrASource) {
  auto finds = handler(true), never = handler(false);
  KVUi::TextSelection text("Lfo2");
  struct Case { const char* name; KVUi::TransferHandler* h; const KVUi::Transferable* t; bool component; };
  const Case cases[] = {
      {"no entry for the pair", never.get(), &lfo, true},
      {"another flavour", finds.get(), &text, true},
      {"no component", finds.get(), &lfo, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto s = support(k.t, k.component);
    // A refusal must hold for both calls: import must not go ahead after canImport has said None.
    EXPECT_EQ(k.h->canImport(s), KVUi::Transfer::None);
    EXPECT_EQ(k.h->import(s), KVUi::Transfer::None);
  }
  // Six calls lead to one question. A wrong flavour or a null component is turned down before the
  // finder is asked, and import does not ask again once canImport has found nothing.
  EXPECT_EQ(asked.size(), 1u);  // only the refused pair reached the finder
  EXPECT_TRUE(assigned.empty());
  // Refused drops must leave the matrix untouched.
  for (const Entry& e : matrix) EXPECT_EQ(e.source, Source::None);
}

TEST_F(ModDestHandler, EachAskReplacesThePendingEntryAndTheDropEndsIt) {
  auto h = handler(true);
  auto s = support(&lfo);
  // Asking twice finds two entries, but only the newest stays pending; the first is destroyed, so
  // gone is 1 while asked holds two pairs.
  EXPECT_EQ(h->canImport(s), KVUi::Transfer::Copy);
  EXPECT_EQ(h->canImport(s), KVUi::Transfer::Copy);
  EXPECT_EQ(gone, 1);  // the first one, replaced
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(Source::Lfo2, Dest::Filter1Freq));
  // Ends the drag without an import. The second entry goes too, which brings gone to 2, and no
  // slot is assigned.
  h->dropDone(s, KVUi::Transfer::Copy);
  EXPECT_EQ(gone, 2);
  EXPECT_TRUE(assigned.empty());
}

} // namespace
