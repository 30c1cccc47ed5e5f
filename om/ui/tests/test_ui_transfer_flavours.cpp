// The model flavours' payloads: what one instance packs, any instance of this module reads back as
// the same live objects; foreign, cut, stale and forged payloads give nothing and never reach
// freed memory (ASan watches).
#include <om/ui/transfer/flavours.h>

#include <kvui/transfer/transferable.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ios>
#include <stdexcept>

using namespace OM;
using namespace OM::Ui;
using Bytes = KVUi::DataFlavour::Bytes;

namespace {

std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::ios_base::failure&) {
    return "eof";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

void putU64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

class Flavours : public ::testing::Test {
protected:
  ModelTest::Builder build;
};

// One flavour's round trip and the refusals that every payload shares; make gives two objects.
template <class T>
void checkListFlavour(const SelectionListFlavour<T>& flavour, const std::vector<KVLib::Ref<T>>& objects,
                      const KVUi::DataFlavour& other) {
  SCOPED_TRACE(flavour.name());
  EXPECT_TRUE(flavour.processLocal());
  const Bytes packed = flavour.pack(objects);
  ASSERT_EQ(packed.size(), 28u + 8 * objects.size());
  EXPECT_EQ(std::any_cast<std::vector<KVLib::Ref<T>>>(flavour.unpackBytes(packed)), objects);
  // Read through a transferable as the drop side does; trailing bytes are ignored.
  Bytes longer = packed;
  longer.push_back(0xAA);
  EXPECT_EQ(std::any_cast<std::vector<KVLib::Ref<T>>>(flavour.unpackBytes(longer)), objects);

  EXPECT_EQ(failure([&] { flavour.pack(std::vector<T*>{}); }), "Could not pack value");
  EXPECT_EQ(failure([&] { flavour.pack(std::any()); }), "Could not pack value");
  EXPECT_EQ(failure([&] { other.unpackBytes(packed); }), "Cannot read foreign memory");
  for (std::size_t at : {0u, 4u, 11u, 12u, 19u}) {
    Bytes foreign = packed;
    foreign[at] ^= 0x01;
    EXPECT_EQ(failure([&] { flavour.unpackBytes(foreign); }), "Cannot read foreign memory") << "byte " << at;
  }
  for (std::size_t n = 0; n < packed.size(); ++n) {
    Bytes cut(packed.begin(), packed.begin() + std::ptrdiff_t(n));
    EXPECT_EQ(failure([&] { flavour.unpackBytes(cut); }), "eof") << "cut at " << n;
  }
  for (std::uint64_t count : {std::uint64_t(1) << 61, (std::uint64_t(1) << 61) + 1, ~std::uint64_t(0)}) {
    Bytes huge = packed;
    putU64(huge, 20, count);
    EXPECT_EQ(failure([&] { flavour.unpackBytes(huge); }), "eof");
  }
  // Tokens nobody made name nothing.
  Bytes forged = packed;
  for (std::size_t i = 0; i < objects.size(); ++i) putU64(forged, 28 + 8 * i, 0x5a5a5a5a5a5a5a5aull + i);
  EXPECT_TRUE(std::any_cast<std::vector<KVLib::Ref<T>>>(flavour.unpackBytes(forged)).empty());
}

} // namespace

TEST_F(Flavours, EveryListRoundTripsAndRefusesWhatIsNotOurs) {
  auto p = build.program({"P", {{"G", "S", {{"kick", 0, 63}, {"snare", 64, 127}}}}});
  auto q = build.program({"Q", {{"H", "T", {{"kick", 0, 127}}}}});
  checkListFlavour(waveFlavour(), {build.wave("kick"), build.wave("snare")}, regionFlavour());
  checkListFlavour(matrixFlavour(), {build.matrix({"M", 2, 1, {"kick", "snare"}}), build.matrix({"N", 1, 1, {"kick"}})},
                   waveFlavour());
  checkListFlavour(slotFlavour(), {KVLib::makeRef<ProgramSlot>(0, p, 0), KVLib::makeRef<ProgramSlot>(1, q, 0)},
                   groupFlavour());
  checkListFlavour(groupFlavour(), {p->groups[0], q->groups[0]}, slotFlavour());
  checkListFlavour(regionFlavour(), {p->groups[0]->regions[1], p->groups[0]->regions[0]}, groupFlavour());
  checkListFlavour(soundParamsFlavour(), {p->soundShapes[0], q->soundShapes[0]}, regionFlavour());
  checkListFlavour(slotFlavour(), {}, waveFlavour());
}

TEST_F(Flavours, ObjectsThatDiedAfterTheCopyAreLeftOut) {
  auto p = build.program({"P", {{"G", "S", {{"kick", 0, 63}, {"snare", 64, 127}}}}});
  KVLib::Ref<Region> first = p->groups[0]->regions[0], second = p->groups[0]->regions[1];
  const Bytes packed = regionFlavour().pack(std::vector<KVLib::Ref<Region>>{first, second});
  p->groups[0]->regions.erase(p->groups[0]->regions.begin());
  first.reset();  // the last reference: the region is gone
  auto back = std::any_cast<std::vector<KVLib::Ref<Region>>>(regionFlavour().unpackBytes(packed));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], second);
  // A token of one type is not read as another, even in a payload forged with our head.
  Bytes asGroups = groupFlavour().pack(std::vector<KVLib::Ref<Group>>{});
  asGroups.resize(28 + 8);
  putU64(asGroups, 20, 1);
  std::memcpy(asGroups.data() + 28, packed.data() + 36, 8);
  EXPECT_TRUE(std::any_cast<std::vector<KVLib::Ref<Group>>>(groupFlavour().unpackBytes(asGroups)).empty());
}

TEST_F(Flavours, CellsAreResolvedWhenUnpacked) {
  auto m = build.matrix({"M", 4, 2, {"a", "b", "c", "d", "e", "f", "g", "h"}});
  const CellListFlavour& cells = cellFlavour();
  EXPECT_TRUE(cells.processLocal());
  CellListFlavour::Value value{{m, {2, 1}}, {m, {3, 0}}};
  const Bytes packed = cells.pack(value);
  ASSERT_EQ(packed.size(), 28u + 2 * 10);
  auto back = std::any_cast<CellListFlavour::Value>(cells.unpackBytes(packed));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(&back[0].mapping(), &m->cells()[6]);
  EXPECT_EQ(&back[1].mapping(), &m->cells()[3]);
  EXPECT_EQ(failure([&] { cells.pack(std::vector<CellAt>{}); }), "Could not pack value");
  EXPECT_EQ(failure([&] { matrixFlavour().unpackBytes(packed); }), "Cannot read foreign memory");
  for (std::size_t n : {0u, 20u, 27u, 28u, 37u, 38u, 47u}) {
    Bytes cut(packed.begin(), packed.begin() + std::ptrdiff_t(n));
    EXPECT_EQ(failure([&] { cells.unpackBytes(cut); }), "eof") << "cut at " << n;
  }

  // The cell's column went: that cell is left out, the other now sits elsewhere in the vector.
  m->removeColumn(3);
  back = std::any_cast<CellListFlavour::Value>(cells.unpackBytes(packed));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(&back[0].mapping(), &m->cells()[1 * 3 + 2]);
  // The matrix went: nothing.
  back.clear();
  value.clear();
  build.matrices.clear();
  m.reset();
  EXPECT_TRUE(std::any_cast<CellListFlavour::Value>(cells.unpackBytes(packed)).empty());
}

TEST_F(Flavours, ReadableOnlyWhenThePayloadIsOurs) {
  auto w = build.wave("kick");
  const std::vector<KVLib::Ref<Wave>> waves{w};

  // Data from the platform: bytes that one flavour or another unpacks.
  struct FromPlatform : KVUi::Transferable {
    FromPlatform(const KVUi::DataFlavour& f, Bytes b) : flavour(&f), bytes(std::move(b)) {}
    std::any data(const KVUi::DataFlavour& f) const override {
      if (f.name() != flavour->name()) KVUi::throwUnsupportedFlavour();
      return f.unpackBytes(bytes);
    }
    KVUi::FlavourSet flavours() const override { return {flavour}; }
    const KVUi::DataFlavour* flavour;
    Bytes bytes;
  };
  Bytes packed = waveFlavour().pack(waves);
  FromPlatform ours(waveFlavour(), packed);
  EXPECT_TRUE(hasReadableFlavour(waveFlavour(), ours));
  EXPECT_FALSE(hasReadableFlavour(matrixFlavour(), ours));
  EXPECT_EQ(takeWaveList(waveFlavour(), ours), waves);
  packed[0] ^= 0x40;  // another process wrote it
  FromPlatform foreign(waveFlavour(), packed);
  EXPECT_FALSE(hasReadableFlavour(waveFlavour(), foreign));
  EXPECT_EQ(failure([&] { takeWaveList(waveFlavour(), foreign); }), "Cannot read foreign memory");
  // A cut payload is a fault of the channel, not a foreign one: it passes on.
  FromPlatform cut(waveFlavour(), Bytes(packed.begin(), packed.begin() + 10));
  EXPECT_EQ(failure([&] { hasReadableFlavour(waveFlavour(), cut); }), "eof");

  // A selection made in this process; a list of another type is the caller's mistake.
  KVUi::SimpleSelection<std::vector<KVLib::Ref<Wave>>> selection(waveFlavour(), waves);
  EXPECT_TRUE(hasReadableFlavour(waveFlavour(), selection));
  EXPECT_EQ(takeWaveList(waveFlavour(), selection), waves);
  EXPECT_THROW(takeMatrixList(waveFlavour(), selection), std::bad_any_cast);
  EXPECT_THROW(takeRegionList(regionFlavour(), selection), std::invalid_argument);
}
