// Zero-terminated text helpers written once for char, wchar_t, char16_t and char32_t:
// bounded copy, comparison and search, with variants that fold ASCII letters only.
// Code units compare as unsigned values.
#pragma once

#include <concepts>
#include <cstddef>
#include <type_traits>

namespace KVLib {

template <class C>
concept CharUnit = std::same_as<C, char> || std::same_as<C, wchar_t> || std::same_as<C, char16_t> ||
                   std::same_as<C, char32_t>;

namespace detail {

template <CharUnit C>
constexpr auto unitValue(C c) noexcept { return static_cast<std::make_unsigned_t<C>>(c); }

// "A" to "Z" become "a" to "z"; nothing else changes, whatever the locale.
template <CharUnit C>
constexpr auto foldedValue(C c) noexcept {
  auto u = unitValue(c);
  return (u >= 0x41 && u <= 0x5A) ? static_cast<decltype(u)>(u + 0x20) : u;
}

template <bool Fold, CharUnit C>
constexpr int compareUnits(const C* a, const C* b, std::size_t n) noexcept {
  for (; n > 0; --n, ++a, ++b) {
    const auto x = Fold ? foldedValue(*a) : unitValue(*a);
    const auto y = Fold ? foldedValue(*b) : unitValue(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

template <bool Fold, CharUnit C>
constexpr const C* findUnits(const C* text, const C* needle, std::size_t n) noexcept {
  if (*text == 0) return nullptr;
  if (n == 0) return text;
  for (; *text != 0; ++text)
    if (compareUnits<Fold>(text, needle, n) == 0) return text;
  return nullptr;
}

} // namespace detail

// First occurrence of unit in text; searching for zero finds the terminator; null when absent.
template <CharUnit C>
constexpr const C* findChar(const C* text, std::type_identity_t<C> unit) noexcept {
  for (;; ++text) {
    if (*text == unit) return text;
    if (*text == 0) return nullptr;
  }
}
template <CharUnit C>
constexpr C* findChar(C* text, std::type_identity_t<C> unit) noexcept {
  return const_cast<C*>(findChar(static_cast<const C*>(text), unit));
}

// -1, 0 or 1 by the first differing unit; equal at a common terminator or after n units.
template <CharUnit C>
constexpr int compareCString(const C* a, const std::type_identity_t<C>* b) noexcept {
  return detail::compareUnits<false>(a, b, static_cast<std::size_t>(-1));
}
template <CharUnit C>
constexpr int compareCString(const C* a, const std::type_identity_t<C>* b, std::size_t n) noexcept {
  return detail::compareUnits<false>(a, b, n);
}

// As compareCString after folding ASCII letters.
template <CharUnit C>
constexpr int compareNoCase(const C* a, const std::type_identity_t<C>* b) noexcept {
  return detail::compareUnits<true>(a, b, static_cast<std::size_t>(-1));
}
template <CharUnit C>
constexpr int compareNoCase(const C* a, const std::type_identity_t<C>* b, std::size_t n) noexcept {
  return detail::compareUnits<true>(a, b, n);
}

// Copies at most dstSize - 1 units (and at most srcLength), stopping at a zero unit of src,
// and always terminates. Returns 0, or 22 (EINVAL) for a zero-sized or null destination,
// which is left untouched. A null src copies nothing.
template <CharUnit C>
constexpr int copyCString(C* dst, std::size_t dstSize, const std::type_identity_t<C>* src,
                          std::size_t srcLength) noexcept {
  if (dst == nullptr || dstSize == 0) return 22;
  std::size_t i = 0;
  if (src != nullptr)
    for (; i + 1 < dstSize && i < srcLength && src[i] != 0; ++i) dst[i] = src[i];
  dst[i] = 0;
  return 0;
}
template <CharUnit C>
constexpr int copyCString(C* dst, std::size_t dstSize, const std::type_identity_t<C>* src) noexcept {
  return copyCString(dst, dstSize, src, static_cast<std::size_t>(-1));
}

// The first position of text whose next n units equal the first n units of needle (both
// ending together counts as equal); n = 0 gives text itself; an empty text gives null.
template <CharUnit C>
constexpr const C* findCString(const C* text, const std::type_identity_t<C>* needle, std::size_t n) noexcept {
  return detail::findUnits<false>(text, needle, n);
}
template <CharUnit C>
constexpr const C* findNoCase(const C* text, const std::type_identity_t<C>* needle, std::size_t n) noexcept {
  return detail::findUnits<true>(text, needle, n);
}

} // namespace KVLib
