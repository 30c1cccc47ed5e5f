// Effect units: the one object through which the engine's effect slots, the effect editor, host
// automation and the effect presets own and configure an effect. A unit is created by its kind
// number, holds the effect (which holds the settings) and a fixed, ordered table of typed
// parameters bound to the effect's fields: parameter 0 is "Wet", 1 is "Dry", the effect's own
// follow. Parameters are reached by index or by name (ASCII, letters in either case), presets
// store values by parameter name. The absence of an effect is the shared empty unit, kind 23,
// never a null pointer; it ignores every write, so no slot can leak its values into another.
//
// A unit has no lock: its callers serialise access (the plug-in mutex). Only the first creation
// of the shared empty unit is guarded.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvlib/core/refcount.h>
#include <kvlib/settings/inifile.h>
#include <kvplug/fx/effect.h>
#include <kvplug/param/dataadaptor.h>
#include <kvplug/param/vparam.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace KVPlug::FX {

class Unit : public KVLib::RefCountedT<int, int>, public KVLib::ModCounted {
public:
  class Preset;
  class Empty;
  class _Params;
  template <typename E>
  class Impl;

  static constexpr std::int32_t kindCount = 24;
  static constexpr std::int32_t emptyKind = 23;

  // Kinds 0..22 give a new unit, 23 the shared empty unit; std::runtime_error "No such effect
  // type" for any other.
  static std::shared_ptr<Unit> create(std::uint32_t kind);
  // The name presets store a kind under ("AlienWah" .. "Tremolo", "<none>" for 23);
  // std::out_of_range beyond 23.
  static std::string_view kindName(std::int32_t kind);
  // The kind of a kind name, exactly; std::invalid_argument "Could not match input: " and the
  // text for none.
  static std::int32_t kindOf(std::string_view name);
  // The kinds as lists show them: no effect first, then the effects in kind order.
  using KindList = KVLib::enum_index<std::int32_t, 23, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                     18, 19, 20, 21, 22>;

  ~Unit() override;
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  const std::string& name() const noexcept { return m_name; }
  std::int32_t kind() const noexcept { return m_kind; }
  std::size_t paramCount() const noexcept { return m_paramCount; }

  virtual Effect& effect() noexcept = 0;
  virtual const Effect& effect() const noexcept = 0;

  // std::invalid_argument "No such param: #" and the index when i ≥ paramCount.
  VParam& param(std::size_t i);
  const VParam& param(std::size_t i) const;
  // The long description, often empty; std::runtime_error "Bad param index" past the table.
  virtual const std::string& paramDescription(std::size_t i) const = 0;

  // Only the convolution reverb has one: its impulse file ("Filename", type 0). The others
  // throw std::out_of_range "No such param" for every index.
  virtual std::size_t numTextParams() const noexcept { return 0; }
  virtual void setTextParam(std::size_t i, std::string_view text);
  virtual std::string_view textParam(std::size_t i) const;
  virtual std::string_view textParamName(std::size_t i) const;
  virtual std::int32_t textParamType(std::size_t i) const;

  // The first parameter whose name equals `name` with ASCII letters compared in either case
  // (the classic locale's lowering, whatever the user's locale); null for none.
  VParam* findParam(std::string_view name) noexcept;
  const VParam* findParam(std::string_view name) const noexcept;
  // std::invalid_argument "No such param: " and the name for none.
  VParam& param(std::string_view name);

  VParam& firstParam() { return param(std::size_t(0)); }
  VParam& secondParam() { return param(std::size_t(1)); }

  // A new unit of this kind with the same parameter values (not the text parameters); the
  // shared empty unit clones to itself.
  std::shared_ptr<Unit> clone() const;
  // Same kind, count and name, and every parameter the same object or of an equal value (text
  // parameters not compared).
  friend bool operator==(const Unit& a, const Unit& b);

  // The preset's text parameters first, then its values by name; names that match nothing and
  // values a parameter refuses are skipped. The preset's kind is not looked at.
  void applyPreset(const Preset& preset);

protected:
  Unit(std::int32_t kind, std::string name, std::size_t paramCount);
  virtual VParam& tableParam(std::size_t i) = 0;

private:
  friend class Preset;
  // As create, but kind 23 gives a private, writable empty unit (presets of "<none>").
  static std::shared_ptr<Unit> createWritable(std::uint32_t kind);

  std::string m_name;
  std::int32_t m_kind;
  std::size_t m_paramCount;
};

// The stored state of a unit: its kind, parameter values by name and text parameters by name.
class Unit::Preset {
public:
  using Values = std::unordered_map<std::string, Value>;
  using Texts = std::unordered_map<std::string, std::string>;

  // Kind 23, nothing stored.
  Preset() = default;
  // A snapshot: every parameter's value and every text parameter's text.
  explicit Preset(const Unit& unit);
  // Built against a new unit of the kind: texts whose name matches a parameter (its own
  // name first, else in another letter case) are read and stored as that parameter would
  // store them, under its own name; every parameter not named gets a new unit's value; each
  // value is kept as its text form reads back, so that the preset's texts read as the same
  // preset. Text parameters are taken by exact name. Unit factory and text reader errors pass
  // to the caller. Entries that name no parameter are kept with the texts, to be written back.
  Preset(std::int32_t kind, const Texts& texts);

  std::int32_t kind() const noexcept { return m_kind; }

  // The texts of every parameter of the kind, each value passed through a real parameter and
  // written in its unit's text form, after the text parameters. std::out_of_range "invalid
  // unordered_map<K, T> key" when a parameter has no value; out keeps what was inserted.
  Texts& toTexts(Texts& out) const;

  // The preset document: "Type" in "Global", every parameter's text under its name in
  // "Parameters" (entries the kind does not know as they were read).
  void writePreset(KVLib::IniFile& doc) const;
  // Builds a new preset from the document and takes it as a whole; "Type" defaults to
  // "<none>". A type name not in the list, or a text a parameter refuses, throws and leaves the
  // preset as it was.
  void readPreset(const KVLib::IniFile& doc);

  // Kinds and values compared; the text parameters are not.
  friend bool operator==(const Preset& a, const Preset& b) { return a.m_kind == b.m_kind && a.values == b.values; }

  Values values;
  Texts texts;

private:
  std::int32_t m_kind = emptyKind;
};

} // namespace KVPlug::FX

namespace KVPlug::FX {
// The adaptor of the effect preset stores.
const SimpleInitFileDataAdaptor<Unit::Preset>& unitPresetAdaptor();
} // namespace KVPlug::FX

template <>
struct KVPlug::IniPreset<KVPlug::FX::Unit::Preset> {
  static FX::Unit::Preset make() { return {}; }
  static void read(const KVLib::IniFile& doc, FX::Unit::Preset& p) { p.readPreset(doc); }
  static void write(KVLib::IniFile& doc, const FX::Unit::Preset& p) { p.writePreset(doc); }
  static bool equal(const FX::Unit::Preset& a, const FX::Unit::Preset& b) { return a == b; }
};
