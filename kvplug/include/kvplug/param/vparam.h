// The type-erased parameter value every editor control, preset, setting and host parameter goes
// through: Value (the numeric variant), Range and the VParam interface with its text helpers.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

namespace KVPlug {

// The alternatives keep this order: code elsewhere stores and compares their indexes.
using Value = std::variant<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t, std::uint32_t,
                           std::int64_t, std::uint64_t, float, double>;

struct Range {
  enum Kind : std::int32_t { Continuous = 0, Integer = 1, Enumeration = 2, Boolean = 3 };

  Value minimum;
  Value maximum;
  Value defaultValue;
  // The number of steps of a stepped parameter, else the resolution a host should offer.
  std::int32_t steps = 0;
  std::int32_t kind = Continuous;
};

class VParam {
public:
  virtual ~VParam() = default;

  // May contain blanks and any byte.
  virtual std::string_view name() const = 0;
  // Converts to the parameter's own type and clamps to its bounds.
  virtual void set(const Value& v) = 0;
  virtual Value get() const = 0;
  virtual Value defaultValue() const = 0;
  virtual Range range() const = 0;
  virtual Value fromNormalized(double x) const = 0;
  virtual double toNormalized(const Value& v) const = 0;
  // Parses into v without storing it. The base reads a plain number of get()'s type; 8-, 16-
  // and 32-bit signed values come back as the int32 alternative.
  virtual std::istream& read(std::istream& in, Value& v) const;
  // The base prints a plain number; 8- and 16-bit values as numbers, never as characters.
  virtual std::ostream& write(std::ostream& out, const Value& v) const;

  std::string toString(const Value& v) const;
  // Throws KVLib::bad_lexical_cast naming the text when the reader converted nothing.
  Value fromString(std::string_view text) const;
  void setNormalized(double x) { set(fromNormalized(x)); }
  double getNormalized() const { return toNormalized(get()); }
  double defaultNormalized() const { return toNormalized(defaultValue()); }
};

} // namespace KVPlug
