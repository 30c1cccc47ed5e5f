/*
 * Reads numbers, booleans and scanf-style input without regard to the global locale. The sscanf
 * and vsscanf forms wrap their input in a string stream with the classic locale and hand it to
 * scan(), which vscan() calls directly on the caller's stream. scan() walks the format, reads
 * through the stream or its buffer and stores by way of the argument list, which the helpers
 * advance through a shared pointer. Text conversions take two arguments, a buffer and its size.
 */
#include <kvlib/text/lexical.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <system_error>

namespace KVLib {
namespace {

template <class F>
F parseFloating(std::string_view text, std::size_t* used) {
  std::string_view rest = text;
  // from_chars accepts a leading "-" but no "+", so a plus sign is removed first. Leading blanks
  // are not skipped and make the call throw.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  F value{};
  const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  // Values out of range end here as well, with the same exception as text that is no number.
  if (r.ec != std::errc()) throw std::invalid_argument(std::string(text));
  // Counted from the start of text, so a removed "+" is included: "+1.5x" gives 4. Trailing text
  // is no error; callers that mind it must compare this count.
  if (used) *used = static_cast<std::size_t>(r.ptr - text.data());
  return value;
}

template <class C>
constexpr bool isFormatSpace(C c) noexcept {
  return c == C(' ') || c == C('\t') || c == C('\n') || c == C('\v') || c == C('\f') || c == C('\r');
}

// Restores what one conversion may change on the caller's stream.
template <class C>
class FormatState {
public:
  explicit FormatState(std::basic_istream<C>& in)
      : m_in(in), m_flags(in.flags()), m_precision(in.precision()), m_width(in.width()), m_fill(in.fill()) {}
  ~FormatState() {
    m_in.flags(m_flags);
    m_in.precision(m_precision);
    // Extraction into a string resets the width to 0, so the caller's value is put back here.
    m_in.width(m_width);
    m_in.fill(m_fill);
  }
  FormatState(const FormatState&) = delete;
  FormatState& operator=(const FormatState&) = delete;

private:
  std::basic_istream<C>& m_in;
  std::ios_base::fmtflags m_flags;
  std::streamsize m_precision, m_width;
  C m_fill;
};

// Character classes by the classic table for the length of the scan, whatever the stream had.
template <class C>
class ClassicCtype {
public:
  explicit ClassicCtype(std::basic_istream<C>& in) : m_in(in), m_saved(in.getloc()) {
    // combine() replaces the character classes alone; the number punctuation stays that of the
    // stream's locale.
    in.imbue(m_saved.combine<std::ctype<C>>(std::locale::classic()));
  }
  ~ClassicCtype() { m_in.imbue(m_saved); }
  ClassicCtype(const ClassicCtype&) = delete;
  ClassicCtype& operator=(const ClassicCtype&) = delete;

private:
  std::basic_istream<C>& m_in;
  std::locale m_saved;
};

enum class Length { none, h, l, ll };

// Both arguments are fetched before the early return, so later conversions still find theirs. The
// size counts characters including the terminator: 4 turns "abcdef" into "abc". Testing for 0 also
// keeps size - 1 from wrapping around.
template <class C>
void storeText(va_list* ap, const std::basic_string<C>& text) {
  C* buf = va_arg(*ap, C*);
  const std::size_t size = va_arg(*ap, std::size_t);
  if (size == 0 || buf == nullptr) return;
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::char_traits<C>::copy(buf, text.data(), n);
  buf[n] = C(0);
}

template <class V, class C>
void readAndStore(std::basic_istream<C>& in, va_list* ap, bool assign) {
  V value{};
  in >> value;
  // After a failed read the target keeps its value, but the pointer is still taken off the list. A
  // suppressed conversion has no pointer and must take none.
  if (assign && !in.fail()) *va_arg(*ap, V*) = value;
  else if (assign) (void)va_arg(*ap, V*);
}

// The length picks the type that is read as well as the pointer type, so range is checked against
// the target: "70000" under "%hd" fails and stores nothing.
template <class C>
void readInteger(std::basic_istream<C>& in, va_list* ap, bool assign, Length len, bool isSigned) {
  switch (len) {
    case Length::none: isSigned ? readAndStore<int>(in, ap, assign) : readAndStore<unsigned>(in, ap, assign); break;
    case Length::h: isSigned ? readAndStore<short>(in, ap, assign) : readAndStore<unsigned short>(in, ap, assign); break;
    case Length::l: isSigned ? readAndStore<long>(in, ap, assign) : readAndStore<unsigned long>(in, ap, assign); break;
    case Length::ll:
      isSigned ? readAndStore<long long>(in, ap, assign) : readAndStore<unsigned long long>(in, ap, assign);
      break;
  }
}

template <class V>
void storeCount(va_list* ap, std::streamoff count) {
  *va_arg(*ap, V*) = static_cast<V>(count);
}

// Returns the number of conversions stored, or -1 for a malformed format, even if earlier
// conversions have already stored their values. A mismatch or failed read just ends the scan with
// the count so far.
template <class C>
int scan(std::basic_istream<C>& in, const C* f, const C* last, va_list args) {
  using Traits = std::char_traits<C>;
  if (f == last) return 0;
  ClassicCtype<C> classic(in);
  auto* sb = in.rdbuf();
  // The origin for "%n". A stream without a buffer is in a bad state, so the loop that uses sb
  // does not run for it.
  const std::streamoff start = sb ? static_cast<std::streamoff>(sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in)) : 0;

  va_list ap;
  // The helpers need a va_list*, and the parameter may have decayed to a plain pointer, so they
  // get the address of this local copy.
  va_copy(ap, args);
  int count = 0;
  int result = -2;  // -2: still scanning
  // good() is also false at the end of input: "5" read with "%d %d" stops after the first number
  // and returns 1.
  while (f != last && in.good() && result == -2) {
    const C fc = *f;
    // A blank in the format matches any run of blanks, including none.
    if (isFormatSpace(fc)) {
      ++f;
      in >> std::ws;
      continue;
    }
    if (fc != C('%') || (f + 1 != last && f[1] == C('%'))) {
      // A literal, "%%" included: one input character that must match; none is skipped.
      f += fc == C('%') ? 2 : 1;
      const auto ic = sb->sgetc();
      if (Traits::eq_int_type(ic, Traits::eof())) {
        in.setstate(std::ios_base::eofbit);
        break;
      }
      // sgetc() only looks, so a character that does not match stays in the stream for the next
      // reader.
      if (!Traits::eq(Traits::to_char_type(ic), fc)) break;
      sb->sbumpc();
      continue;
    }

    ++f;  // past "%"
    const bool assign = !(f != last && *f == C('*'));
    if (!assign) ++f;
    std::streamsize width = 0;
    while (f != last && *f >= C('0') && *f <= C('9')) {
      // The test keeps width below ten million, however many digits follow.
      if (width < 1000000) width = width * 10 + (*f - C('0'));
      ++f;
    }
    Length len = Length::none;
    if (f != last && *f == C('h')) { len = Length::h; ++f; }
    else if (f != last && *f == C('l')) {
      ++f;
      len = Length::l;
      if (f != last && *f == C('l')) { len = Length::ll; ++f; }
    }
    if (f == last) { result = -1; break; }
    const C conv = *f++;

    // Lives for one conversion, so a base or width set below does not reach the next one.
    FormatState<C> saved(in);
    if (width > 0) in.width(width);
    switch (static_cast<char32_t>(conv)) {
      case U'd':
      case U'i':
        // "%i" reads decimal just like "%d", so "010" gives ten.
        in.setf(std::ios_base::dec, std::ios_base::basefield);
        readInteger(in, &ap, assign, len, true);
        break;
      case U'u':
      case U'o':
      case U'x':
        in.setf(conv == C('u') ? std::ios_base::dec : conv == C('o') ? std::ios_base::oct : std::ios_base::hex,
                std::ios_base::basefield);
        readInteger(in, &ap, assign, len, false);
        break;
      case U'e':
      case U'E':
      case U'f':
      case U'a':
        if (len == Length::h) { result = -1; break; }
        // No length means a float target; "l" and "ll" both mean double. A mismatched pointer
        // would be written with the wrong size.
        if (len == Length::none) readAndStore<float>(in, &ap, assign);
        else readAndStore<double>(in, &ap, assign);
        break;
      case U's': {
        if (len == Length::h) { result = -1; break; }
        // Leading blanks are skipped and the word ends at white space or after width characters.
        // It is taken from the input whole, even if the buffer then holds only part of it.
        std::basic_string<C> text;
        in >> text;
        if (assign) {
          // Two arguments belong to this conversion, so both are passed over on failure.
          if (in.fail()) { (void)va_arg(ap, C*); (void)va_arg(ap, std::size_t); }
          else storeText(&ap, text);
        }
        break;
      }
      case U'[': {
        if (len == Length::h) { result = -1; break; }
        const C* setFirst = f;
        const bool negated = setFirst != last && *setFirst == C('^');
        if (negated) ++setFirst;
        // The first "]" closes the set, even directly after "[" or "^". Members are single
        // characters: "-" stands for itself and forms no range.
        const C* setLast = setFirst;
        while (setLast != last && *setLast != C(']')) ++setLast;
        if (setLast == last) { result = -1; break; }
        f = setLast + 1;
        const std::basic_string_view<C> set(setFirst, static_cast<std::size_t>(setLast - setFirst));
        std::basic_string<C> text;
        for (;;) {
          const auto ic = sb->sgetc();
          if (Traits::eq_int_type(ic, Traits::eof())) {
            // Only eofbit is set, not failbit, so the text gathered up to the end is still stored
            // and counted.
            in.setstate(std::ios_base::eofbit);
            break;
          }
          const C ch = Traits::to_char_type(ic);
          // Bytes above 0x7F never belong to a narrow set: they are pieces of UTF-8 sequences.
          bool member = set.find(ch) != std::basic_string_view<C>::npos;
          if constexpr (sizeof(C) == 1) member = member && static_cast<unsigned char>(ch) <= 0x7F;
          // Stops at the first character outside a plain set or inside a negated one and leaves it
          // unread: "%[^,]" on "ab,c" takes "ab". Bytes above 0x7F count as non-members, so a
          // negated set accepts them.
          if (member == negated) break;
          text.push_back(ch);
          sb->sbumpc();
        }
        if (assign) storeText(&ap, text);
        break;
      }
      case U'c':
        if (len != Length::none) { result = -1; break; }
        readAndStore<C>(in, &ap, assign);
        break;
      case U'n': {
        const auto pos = static_cast<std::streamoff>(sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in));
        // Streams that cannot report a position give -1 both times and so a count of 0.
        const std::streamoff consumed = pos >= start ? pos - start : 0;
        if (assign) {
          switch (len) {
            case Length::none: storeCount<int>(&ap, consumed); break;
            case Length::h: storeCount<short>(&ap, consumed); break;
            case Length::l: storeCount<long>(&ap, consumed); break;
            case Length::ll: storeCount<long long>(&ap, consumed); break;
          }
        }
        break;
      }
      case U'p': {
        if (len != Length::none) { result = -1; break; }
        unsigned long long value = 0;
        in >> value;
        if (assign) {
          void** out = va_arg(ap, void**);
          if (!in.fail()) *out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
        }
        break;
      }
      default:
        result = -1;
        break;
    }
    // "%n" counts like the others: "12 34" read with "%d%n" stores 12 and 2 and returns 2.
    // Suppressed conversions do not count.
    if (result == -2 && assign && !in.fail()) ++count;
  }
  va_end(ap);
  return result == -1 ? -1 : count;
}

template <class C>
int scanText(std::basic_string_view<C> input, const C* format, std::size_t formatLength, va_list args) {
  // A null format is answered with -1 before a pointer is formed from it.
  if (format == nullptr) return -1;
  std::basic_istringstream<C> in{std::basic_string<C>(input)};
  in.imbue(std::locale::classic());  // numbers by the classic rules even if a host changed the global locale
  return scan(in, format, format + formatLength, args);
}

} // namespace

double parseDouble(std::string_view text, std::size_t* used) { return parseFloating<double>(text, used); }
float parseFloat(std::string_view text, std::size_t* used) { return parseFloating<float>(text, used); }

// The match is exact, so "True" is refused, and value keeps its content when the result is false.
bool parseBool(const std::string& text, bool& value) {
  if (text == "true" || text == "1") {
    value = true;
    return true;
  }
  if (text == "false" || text == "0") {
    value = false;
    return true;
  }
  return false;
}

bool readBool(std::istream& in, bool& value) {
  std::string word;
  if (!(in >> word)) return false;
  // The word is consumed from the stream even when it is no boolean.
  return parseBool(word, value);
}

int sscanf(const std::string& input, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = vsscanf(input, format, ap);
  va_end(ap);
  return r;
}

int vsscanf(const std::string& input, const char* format, va_list args) {
  return scanText<char>(input, format, format ? std::strlen(format) : 0, args);
}
int vsscanf(const char* input, const char* format, va_list args) {
  // Null input is read as empty text.
  return scanText<char>(input ? std::string_view(input) : std::string_view(), format,
                        format ? std::strlen(format) : 0, args);
}
int vsscanf(const std::string& input, const std::string& format, va_list args) {
  // The length comes from the string object, so a zero character within the format does not end
  // it.
  return scanText<char>(input, format.data(), format.size(), args);
}
int vsscanf(const std::wstring& input, const wchar_t* format, va_list args) {
  return scanText<wchar_t>(input, format, format ? std::wcslen(format) : 0, args);
}
int vsscanf(const wchar_t* input, const wchar_t* format, va_list args) {
  return scanText<wchar_t>(input ? std::wstring_view(input) : std::wstring_view(), format,
                           format ? std::wcslen(format) : 0, args);
}
int vsscanf(const std::wstring& input, const std::wstring& format, va_list args) {
  return scanText<wchar_t>(input, format.data(), format.size(), args);
}

// Works on the caller's stream: what is read is gone from it, its error bits remain set, and
// numbers follow its own locale.
int vscan(std::istream& in, const char* first, const char* last, va_list args) {
  return scan(in, first, last, args);
}
int vscan(std::wistream& in, const wchar_t* first, const wchar_t* last, va_list args) {
  return scan(in, first, last, args);
}

} // namespace KVLib
