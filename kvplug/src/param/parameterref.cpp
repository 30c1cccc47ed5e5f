#include <kvplug/param/parameterref.h>

#include <kvlib/text/lexical.h>
#include <kvplug/param/units.h>

#include <cmath>
#include <istream>
#include <mutex>
#include <ostream>

namespace KVPlug {

namespace {

// What an index without a parameter object converts through: a plain float over the int32
// range. As floats its ends are -2^31 and 2^31.
class FallbackParam final : public VParam {
public:
  static constexpr float minimum = -2147483648.0f;
  static constexpr float maximum = 2147483648.0f;

  static float clamp(float x) noexcept {
    if (!(x >= minimum)) return minimum;  // NaN too
    return x > maximum ? maximum : x;
  }
  static float toFloat(const Value& v) {
    return std::visit([](auto x) { return float(x); }, v);
  }

  std::string_view name() const override { return {}; }
  void set(const Value& v) override { m_value = clamp(toFloat(v)); }
  Value get() const override { return m_value; }
  Value defaultValue() const override { return 0.0f; }
  KVPlug::Range range() const override { return {minimum, maximum, 0.0f, 0, KVPlug::Range::Continuous}; }
  Value fromNormalized(double x) const override {
    if (!(x >= 0)) x = 0;
    if (x > 1) x = 1;
    return float(x * 4294967296.0) - 2147483648.0f;
  }
  double toNormalized(const Value& v) const override {
    double x = double(clamp(toFloat(v)) - minimum) / 4294967296.0;
    return x < 0 ? 0 : x > 1 ? 1 : x;
  }
  std::istream& read(std::istream& in, Value& v) const override {
    float x = 0;
    in >> x;
    v = clamp(x);
    return in;
  }
  std::ostream& write(std::ostream& out, const Value& v) const override {
    return plain_type::write(out, clamp(toFloat(v)));
  }

private:
  float m_value = 0;
};

// Paths with an object hold the plug-in mutex, as every other parameter access does: the
// audio thread changes values under it.
std::lock_guard<PluginMutex> hold(ParameterHost* plugin) {
  return std::lock_guard<PluginMutex>(plugin->mutex);
}

} // namespace

ParameterRef::ParameterRef(ParameterHost& plugin, int index)
    : plugin(&plugin), index(index), holder(plugin.parameter(index)) {
  parameter = holder.get();
}

KVPlug::Range ParameterRef::range() const {
  if (!parameter) return {0.0, 1.0, 0.0, 100, KVPlug::Range::Continuous};
  auto lock = hold(plugin);
  return parameter->range();
}

std::string ParameterRef::name(int style) const {
  if (!parameter) return plugin->hostParameterHandler().name(index, style);
  auto lock = hold(plugin);
  return parameterName(*parameter, style);
}

double ParameterRef::normalized() const {
  if (!parameter) return plugin->parameterNormalized(index);
  auto lock = hold(plugin);
  return parameter->getNormalized();
}

double ParameterRef::defaultNormalized() const {
  if (!parameter) return 0.0;
  auto lock = hold(plugin);
  return parameter->defaultNormalized();
}

void ParameterRef::setNormalized(double x) { plugin->setParameterNormalized(index, x); }

Value ParameterRef::value() const {
  if (!parameter) return plugin->parameterNormalized(index);
  auto lock = hold(plugin);
  return parameter->get();
}

void ParameterRef::set(const Value& v) {
  double x;
  if (parameter) {
    auto lock = hold(plugin);
    x = parameter->toNormalized(v);
  } else {
    x = FallbackParam().toNormalized(v);
  }
  plugin->setParameterNormalized(index, x);
}

std::string ParameterRef::text() const {
  if (!parameter) return plugin->hostParameterHandler().text(index);
  auto lock = hold(plugin);
  return parameter->toString(parameter->get());
}

void ParameterRef::setText(std::string_view text) {
  if (!parameter) {
    plugin->setParameterNormalizedQuietly(index, KVLib::parseDouble(text));
    return;
  }
  auto lock = hold(plugin);
  parameter->set(parameter->fromString(text));
}

double ParameterRef::fromString(std::string_view text) const {
  if (!parameter) {
    FallbackParam f;
    return f.toNormalized(f.fromString(text));
  }
  auto lock = hold(plugin);
  return parameter->toNormalized(parameter->fromString(text));
}

Value ParameterRef::parse(std::string_view text) const {
  if (!parameter) return FallbackParam().fromString(text);
  auto lock = hold(plugin);
  return parameter->fromString(text);
}

double ParameterRef::toNormalized(const Value& v) const {
  if (!parameter) return FallbackParam().toNormalized(v);
  auto lock = hold(plugin);
  return parameter->toNormalized(v);
}

Value ParameterRef::fromNormalized(double x) const {
  if (!parameter) return FallbackParam().fromNormalized(x);
  auto lock = hold(plugin);
  return parameter->fromNormalized(x);
}

std::string ParameterRef::toString(const Value& v) const {
  if (!parameter) return FallbackParam().toString(v);
  auto lock = hold(plugin);
  return parameter->toString(v);
}

std::string ParameterRef::toString(double normalized) const {
  if (!parameter) {
    FallbackParam f;
    return f.toString(f.fromNormalized(normalized));
  }
  auto lock = hold(plugin);
  return parameter->toString(parameter->fromNormalized(normalized));
}

ParameterGroupPtr ParameterRef::group() const {
  if (!parameter) return plugin->hostParameterHandler().group(index);
  return parameter->group;
}

} // namespace KVPlug
