// Host parameters over typed values: ParameterImpl owns a VParam implementation (or a
// call_wrapper that finds a VParam at each call) and forwards to it, with an identifier made
// once from the name; WrapParamAsParameter binds a typed field by reference; and
// WrapVParamAsParameter offers a VParam that lives elsewhere.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/param/parameter.h>
#include <kvplug/param/typed/identifier.h>
#include <kvplug/param/typed/vparamimpl.h>

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace KVPlug {

template <typename V>
class ParameterImpl : public Parameter {
public:
  using Group = ParameterGroup;

  // The identifier comes from the name the held implementation reports now and stays.
  explicit ParameterImpl(V&& impl, KVLib::Ref<Group> group = {})
      : Parameter(std::move(group)), param(std::move(impl)), id(makeId(target().name())) {}
  // An identifier chosen by the caller, for names that would give two parameters one.
  ParameterImpl(V&& impl, KVLib::Ref<Group> group, std::string identifier)
      : Parameter(std::move(group)), param(std::move(impl)), id(std::move(identifier)) {}

  static std::string makeId(std::string_view name) { return makeParameterId(name); }

  std::string_view identifier() const override { return id; }
  void assigned(int) override {}

  std::string_view name() const override { return target().name(); }
  void set(const Value& v) override { target().set(v); }
  Value get() const override { return target().get(); }
  Value defaultValue() const override { return target().defaultValue(); }
  Range range() const override { return target().range(); }
  Value fromNormalized(double x) const override { return target().fromNormalized(x); }
  double toNormalized(const Value& v) const override { return target().toNormalized(v); }
  std::istream& read(std::istream& in, Value& v) const override { return target().read(in, v); }
  std::ostream& write(std::ostream& out, const Value& v) const override { return target().write(out, v); }

  V param;
  const std::string id;

protected:
  const VParam& target() const {
    if constexpr (std::is_base_of_v<VParam, V>) return param;
    else return param.resolve();
  }
  VParam& target() {
    if constexpr (std::is_base_of_v<VParam, V>) return param;
    else return param.resolve();
  }
};

// A typed field of a model object offered to the host.
template <typename P, typename V = _VParamImpl<P, P&, void>>
class WrapParamAsParameter : public ParameterImpl<V> {
public:
  WrapParamAsParameter(P& value, std::string name, ParameterGroup* group = nullptr)
      : ParameterImpl<V>(V(value, std::move(name)), KVLib::Ref<ParameterGroup>(group)) {}
  WrapParamAsParameter(P& value, std::string name, ParameterGroup* group, std::string identifier)
      : ParameterImpl<V>(V(value, std::move(name)), KVLib::Ref<ParameterGroup>(group),
                         std::move(identifier)) {}
};

// A VParam owned by somebody else (an effect's parameter), which must outlive this object. Its
// identifier is the VParam's name as it is at each call.
class WrapVParamAsParameter : public Parameter {
public:
  explicit WrapVParamAsParameter(VParam& target) noexcept : param(&target) {}

  // The VParam's name, spaces included.
  std::string_view identifier() const override { return param->name(); }
  // Passed on when the VParam keeps its own host index (AssignableAutomation).
  void assigned(int hostIndex) override;

  std::string_view name() const override { return param->name(); }
  void set(const Value& v) override { param->set(v); }
  Value get() const override { return param->get(); }
  Value defaultValue() const override { return param->defaultValue(); }
  Range range() const override { return param->range(); }
  Value fromNormalized(double x) const override { return param->fromNormalized(x); }
  double toNormalized(const Value& v) const override { return param->toNormalized(v); }
  std::istream& read(std::istream& in, Value& v) const override { return param->read(in, v); }
  std::ostream& write(std::ostream& out, const Value& v) const override { return param->write(out, v); }

  VParam* const param;
};

} // namespace KVPlug
