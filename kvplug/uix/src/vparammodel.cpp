/*
 * Translates a plugin parameter's value between its own type, a whole number that widgets can
 * count with, and text. Floating values are scaled by the parameter's step count and rounded,
 * integers pass as they are; toInt and fromInt are the two directions and the rest builds on them.
 * The model gives out bounds, default and current value as such numbers, and store turns what a
 * widget hands over back into a value for the parameter.
 */
#include <kvplug/uix/vparammodel.h>

#include <kvlib/text/lexical.h>

#include <cmath>
#include <sstream>
#include <string>

namespace KVPlug::Uix {

std::int64_t toInt(const Value& v, std::uint32_t steps) {
  return std::visit(
      [steps](auto x) -> std::int64_t {
        using T = decltype(x);
        if constexpr (std::is_same_v<T, float>) return std::int64_t(std::round(x * float(steps)));
        else if constexpr (std::is_same_v<T, double>) return std::int64_t(std::round(x * double(steps)));
        else return std::int64_t(x);
      },
      v);
}

// Takes the result's type from like, whose value is ignored. With 100 steps a float 0.5 is 50 to
// toInt, and 50 comes back here as 0.5.
Value fromInt(std::int64_t n, const Value& like, std::uint32_t steps) {
  // Narrow integer types pass through 32 bits with their own signedness: a signed value sent as
  // an unsigned one would be clamped to the top of the range instead of keeping its sign.
  return std::visit(
      [n, steps](auto x) -> Value {
        using T = decltype(x);
        if constexpr (std::is_same_v<T, float>) return float(n) / float(steps);
        else if constexpr (std::is_same_v<T, double>) return double(n) / double(steps);
        else if constexpr (sizeof(T) == 8) return T(n);
        else if constexpr (std::is_signed_v<T>) return std::int32_t(T(n));
        else return std::uint32_t(T(n));
      },
      like);
}

void writeInt(std::ostream& out, const VParam& param, std::int64_t n) {
  param.write(out, fromInt(n, param.defaultValue(), std::uint32_t(param.range().steps)));
}

std::ostream& operator<<(std::ostream& out, const ParamValue& v) {
  std::visit([&out](auto x) {
    // A one-byte value goes out as a number, since a stream would print it as a character.
    if constexpr (sizeof(x) == 1) out << int(x);
    else out << x;
  }, v.value);
  return out;
}

KVUi::Value makeParamValue(std::int64_t n, const VParam* p) {
  if (packed_vparam_value_holder::fits(n, p)) return KVUi::Value(packed_vparam_value_holder(n, p));
  return KVUi::Value(vparam_value_holder(n, p));
}

// Looks for both holders, as makeParamValue picks one by whether the pair fits. n and p stay
// untouched when the answer is false.
bool paramValueOf(const KVUi::Value& v, std::int64_t& n, const VParam*& p) {
  if (auto* h = v.get<packed_vparam_value_holder>()) {
    n = h->value();
    p = h->param();
    return true;
  }
  if (auto* h = v.get<vparam_value_holder>()) {
    n = h->value();
    p = h->param();
    return true;
  }
  return false;
}

void VParamModel::store(const KVUi::Value& v) {
  if (auto* other = v.get<VParam*>()) {
    param().set((*other)->get());
    return;
  }
  if (auto* other = v.get<const VParam*>()) {
    param().set((*other)->get());
    return;
  }
  if (auto* n = v.get<std::int64_t>()) {
    storeNumber(*n);
    return;
  }
  if (auto* pv = v.get<ParamValue>()) {
    param().set(pv->value);
    return;
  }
  const std::string text = v.toString();
  std::istringstream in(text);
  // Reading goes into a copy, so a failed read leaves the parameter as it was.
  Value parsed = param().get();
  if (param().read(in, parsed).fail()) {
    // Empty text that cannot be read resets the parameter to its default; other unreadable text
    // throws and changes nothing.
    if (!text.empty()) throw KVLib::bad_lexical_cast(text);
    param().set(param().defaultValue());
    return;
  }
  param().set(parsed);
}

std::int64_t VParamModel::minimum() const { return toInt(param().range().minimum, steps()); }
std::int64_t VParamModel::maximum() const { return toInt(param().range().maximum, steps()); }
std::int64_t VParamModel::defaultNumber() const { return toInt(param().defaultValue(), steps()); }
std::int64_t VParamModel::number() const { return toInt(param().get(), steps()); }

void VParamModel::storeNumber(std::int64_t n) { param().set(fromInt(n, param().defaultValue(), steps())); }

KVUi::Stepping VParamModel::stepping() const {
  switch (param().range().kind) {
    case Range::Continuous: return {1, 1};
    case Range::Enumeration: return {2, 1};
    default: return {0, 1};
  }
}

} // namespace KVPlug::Uix
