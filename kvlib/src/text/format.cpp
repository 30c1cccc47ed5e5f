/*
 * Formats text in the manner of printf onto C++ streams or onto the end of a string, for char and
 * wchar_t alike. All public functions end in formatImpl, which walks the format once, copies
 * literals and turns the flags, width and precision of a conversion into stream state before
 * inserting the argument. The string functions format into a stream of their own in the classic
 * locale and append the finished text, while formatTo keeps the number rules of the caller's
 * stream.
 */
#include <kvlib/text/format.h>

#include <kvlib/text/utf.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <locale>
#include <optional>
#include <ostream>
#include <sstream>

namespace KVLib {

namespace {

template <typename C>
constexpr C lit(char c) {
  return C(c);
}

// Tests the bound before reading s[n], so text cut by a precision needs no terminator within the
// first max characters.
template <typename C>
std::size_t textLength(const C* s, std::size_t max) {
  std::size_t n = 0;
  while (n < max && s[n] != C(0)) ++n;
  return n;
}

template <typename C>
const C* nullText();
template <>
const char* nullText<char>() {
  return "null";
}
template <>
const wchar_t* nullText<wchar_t>() {
  return L"null";
}

// Restores what one conversion may change, also when writing throws.
template <typename C>
struct StateGuard {
  explicit StateGuard(std::basic_ostream<C>& out)
      : out(out), flags(out.flags()), precision(out.precision()), width(out.width()), fill(out.fill()) {}
  // Inserting a value resets the stream's width to 0, so the caller's width has to be put back
  // along with the rest.
  ~StateGuard() {
    out.flags(flags);
    out.precision(precision);
    out.width(width);
    out.fill(fill);
  }
  std::basic_ostream<C>& out;
  std::ios_base::fmtflags flags;
  std::streamsize precision;
  std::streamsize width;
  C fill;
};

template <typename C>
struct LocaleGuard {
  // imbue() returns the locale it replaces, which is what the destructor puts back.
  LocaleGuard(std::basic_ostream<C>& out, const std::locale& loc) : out(out), saved(out.imbue(loc)) {}
  ~LocaleGuard() { out.imbue(saved); }
  std::basic_ostream<C>& out;
  std::locale saved;
};

template <typename C>
bool isDigit(C c) {
  return c >= lit<C>('0') && c <= lit<C>('9');
}

// "%s" and "%S" arguments of the narrow and the wide form.
template <typename C>
void writeText(std::basic_ostream<C>& out, const C* s, bool haveWidthRules, int precision) {
  if (!s) s = nullText<C>();
  if (haveWidthRules) {
    // "%s": a precision cuts without padding, 0 writes nothing, none writes all padded.
    if (precision > 0)
      out.write(s, std::streamsize(textLength(s, std::size_t(precision))));
    else if (precision < 0)
      out << s;
    return;
  }
  // For "%S" a precision of 0 or less means the whole text, unlike "%s" above, and a cut text is
  // still padded to the width.
  std::size_t n = textLength(s, precision >= 1 ? std::size_t(precision) : std::size_t(-1));
  out << std::basic_string_view<C>(s, n);
}

template <typename C>
void writeWideS(std::basic_ostream<C>& out, va_list& args, int precision) {
  if constexpr (std::is_same_v<C, char>) {
    writeText(out, va_arg(args, const char*), false, precision);
  } else {
    // The wide form's "%S" takes UTF-8 text.
    const char* s = va_arg(args, const char*);
    std::wstring w;
    if (!s)
      w = L"null";
    else
      appendWide(w, s);
    // The cut comes after decoding, so the precision counts wide characters and not UTF-8 bytes.
    if (precision >= 1 && std::size_t(precision) < w.size()) w.resize(std::size_t(precision));
    out << w;
  }
}

// Takes the argument list by reference, because the helpers must advance the same list: each
// argument has to be read once, in order and with the type its conversion names. Width and
// precision given as "*" are read before the value itself. The format is the range from p to end
// and needs no terminator, so each look at *p is preceded by a test against end.
template <typename C>
void formatImpl(std::basic_ostream<C>& out, const C* p, const C* end, va_list& args) {
  // The classic character table, whatever the host set as the global locale. A stream in the
  // classic locale has it already, and imbuing twice per call would cost more than the text.
  std::optional<LocaleGuard<C>> localeGuard;
  // The locale owns the new facet and deletes it with its last copy.
  if (!(out.getloc() == std::locale::classic())) localeGuard.emplace(out, std::locale(out.getloc(), new std::ctype<C>()));

  while (p != end) {
    if (*p != lit<C>('%')) {
      out.put(*p++);
      continue;
    }
    // A single "%" at the very end prints nothing.
    if (++p == end) break;
    if (*p == lit<C>('%')) {
      out.put(*p++);
      continue;
    }

    StateGuard<C> guard(out);
    // Each conversion starts from printf's defaults, whatever the caller's stream was set to.
    out.flags(std::ios_base::dec);
    out.fill(lit<C>(' '));
    out.precision(6);
    out.width(0);
    // Flags.
    for (; p != end; ++p) {
      C c = *p;
      if (c == lit<C>(' ') || c == lit<C>('+'))
        out.setf(std::ios_base::showpos);
      else if (c == lit<C>('-'))
        out.setf(std::ios_base::left, std::ios_base::adjustfield);
      else if (c == lit<C>('0'))
        out.fill(lit<C>('0'));
      else if (c != lit<C>('#') && c != lit<C>('\''))
        break;
    }
    // Width.
    if (p != end && *p == lit<C>('*')) {
      int w = va_arg(args, int);
      ++p;
      if (w < 0) {
        out.setf(std::ios_base::left, std::ios_base::adjustfield);
        // Negating INT32_MIN would overflow, so that one value becomes the largest width instead.
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      out.width(w);
    } else {
      long w = 0;
      bool any = false;
      while (p != end && isDigit(*p)) {
        // The test before the multiplication keeps w at 999999 or below, while further digits are
        // still consumed: "%1234567d" gets the width 123456.
        if (w < 100000) w = w * 10 + (*p - lit<C>('0'));
        any = true;
        ++p;
      }
      if (any) out.width(w);
    }
    // Precision.
    int precision = -1;
    // -1 stands for no precision and leaves the default of 6 in place, as does a negative "*". A
    // point without digits means 0, so "%.f" prints no decimals.
    if (p != end && *p == lit<C>('.')) {
      ++p;
      if (p != end && *p == lit<C>('*')) {
        precision = va_arg(args, int);
        ++p;
      } else {
        precision = 0;
        while (p != end && isDigit(*p)) {
          if (precision < 100000) precision = precision * 10 + int(*p - lit<C>('0'));
          ++p;
        }
      }
      if (precision >= 0) out.precision(precision);
    }
    // Length.
    int length = 0;  // -1 h, 1 l, 2 ll
    if (p != end && *p == lit<C>('h')) {
      length = -1;
      ++p;
    } else if (p != end && *p == lit<C>('l')) {
      length = 1;
      ++p;
      if (p != end && *p == lit<C>('l')) {
        length = 2;
        ++p;
      }
    }
    // A conversion that ends before its letter prints nothing and reads no value.
    if (p == end) break;

    C letter = *p++;
    if (letter == lit<C>('A') || letter == lit<C>('E') || letter == lit<C>('F') || letter == lit<C>('X'))
      out.setf(std::ios_base::uppercase);

    // A short is promoted to int when passed through "...", so it must be fetched as int and
    // narrowed afterwards: 70000 under "%hd" prints as 4464.
    auto writeSigned = [&] {
      if (length == 2)
        out << va_arg(args, long long);
      else if (length == 1)
        out << va_arg(args, long);
      else if (length == -1)
        out << short(va_arg(args, int));
      else
        out << va_arg(args, int);
    };
    auto writeUnsigned = [&] {
      if (length == 2)
        out << va_arg(args, unsigned long long);
      else if (length == 1)
        out << va_arg(args, unsigned long);
      else if (length == -1)
        out << static_cast<unsigned short>(va_arg(args, unsigned int));
      else
        out << va_arg(args, unsigned int);
    };

    switch (char(letter)) {
      case 'd':
      case 'i':
        writeSigned();
        break;
      case 'u':
        writeUnsigned();
        break;
      case 'x':
      case 'X':
        // setf() with the basefield mask clears the dec bit set above; two base bits at once would
        // not select hex.
        out.setf(std::ios_base::hex, std::ios_base::basefield);
        writeUnsigned();
        break;
      case 'o':
        out.setf(std::ios_base::oct, std::ios_base::basefield);
        writeUnsigned();
        break;
      case 'e':
      case 'E':
        out.setf(std::ios_base::scientific, std::ios_base::floatfield);
        out << va_arg(args, double);
        break;
      case 'f':
        out.setf(std::ios_base::fixed, std::ios_base::floatfield);
        out << va_arg(args, double);
        break;
      case 'c':
        // Characters also arrive promoted: char as int, wchar_t as wint_t. Inserting them with <<
        // instead of put() makes width and fill apply.
        if constexpr (std::is_same_v<C, char>)
          out << char(va_arg(args, int) & 0xff);
        else
          out << wchar_t(va_arg(args, wint_t));
        break;
      case 'p':
        out << va_arg(args, const void*);
        break;
      case 's':
        // "%s" expects text of the form's own character type, so the wide form takes wchar_t text
        // here.
        writeText(out, va_arg(args, const C*), true, precision);
        break;
      case 'S':
        writeWideS(out, args, precision);
        break;
      default:
        // Unknown conversions print their letter and leave the argument alone.
        out.put(letter);
        break;
    }
  }
}

template <typename S, typename C>
std::size_t vappendImpl(S& s, std::basic_string_view<C> format, va_list args) {
  // The target is not touched until formatting is complete. An exception therefore leaves it
  // unchanged, and arguments may point into the string being appended to.
  std::basic_ostringstream<C> out;
  // Numbers print by the classic rules: a host's locale must not group the digits of a label.
  out.imbue(std::locale::classic());
  va_list copy;
  // va_list can be an array type, which decays to a pointer as a parameter and then cannot bind to
  // va_list&. The local copy can, and the caller's list stays where it was.
  va_copy(copy, args);
  try {
    formatImpl(out, format.data(), format.data() + format.size(), copy);
  } catch (...) {
    va_end(copy);
    throw;
  }
  va_end(copy);
  std::size_t old = s.size();
  if (s.empty())
    s = std::move(out).str();
  else
    s += std::move(out).str();
  // The result is the number of characters added, not the new length.
  return s.size() - old;
}

} // namespace

void formatTo(std::ostream& out, const char* first, const char* last, va_list args) {
  va_list copy;
  va_copy(copy, args);
  try {
    formatImpl(out, first, last, copy);
  } catch (...) {
    // va_copy must be matched by va_end on each way out, the throwing one included.
    va_end(copy);
    throw;
  }
  va_end(copy);
}

void formatTo(std::wostream& out, const wchar_t* first, const wchar_t* last, va_list args) {
  va_list copy;
  va_copy(copy, args);
  try {
    formatImpl(out, first, last, copy);
  } catch (...) {
    va_end(copy);
    throw;
  }
  va_end(copy);
}

std::size_t vappendFormat(std::string& s, std::string_view format, va_list args) {
  return vappendImpl(s, format, args);
}

std::size_t vappendFormat(std::wstring& s, std::wstring_view format, va_list args) {
  return vappendImpl(s, format, args);
}

// The format must be a terminated string and not null, as its length is taken from it.
std::size_t appendFormat(std::string& s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    std::size_t n = vappendFormat(s, std::string_view(format), args);
    va_end(args);
    return n;
  } catch (...) {
    // The list is ended here too, since formatting may throw, for instance when memory runs out.
    va_end(args);
    throw;
  }
}

std::size_t appendFormat(std::wstring& s, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    std::size_t n = vappendFormat(s, std::wstring_view(format), args);
    va_end(args);
    return n;
  } catch (...) {
    va_end(args);
    throw;
  }
}

} // namespace KVLib
