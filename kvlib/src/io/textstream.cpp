// Standard streams over the byte streams, byte-order marks, and the text file streams.
#include <kvlib/io/textstream.h>

#include <algorithm>
#include <string>

namespace KVLib::IO {

namespace {

char* chars(std::uint8_t* p) noexcept { return reinterpret_cast<char*>(p); }
// An input stream's buffer may be read-only memory: the get area is only ever read (a
// different character put back waits in the single-character area), but std::streambuf
// takes it as char*.
char* chars(const std::uint8_t* p) noexcept { return const_cast<char*>(reinterpret_cast<const char*>(p)); }

int whenceOf(std::ios_base::seekdir dir) noexcept {
  return dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? 1 : 2;
}

} // namespace

// ---------------------------------------------------------------------------
// iostream_buffer

iostream_buffer::iostream_buffer(InStream& in) : m_in(&in) {
  resetAreas();
}

iostream_buffer::iostream_buffer(OutStream& out) : m_out(&out) {
  resetAreas();
}

iostream_buffer::~iostream_buffer() {
  try {
    storeReadIndex();
    if (m_out) {
      storeCount();
      m_out->flush();
    }
  } catch (...) {
    // Nothing can be reported from a destructor; writers flush before this.
  }
}

void iostream_buffer::storeReadIndex() noexcept {
  if (m_in && !m_converter && eback() != &m_one && gptr())
    m_in->m_readIndex = gptr() - chars(m_in->m_buffer);
}

void iostream_buffer::storeCount() noexcept {
  if (m_out && !m_converter && pbase() == chars(m_out->m_buffer))
    m_out->m_count = static_cast<std::uint64_t>(pptr() - pbase());
}

void iostream_buffer::resetAreas() noexcept {
  if (m_in && !m_converter && m_in->m_buffer) {
    const std::uint8_t* b = m_in->m_buffer;
    setg(chars(b + m_in->m_baseIndex), chars(b + m_in->m_readIndex), chars(b + m_in->m_fillEnd));
  } else {
    setg(&m_one, &m_one, &m_one);
  }
  if (m_out && !m_converter) {
    setp(chars(m_out->m_buffer), chars(m_out->m_buffer) + OutStream::BufferSize);
    pbump(static_cast<int>(m_out->m_count));
  } else {
    setp(nullptr, nullptr);
  }
}

void iostream_buffer::unread(std::size_t n) {
  if (n == 0) return;
  // The bytes were read one at a time, so they are still in the buffer unless
  // a refill came between them.
  if (static_cast<std::size_t>(m_in->m_readIndex - m_in->m_baseIndex) >= n)
    m_in->m_readIndex -= static_cast<std::int64_t>(n);
  else
    m_in->seek(m_in->position() - static_cast<std::int64_t>(n), 0);
}

iostream_buffer::int_type iostream_buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!m_in) return traits_type::eof();

  if (!m_converter) {
    if (eback() == &m_one) {
      // The single character is used up: back to the stream's own buffer.
      resetAreas();
      if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    } else {
      storeReadIndex();
    }
    // Through read, so that the stream refills its buffer.
    if (m_in->read(&m_one, 1) == 0) return traits_type::eof();
    setg(&m_one, &m_one, &m_one + 1);
    return traits_type::to_int_type(m_one);
  }

  if (m_ended) return traits_type::eof();
  // What the converter still holds from the last character comes first.
  char out = 0;
  const char* fromNext = nullptr;
  char* toNext = &out;
  m_converter->in(m_state, nullptr, nullptr, fromNext, &out, &out + 1, toNext);
  if (toNext == &out + 1) {
    m_one = out;
    setg(&m_one, &m_one, &m_one + 1);
    return traits_type::to_int_type(m_one);
  }

  std::string pending;
  while (true) {
    char b;
    if (m_in->read(&b, 1) != 1) return traits_type::eof();
    pending.push_back(b);
    toNext = &out;
    const auto r = m_converter->in(m_state, pending.data(), pending.data() + pending.size(), fromNext, &out,
                                   &out + 1, toNext);
    if (r == std::codecvt_base::noconv) {
      m_one = pending[0];
      unread(pending.size() - 1);
      break;
    }
    if (toNext == &out + 1) {
      unread(static_cast<std::size_t>(pending.data() + pending.size() - fromNext));
      m_one = out;
      break;
    }
    // An invalid sequence ends the text here, for good: what follows it is not
    // to be taken for text.
    if (r == std::codecvt_base::error) {
      m_ended = true;
      return traits_type::eof();
    }
    pending.erase(0, static_cast<std::size_t>(fromNext - pending.data()));
  }
  setg(&m_one, &m_one, &m_one + 1);
  return traits_type::to_int_type(m_one);
}

iostream_buffer::int_type iostream_buffer::pbackfail(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    if (gptr() > eback()) {
      gbump(-1);
      return traits_type::not_eof(c);
    }
    return traits_type::eof();
  }
  const char ch = traits_type::to_char_type(c);
  if (gptr() > eback() && traits_type::eq(gptr()[-1], ch)) {
    gbump(-1);
    return c;
  }
  // A different character never goes into the stream's buffer, which may be
  // the caller's read-only memory: it waits in the single-character area.
  if (eback() != &m_one) {
    storeReadIndex();
    m_one = ch;
    setg(&m_one, &m_one, &m_one + 1);
    return c;
  }
  return traits_type::eof();
}

iostream_buffer::int_type iostream_buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (!m_out) return traits_type::eof();
  const char ch = traits_type::to_char_type(c);

  if (!m_converter) {
    storeCount();
    m_out->write(&ch, 1);
    resetAreas();
    return c;
  }

  // Room for the bytes of one character, grown while the converter asks for more.
  char bytes[32];
  for (std::size_t room = 8; room <= sizeof bytes; room += 8) {
    const std::mbstate_t before = m_state;
    const char* fromNext = &ch;
    char* toNext = bytes;
    const auto r = m_converter->out(m_state, &ch, &ch + 1, fromNext, bytes, bytes + room, toNext);
    if (r == std::codecvt_base::noconv) {
      m_out->write(&ch, 1);
      return c;
    }
    if (r == std::codecvt_base::error) return traits_type::eof();
    if (r == std::codecvt_base::partial && fromNext == &ch) {
      m_state = before;
      continue;
    }
    m_out->write(bytes, static_cast<std::size_t>(toNext - bytes));
    return c;
  }
  return traits_type::eof();
}

int iostream_buffer::sync() {
  storeReadIndex();
  if (m_out) {
    storeCount();
    m_out->flush();
    if (!m_converter) {
      setp(chars(m_out->m_buffer), chars(m_out->m_buffer) + OutStream::BufferSize);
      pbump(static_cast<int>(m_out->m_count));
    }
  }
  return 0;
}

iostream_buffer::pos_type iostream_buffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
  if ((which & std::ios_base::in) && m_in) {
    std::int64_t offset = off;
    // That character was already taken from the stream.
    if (!m_converter && eback() == &m_one && gptr() < egptr() && dir == std::ios_base::cur) offset -= 1;
    storeReadIndex();
    if (dir == std::ios_base::cur && offset == 0) return pos_type(m_in->position());
    m_in->seek(offset, whenceOf(dir));
    m_state = std::mbstate_t{};
    m_ended = false;
    resetAreas();
    return pos_type(m_in->position());
  }
  if ((which & std::ios_base::out) && m_out) {
    storeCount();
    if (dir == std::ios_base::cur && off == 0) return pos_type(m_out->position());
    m_out->seek(off, whenceOf(dir));
    resetAreas();
    return pos_type(m_out->position());
  }
  return pos_type(off_type(-1));
}

iostream_buffer::pos_type iostream_buffer::seekpos(pos_type pos, std::ios_base::openmode which) {
  if ((which & std::ios_base::in) && m_in) {
    storeReadIndex();
    m_in->seek(off_type(pos), 0);
    m_state = std::mbstate_t{};
    m_ended = false;
    resetAreas();
    return pos_type(m_in->position());
  }
  if ((which & std::ios_base::out) && m_out) {
    storeCount();
    m_out->seek(off_type(pos), 0);
    resetAreas();
    return pos_type(m_out->position());
  }
  return pos_type(off_type(-1));
}

void iostream_buffer::imbue(const std::locale& loc) {
  const Converter& facet = std::use_facet<Converter>(loc);
  storeReadIndex();
  storeCount();
  m_converter = facet.always_noconv() ? nullptr : &facet;
  m_state = std::mbstate_t{};
  m_ended = false;
  resetAreas();
}

// ---------------------------------------------------------------------------
// Byte-order marks and the streams over byte streams

bool detectByteOrderMark(std::istream& in) {
  const std::istream::pos_type start = in.tellg();
  const auto back = [&] {
    in.clear();
    in.seekg(start);
  };
  const int first = in.peek();
  if (first == 0xEF) {
    in.get();
    if (in.peek() == 0xBB) {
      in.get();
      if (in.peek() == 0xBF) {
        in.get();
        in.imbue(std::locale(std::locale::classic(), new ucs_converter<char, char>));
        return false;
      }
    }
  } else if (first == 0xFE || first == 0xFF) {
    in.get();
    if (in.peek() == (first == 0xFE ? 0xFF : 0xFE)) {
      // The converter reads the mark again itself and takes the byte order from it.
      in.imbue(std::locale(in.getloc(), new ucs_converter<char, char16_t>));
      back();
      return true;
    }
  }
  back();
  return false;
}

ucinstream::ucinstream(InStream& in) : std::istream(nullptr), m_buffer(in) {
  rdbuf(&m_buffer);
  detectByteOrderMark(*this);
}

ucoutstream::ucoutstream(OutStream& out, bool writeByteOrderMark) : std::ostream(nullptr), m_buffer(out) {
  rdbuf(&m_buffer);
  imbue(std::locale(std::locale::classic(), new ucs_converter<char, char>));
  if (writeByteOrderMark) write("\xEF\xBB\xBF", 3);
}

} // namespace KVLib::IO

// ---------------------------------------------------------------------------
// Text files

namespace KVLib {

namespace {

// Names made on Windows may use '\' as separator, as everywhere in the library.
std::string systemName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

} // namespace

ucifstream::ucifstream(const std::string& name, std::ios_base::openmode mode) {
  open(name, mode);
}

void ucifstream::open(const std::string& name, std::ios_base::openmode mode) {
  const std::string sys = systemName(name);
  std::ifstream::open(sys, mode | std::ios_base::in);
  if (is_open() && IO::detectByteOrderMark(*this)) {
    // UTF-16 is read untranslated; the converter stays and reads the mark again.
    close();
    std::ifstream::open(sys, mode | std::ios_base::in | std::ios_base::binary);
  }
}

ucofstream::ucofstream(const std::string& name, std::ios_base::openmode mode) {
  open(name, mode);
}

void ucofstream::open(const std::string& name, std::ios_base::openmode mode) {
  std::ofstream::open(systemName(name), mode | std::ios_base::out);
  if (is_open()) write("\xEF\xBB\xBF", 3);
}

} // namespace KVLib
