// UTF-16 fields of the VST3 records: filled from UTF-8, cut to fit with a terminating zero.
#pragma once

#include <kvplug/vst3/abi.h>

#include <kvlib/text/utf.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace KVPlug::VST3 {

inline void copyUtf16(char16* field, std::size_t size, std::string_view utf8) {
  std::u16string w;
  KVLib::appendUtf16(w, utf8);
  const std::size_t n = std::min(w.size(), size - 1);
  std::copy_n(w.data(), n, field);
  std::fill(field + n, field + size, char16(0));
}

template <std::size_t N>
void copyUtf16(char16 (&field)[N], std::string_view utf8) {
  copyUtf16(field, N, utf8);
}

// Up to the first zero, at most max units.
inline std::string fromUtf16(const char16* text, std::size_t max = 128) {
  std::size_t n = 0;
  while (n < max && text[n]) ++n;
  return KVLib::toUtf8(std::u16string_view(text, n));
}

} // namespace KVPlug::VST3
