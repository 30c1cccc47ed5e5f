#include <kvplug/param/parameterref.h>

#include <kvlib/text/lexical.h>

#include <mutex>
#include <variant>

namespace KVPlug {

namespace {

// Without an object the plain value is the normalised value, limited to 0..1 (NaN gives 0).
double unit(double x) noexcept { return x > 0 ? (x < 1 ? x : 1.0) : 0.0; }

double asDouble(const Value& v) {
  return std::visit([](auto x) { return double(x); }, v);
}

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
    x = unit(asDouble(v));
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
  if (!parameter) return unit(plugin->hostParameterHandler().parseValue(index, text));
  auto lock = hold(plugin);
  return parameter->toNormalized(parameter->fromString(text));
}

Value ParameterRef::parse(std::string_view text) const {
  if (!parameter) return unit(plugin->hostParameterHandler().parseValue(index, text));
  auto lock = hold(plugin);
  return parameter->fromString(text);
}

double ParameterRef::toNormalized(const Value& v) const {
  if (!parameter) return unit(asDouble(v));
  auto lock = hold(plugin);
  return parameter->toNormalized(v);
}

Value ParameterRef::fromNormalized(double x) const {
  if (!parameter) return unit(x);
  auto lock = hold(plugin);
  return parameter->fromNormalized(x);
}

std::string ParameterRef::toString(const Value& v) const {
  if (!parameter) return plugin->hostParameterHandler().text(index, unit(asDouble(v)));
  auto lock = hold(plugin);
  return parameter->toString(v);
}

std::string ParameterRef::toString(double normalized) const {
  if (!parameter) return plugin->hostParameterHandler().text(index, unit(normalized));
  auto lock = hold(plugin);
  return parameter->toString(parameter->fromNormalized(normalized));
}

ParameterGroupPtr ParameterRef::group() const {
  if (!parameter) return plugin->hostParameterHandler().group(index);
  return parameter->group;
}

} // namespace KVPlug
