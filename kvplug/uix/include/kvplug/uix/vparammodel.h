// The integer view of a type-erased plug-in parameter, so that every number control (dial, fader,
// slider, menu) can edit a KVPlug::VParam. Integer types show as themselves; float and double
// as round(value × steps), half away from zero. The way back follows the alternative of the
// parameter's default, and the parameter's own set clamps. Only setNumber fires 'VALUCHNG'; the
// other setters are silent and a polling wrapper reports them on its next poll.
#pragma once

#include <kvplug/param/vparam.h>
#include <kvui/models/valuemodel.h>

#include <cstdint>
#include <ostream>
#include <type_traits>

namespace KVPlug::Uix {

// Throws std::bad_variant_access for a valueless variant.
std::int64_t toInt(const Value& v, std::uint32_t steps);
Value fromInt(std::int64_t n, const Value& like, std::uint32_t steps);
// The parameter's text of an integer of its view.
void writeInt(std::ostream& out, const VParam& param, std::int64_t n);

// The two forms of a value a VParamModel hands out: {integer, parameter}, printed in the
// parameter's text. The packed form fits a Value's words (no allocation on repaints): the
// integer in the low 32 bits, the parameter's address shifted right by 3 in the high 32. Neither
// compares equal to anything, not even to a copy, so a model never takes a stale text for
// unchanged.
class packed_vparam_value_holder {
public:
  // Whether {n, p} fits the packed form.
  static bool fits(std::int64_t n, const VParam* p) noexcept {
    return n >= 0 && n <= 0xFFFFFFFFll && (std::uintptr_t(p) >> 3) <= 0xFFFFFFFFu && (std::uintptr_t(p) & 7) == 0;
  }
  packed_vparam_value_holder(std::int64_t n, const VParam* p) noexcept
      : m_word((std::uint64_t(std::uintptr_t(p) >> 3) << 32) | std::uint64_t(std::uint32_t(n))) {}

  std::int64_t value() const noexcept { return std::int64_t(m_word & 0xFFFFFFFFu); }
  const VParam* param() const noexcept { return reinterpret_cast<const VParam*>(std::uintptr_t(m_word >> 32) << 3); }

  friend bool operator==(const packed_vparam_value_holder&, const packed_vparam_value_holder&) noexcept { return false; }
  friend std::ostream& operator<<(std::ostream& out, const packed_vparam_value_holder& h) {
    writeInt(out, *h.param(), h.value());
    return out;
  }

private:
  std::uint64_t m_word;
};

class vparam_value_holder {
public:
  vparam_value_holder(std::int64_t n, const VParam* p) noexcept : m_value(n), m_param(p) {}

  std::int64_t value() const noexcept { return m_value; }
  const VParam* param() const noexcept { return m_param; }

  friend bool operator==(const vparam_value_holder&, const vparam_value_holder&) noexcept { return false; }
  friend std::ostream& operator<<(std::ostream& out, const vparam_value_holder& h) {
    writeInt(out, *h.param(), h.value());
    return out;
  }

private:
  std::int64_t m_value;
  const VParam* m_param;
};

static_assert(KVUi::Value::isInline<packed_vparam_value_holder>);

// A parameter's own value carried in a KVUi::Value (the variant cannot print itself there).
struct ParamValue {
  Value value;
  friend bool operator==(const ParamValue&, const ParamValue&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ParamValue& v);
};

// {n, p} in the packed form when it fits, else the allocated one.
KVUi::Value makeParamValue(std::int64_t n, const VParam* p);
// The integer and parameter of either form; false for other values.
bool paramValueOf(const KVUi::Value& v, std::int64_t& n, const VParam*& p);

class VParamModel : public KVUi::NumberModel {
public:
  KVUi::Value value() const override { return makeParamValue(number(), &param()); }
  KVUi::Value defaultValue() const override { return makeParamValue(defaultNumber(), &param()); }
  // A VParam pointer copies that parameter's value; a 64-bit integer is stored unclamped; a
  // parameter Value is set as it is; anything else is read through the parameter's text reader
  // (empty text restores the default; unreadable text throws). None of them fires.
  void setValue(const KVUi::Value& v) override { store(v); }
  void store(const KVUi::Value& v) override;

  std::int64_t minimum() const override;
  std::int64_t maximum() const override;
  std::int64_t defaultNumber() const override;
  std::int64_t number() const override;
  KVUi::Value valueOf(std::int64_t n) const override { return makeParamValue(n, &param()); }
  void storeNumber(std::int64_t n) override;
  // Continuous parameters step in percent of the range, enumerations list their values, the
  // others step by one.
  KVUi::Stepping stepping() const override;

  virtual const VParam& param() const = 0;
  virtual VParam& param() = 0;

private:
  std::uint32_t steps() const { return std::uint32_t(param().range().steps); }
};

// Over a parameter held by reference (P = VParam&, or a reference to a derived class) or owned
// by a smart pointer (P = std::shared_ptr<...>, KVLib::Ref<...>, std::unique_ptr<...>).
template <class P> class VParamModelImpl : public VParamModel {
public:
  template <class... A> explicit VParamModelImpl(A&&... a) : m_param(std::forward<A>(a)...) {}

  const VParam& param() const override {
    if constexpr (std::is_reference_v<P>) return m_param;
    else return *m_param;
  }
  VParam& param() override {
    if constexpr (std::is_reference_v<P>) return m_param;
    else return *m_param;
  }

private:
  P m_param;
};

} // namespace KVPlug::Uix
