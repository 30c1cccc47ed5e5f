/*
 * Converts text between UTF-8, UTF-16, UTF-32 and wide strings through one shared loop. Each step
 * decodes one code point from the source and encodes it into the target; the pointer type picks
 * the decode overload and the string type picks the encode overload. The public functions only
 * pick a source form, which is a pointer range, a terminated string or a slice of a view, and pass
 * it on to convert. Output is appended, so what the target already holds stays. Undecodable input
 * ends the conversion early and shows only as a '?' in the output, while an offset past the end of
 * a view throws.
 */
#include <kvlib/text/utf.h>

#include <cstdint>
#include <stdexcept>

namespace KVLib {
namespace {

// Decoded "code point" that marks an invalid sequence; no valid value comes near it.
constexpr std::uint32_t kBad = 0xFFFFFFFFu;
// The highest Unicode code point; the decoders below that can exceed it turn larger values into
// kBad.
constexpr std::uint32_t kMax = 0x10FFFF;

// UTF-8, leniently: overlong forms and surrogate values decode to their value, and the old
// five- and six-byte forms pass when they stay within kMax.
inline std::uint32_t decode(const char*& p, const char* end) {
  // Reads without a check, so callers must ensure p != end; convert's loop condition does.
  const auto b = static_cast<unsigned char>(*p++);
  if (b < 0x80) return b;
  // 0x80 to 0xBF are continuation bytes and cannot start a sequence.
  if (b < 0xC0) return kBad;
  int more;
  std::uint32_t v;
  // The lead byte gives the number of continuation bytes and the top bits of the value. For C3 A9,
  // more is 1 and v starts as 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
  if (b < 0xE0) { more = 1; v = b & 0x1F; }
  else if (b < 0xF0) { more = 2; v = b & 0x0F; }
  else if (b < 0xF8) { more = 3; v = b & 0x07; }
  else if (b < 0xFC) { more = 4; v = b & 0x03; }
  else { more = 5; v = b & 0x03; }
  for (; more > 0; --more) {
    // The end test must come before the read, since a sequence may be cut off by the end of the
    // range.
    if (p == end) return kBad;
    const auto c = static_cast<unsigned char>(*p);
    if ((c & 0xC0) != 0x80) return kBad;
    v = (v << 6) | (c & 0x3F);
    ++p;
  }
  // Lead bytes 0xFD to 0xFF leave bit 30 or 31 set after five shifts, so this test rejects them
  // too.
  return v > kMax ? kBad : v;
}

// UTF-16: a pair combines; a high surrogate without its low half is invalid; a lone low
// surrogate stands for itself.
inline std::uint32_t decode(const char16_t*& p, const char16_t* end) {
  const std::uint32_t u = *p++;
  if (u < 0xD800 || u > 0xDBFF) return u;
  if (p == end || *p < 0xDC00 || *p > 0xDFFF) return kBad;
  // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600.
  return 0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(*p++) - 0xDC00);
}

// One unit is one code point, so the end is not needed. Surrogate values pass unchanged.
inline std::uint32_t decode(const char32_t*& p, const char32_t*) {
  const std::uint32_t v = *p++;
  return v > kMax ? kBad : v;
}

// Takes each wchar_t as a whole code point and joins no pairs. A negative value becomes a large
// unsigned one and fails the kMax test.
inline std::uint32_t decode(const wchar_t*& p, const wchar_t*) {
  const auto v = static_cast<std::uint32_t>(*p++);
  return v > kMax ? kBad : v;
}

// Expects v to be at most kMax, as decode ensures, so four bytes are enough. Surrogate values take
// the three-byte branch like their neighbours.
inline void encode(std::string& out, std::uint32_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
  } else if (v < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (v >> 6)), static_cast<char>(0x80 | (v & 0x3F))};
    out.append(b, 2);
  } else if (v < 0x10000) {
    // 0x20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
    const char b[3] = {static_cast<char>(0xE0 | (v >> 12)), static_cast<char>(0x80 | ((v >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (v & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {static_cast<char>(0xF0 | (v >> 18)), static_cast<char>(0x80 | ((v >> 12) & 0x3F)),
                       static_cast<char>(0x80 | ((v >> 6) & 0x3F)), static_cast<char>(0x80 | (v & 0x3F))};
    out.append(b, 4);
  }
}

// Surrogate values that came from lenient UTF-8 go out as single units.
inline void encode(std::u16string& out, std::uint32_t v) {
  if (v < 0x10000) {
    out.push_back(static_cast<char16_t>(v));
  } else {
    out.push_back(static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)));
    // Subtracting 0x10000 is not needed here because its low ten bits are zero. 0x1F600 gives D83D
    // above and DE00 here.
    out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  }
}

inline void encode(std::u32string& out, std::uint32_t v) { out.push_back(static_cast<char32_t>(v)); }
inline void encode(std::wstring& out, std::uint32_t v) { out.push_back(static_cast<wchar_t>(v)); }

// One pass, source to target. Decoding into code points and encoding again gives the same
// result as going through UTF-8 for wide-to-wide pairs, cut and mark included.
template <class Out, class In>
std::size_t convert(Out& out, const In* first, const In* last) {
  // Kept so that the result counts only the units added by this call, a '?' included.
  const std::size_t before = out.size();
  // Also covers a pair of null pointers, which an empty view may supply.
  if (first == last) return 0;
  // One output unit per input unit is only a first estimate; the string still grows when UTF-8
  // output needs more.
  out.reserve(before + static_cast<std::size_t>(last - first));
  while (first != last) {
    const std::uint32_t v = decode(first, last);
    if (v == kBad) {
      // Everything after the first bad sequence is dropped: "a", 0xFF, "b" becomes "a?" and the
      // result is 2.
      out.push_back(static_cast<typename Out::value_type>('?'));
      break;
    }
    encode(out, v);
  }
  return out.size() - before;
}

// Needs a non-null text with a terminating zero; the scan has no other bound.
template <class C>
const C* terminatorOf(const C* text) {
  while (*text) ++text;
  return text;
}

// A null text counts as empty: nothing is appended and the result is 0.
template <class Out, class In>
std::size_t convertTerminated(Out& out, const In* text) {
  if (!text) return 0;
  return convert(out, text, terminatorOf(text));
}

template <class Out, class In>
std::size_t convertRange(Out& out, std::basic_string_view<In> text, std::size_t off, std::size_t count) {
  // An offset equal to the size is allowed and converts nothing.
  if (off > text.size()) throw std::out_of_range("off");
  // Comparing with the remaining length avoids forming off + count, which could wrap for a count
  // such as npos.
  const std::size_t n = count < text.size() - off ? count : text.size() - off;
  return convert(out, text.data() + off, text.data() + off + n);
}

// Backs the functions that return a new string from a view; an offset past the end throws from
// here as well.
template <class Out, class In>
Out converted(std::basic_string_view<In> text, std::size_t off, std::size_t count) {
  Out out;
  convertRange(out, text, off, count);
  return out;
}

} // namespace

// Pointer pairs are half-open: l is one past the last unit and is never read.
std::size_t appendUtf8(std::string& out, const char16_t* f, const char16_t* l) { return convert(out, f, l); }
std::size_t appendUtf8(std::string& out, const char32_t* f, const char32_t* l) { return convert(out, f, l); }
std::size_t appendUtf8(std::string& out, const wchar_t* f, const wchar_t* l) { return convert(out, f, l); }
std::size_t appendUtf8(std::string& out, const char16_t* t) { return convertTerminated(out, t); }
std::size_t appendUtf8(std::string& out, const char32_t* t) { return convertTerminated(out, t); }
std::size_t appendUtf8(std::string& out, const wchar_t* t) { return convertTerminated(out, t); }
std::size_t appendUtf8(std::string& out, std::u16string_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }
std::size_t appendUtf8(std::string& out, std::u32string_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }
std::size_t appendUtf8(std::string& out, std::wstring_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }

std::size_t appendWide(std::wstring& out, const char* f, const char* l) { return convert(out, f, l); }
std::size_t appendWide(std::wstring& out, const char16_t* f, const char16_t* l) { return convert(out, f, l); }
std::size_t appendWide(std::wstring& out, const char32_t* f, const char32_t* l) { return convert(out, f, l); }
std::size_t appendWide(std::wstring& out, const char* t) { return convertTerminated(out, t); }
std::size_t appendWide(std::wstring& out, std::string_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }
std::size_t appendWide(std::wstring& out, std::u16string_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }
std::size_t appendWide(std::wstring& out, std::u32string_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }

std::size_t appendUtf16(std::u16string& out, const char* f, const char* l) { return convert(out, f, l); }
std::size_t appendUtf16(std::u16string& out, const char32_t* f, const char32_t* l) { return convert(out, f, l); }
std::size_t appendUtf16(std::u16string& out, const wchar_t* f, const wchar_t* l) { return convert(out, f, l); }
std::size_t appendUtf16(std::u16string& out, std::string_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }
std::size_t appendUtf16(std::u16string& out, std::u32string_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }
std::size_t appendUtf16(std::u16string& out, std::wstring_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }

// UTF-32 targets store the decoded values as they are, including surrogate values accepted by the
// lenient decoders.
std::size_t appendUtf32(std::u32string& out, const char* f, const char* l) { return convert(out, f, l); }
std::size_t appendUtf32(std::u32string& out, const char16_t* f, const char16_t* l) { return convert(out, f, l); }
std::size_t appendUtf32(std::u32string& out, const wchar_t* f, const wchar_t* l) { return convert(out, f, l); }
std::size_t appendUtf32(std::u32string& out, std::string_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }
std::size_t appendUtf32(std::u32string& out, std::u16string_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }
std::size_t appendUtf32(std::u32string& out, std::wstring_view t, std::size_t off, std::size_t n) { return convertRange(out, t, off, n); }

// A null pointer gives an empty string, because convertTerminated leaves s untouched.
std::string toUtf8(const wchar_t* t) { std::string s; convertTerminated(s, t); return s; }
std::string toUtf8(const char16_t* t) { std::string s; convertTerminated(s, t); return s; }
std::string toUtf8(const char32_t* t) { std::string s; convertTerminated(s, t); return s; }
std::string toUtf8(std::wstring_view t, std::size_t off, std::size_t n) { return converted<std::string>(t, off, n); }
std::string toUtf8(std::u16string_view t, std::size_t off, std::size_t n) { return converted<std::string>(t, off, n); }
std::string toUtf8(std::u32string_view t, std::size_t off, std::size_t n) { return converted<std::string>(t, off, n); }
std::wstring toWide(const char* t) { std::wstring s; convertTerminated(s, t); return s; }
std::wstring toWide(std::string_view t, std::size_t off, std::size_t n) { return converted<std::wstring>(t, off, n); }

} // namespace KVLib
