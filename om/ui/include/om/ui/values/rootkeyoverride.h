// The value a cell's root-key control shows: the effective root key (-1 none) and whether the
// cell overrides its wave's root or fine tune. Its text is the key's text followed by "*" when
// overridden; two values are equal when their keys are, whatever the mark.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace OM::Ui {

struct RootKeyOverride {
  std::int8_t key = -1;
  bool overridden = false;

  constexpr RootKeyOverride() noexcept = default;
  constexpr explicit RootKeyOverride(std::int64_t k, bool o = false) noexcept : key(std::int8_t(k)), overridden(o) {}
  constexpr explicit operator std::int64_t() const noexcept { return key; }

  friend constexpr bool operator==(const RootKeyOverride& a, const RootKeyOverride& b) noexcept { return a.key == b.key; }
  friend std::ostream& operator<<(std::ostream& out, const RootKeyOverride& v);
};

// RootKeyOverride as a typed parameter of the number models: -1 to 127, default 0, keys written
// and read as note names or numbers under the thread's key display settings.
struct RootKeyOverrideParam {
  using storage_type = RootKeyOverride;
  using traits_type = RootKeyOverride;
  static constexpr bool bounded = true;
  static constexpr RootKeyOverride minimum{-1}, maximum{127}, initial{0};

  static constexpr RootKeyOverride limited(RootKeyOverride v) noexcept {
    return RootKeyOverride(v.key < -1 ? -1 : v.key, v.overridden);
  }
  static std::ostream& write(std::ostream& out, const RootKeyOverride& v);
  // One word; a trailing "*" (the mark of the shown text) is ignored, so committing the text as
  // shown keeps the key. An empty word or "no" reads as none.
  static std::istream& read(std::istream& in, RootKeyOverride& v);
};

} // namespace OM::Ui
