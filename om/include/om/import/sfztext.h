// The text layer of the SFZ reader: a file read line by line (LF, CR LF or CR), comments
// removed, "#define" and "#include" lines handled, "$" macros replaced, and each line cut into
// headers ("<region>") and opcodes ("name=value"), which go to a handler in file order.
//
// The cuts are those of the format's customary regular expressions (comment "//.*", define
// "^\s*#define\s+(\$\S+)\s+(\S+)\s*$", include "^\s*#include\s+\"(.*)\"\s*", macro "\$[^\s=]+",
// header "^\s*(<\w+\b>).*$", opcode "^\s*(\w+)=([^=<]+|\".*\"|\'.*\')($|(<.*)|(\s+\w+=.*))"), made
// by hand in linear time: a regex engine recurses per character and a long line overflows its
// stack. Character classes are those of the C locale.
//
// Files are outside input: includes are followed at most 32 deep and never into a file that is
// already open, lines are at most a mebibyte, and only regular files are opened.
#pragma once

#include <kvlib/url/url.h>

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace OM::Import {

class SFZText {
public:
  class Handler {
  public:
    virtual ~Handler() = default;
    virtual void header(std::string_view header) = 0;  // with its angle brackets
    virtual void opcode(std::string_view name, std::string_view value) = 0;
  };

  static constexpr std::size_t maxLine = std::size_t(1) << 20;
  static constexpr int maxDepth = 32;

  explicit SFZText(Handler& handler) : m_handler(handler) {}

  // Reads the file and, where it says so, the files it includes. The stream error of a file that
  // cannot be opened passes on; std::runtime_error for an include loop, includes nested too deep,
  // a line that is too long, or a path that is not a regular file.
  void processFile(const KVLib::URL& url);
  // The lines of one file's text; includes resolve against file's folder.
  void processText(std::istream& text, const KVLib::URL& file);
  // One line as read: comment, defines, includes and macros, then the cut.
  void processLine(std::string line, const KVLib::URL& file);

  // Cuts a prepared line into headers and opcodes.
  static void scanLine(std::string_view line, Handler& handler);
  // The whole-line matches of the define and include lines; false when the line is neither.
  static bool matchDefine(std::string_view line, std::string_view& name, std::string_view& value);
  static bool matchInclude(std::string_view line, std::string_view& path);

  // Macros defined so far; looking one up that was never defined defines it as empty.
  const std::unordered_map<std::string, std::string>& defines() const noexcept { return m_defines; }

private:
  Handler& m_handler;
  std::unordered_map<std::string, std::string> m_defines;
  std::vector<std::string> m_open;  // the files being read, outermost first
};

} // namespace OM::Import
