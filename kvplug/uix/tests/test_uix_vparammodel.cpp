// The integer view of parameters, checked against an exact Python witness for the rounding.
#include <kvplug/uix/polling.h>
#include <kvplug/uix/vparammodel.h>

#include "wavetest.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <new>
#include <sstream>
#include <string>

using namespace KVPlug;
using KVPlug::Uix::VParamModelImpl;

namespace {

// A parameter of one type T, clamped to [lo, hi]; text is the plain number.
template <class T> class TestParam : public VParam {
public:
  TestParam(T lo, T hi, T def, std::int32_t steps, std::int32_t kind) : m_value(def), m_range{lo, hi, def, steps, kind} {}
  std::string_view name() const override { return "Test"; }
  // The cast to T comes before the clamp, so a narrow type wraps first: 200 as 8 bits becomes -56,
  // which lies within -100 to 100 and is stored.
  void set(const Value& v) override {
    T x = std::visit([](auto a) { return T(a); }, v);
    m_value = std::clamp(x, std::get<T>(m_range.minimum), std::get<T>(m_range.maximum));
  }
  Value get() const override { return m_value; }
  Value defaultValue() const override { return m_range.defaultValue; }
  Range range() const override { return m_range; }
  // The two normalized conversions give fixed answers, the current value and 0, and so say nothing
  // about the mapping.
  Value fromNormalized(double) const override { return m_value; }
  double toNormalized(const Value&) const override { return 0; }
  std::ostream& write(std::ostream& out, const Value& v) const override {
    std::visit([&out](auto a) {
      // Integers are widened before printing, as an 8-bit value would otherwise come out as a
      // character.
      if constexpr (std::is_floating_point_v<decltype(a)>) out << std::setprecision(7) << a;
      else out << std::int64_t(a);
    }, v);
    return out;
  }

  T value() const { return m_value; }
  // Public so that tests can change the value without set, which means without the clamp and
  // without the model noticing.
  T m_value;
  Range m_range;
};

// The Debian interpreter, as an independent witness.
std::string python(const std::string& script) { return WaveTest::run("/usr/bin/python3 -c '" + script + "'"); }

} // namespace

// round(x × steps) half away from zero, in float for float and in double for double; Python
// computes the product in the same precision and rounds it exactly with decimal.
TEST(VParamModel, IntegerViewMatchesPython) {
  const std::vector<std::pair<double, std::uint32_t>> cases = {
      {0.123456, 100000}, {-0.000005, 100000}, {0.5, 1}, {-0.5, 1}, {2.5, 1}, {0.000015, 100000},
      {0.999999, 100000}, {-0.125, 4}, {0.3, 10}, {1.0 / 3, 3}, {0.00001, 100000}, {0.499999999, 1}};
  std::ostringstream script;
  // Seventeen digits carry a double through text unchanged. The script keeps to double quotes
  // because python() wraps it in single ones for the shell.
  script << std::setprecision(17) << "import struct, decimal\n"
         << "f = lambda x: struct.unpack(\"f\", struct.pack(\"f\", x))[0]\n"
         << "r = lambda p: int(decimal.Decimal(p).to_integral_value(rounding=decimal.ROUND_HALF_UP))\n";
  // Two floats multiply exactly in Python's double (24 + 24 bits fit in 53), so the outer f rounds
  // once, just as a float product does. ROUND_HALF_UP takes ties away from zero: 2.5 gives 3 and
  // -0.5 gives -1.
  for (auto [x, s] : cases) script << "print(r(f(f(" << x << ") * f(" << s << "))), r(" << x << " * " << s << "))\n";
  std::istringstream in(python(script.str()));
  // Walks the cases in the order they were printed, reading two numbers a line; a failed read
  // stops the test before stale values are compared.
  for (auto [x, s] : cases) {
    long long wantFloat = 0, wantDouble = 0;
    ASSERT_TRUE(in >> wantFloat >> wantDouble) << "python3 missing";
    EXPECT_EQ(Uix::toInt(Value(float(x)), s), wantFloat) << x << " × " << s << " in float";
    EXPECT_EQ(Uix::toInt(Value(x), s), wantDouble) << x << " × " << s << " in double";
  }
}

TEST(VParamModel, ConversionsBothWays) {
  TestParam<float> f(0.f, 1.f, 0.5f, 100000, Range::Continuous);
  f.m_value = 0.123456f;
  VParamModelImpl<VParam&> fm(f);
  // 0.123456 × 100000 = 12345.6, which rounds to 12346. Storing that number below divides by the
  // steps again and gives 0.12346.
  EXPECT_EQ(fm.number(), 12346);
  EXPECT_EQ(fm.minimum(), 0);
  EXPECT_EQ(fm.maximum(), 100000);
  EXPECT_EQ(fm.defaultNumber(), 50000);
  fm.storeNumber(12346);
  EXPECT_FLOAT_EQ(f.value(), 0.12346f);

  TestParam<double> d(-1.0, 1.0, 0.0, 100000, Range::Continuous);
  // The product with the steps is -0.5, a tie, which goes away from zero to -1. The factor is the
  // step count itself, whatever the width of the range.
  d.m_value = -0.000005;
  EXPECT_EQ(VParamModelImpl<VParam&>(d).number(), -1);

  // Narrow types pass through 32 bits with their sign: 253 as 8 bits is -3.
  TestParam<std::int8_t> i8(-100, 100, 0, 200, Range::Integer);
  i8.m_value = -3;
  VParamModelImpl<VParam&> im(i8);
  EXPECT_EQ(im.number(), -3);
  im.storeNumber(253);
  EXPECT_EQ(i8.value(), -3);
  TestParam<std::uint16_t> u16(0, 60000, 0, 0, Range::Integer);
  VParamModelImpl<VParam&> um(u16);
  um.storeNumber(0x1EA60);  // 125536: 60000 in the low 16 bits
  EXPECT_EQ(u16.value(), 60000);
  TestParam<std::int32_t> i32(-10, 10, 0, 0, Range::Integer);
  VParamModelImpl<VParam&> i32m(i32);
  i32m.storeNumber(-5);
  EXPECT_EQ(i32.value(), -5);
  TestParam<std::uint64_t> u64(0, ~0ull, 0, 0, Range::Integer);
  VParamModelImpl<VParam&> u64m(u64);
  // Converted modulo 2^64, -1 becomes the largest unsigned value, which is also the parameter's
  // maximum.
  u64m.storeNumber(-1);
  EXPECT_EQ(u64.value(), ~0ull);
}

TEST(VParamModel, HolderFormsPrintAndNeverCompareEqual) {
  TestParam<std::int64_t> p(-(1ll << 40), 1ll << 40, 0, 0, Range::Integer);
  VParamModelImpl<VParam&> m(p);
  struct Case {
    std::int64_t n;
    bool packedIfLowAddress;
  };
  for (Case c : {Case{0, true}, {3000000000ll, true}, {0xFFFFFFFFll, true}, {-1, false}, {1ll << 32, false}}) {
    p.m_value = c.n;
    KVUi::Value v = m.value();
    EXPECT_EQ(v.toString(), std::to_string(c.n));
    std::int64_t n = 0;
    const VParam* q = nullptr;
    // Both parts must come back out of the value: the number and the address of the parameter it
    // was read from.
    ASSERT_TRUE(Uix::paramValueOf(v, n, q));
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(q, &p);
    KVUi::Value copy = v;
    // Even a value compared with itself is unequal, so code that looks for a change by comparing
    // two of these will find one.
    EXPECT_FALSE(v == v);
    EXPECT_FALSE(v == copy);
    EXPECT_EQ(copy.toString(), v.toString());
    // Handed out only to its own type.
    EXPECT_EQ(v.get<std::int64_t>(), nullptr);
  }
  EXPECT_EQ(m.valueOf(7).toString(), "7");
}

// The packed form needs a parameter below 2^35; heap and image addresses lie far above, so one
// is placed in a low mapping.
TEST(VParamModel, PackedFormBelowTheLimit) {
  // The address is 2^28, well below the limit. The flag makes the call fail instead of replacing a
  // mapping already there.
  void* low = mmap(reinterpret_cast<void*>(0x10000000), 4096, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // Kernels that don't know the flag treat the address as a hint and may map elsewhere, so the
  // result is compared as well.
  if (low == MAP_FAILED || low != reinterpret_cast<void*>(0x10000000)) GTEST_SKIP() << "no low mapping";
  auto* p = new (low) TestParam<std::int64_t>(-(1ll << 40), 1ll << 40, 0, 0, Range::Integer);
  VParamModelImpl<VParam&> m(*p);
  // The packed form holds numbers from 0 to 2^32 - 1; these are both ends and one above the signed
  // 32-bit range.
  for (std::int64_t n : {0ll, 3000000000ll, 0xFFFFFFFFll}) {
    p->m_value = n;
    KVUi::Value v = m.value();
    auto* h = v.get<Uix::packed_vparam_value_holder>();
    ASSERT_NE(h, nullptr) << n;
    EXPECT_EQ(h->value(), n);
    EXPECT_EQ(h->param(), p);
    EXPECT_EQ(v.toString(), std::to_string(n));
    EXPECT_EQ(v.get<Uix::vparam_value_holder>(), nullptr);
  }
  // One step outside at either end, -1 and 2^32, falls back to the wide holder.
  for (std::int64_t n : {-1ll, 1ll << 32}) {
    p->m_value = n;
    EXPECT_NE(m.value().get<Uix::vparam_value_holder>(), nullptr) << n;
  }
  // Placement new has no matching delete: the destructor is called by hand, and before the memory
  // under it is unmapped.
  p->~TestParam();
  munmap(low, 4096);
}

TEST(VParamModel, SetValueByKindOfValue) {
  TestParam<float> f(0.f, 10.f, 2.5f, 100, Range::Continuous);
  VParamModelImpl<VParam&> m(f);
  int events = 0;
  auto reg = m.addChangeListener([&](const KVUi::ValueModelEvent&) { ++events; });

  TestParam<std::int32_t> other(0, 100, 0, 0, Range::Integer);
  other.m_value = 7;
  // Another parameter hands over its plain value, so 7 arrives as 7 and is not divided by the 100
  // steps.
  m.setValue(KVUi::Value(static_cast<VParam*>(&other)));
  EXPECT_FLOAT_EQ(f.value(), 7.f);
  // A bare integer is in the model's own units: 150 / 100 steps = 1.5.
  m.setValue(KVUi::Value(std::int64_t(150)));
  EXPECT_FLOAT_EQ(f.value(), 1.5f);
  // A ParamValue and a text are in the parameter's units, so 3.25 and 4.5 are stored as they
  // stand.
  m.setValue(KVUi::Value(Uix::ParamValue{3.25}));
  EXPECT_FLOAT_EQ(f.value(), 3.25f);
  m.setValue(KVUi::Value(std::string("4.5")));
  EXPECT_FLOAT_EQ(f.value(), 4.5f);
  m.setValue(KVUi::Value(std::string("")));
  EXPECT_FLOAT_EQ(f.value(), 2.5f);
  // The text is converted before anything is stored, so a failed conversion leaves the old value.
  EXPECT_THROW(m.setValue(KVUi::Value(std::string("loud"))), KVLib::bad_lexical_cast);
  EXPECT_FLOAT_EQ(f.value(), 2.5f);
  EXPECT_EQ(events, 0) << "only setNumber fires";

  m.setNumber(500);
  EXPECT_EQ(events, 1);
  // 5000 / 100 would be 50, which the parameter limits to 10; the event still fires.
  m.setNumber(5000);  // clamped to the maximum 1000
  EXPECT_FLOAT_EQ(f.value(), 10.f);
  EXPECT_EQ(events, 2);
}

TEST(VParamModel, SteppingFollowsTheRangeKind) {
  struct Case {
    std::int32_t kind;
    std::int32_t mode;
  };
  for (Case c : {Case{Range::Continuous, 1}, {Range::Integer, 0}, {Range::Enumeration, 2}, {Range::Boolean, 0}}) {
    TestParam<float> f(0.f, 1.f, 0.f, 1000, c.kind);
    VParamModelImpl<VParam&> m(f);
    EXPECT_EQ(m.stepping().mode, c.mode) << c.kind;
    EXPECT_EQ(m.stepping().amount, 1);
  }
  TestParam<float> f(0.f, 1.f, 0.f, 1000, Range::Continuous);
  VParamModelImpl<VParam&> m(f);
  // From 0 an amount of 1 in mode 1 moves the number by 10, not by 1.
  m.step(1);
  EXPECT_EQ(m.number(), 10) << "1 % of 0..1000";
}

TEST(VParamModel, OwningHolderAndPolling) {
  // Declared before the model, which keeps its address, and so destroyed after it.
  BasicPollSource source;
  auto owned = std::make_shared<TestParam<std::int32_t>>(0, 10, 1, 0, Range::Integer);
  PollingValueModel<VParamModelImpl<std::shared_ptr<TestParam<std::int32_t>>>> m(&source, owned);
  std::vector<std::int64_t> seen;
  auto reg = m.addChangeListener([&](const KVUi::ValueModelEvent&) { seen.push_back(m.number()); });
  owned->m_value = 4;  // behind the model's back
  // The first poll finds 4 where the model last saw 1 and fires; the second finds no change and
  // stays quiet.
  source.poll();
  source.poll();
  EXPECT_EQ(seen, std::vector<std::int64_t>({4}));
  m.setValue(KVUi::Value(std::string("6")));  // silent setter, announced once
  source.poll();
  EXPECT_EQ(seen, std::vector<std::int64_t>({4, 6}));
  // setNumber fires at once, and the poll after it must not announce the same 8 again.
  m.setNumber(8);
  source.poll();
  EXPECT_EQ(seen, std::vector<std::int64_t>({4, 6, 8}));
}
