// AudioPlugin::ParameterRef: the per-call handle through which the format wrappers read and
// write one host parameter. An index without a parameter object answers through the handler:
// its value is the stored normalised value itself (range 0..1, default 0), written and read
// back as the handler's plain number, so a host shows and stores what it set.
#pragma once

#include <kvplug/param/parameter.h>

#include <string>
#include <string_view>

namespace KVPlug {

class ParameterRef {
public:
  // Looks the index's object up (a counted reference, the index checked by the plug-in).
  ParameterRef(ParameterHost& plugin, int index);
  // Does not own p.
  ParameterRef(ParameterHost& plugin, int index, Parameter* p) noexcept : plugin(&plugin), index(index), parameter(p) {}
  ParameterRef(ParameterHost& plugin, int index, ParameterPtr p) noexcept
      : plugin(&plugin), index(index), parameter(p.get()), holder(std::move(p)) {}

  KVPlug::Range range() const;
  std::string name(int style) const;
  std::string idName() const { return name(NameWithIdPrefix); }
  std::string fullName() const { return name(NameWithGroup); }
  double normalized() const;
  double defaultNormalized() const;
  // Both go to the plug-in's setParameterNormalized, which informs listeners and the host hook.
  void setNormalized(double x);
  void set(const Value& v);
  Value value() const;
  std::string text() const;
  // Stores the text's value without informing anybody.
  void setText(std::string_view text);
  double fromString(std::string_view text) const;
  Value parse(std::string_view text) const;
  double toNormalized(const Value& v) const;
  Value fromNormalized(double x) const;
  std::string toString(const Value& v) const;
  std::string toString(double normalized) const;
  ParameterGroupPtr group() const;

  ParameterHost* plugin;
  int index;
  Parameter* parameter = nullptr;
  ParameterPtr holder;
};

} // namespace KVPlug
