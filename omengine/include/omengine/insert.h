// A sound's insert effect: its type, the one or two unit parameters the modulation matrix
// drives as inputs X and Y, and the typed amounts of those inputs.
#pragma once

#include <omengine/fxwrapper.h>

#include <kvplug/param/enumtext.h>
#include <kvplug/param/vparam.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace OMEngine {

class Insert : public FXWrapper {
public:
  enum class Type : std::int32_t {
    None = 0, AlienWah, AutoPan, Bassline, Bitcrusher, Chorus, Compressor, Distortion, Flanger, Gloubi,
    Phaser, Saturation, Shine, StereoEnhancer, Tremolo
  };

  // std::out_of_range for a value outside the list.
  static std::string_view typeName(Type type);
  // The unit kind an insert of the type holds; std::invalid_argument "Bad fx type" outside it.
  static std::int32_t kindOf(Type type);

  // "Bad fx type" before anything is built; a Tremolo starts with Dry 0.
  explicit Insert(Type type = Type::None);
  Insert(Insert&& o) noexcept;
  Insert(const Insert& o);
  Insert& operator=(Insert&& o) noexcept;
  Insert& operator=(const Insert& o);
  ~Insert() override = default;

  // A new unit of the new type's kind, from its defaults (Wet and Dry are not carried over);
  // nothing for the same type, and an invalid type leaves the insert as it was.
  void setType(Type type);
  Type type() const noexcept { return m_type; }

  // 0 without an effect, else 1 or 2: the inputs the type offers.
  std::size_t paramCount() const;
  // The unit's parameter named by the type's input i, or the placeholder "<none>" past the
  // count.
  KVPlug::VParam& param(std::size_t i);
  KVPlug::VParam& firstParam() { return param(0); }
  KVPlug::VParam& secondParam() { return param(1); }
  // A new typed amount of input i, owned by the caller (every call its own, so plug-in
  // instances never share one value); a placeholder "<none>" past the count.
  std::unique_ptr<KVPlug::VParam> inputParam(std::size_t i) const;

  // Range 0..100 percent holding 0; writes to it change nothing.
  static KVPlug::VParam& placeholder();

  friend bool operator==(const Insert& a, const Insert& b) {
    return static_cast<const FXWrapper&>(a) == static_cast<const FXWrapper&>(b);
  }

private:
  Type m_type;
};

// The names of inputs X and Y of an insert type (Y empty when it has one input);
// std::out_of_range for "<none>" and values outside the list.
std::pair<std::string_view, std::string_view> insertInputNames(Insert::Type type);
// A new typed amount of input i (0 or 1) of the type, owned by the caller; null for a type or
// input without one.
std::unique_ptr<KVPlug::VParam> makeInsertInput(Insert::Type type, std::size_t i);

} // namespace OMEngine

template <>
struct KVPlug::enum_names<OMEngine::Insert::Type> {
  static constexpr std::array<std::string_view, 15> names = {
      "<none>", "AlienWah", "AutoPan", "Bassline", "Bitcrusher", "Chorus", "Compressor", "Distortion",
      "Flanger", "Gloubi", "Phaser", "Saturation", "Shine", "StereoEnhancer", "Tremolo"};
};

inline std::string_view OMEngine::Insert::typeName(Type type) {
  return KVPlug::enumName(std::size_t(std::int32_t(type)), KVPlug::enum_names<Type>::names);
}
