// printf-style formatting over text streams, appended to a narrow or wide string; for short
// labels and paths ("Param%03d", "%s%d"), not for audio-rate work.
//
// Differences from the C library's printf, kept because existing texts depend on them:
// " " and "+" both print a "+" on positive numbers; "0" pads in front of the sign ("0-5");
// "#" and "'" are ignored; the precision of integer conversions is ignored; "%s" with a
// precision is never padded, while "%S" (narrow text in the narrow form) always is; a null
// "%s" or "%S" prints "null"; "%p" prints as the stream does. Letters other than
// d i u x X o e E f c p s S (also g G a A F n z L) print themselves and take no argument. Lengths: "h" (short), "l" (long), "ll" (long long).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace KVLib {

// Both return the number of characters appended.
std::size_t appendFormat(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::size_t vappendFormat(std::string& s, std::string_view format, va_list args);

// Wide text is UTF-32 here; "%s" takes wide text, "%S" UTF-8 text.
std::size_t appendFormat(std::wstring& s, const wchar_t* format, ...);
std::size_t vappendFormat(std::wstring& s, std::wstring_view format, va_list args);

// Writes to a caller's stream. Conversions do not inherit its flags, precision, width or fill,
// and those and its locale come back as they were.
void formatTo(std::ostream& out, const char* first, const char* last, va_list args);
void formatTo(std::wostream& out, const wchar_t* first, const wchar_t* last, va_list args);

} // namespace KVLib
