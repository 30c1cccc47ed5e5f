// One row of a sound's modulation matrix, and the parameter view of one of its two amounts,
// through which the editor, host automation and presets edit it in its destination's unit.
#pragma once

#include <omengine/curveref.h>
#include <omengine/modulation.h>

#include <kvlib/core/refcount.h>
#include <kvplug/param/vparam.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <array>
#include <utility>

namespace KVLib {
class IniFile;
}

namespace OMEngine {

class SoundParameters;

namespace Modulation {

inline constexpr std::size_t matrixSize = 16;

// The sound's current value of the field a destination modulates, in that field's type (the
// start's in its current alternative); none for destinations without a field.
std::optional<KVPlug::Value> baseValue(Dest destination, const SoundParameters& sound);

class Entry {
public:
  // Both curves the shared linear curve.
  Entry();
  // std::out_of_range "invalid array<T, N> subscript" for a source or destination outside its
  // list.
  Entry(Source source, Dest destination, float amount, bool frozen);
  // A user-drawn curve is copied, a preset-shaped one shared.
  Entry(const Entry& o);
  Entry& operator=(const Entry& o);

  // Curves by content; alwaysActive takes no part.
  friend bool operator==(const Entry& a, const Entry& b);
  // Rows trade member by member: the curves' references move, no curve is copied or freed (the
  // trade of an edit under the plug-in's lock).
  friend void swap(Entry& a, Entry& b) noexcept {
    using std::swap;
    swap(a.source, b.source);
    swap(a.via, b.via);
    swap(a.sourceCurve, b.sourceCurve);
    swap(a.viaCurve, b.viaCurve);
    swap(a.destination, b.destination);
    swap(a.amount, b.amount);
    swap(a.amountVia, b.amountVia);
    swap(a.frozen, b.frozen);
    swap(a.enabled, b.enabled);
    swap(a.additive, b.additive);
    swap(a.alwaysActive, b.alwaysActive);
  }
  bool isActive() const noexcept;
  bool isDefault() const;

  // A whole matrix as modulation-preset keys (see modpreset.h).
  static void readPresets(std::array<Entry, matrixSize>& rows, const KVLib::IniFile& doc);
  static void writePresets(const std::array<Entry, matrixSize>& rows, KVLib::IniFile& doc);

  Source source{};
  Source via{};
  KVLib::Ref<ModCurve> sourceCurve;
  KVLib::Ref<ModCurve> viaCurve;
  Dest destination = Dest::None;
  float amount = 0;
  float amountVia = 0;
  bool frozen = false;
  bool enabled = true;
  bool additive = false;
  bool alwaysActive = false;
};

// A view of one amount of one row; its owner gives the rows and the sound whose insert and
// starts the amount may refer to.
class ModParam : public KVPlug::VParam {
public:
  enum Member : std::int32_t { Amount = 0, AmountVia = 1 };
  // (member, index), as the editor identifies the parameter.
  using Key = std::pair<std::int32_t, std::uint64_t>;

  ModParam(std::uint64_t index, std::int32_t member) noexcept : index(index), member(member) {}
  explicit ModParam(Key key) noexcept : index(key.second), member(key.first) {}

  Key key() const noexcept { return {member, index}; }
  Entry& entry() { return entries()[index]; }
  const Entry& entry() const { return const_cast<ModParam*>(this)->entries()[index]; }
  // The curve of the viewed amount (source curve for the amount, via curve for the via amount).
  KVLib::Ref<ModCurve> curve() const;
  void setCurve(KVLib::Ref<ModCurve> curve);

  std::string_view name() const override { return "Dest"; }
  void set(const KVPlug::Value& v) override;
  KVPlug::Value get() const override;
  KVPlug::Value defaultValue() const override;
  KVPlug::Range range() const override;
  KVPlug::Value fromNormalized(double x) const override;
  double toNormalized(const KVPlug::Value& v) const override;
  std::istream& read(std::istream& in, KVPlug::Value& v) const override;
  std::ostream& write(std::ostream& out, const KVPlug::Value& v) const override;

  virtual SoundParameters* soundParameters() const = 0;
  virtual Entry* entries() const = 0;

  std::uint64_t index;
  std::int32_t member;

private:
  float& amount() const;
};

class SimpleModParam final : public ModParam {
public:
  SimpleModParam(std::string name, SoundParameters* sound, Entry* matrix, std::uint64_t index, std::int32_t member)
      : ModParam(index, member), m_name(std::move(name)), sound(sound), matrix(matrix) {}
  SimpleModParam(std::string name, SoundParameters* sound, Entry* matrix, Key key)
      : ModParam(key), m_name(std::move(name)), sound(sound), matrix(matrix) {}

  std::string_view name() const override { return m_name; }
  SoundParameters* soundParameters() const override { return sound; }
  Entry* entries() const override { return matrix; }

private:
  std::string m_name;

public:
  SoundParameters* sound;
  Entry* matrix;
};

} // namespace Modulation
} // namespace OMEngine
