// The number model of a parameter that holds one of several kinds of value (the start offset:
// a time, a percentage of the sample, a percentage of the root key's cycle or a frame count).
// Every operation reads the parameter again and works in the kind it holds now, so a dial over
// it changes its range, steps and text when the kind changes, without being rebuilt. The kinds'
// integer views are their own models' (×100 for times and percentages, frames as they are); one
// step is one unit of that view. UI thread only.
#pragma once

#include <kvplug/param/typed/variant.h>
#include <kvplug/uix/parammodel.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

namespace KVPlug::Uix {

// V: a KVPlug::VariantParam. W: get() yields V's storage value, set(value) writes one.
template <typename V, typename W>
class VariantParamModel : public KVUi::NumberModel {
public:
  using storage_type = typename V::storage_type;
  // The kinds' values differ in type: a kind switch that keeps the number (0 ms to 0 %) is
  // still a change for the models that poll.
  static constexpr bool pollsValues = true;

  explicit VariantParamModel(W wrapper) : m_wrapper(std::move(wrapper)) {}

  KVUi::Value value() const override {
    return on([&]<std::size_t I, typename A>(const storage_type& s) {
      return KVUi::Value(TypedValue<A>{std::get<I>(s)});
    });
  }
  KVUi::Value defaultValue() const override {
    return on([&]<std::size_t I, typename A>(const storage_type&) {
      return KVUi::Value(TypedValue<A>{ParamModelBase<A>::initial()});
    });
  }
  // In the current kind: a number of 250 is 250 ms in a time and 250 frames in a frame count.
  void store(const KVUi::Value& v) override {
    on([&]<std::size_t I, typename A>(const storage_type&) {
      write<I>(ParamModelBase<A>::fromValue(v));
      return 0;
    });
  }

  std::int64_t minimum() const override {
    return on([&]<std::size_t I, typename A>(const storage_type&) { return ParamModelBase<A>::minimum(); });
  }
  std::int64_t maximum() const override {
    return on([&]<std::size_t I, typename A>(const storage_type&) { return ParamModelBase<A>::maximum(); });
  }
  std::int64_t defaultNumber() const override {
    return on([&]<std::size_t I, typename A>(const storage_type&) {
      return ParamModelBase<A>::toInt(ParamModelBase<A>::initial());
    });
  }
  std::int64_t number() const override {
    return on([&]<std::size_t I, typename A>(const storage_type& s) {
      return ParamModelBase<A>::toInt(std::get<I>(s));
    });
  }
  KVUi::Value valueOf(std::int64_t n) const override {
    return on([&]<std::size_t I, typename A>(const storage_type&) {
      return KVUi::Value(TypedValue<A>{ParamModelBase<A>::fromInt(n)});
    });
  }
  void storeNumber(std::int64_t n) override {
    on([&]<std::size_t I, typename A>(const storage_type&) {
      write<I>(ParamModelBase<A>::fromInt(n));
      return 0;
    });
  }
  KVUi::Stepping stepping() const override {
    kind();
    return {0, 1};
  }

  // The kind held now; std::bad_variant_access when the parameter holds nothing.
  std::size_t kind() const {
    const storage_type s = m_wrapper.get();
    if (s.valueless_by_exception()) throw std::bad_variant_access();
    return s.index();
  }
  const W& wrapper() const noexcept { return m_wrapper; }

private:
  template <std::size_t I>
  void write(const std::variant_alternative_t<I, storage_type>& x) {
    m_wrapper.set(storage_type(std::in_place_index<I>, x));
  }

  // f.template operator()<I, A>(s) for the kind I that s holds, A its typed alternative.
  template <typename F>
  decltype(auto) on(F&& f) const {
    const storage_type s = m_wrapper.get();
    if (s.valueless_by_exception()) throw std::bad_variant_access();
    return dispatch<0>(s, f);
  }
  template <std::size_t I, typename F>
  static decltype(auto) dispatch(const storage_type& s, F& f) {
    using A = typename V::template alternative<I>;
    if constexpr (I + 1 == V::count) {
      return f.template operator()<I, A>(s);
    } else {
      if (s.index() == I) return f.template operator()<I, A>(s);
      return dispatch<I + 1>(s, f);
    }
  }

  W m_wrapper;
};

} // namespace KVPlug::Uix
