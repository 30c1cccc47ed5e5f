#include <kvlib/version/version.h>

#include <istream>
#include <limits>
#include <ostream>
#include <regex>
#include <stdexcept>

namespace KVLib {
namespace {

std::uint32_t toNumber(const std::string& digits) {
  // stoul is 64 bits wide here; a version number is 32.
  unsigned long long n = std::stoull(digits);
  if (n > std::numeric_limits<std::uint32_t>::max()) throw std::out_of_range("stoul");
  return static_cast<std::uint32_t>(n);
}

void appendBuild(std::string& s, std::uint32_t build) {
  s += ' ';
  s += std::to_string(build >> 16);
  s += '.';
  s += std::to_string(build & 0xFFFFu);
}

} // namespace

std::string Version::fullText() const {
  std::string s = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch) + suffix;
  appendBuild(s, build);
  return s;
}

std::string Version::shortText() const {
  std::string s = std::to_string(major) + '.' + std::to_string(minor);
  if (patch != 0 || !suffix.empty()) s += '.' + std::to_string(patch);
  s += suffix;
  if (build != 0) appendBuild(s, build);
  return s;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) noexcept {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // char_traits<char> compares as unsigned bytes; a prefix orders first.
  if (int c = a.suffix.compare(b.suffix); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.build <=> b.build;
}

std::istream& operator>>(std::istream& in, Version& v) {
  static const std::regex pattern(R"((\d+)\.(\d+)(?:\.(\d+))?(\w+)?(?: (\d+)\.(\d+))?)", std::regex::ECMAScript);
  std::string line;
  std::getline(in, line);
  // Short lines only: the regex engine recurses per character.
  std::smatch m;
  if (line.size() > 256 || !std::regex_match(line, m, pattern)) throw std::invalid_argument(line);
  v.major = toNumber(m[1]);
  v.minor = toNumber(m[2]);
  if (m[3].matched) v.patch = toNumber(m[3]);
  if (m[4].matched) v.suffix = m[4];
  if (m[5].matched && m[6].matched)
    v.build = (static_cast<std::uint32_t>(std::stoi(m[5])) << 16) | static_cast<std::uint32_t>(std::stoi(m[6]));
  return in;
}

std::ostream& operator<<(std::ostream& out, const Version& v) { return out << v.shortText(); }

} // namespace KVLib
