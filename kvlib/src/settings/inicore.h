// The INI text format: line classification, parsing, the written form and the name order.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <string_view>

namespace KVLib::Ini {

// Byte by byte after lowering ASCII letters; bytes compare as signed values, so non-ASCII UTF-8
// orders before ASCII; a prefix orders first.
struct Less {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

using Section = std::map<std::string, std::string, Less>;
using Sections = std::map<std::string, Section, Less>;

enum class LineKind { Comment, Header, Entry, Other };

// A line without its line feed (a trailing carriage return already removed).
LineKind classify(std::string_view line) noexcept;

// Lines end at LF; a CR before it is dropped. Sections without entries are not stored; the
// entries under a repeated header join its first occurrence without replacing values there.
Sections parse(std::istream& in);

// Sections with entries, in order; "[name]" before all but the unnamed one; LF line ends.
void serialize(std::ostream& out, const Sections& sections);

// Throws std::invalid_argument when the entry would not read back as written.
void checkEntry(std::string_view section, std::string_view key, std::string_view value);

// A file's bytes as UTF-8 text, by its byte-order mark: EF BB BF is dropped, FF FE and FE FF
// read UTF-16 (little- and big-endian), anything else stays as it is. What UTF-16 cannot
// carry (a lone surrogate) becomes U+FFFD and the text goes on after it; an odd last byte
// is dropped.
std::string decodeText(std::string_view bytes);

// Consumes EF BB BF at the stream's position, if there.
void skipUtf8Mark(std::istream& in);

} // namespace KVLib::Ini
