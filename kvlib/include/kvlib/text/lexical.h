// Reading values from text by the classic rules ("." as decimal point, no digit grouping,
// ASCII white space), whatever locale the user or the host has set.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <istream>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace KVLib {

// Text that did not convert; what() is the message given, usually that text.
class bad_lexical_cast : public std::bad_cast {
public:
  explicit bad_lexical_cast(std::string message) noexcept : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

private:
  std::string m_message;
};

// A number at the start of text, as std::from_chars reads one after an optional "+".
// used receives the characters taken, a skipped "+" included; text after the number is
// ignored. No number, or one out of the type's range, throws std::invalid_argument(text).
double parseDouble(std::string_view text, std::size_t* used = nullptr);
float parseFloat(std::string_view text, std::size_t* used = nullptr);

// "true"/"1" and "false"/"0", exactly. Anything else returns false and leaves value alone.
bool parseBool(const std::string& text, bool& value);
// One white-space-delimited word from in, then as parseBool.
bool readBool(std::istream& in, bool& value);

// A scanner in the manner of the C function: returns the number of values assigned, or -1
// for an unsupported conversion or an unclosed "%[". Arguments are pointers, one per
// conversion; "%s" and "%[" take a buffer and its size in characters (size_t). Lengths:
// none = int/unsigned/float, "h" = short, "l" = long/unsigned long/double,
// "ll" = long long/unsigned long long/double; "%p" stores a void*. "%n" counts as assigned.
// Never throws on bad input.
int sscanf(const std::string& input, const char* format, ...);
int vsscanf(const std::string& input, const char* format, va_list args);
int vsscanf(const char* input, const char* format, va_list args);
int vsscanf(const std::string& input, const std::string& format, va_list args);
int vsscanf(const std::wstring& input, const wchar_t* format, va_list args);
int vsscanf(const wchar_t* input, const wchar_t* format, va_list args);
int vsscanf(const std::wstring& input, const std::wstring& format, va_list args);
// The scanner itself, on a caller's stream; character classes follow the classic rules,
// number formats the stream's locale.
int vscan(std::istream& in, const char* formatFirst, const char* formatLast, va_list args);
int vscan(std::wistream& in, const wchar_t* formatFirst, const wchar_t* formatLast, va_list args);

// One T read with its stream extraction operator; integers take their base from their prefix
// ("0x" hexadecimal, "0" octal). Trailing text is ignored. Throws bad_lexical_cast(text)
// when nothing of type T starts the text or the value is out of range. bool takes exactly the
// words of parseBool; std::string and std::optional<std::string> take the text as it is.
template <class T>
T lexical_cast(const std::string& text) {
  if constexpr (std::is_same_v<T, bool>) {
    bool value = false;
    if (!parseBool(text, value)) throw bad_lexical_cast(text);
    return value;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return text;
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return std::optional<std::string>(text);
  } else {
    std::istringstream in(text);
    in.imbue(std::locale::classic());  // a host may have changed the global locale
    in.unsetf(std::ios_base::basefield);
    T value{};
    in >> value;
    if (in.fail()) throw bad_lexical_cast(text);
    return value;
  }
}

} // namespace KVLib
