// Helpers that the typed-value tests of every library share: values held in one alternative, a
// value's number with its alternative, the message of an expected exception, and a value type
// bound afresh for each question, as an editor or a settings page binds it.
#pragma once

#include <kvplug/param/typed/vparamimpl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace ValueTest {

inline KVPlug::Value i8(int v) { return KVPlug::Value(std::in_place_type<std::int8_t>, std::int8_t(v)); }
inline KVPlug::Value u8(int v) { return KVPlug::Value(std::in_place_type<std::uint8_t>, std::uint8_t(v)); }
inline KVPlug::Value u16(int v) { return KVPlug::Value(std::in_place_type<std::uint16_t>, std::uint16_t(v)); }
inline KVPlug::Value u64(std::uint64_t v) { return KVPlug::Value(std::in_place_type<std::uint64_t>, v); }

// "5@1": the number and the alternative that holds it, so that 5 as a byte and 5 as a float differ.
inline std::string text(const KVPlug::Value& v) {
  return std::visit([](auto x) { return std::to_string(x); }, v) + "@" + std::to_string(v.index());
}

// What f throws as an E, or "<no exception>".
template <typename E, typename F>
std::string message(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no exception>";
}

template <typename P>
struct Probe {
  static KVPlug::Range range() {
    P p;
    return KVPlug::_VParamImpl<P, P&>(p, "").range();
  }
  static KVPlug::Value defaultValue() {
    P p;
    return KVPlug::_VParamImpl<P, P&>(p, "").defaultValue();
  }
  static std::string write(const KVPlug::Value& v) {
    P p;
    return KVPlug::_VParamImpl<P, P&>(p, "").toString(v);
  }
  static KVPlug::Value read(std::string_view t) {
    P p;
    return KVPlug::_VParamImpl<P, P&>(p, "").fromString(t);
  }
  static void set(const KVPlug::Value& v) {
    P p;
    KVPlug::_VParamImpl<P, P&>(p, "").set(v);
  }
};

} // namespace ValueTest
