/*
 * Turns INI text into ordered maps and back. classify() is the one judge of what a line is:
 * parse() reads by it, and checkEntry() runs a planned entry through it before the entry is
 * accepted. Section and key names meet in Less, so names that differ in ASCII case alone are the
 * same name. Comments and unrecognised lines are not kept, so they do not survive a parse and
 * serialize.
 */
#include "settings/inicore.h"

#include <kvlib/text/locale.h>
#include <kvlib/text/utf.h>

#include <istream>
#include <locale>
#include <ostream>
#include <stdexcept>

namespace KVLib::Ini {
namespace {

const std::ctype<char>& caseFacet() {
  static const std::ctype<char>& facet = std::use_facet<std::ctype<char>>(utf8Locale());
  return facet;
}

// The blanks of an ECMAScript "\s".
constexpr bool isBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

} // namespace

bool Less::operator()(std::string_view a, std::string_view b) const noexcept {
  const auto& facet = caseFacet();
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The cast fixes the order whatever the sign of plain char: byte 0xC3 counts as -61 and sorts
    // before "a" at 97.
    const auto x = static_cast<signed char>(facet.tolower(a[i]));
    const auto y = static_cast<signed char>(facet.tolower(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The order of the tests decides: "[a=b]" is a header although it contains "=". Blanks are skipped
// for the comment test only, so " [a]" is no header.
LineKind classify(std::string_view line) noexcept {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i < line.size() && (line[i] == ';' || line[i] == '#')) return LineKind::Comment;
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') return LineKind::Header;
  if (line.find('=') != std::string_view::npos) return LineKind::Entry;
  return LineKind::Other;
}

Sections parse(std::istream& in) {
  Sections sections;
  std::string current;
  Section entries;
  // Files the gathered entries under the current name. merge() leaves duplicates behind in
  // entries, so the clear() is needed to keep them out of the next section.
  auto store = [&] {
    if (entries.empty()) return;
    auto [it, inserted] = sections.try_emplace(current);
    if (inserted) it->second = std::move(entries);
    else it->second.merge(entries); // keys already there keep their first value
    entries.clear();
  };

  std::string line;
  while (std::getline(in, line)) {
    // Files written on Windows end their lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    switch (classify(line)) {
    case LineKind::Header:
      store();
      current.assign(line, 1, line.size() - 2);
      break;
    case LineKind::Entry: {
      const std::size_t eq = line.find('=');
      // The first "=" splits, so "a=b=c" gives key "a" and value "b=c". Within one block a
      // repeated key keeps its first spelling and takes the last value: "Key=1" then "key=2"
      // leaves "Key" with "2".
      entries.try_emplace(line.substr(0, eq)).first->second = line.substr(eq + 1);
      break;
    }
    case LineKind::Comment:
    case LineKind::Other:
      break;
    }
  }
  // No header follows the last block, so it is stored here.
  store();
  return sections;
}

// The unnamed section has no header line and must come first, or its entries would read back under
// another name. Less guarantees that, since the empty name orders before all others.
void serialize(std::ostream& out, const Sections& sections) {
  for (const auto& [name, entries] : sections) {
    if (entries.empty()) continue;
    if (!name.empty()) out << '[' << name << "]\n";
    for (const auto& [key, value] : entries) out << key << '=' << value << '\n';
  }
}

void checkEntry(std::string_view section, std::string_view key, std::string_view value) {
  constexpr std::string_view breaks = "\r\n";
  if (section.find_first_of(breaks) != std::string_view::npos)
    throw std::invalid_argument("INI section name must not contain a line break: " + quoted(section));
  if (key.find_first_of(breaks) != std::string_view::npos || value.find_first_of(breaks) != std::string_view::npos)
    throw std::invalid_argument("INI key and value must not contain a line break: key " + quoted(key));
  if (key.find('=') != std::string_view::npos)
    throw std::invalid_argument("INI key must not contain \"=\": " + quoted(key));
  // Key and value can be harmless apart and still form a header together: key "[a" with value "b]"
  // gives "[a=b]". Hence the joined line is classified, not the parts.
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append(1, '=').append(value);
  switch (classify(line)) {
  case LineKind::Comment:
    throw std::invalid_argument("INI key must not start with \";\" or \"#\": " + quoted(key));
  case LineKind::Header:
    throw std::invalid_argument("INI entry would read back as a section header: key " + quoted(key));
  default:
    break;
  }
}

std::string decodeText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  const bool little = bytes.substr(0, 2) == "\xFF\xFE";
  if (!little && bytes.substr(0, 2) != "\xFE\xFF") return std::string(bytes);
  const auto unit = [&](std::size_t at) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return little ? char32_t(a | (b << 8)) : char32_t((a << 8) | b);
  };
  std::u32string points;
  points.reserve(bytes.size() / 2);
  // An odd last byte is half a character: the text ends before it.
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    char32_t c = unit(at);
    if (c >= 0xD800 && c <= 0xDBFF && at + 3 < bytes.size()) {
      const char32_t low = unit(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        points.push_back(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        at += 2;
        continue;
      }
    }
    // Only the lone half is replaced; the unit after it is read afresh in the next round.
    points.push_back(c >= 0xD800 && c <= 0xDFFF ? char32_t(0xFFFD) : c);
  }
  std::string text;
  appendUtf8(text, points);
  return text;
}

void skipUtf8Mark(std::istream& in) {
  static constexpr char mark[] = "\xEF\xBB\xBF";
  const auto start = in.tellg();
  for (int i = 0; i < 3; ++i) {
    if (in.peek() != static_cast<unsigned char>(mark[i])) {
      // Not a mark: give back what was taken.
      in.clear();
      if (start != std::istream::pos_type(-1)) in.seekg(start);
      else
        for (int j = 0; j < i; ++j) in.unget();
      return;
    }
    in.get();
  }
}

} // namespace KVLib::Ini
