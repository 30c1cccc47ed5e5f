// Assignment tables over plain integer keys: one source per key, entries under each source,
// moves, removals, equality, a failing hash that leaves the table alone, and the controller
// values with their 14-bit form.
#include <kvplug/uix/automated.h>
#include <kvplug/uix/mappings.h>

#include <kvplug/param/typed/adaptors.h>
#include <kvplug/param/typed/catalogue.h>

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>

using KVPlug::Uix::ControllerValues;
using KVPlug::Uix::MappingTable;

namespace {

// Keys 1, 4 and 7 all land on 1, so the table can tell them apart only through intEqual. A
// negative key throws here and a key that is no int throws from any_cast, which gives
// FailuresLeaveTheTable its two kinds of failure.
std::uint64_t intHash(const std::any& k) {
  const int v = std::any_cast<int>(k);
  if (v < 0) throw std::invalid_argument("negative key");
  return std::uint64_t(v) % 3;  // collisions on purpose
}
bool intEqual(const std::any& a, const std::any& b) { return std::any_cast<int>(a) == std::any_cast<int>(b); }

struct Tables : ::testing::Test {
  // Each call makes a new parameter object over the one shared value, so two entries never hold
  // the same pointer. Members are destroyed in reverse order, so value outlives the table.
  KVPlug::ParameterPtr param() {
    return KVPlug::ParameterPtr(new KVPlug::WrapParamAsParameter<KVPlug::ParamTypes::Level_0_1>(value, "v"));
  }
  KVPlug::ParamTypes::Level_0_1 value;
  MappingTable table{&intHash, &intEqual};
};

TEST_F(Tables, OneSourcePerKey) {
  // The result is the source the key had before, empty for a new key. Keys 1 and 4 share a hash
  // and a source and still count as two entries.
  EXPECT_FALSE(table.assign(std::any(1), 5, param(), {}));
  EXPECT_FALSE(table.assign(std::any(4), 5, param(), {}));
  EXPECT_EQ(table.size(), 2u);
  auto [a, b] = table.entries(5);
  EXPECT_EQ(std::distance(a, b), 2);
  // Key 1 moves from source 5 to 9: the call returns the source it left, and only key 4 stays
  // under 5.
  EXPECT_EQ(table.assign(std::any(1), 9, param(), {}), 5);
  EXPECT_EQ(table.find(std::any(1)), 9);
  auto [c, d] = table.entries(5);
  ASSERT_EQ(std::distance(c, d), 1);
  EXPECT_EQ(std::any_cast<int>(c->second.key), 4);
  // Without a parameter the key goes; a key that is not there changes nothing.
  EXPECT_EQ(table.assign(std::any(1), 9, {}, {}), 9);
  EXPECT_FALSE(table.find(std::any(1)));
  EXPECT_FALSE(table.hasEntries(9));
  // Key 7 hashes like key 4, which is still in the table, so only the equality function can show
  // that it is absent.
  EXPECT_FALSE(table.assign(std::any(7), 9, {}, {}));
  EXPECT_EQ(table.size(), 1u);
}

TEST_F(Tables, FailuresLeaveTheTable) {
  table.assign(std::any(2), 1, param(), {});
  EXPECT_THROW(table.assign(std::any(-1), 1, param(), {}), std::invalid_argument);
  EXPECT_THROW(table.assign(std::any(std::string("x")), 1, param(), {}), std::bad_any_cast);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.find(std::any(2)), 1);
}

TEST_F(Tables, EqualityRemovalAndCopies) {
  MappingTable other{&intHash, &intEqual};
  table.assign(std::any(1), 5, param(), {});
  table.assign(std::any(2), 6, param(), {});
  other.assign(std::any(2), 6, param(), {});
  EXPECT_FALSE(table == other);
  // Removing an absent key must leave no trace that equality would see. The next call then adds
  // key 1 after key 2, the reverse of the order used for table, so order must not count either.
  other.assign(std::any(1), 5, {}, {});
  other.assign(std::any(1), 5, param(), [](const std::any&, KVPlug::Uix::Source, auto) { return false; });
  EXPECT_TRUE(table == other) << "filters and parameters are not compared";
  MappingTable copy = table;
  MappingTable moved = std::move(copy);
  EXPECT_TRUE(moved == table);
  EXPECT_TRUE(moved.removeIf([](const MappingTable::Entry& e) { return std::any_cast<int>(e.key) == 2; }));
  // The result tells whether an entry went, not whether the predicate ran.
  EXPECT_FALSE(moved.removeIf([](const MappingTable::Entry&) { return false; }));
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_EQ(table.size(), 2u);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_FALSE(moved.hasEntries(5));
}

TEST(ControllerValuesTest, SevenAndFourteenBits) {
  ControllerValues v;
  EXPECT_FALSE(v.has(1));
  EXPECT_EQ(v.value(1, true), 0.0f);
  v.record(1, 127);
  EXPECT_EQ(v.value(1, false), 1.0f);
  EXPECT_EQ(v.value(1, true), 1.0f) << "no low byte yet";
  // Controller 33 is 1 + 32, the low byte of controller 1: 64 * 128 + 0 = 8192 out of 16383.
  v.record(1, 64);
  v.record(33, 0);
  EXPECT_FLOAT_EQ(v.value(1, true), 8192.0f / 16383.0f);
  v.record(33, 127);
  EXPECT_FLOAT_EQ(v.value(1, true), (8192.0f + 127.0f) / 16383.0f);
  EXPECT_FLOAT_EQ(v.value(1, false), 64.0f / 127.0f);
  // Controllers from 32 up have no partner.
  v.record(40, 10);
  // 72 is 40 + 32, so it would count as a low byte if the pairing did not stop at 32.
  v.record(72, 5);
  EXPECT_FLOAT_EQ(v.value(40, true), 10.0f / 127.0f);
  // Data bytes keep to seven bits.
  v.record(2, 0xFF);
  // 0xFF ends up as 127, and 127 / 127 is 1; taken whole it would give about 2.
  EXPECT_EQ(v.value(2, false), 1.0f);
}

} // namespace
