// Text forms of four-character codes.
#include <kvlib/io/fourcc.h>

#include <istream>
#include <ostream>
#include <stdexcept>

namespace KVLib {

// Writes a code as its bare characters and reads one from a whole line, so a read consumes
// everything up to the newline and throws on more than four characters.
std::ostream& operator<<(std::ostream& out, fourcc code) {
  const std::string s = code.str();
  return out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

std::istream& operator>>(std::istream& in, fourcc& code) {
  std::string line;
  if (!std::getline(in, line)) return in;
  if (line.size() > 4) throw std::invalid_argument(line);
  code = fourcc(line);
  return in;
}

} // namespace KVLib
