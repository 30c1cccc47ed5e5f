// The UTF-8 side of laid-out text: byte positions mapped onto the UTF-16 text through its prefix.
#include <kvui/graphics/caretformat.h>

#include <kvlib/text/utf.h>

#include <algorithm>
#include <stdexcept>

namespace KVUi {

namespace {
std::u16string part(const std::string& utf8, std::size_t offset, std::size_t count) {
  std::u16string out;
  KVLib::appendUtf16(out, utf8, offset, count);  // throws std::out_of_range "off"
  return out;
}
} // namespace

std::size_t CaretFormat::toUtf16Position(std::size_t bytePosition) const {
  const std::string utf8 = KVLib::toUtf8(m_text);
  if (bytePosition >= utf8.size()) return m_text.size();
  std::u16string prefix;
  KVLib::appendUtf16(prefix, std::string_view(utf8).substr(0, bytePosition));
  return std::min(prefix.size(), m_text.size());
}

std::pair<std::size_t, std::size_t> CaretFormat::toUtf16Range(std::size_t byteStart, std::size_t byteEnd) const {
  const std::size_t a = toUtf16Position(byteStart), b = toUtf16Position(byteEnd);
  return {std::min(a, b), std::max(a, b)};
}

void CaretFormat::insert(std::size_t bytePosition, const std::string& utf8, std::size_t offset, std::size_t count) {
  const std::u16string t = part(utf8, offset, count);
  const std::size_t at = toUtf16Position(bytePosition);
  insert(at, t, 0, t.size(), formatAt(at));
}

void CaretFormat::insertFormatted(std::size_t bytePosition, Format format, const std::string& utf8, std::size_t offset,
                                  std::size_t count) {
  const std::u16string t = part(utf8, offset, count);
  insert(toUtf16Position(bytePosition), t, 0, t.size(), std::move(format));
}

void CaretFormat::append(const std::string& utf8, std::size_t offset, std::size_t count) {
  insert(std::string::npos, utf8, offset, count);
}

void CaretFormat::appendFormatted(Format format, const std::string& utf8, std::size_t offset, std::size_t count) {
  insertFormatted(std::string::npos, std::move(format), utf8, offset, count);
}

void CaretFormat::remove(std::size_t bytePosition, std::size_t byteCount) {
  const std::size_t end = byteCount > std::string::npos - bytePosition ? std::string::npos : bytePosition + byteCount;
  auto [a, b] = toUtf16Range(bytePosition, end);
  erase(a, b - a);
}

void CaretFormat::applyFormatBytes(Format format, std::size_t byteStart, std::size_t byteEnd) {
  auto [a, b] = toUtf16Range(byteStart, byteEnd);
  // applyFormat makes every format the default; here only one over the whole text is.
  Format keep = m_default;
  const bool whole = a == 0 && b == m_text.size();
  applyFormat(std::move(format), a, b);
  if (!whole) m_default = std::move(keep);
}

CaretFormat::Format CaretFormat::formatAtByte(std::size_t bytePosition) const { return formatAt(toUtf16Position(bytePosition)); }

void CaretFormat::setText(const std::string& utf8) { setText(part(utf8, 0, std::string::npos)); }

std::string CaretFormat::utf8Text() const { return KVLib::toUtf8(m_text); }

} // namespace KVUi
