// Standard char streams carrying UTF-8 over byte streams and files; UTF-16 files read as UTF-8.
//
// Input streams look at their first bytes for a byte-order mark: EF BB BF is
// skipped, FE FF or FF FE switches to a converter that delivers the UTF-16 text
// as UTF-8, and no mark leaves the bytes as they are. Output is always UTF-8;
// file output starts with EF BB BF. Line ends are left as they are (the
// platform's text files use LF).
#pragma once

#include <kvlib/io/stream.h>

#include <cstdint>
#include <cwchar>
#include <fstream>
#include <istream>
#include <locale>
#include <ostream>
#include <streambuf>
#include <string>

namespace KVLib::IO {

// Joins a standard stream to an InStream or an OutStream. Without a converter
// in its locale it reads and writes the byte stream's own buffer in place; with
// one, every character passes through the converter.
class iostream_buffer : public std::streambuf {
public:
  explicit iostream_buffer(InStream& in);
  explicit iostream_buffer(OutStream& out);
  // Writes out what is buffered, as sync does; a failure cannot be reported
  // from here, so writers flush their stream before it goes.
  ~iostream_buffer() override;

protected:
  int_type underflow() override;
  int_type pbackfail(int_type c) override;
  int_type overflow(int_type c) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  void imbue(const std::locale& loc) override;

private:
  using Converter = std::codecvt<char, char, std::mbstate_t>;

  // Hand the get and put pointers back to the streams before calling them.
  void storeReadIndex() noexcept;
  void storeCount() noexcept;
  // Point the areas at the streams' buffers again (or empty them under a converter).
  void resetAreas() noexcept;
  // Gives back bytes read from the input stream that the converter did not use.
  void unread(std::size_t n);

  InStream* m_in = nullptr;
  OutStream* m_out = nullptr;
  char m_one = 0;
  const Converter* m_converter = nullptr;
  std::mbstate_t m_state{};
  bool m_ended = false;   // the converter met an invalid sequence
};

// Reads UTF-16 bytes (the byte order from the mark, big-endian without one) and
// delivers UTF-8; writes UTF-8 as big-endian UTF-16 after the mark FE FF. A code
// point whose UTF-8 form does not fit the caller's room waits in the state.
class codecvt_utf16_utf8 : public std::codecvt<char, char, std::mbstate_t> {
public:
  explicit codecvt_utf16_utf8(std::size_t refs = 0) : std::codecvt<char, char, std::mbstate_t>(refs) {}

protected:
  result do_in(state_type& state, const extern_type* from, const extern_type* fromEnd, const extern_type*& fromNext,
               intern_type* to, intern_type* toEnd, intern_type*& toNext) const override;
  result do_out(state_type& state, const intern_type* from, const intern_type* fromEnd, const intern_type*& fromNext,
                extern_type* to, extern_type* toEnd, extern_type*& toNext) const override;
  result do_unshift(state_type& state, extern_type* to, extern_type* toEnd, extern_type*& toNext) const override;
  int do_encoding() const noexcept override { return 0; }
  bool do_always_noconv() const noexcept override { return false; }
  int do_length(state_type& state, const extern_type* from, const extern_type* end, std::size_t max) const override;
  int do_max_length() const noexcept override { return 6; }
};

// Facets named by the internal and the external character type.
template <typename Internal, typename External>
class ucs_converter;

// Passes bytes through unchanged.
template <>
class ucs_converter<char, char> : public std::codecvt<char, char, std::mbstate_t> {
public:
  explicit ucs_converter(std::size_t refs = 0) : std::codecvt<char, char, std::mbstate_t>(refs) {}
};

template <>
class ucs_converter<char, char16_t> : public codecvt_utf16_utf8 {
public:
  explicit ucs_converter(std::size_t refs = 0) : codecvt_utf16_utf8(refs) {}
};

// Looks for a byte-order mark at the stream's position: skips a UTF-8 mark,
// installs the UTF-16 converter (which reads the mark itself) and answers true
// for a UTF-16 mark, and otherwise leaves the position where it was.
bool detectByteOrderMark(std::istream& in);

// UTF-8 text read from a byte stream, which must outlive it.
class ucinstream : public std::istream {
public:
  explicit ucinstream(InStream& in);

private:
  iostream_buffer m_buffer;
};

// UTF-8 text written to a byte stream, which must outlive it. Flush (and check
// the stream's state) to learn whether the text arrived; destruction flushes too
// but cannot report a failure.
class ucoutstream : public std::ostream {
public:
  ucoutstream(OutStream& out, bool writeByteOrderMark);

private:
  iostream_buffer m_buffer;
};

} // namespace KVLib::IO

namespace KVLib {

// A text file read as UTF-8 whatever its mark; a file that cannot be opened
// leaves the stream failed, as a standard file stream.
class ucifstream : public std::ifstream {
public:
  ucifstream() = default;
  explicit ucifstream(const std::string& name, std::ios_base::openmode mode = std::ios_base::in);
  void open(const std::string& name, std::ios_base::openmode mode = std::ios_base::in);
};

// A text file written as UTF-8 after the mark EF BB BF.
class ucofstream : public std::ofstream {
public:
  ucofstream() = default;
  explicit ucofstream(const std::string& name, std::ios_base::openmode mode = std::ios_base::out);
  void open(const std::string& name, std::ios_base::openmode mode = std::ios_base::out);
};

} // namespace KVLib
