// The UTF-16 to UTF-8 converter facet of the text streams.
#include <kvlib/io/textstream.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace KVLib::IO {

namespace {

// What the converter keeps between calls, inside the stream's mbstate_t.
struct State {
  std::uint8_t order;   // in: 0 undecided, 1 big-endian, 2 little-endian; out: 0 before the mark, 1 after
  std::uint8_t count;   // in: UTF-8 bytes still to hand out; out: continuation bytes still expected
  std::uint8_t unused[2];
  std::uint32_t value;  // in: those bytes, the next one lowest; out: the code point gathered so far
};
static_assert(sizeof(State) <= sizeof(std::mbstate_t), "the converter's state must fit in mbstate_t");

// Copied with memcpy because mbstate_t is an unrelated type; a zeroed one loads as order 0 and
// count 0, the start of a text.
State load(const std::mbstate_t& s) noexcept {
  State st;
  std::memcpy(&st, &s, sizeof st);
  return st;
}

void store(std::mbstate_t& s, const State& st) noexcept { std::memcpy(&s, &st, sizeof st); }

// Returns the number of bytes written; out must have room for four. U+20AC gives E2 82 AC and 3.
// Surrogates are not checked for here, since do_in has already replaced them.
int encodeUtf8(std::uint32_t cp, std::uint8_t* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<std::uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

} // namespace

codecvt_utf16_utf8::result codecvt_utf16_utf8::do_in(state_type& state, const extern_type* from,
                                                     const extern_type* fromEnd, const extern_type*& fromNext,
                                                     intern_type* to, intern_type* toEnd, intern_type*& toNext) const {
  State st = load(state);
  const auto* p = reinterpret_cast<const std::uint8_t*>(from);
  const auto* end = reinterpret_cast<const std::uint8_t*>(fromEnd);
  intern_type* out = to;
  result res = ok;

  // Bytes left over from a character whose input an earlier call consumed go out before any new
  // input is looked at.
  while (st.count && out < toEnd) {
    *out++ = static_cast<char>(st.value & 0xFF);
    st.value >>= 8;
    --st.count;
  }
  if (st.count) res = partial;

  while (res == ok && p < end) {
    if (out == toEnd) {
      res = partial;
      break;
    }
    // Decided once, from the first two bytes: a mark is consumed, and without one those bytes are
    // read as big-endian text. A mark found later is converted as the character U+FEFF.
    if (st.order == 0) {
      if (end - p < 2) {
        res = partial;
        break;
      }
      if (p[0] == 0xFE && p[1] == 0xFF) {
        st.order = 1;
        p += 2;
        continue;
      }
      if (p[0] == 0xFF && p[1] == 0xFE) {
        st.order = 2;
        p += 2;
        continue;
      }
      st.order = 1;
    }
    auto unit = [&](const std::uint8_t* q) -> std::uint32_t {
      return st.order == 2 ? (q[0] | (q[1] << 8)) : ((q[0] << 8) | q[1]);
    };
    // An odd last byte stays unread, with fromNext pointing at it, so the caller can offer it
    // again with its successor.
    if (end - p < 2) {
      res = partial;
      break;
    }
    std::uint32_t cp = unit(p);
    std::ptrdiff_t used = 2;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // Whether a high surrogate is paired shows only in the next unit, so nothing of it is
      // consumed yet.
      if (end - p < 4) {
        res = partial;
        break;
      }
      const std::uint32_t low = unit(p + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00, in hexadecimal, gives 10000 + F400 + 200 = 1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        used = 4;
      } else {
        // A lone surrogate is one unreadable character, not the end of the text.
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    std::uint8_t bytes[4];
    const int n = encodeUtf8(cp, bytes);
    // Only a caller with less room than one character gets part of it, the
    // rest waiting in the state; others get the whole character next time.
    if (toEnd - out < n && out != to) {
      res = partial;
      break;
    }
    p += used;
    int k = 0;
    while (k < n && out < toEnd) *out++ = static_cast<char>(bytes[k++]);
    st.value = 0;
    // Packing from the last byte backwards leaves the next one lowest. With room for only the
    // first byte of E2 82 AC, value becomes AC82 and count 2; the next call writes 82, then AC.
    for (int j = n - 1; j >= k; --j) st.value = (st.value << 8) | bytes[j];
    st.count = static_cast<std::uint8_t>(n - k);
    if (st.count) res = partial;
  }

  store(state, st);
  fromNext = reinterpret_cast<const extern_type*>(p);
  toNext = out;
  return res;
}

codecvt_utf16_utf8::result codecvt_utf16_utf8::do_out(state_type& state, const intern_type* from,
                                                      const intern_type* fromEnd, const intern_type*& fromNext,
                                                      extern_type* to, extern_type* toEnd, extern_type*& toNext) const {
  State st = load(state);
  const auto* p = reinterpret_cast<const std::uint8_t*>(from);
  const auto* end = reinterpret_cast<const std::uint8_t*>(fromEnd);
  auto* out = reinterpret_cast<std::uint8_t*>(to);
  auto* outEnd = reinterpret_cast<std::uint8_t*>(toEnd);
  result res = ok;

  // The mark goes out once, before the first character; empty input writes none. Without room for
  // both bytes order stays 0, and the next call tries again.
  if (st.order == 0 && p < end) {
    if (outEnd - out < 2) {
      res = partial;
    } else {
      *out++ = 0xFE;
      *out++ = 0xFF;
      st.order = 1;
    }
  }
  while (res == ok && p < end) {
    const std::uint8_t b = *p;
    // Each byte works on a copy of the state, taken over only together with ++p. After an error or
    // a lack of room the byte is still unread and st unchanged, so the next call can repeat it.
    State next = st;
    bool complete = false;
    if (next.count == 0) {
      if (b < 0x80) {
        next.value = b;
        complete = true;
      } else if (b < 0xC0) {
        res = error;
        break;
      } else {
        const int length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
        // C3 has length 2 and leaves 03. Length 6 keeps two bits, so that FE and FF lead to values
        // above 10FFFF, which are refused once complete.
        next.value = b & (length == 6 ? 0x03 : 0x7F >> length);
        next.count = static_cast<std::uint8_t>(length - 1);
      }
    } else {
      if ((b & 0xC0) != 0x80) {
        res = error;
        break;
      }
      // After C3, the byte A9 gives (3 << 6) | 29 = E9 and brings count to 0.
      next.value = (next.value << 6) | (b & 0x3F);
      complete = --next.count == 0;
    }
    if (complete) {
      const std::uint32_t cp = next.value;
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDBFF)) {
        res = error;
        break;
      }
      const int units = cp < 0x10000 ? 1 : 2;
      // Room is checked for both units at once, so a surrogate pair is never split between calls.
      if (outEnd - out < 2 * units) {
        res = partial;
        break;
      }
      auto put = [&](std::uint32_t u) {
        *out++ = static_cast<std::uint8_t>(u >> 8);
        *out++ = static_cast<std::uint8_t>(u & 0xFF);
      };
      if (units == 1) {
        put(cp);
      } else {
        // 1F600 gives D800 + 3D and DC00 + 200. The low half can use cp itself, because
        // subtracting 10000 leaves the low ten bits alone.
        put(0xD800 + ((cp - 0x10000) >> 10));
        put(0xDC00 + (cp & 0x3FF));
      }
      next.value = 0;
    }
    st = next;
    ++p;
  }

  store(state, st);
  fromNext = reinterpret_cast<const intern_type*>(p);
  toNext = reinterpret_cast<extern_type*>(out);
  return res;
}

codecvt_utf16_utf8::result codecvt_utf16_utf8::do_unshift(state_type&, extern_type* to, extern_type*,
                                                          extern_type*& toNext) const {
  toNext = to;
  return noconv;
}

// Converts into a scratch buffer of max chars and returns how many source bytes do_in consumed, a
// mark included. The state moves on just as it does there.
int codecvt_utf16_utf8::do_length(state_type& state, const extern_type* from, const extern_type* end,
                                  std::size_t max) const {
  std::string scratch(max, '\0');
  const extern_type* next = from;
  intern_type* toNext = scratch.data();
  do_in(state, from, end, next, scratch.data(), scratch.data() + scratch.size(), toNext);
  return static_cast<int>(next - from);
}

} // namespace KVLib::IO
